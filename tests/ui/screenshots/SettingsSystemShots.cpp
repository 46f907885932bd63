// The settings screen's speed, launch, maintenance, updates and about cards on their own,
// drawn offscreen (software renderer) over scripted models and saved as PNGs for people to
// look at (not compared pixel by pixel).
//   vandrel_ui_settings_system_shots <host QML file> <out folder>
// Each shot is settings-<name>.png, 1040 wide (the maintenance card with long messages also
// 720 wide) and as tall as the card. Exit code 1 when drawing logs any warning or a shot
// cannot be drawn or saved.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>

#include "OffscreenShot.h"
#include "SettingsSystemFixtures.h"

Q_IMPORT_QML_PLUGIN(Vandrel_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Vandrel_ScreensPlugin)

namespace {

int warningCount = 0;

void recordMessage(QtMsgType type, const QMessageLogContext&, const QString& text) {
    std::fprintf(stderr, "%s\n", qPrintable(text));
    if (type != QtDebugMsg && type != QtInfoMsg) ++warningCount;
}

struct Shot {
    const char* name;
    const char* kind;
    const char* state;
    int width = 1040;
};

bool shoot(const QUrl& host, const Shot& shot, const QDir& out) {
    vandrel::test::ScriptedAppModel model;
    if (!vandrel::test::seedSettingsSystemState(model, shot.state)) return false;
    QObject shell;
    QQuickView view;
    if (!vandrel::test::loadShotView(view, host,
                                     {{"model", QVariant::fromValue<QObject*>(&model)},
                                      {"shell", QVariant::fromValue<QObject*>(&shell)},
                                      {"kind", QString(shot.kind)}},
                                     {shot.width, 400}))
        return false;
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // As tall as the card needs at this width.
    view.resize(shot.width, static_cast<int>(view.rootObject()->implicitHeight()));
    return vandrel::test::saveShot(view, out.filePath(QString("settings-%1.png").arg(shot.name)));
}

}  // namespace

int main(int argc, char** argv) {
    qInstallMessageHandler(recordMessage);
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: vandrel_ui_settings_system_shots <host QML file> <out folder>\n");
        return 2;
    }
    const QUrl host = QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1]));
    const QDir out(QString::fromLocal8Bit(argv[2]));
    const Shot shots[] = {
        {"speed", "Speed", ""},
        {"speed-custom", "Speed", "custom"},
        {"launch", "Launch", "launch"},
        {"maintenance", "Maintenance", "photoDisk+storage+revalidated+restoreDone"},
        {"maintenance-failed", "Maintenance", "photoDisk+quickCheck+noCopies+restoreFailed"},
        {"maintenance-empty", "Maintenance", ""},
        {"maintenance-long-narrow", "Maintenance", "bothDisks+storage+longTexts", 720},
        {"updates-offer", "Updates", "feed+offer"},
        {"updates-failed", "Updates", "failed"},
        {"about", "About", ""},
    };
    warningCount = 0;  // the platform's own start-up notes are not the cards'
    bool ok = true;
    for (const Shot& shot : shots) ok = shoot(host, shot, out) && ok;
    if (warningCount > 0) std::fprintf(stderr, "%d warning(s) while drawing\n", warningCount);
    return ok && warningCount == 0 ? 0 : 1;
}
