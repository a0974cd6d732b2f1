#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("silvane3-installer");
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"root", "Install below DIR instead of /.", "DIR"});
    parser.addOption({"payload", "Take the payload from DIR.", "DIR"});
    parser.process(app);
    std::fprintf(stderr, "silvane3-installer: the installer window is not built yet\n");
    return 1;
}
