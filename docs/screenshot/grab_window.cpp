// grab_window WINDOW_ID OUT.png: a picture of one window of the X display, as it is on screen.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: grab_window WINDOW_ID OUT.png\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    WId window = static_cast<WId>(std::strtoull(argv[1], nullptr, 0));
    QPixmap picture = app.primaryScreen()->grabWindow(window);
    if (picture.isNull() || !picture.save(argv[2], "PNG")) {
        std::fprintf(stderr, "grab_window: cannot grab window %s into %s\n", argv[1], argv[2]);
        return 1;
    }
    return 0;
}
