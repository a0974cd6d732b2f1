/*
 * Prepares the process that the fuzz targets run in, once and on first use, and ends it when a
 * check fails. The order of the set-up matters: the private folders must be in the environment
 * before the application object and the filter exist, or these could pick up the user's own
 * settings.
 */
#include "tests/fuzz/FuzzSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QTemporaryDir>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "framework/BaseGraphicsApplication.h"
#include "tests/support/TestFilters.h"
#include "tests/support/TestHostAdapter.h"

namespace fuzz_support {

GeneralFilter& Live()
{
    static GeneralFilter* live = [] {
        std::setlocale(LC_ALL, "C.UTF-8");
        static QTemporaryDir xdg;
        if (!xdg.isValid()) Fail("no temporary folder");
        qputenv("XDG_CONFIG_HOME", (xdg.path() + "/config").toUtf8());
        qputenv("XDG_DATA_HOME", (xdg.path() + "/data").toUtf8());
        qputenv("XDG_CACHE_HOME", (xdg.path() + "/cache").toUtf8());
        // QCoreApplication keeps references to argc and argv, so both must live as long as it
        // does.
        static int argc = 1;
        static char name[] = "silvane-fuzz";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        BaseGraphicsApplication::SetIdentity();
        TestFilters::InstallNamed();
        static TestHostAdapter host(8, 8, 1);
        return static_cast<GeneralFilter*>(CreateGeneralFilter(&host, 0));
    }();
    if (!live) Fail("no live filter");
    return *live;
}

void Fail(const char* what)
{
    std::fprintf(stderr, "fuzz target: %s\n", what);
    std::abort();
}

}  // namespace fuzz_support
