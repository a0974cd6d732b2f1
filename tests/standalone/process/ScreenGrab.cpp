// Saves the X screen (the program test's Xvfb display) as a PNG file, or the rectangle given in screen pixels
// (a window's geometry as xdotool reports it).
//
//   silvane3-screen-grab OUT.png [X Y WIDTH HEIGHT]

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QStringList>
#include <cstdio>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2 && args.size() != 6) {
        std::fprintf(stderr, "usage: silvane3-screen-grab OUT.png [X Y WIDTH HEIGHT]\n");
        return 2;
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return 1;
    int r[4] = {0, 0, -1, -1};
    for (int i = 0; i < 4 && args.size() == 6; ++i) r[i] = args[2 + i].toInt();
    const QPixmap shot = screen->grabWindow(0, r[0], r[1], r[2], r[3]);
    if (shot.isNull()) return 1;
    return shot.save(args[1], "PNG") ? 0 : 1;
}
