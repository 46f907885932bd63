// The settings screen's speed, launch, maintenance, updates and about cards on their own,
// drawn offscreen (software renderer) over scripted models and saved as PNGs for people to
// look at (not compared pixel by pixel).
//   vandrel_ui_settings_system_shots <host QML file> <out folder>
// Each shot is settings-<name>.png, 1040 wide (the maintenance card with long messages 720)
// and about as tall as the card. Exit code 1 when drawing logs any warning or a shot cannot be
// drawn or saved.
#include <QDir>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>

#include "ScreenShot.h"
#include "SettingsSystemFixtures.h"

Q_IMPORT_QML_PLUGIN(Vandrel_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Vandrel_ScreensPlugin)

namespace {

struct Shot {
    const char* name;
    const char* kind;
    const char* state;
    QSize size;
};

bool shoot(const QString& host, const Shot& shot, const QDir& out) {
    vandrel::test::ScriptedAppModel model;
    if (!vandrel::test::seedSettingsSystemState(model, shot.state)) return false;
    return vandrel::test::shootScreen(host,
                                      {{"model", QVariant::fromValue<QObject*>(&model)},
                                       {"kind", QString(shot.kind)}},
                                      shot.size, out.filePath(QString("settings-%1.png").arg(shot.name)));
}

}  // namespace

int main(int argc, char** argv) {
    qInstallMessageHandler(vandrel::test::recordShotMessage);
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: vandrel_ui_settings_system_shots <host QML file> <out folder>\n");
        return 2;
    }
    const QString host = QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1])).toString();
    const QDir out(QString::fromLocal8Bit(argv[2]));
    const Shot shots[] = {
        {"speed", "Speed", "", {1040, 430}},
        {"speed-custom", "Speed", "custom", {1040, 480}},
        {"launch", "Launch", "launch", {1040, 290}},
        {"maintenance", "Maintenance", "photoDisk+storage+revalidated+restoreDone", {1040, 570}},
        {"maintenance-failed", "Maintenance", "photoDisk+quickCheck+noCopies+restoreFailed", {1040, 500}},
        {"maintenance-empty", "Maintenance", "", {1040, 450}},
        {"maintenance-long-narrow", "Maintenance", "bothDisks+storage+longTexts", {720, 1460}},
        {"updates-offer", "Updates", "feed+offer", {1040, 250}},
        {"updates-failed", "Updates", "failed", {1040, 190}},
        {"about", "About", "", {1040, 200}},
    };
    vandrel::test::shotWarnings() = 0;  // the platform's own start-up notes are not the cards'
    bool ok = true;
    for (const Shot& shot : shots) ok = shoot(host, shot, out) && ok;
    if (vandrel::test::shotWarnings() > 0)
        std::fprintf(stderr, "%d warning(s) while drawing\n", vandrel::test::shotWarnings());
    return ok && vandrel::test::shotWarnings() == 0 ? 0 : 1;
}
