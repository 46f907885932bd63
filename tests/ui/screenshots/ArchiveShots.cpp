// The archive screen in a few states, drawn offscreen (software renderer) over scripted models
// and saved as PNGs for people to look at (not compared pixel by pixel).
//   vandrel_ui_archive_shots <out folder> [state…]
// Without states: ready, running, blocked, notice, diskNotes, connectDisk, longNames; each is
// saved as archive-<state>.png at 1040 × 900 (the longNames state also at the shell's narrow
// width, archive-longNames-narrow.png at 720 wide). The panels states (ArchivePanelsFixtures.h)
// are saved 1700 high, panelsCapacity also at 720 wide (archive-panelsCapacity-narrow.png). Exit code 1 when drawing logs any warning
// or a state cannot be drawn or saved.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QQuickView>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>

#include "ArchiveFixtures.h"
#include "ArchivePanelsFixtures.h"
#include "ScreenShot.h"

Q_IMPORT_QML_PLUGIN(Vandrel_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Vandrel_ScreensPlugin)

namespace {

bool shoot(const QString& state, const QString& file, QSize size) {
    vandrel::test::ScriptedAppModel model;
    if (!vandrel::test::seedArchiveState(model, state.toStdString()) &&
        !vandrel::test::seedArchivePanelsState(model, state.toStdString())) {
        return false;
    }
    const auto shell = vandrel::test::shellStandIn();
    return vandrel::test::shootScreen("qrc:/Vandrel/Screens/ArchiveScreen.qml",
                                      {{"model", QVariant::fromValue<QObject*>(&model)},
                                       {"shell", QVariant::fromValue<QObject*>(shell.get())}},
                                      size, file);
}

}  // namespace

int main(int argc, char** argv) {
    qInstallMessageHandler(vandrel::test::recordShotMessage);
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: vandrel_ui_archive_shots <out folder> [state…]\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QStringList states;
    for (int i = 2; i < argc; ++i) states.push_back(QString::fromLocal8Bit(argv[i]));
    if (states.isEmpty()) states = {"ready", "running", "blocked", "notice", "diskNotes", "connectDisk", "longNames"};
    vandrel::test::shotWarnings() = 0;  // the platform's own start-up notes are not the screen's
    bool ok = true;
    for (const QString& state : states) {
        // The panels stand below the stage card: a taller window shows them.
        const bool panels = vandrel::test::isArchivePanelsState(state.toStdString());
        ok = shoot(state, out.filePath("archive-" + state + ".png"), {1040, panels ? 1700 : 900}) && ok;
        if (state == "panelsCapacity") ok = shoot(state, out.filePath("archive-panelsCapacity-narrow.png"), {720, 1900}) && ok;
        if (state == "longNames") ok = shoot(state, out.filePath("archive-longNames-narrow.png"), {720, 900}) && ok;
    }
    if (vandrel::test::shotWarnings() > 0)
        std::fprintf(stderr, "%d warning(s) while drawing\n", vandrel::test::shotWarnings());
    return ok && vandrel::test::shotWarnings() == 0 ? 0 : 1;
}
