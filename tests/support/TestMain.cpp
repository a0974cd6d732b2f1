#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <clocale>
#include <cstdlib>

#include <gtest/gtest.h>

// Every test program runs offscreen, in a fixed locale, with XDG folders of its own.
int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("LC_ALL", "C.UTF-8");
    // The message service's check goes to a closed port on this machine, never out.
    if (!qEnvironmentVariableIsSet("SILVANE_NEWSBELL_SERVER")) qputenv("SILVANE_NEWSBELL_SERVER", "http://127.0.0.1:9");
    std::setlocale(LC_ALL, "C.UTF-8");

    QTemporaryDir xdg;
    if (!xdg.isValid()) return 2;
    qputenv("XDG_CONFIG_HOME", (xdg.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (xdg.path() + "/data").toUtf8());
    qputenv("XDG_CACHE_HOME", (xdg.path() + "/cache").toUtf8());
    qputenv("HOME", (xdg.path() + "/home").toUtf8());
    const QString runtime = xdg.path() + "/runtime";
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());

    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    return RUN_ALL_TESTS();
}
