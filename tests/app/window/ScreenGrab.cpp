// Saves a screenshot of a whole X display: screen-grab <display> <file.png>. Exit 0 when
// saved.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    ::setenv("DISPLAY", argv[1], 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    int qtArgc = 1;
    QGuiApplication application(qtArgc, argv);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return 2;
    return screen->grabWindow(0).save(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
}
