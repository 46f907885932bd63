// The disks screen in a few states, drawn offscreen (software renderer) over scripted models
// with simulated volumes, and saved as PNGs for people to look at (not compared pixel by pixel).
//   vandrel_ui_disks_shots <out folder> [state…]
// Without states: overview, unknownDisk, changedDisk, longNames, empty; each is saved as
// disks-<state>.png at 1040 × 1900 with the retired disks opened (longNames also at the
// shell's narrow width, disks-longNames-narrow.png at 720 wide). Exit code 1 when drawing logs
// any warning or a state cannot be drawn or saved.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>

#include "ArchiveFixtures.h"
#include "DisksFixtures.h"
#include "ScreenShot.h"

Q_IMPORT_QML_PLUGIN(Vandrel_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Vandrel_ScreensPlugin)

namespace {

bool shoot(const QString& state, const QString& file, QSize size) {
    QTemporaryDir dir;
    const std::filesystem::path root = dir.path().toStdString();
    vandrel::test::ScriptedAppModel model(std::make_shared<vandrel::ManualClock>(), vandrel::test::disksVolumes(root));
    if (!vandrel::test::seedDisksState(model, state.toStdString(), root)) return false;
    const auto shell = vandrel::test::shellStandIn();
    QQuickView view;
    view.engine()->addImportPath("qrc:/");
    view.setInitialProperties({{"model", QVariant::fromValue<QObject*>(&model)},
                               {"shell", QVariant::fromValue<QObject*>(shell.get())}});
    view.setColor(QColor(27, 27, 30));
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(size);
    view.setSource(QUrl("qrc:/Vandrel/Screens/DisksScreen.qml"));
    if (view.status() != QQuickView::Ready) return false;
    if (auto* retired = view.rootObject()->findChild<QQuickItem*>("retiredDisksSection"))
        retired->setProperty("expanded", true);
    // The appearance's and the occupancy's worker reads answer meanwhile; the retired
    // section's fold (0.15 s) ends within the frames.
    return vandrel::test::saveViewShot(view, file, 30);
}

}  // namespace

int main(int argc, char** argv) {
    qInstallMessageHandler(vandrel::test::recordShotMessage);
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: vandrel_ui_disks_shots <out folder> [state…]\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QStringList states;
    for (int i = 2; i < argc; ++i) states.push_back(QString::fromLocal8Bit(argv[i]));
    if (states.isEmpty()) states = {"overview", "unknownDisk", "changedDisk", "longNames", "empty"};
    int& warningCount = vandrel::test::shotWarnings();
    warningCount = 0;  // the platform's own start-up notes are not the screen's
    bool ok = true;
    for (const QString& state : states) {
        ok = shoot(state, out.filePath("disks-" + state + ".png"), {1040, 1900}) && ok;
        if (state == "longNames") ok = shoot(state, out.filePath("disks-longNames-narrow.png"), {720, 1900}) && ok;
    }
    if (warningCount > 0) std::fprintf(stderr, "%d warning(s) while drawing\n", warningCount);
    return ok && warningCount == 0 ? 0 : 1;
}
