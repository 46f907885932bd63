// The settings screen in a few states, drawn offscreen (software renderer) over scripted
// models and saved as PNGs for people to look at (not compared pixel by pixel).
//   vandrel_ui_settings_shots <out folder>
// Saved as settings-<state>.png at 1040 × 1200 (the folders state also at the shell's narrow
// width, settings-folders-narrow.png at 720 wide). Exit code 1 when drawing logs any warning
// or a state cannot be drawn or saved.
#include <QDir>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>

#include "ScreenShot.h"
#include "SettingsFixtures.h"

Q_IMPORT_QML_PLUGIN(Vandrel_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Vandrel_ScreensPlugin)

namespace {

struct Shot {
    QString name;
    QVariantMap state;
    QVariantMap open;  // the screen's open flags
    int width = 1040;
};

bool shoot(const Shot& shot, const QDir& out) {
    vandrel::test::ScriptedAppModel model;
    vandrel::test::seedSettingsState(model, shot.state);
    QVariantMap initial = shot.open;
    initial.insert("model", QVariant::fromValue<QObject*>(&model));
    initial.insert("shell", QVariant::fromValue<QObject*>(nullptr));
    return vandrel::test::shootScreen("qrc:/Vandrel/Screens/SettingsScreen.qml", initial, {shot.width, 1200},
                                      out.filePath("settings-" + shot.name + ".png"));
}

}  // namespace

int main(int argc, char** argv) {
    qInstallMessageHandler(vandrel::test::recordShotMessage);
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: vandrel_ui_settings_shots <out folder>\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    const QString longMessage = QString("Сервер ответил ошибкой при отправке пакета изменений. ").repeated(90);
    const QVariantMap closedSource{{"dropboxOpen", false}};
    const std::vector<Shot> shots = {
        {"disconnected", {{"connected", false}}, {}},
        {"folders",
         {{"connected", true}, {"listed", 8}, {"selected", QStringList{"id:3", "id:6"}}, {"profile", "photo_raw"},
          {"hasMore", true}, {"listingError", "Dropbox не ответил за 20 секунд."}},
         {}},
        {"folders-narrow",
         {{"connected", true}, {"listed", 8}, {"longNames", true}, {"selected", QStringList{"id:3"}}, {"hasMore", true}},
         {},
         720},
        {"empty", {{"connected", true}}, {}},
        {"catalogEnabled",
         {{"catalog", "enabled"}, {"message", longMessage}, {"history", 7}, {"answers", 10}},
         {{"dropboxOpen", false}, {"syncOpen", true}}},
        {"catalogPairing",
         {{"unavailable", true}, {"userCode", "WXYZ-2345"}, {"message", "Ждём подтверждения в браузере — код WXYZ-2345."}},
         {{"dropboxOpen", false}, {"syncOpen", true}}},
        {"closed", {{"connected", true}, {"catalog", "disabled"}}, closedSource},
        {"allOpen",
         {{"connected", true}, {"listed", 3}},
         {{"syncOpen", true}, {"speedOpen", true}, {"launchOpen", true}, {"maintenanceOpen", true},
          {"updatesOpen", true}, {"aboutOpen", true}}},
    };
    vandrel::test::shotWarnings() = 0;  // the platform's own start-up notes are not the screen's
    bool ok = true;
    for (const Shot& shot : shots) ok = shoot(shot, out) && ok;
    if (vandrel::test::shotWarnings() > 0)
        std::fprintf(stderr, "%d warning(s) while drawing\n", vandrel::test::shotWarnings());
    return ok && vandrel::test::shotWarnings() == 0 ? 0 : 1;
}
