// The gallery of the design system's widgets in their states, shown in a real window and
// saved as a PNG for people to look at (not compared pixel by pixel).
//   vandrel_ui_gallery <Gallery.qml> <out.png>
// The scale comes from the environment (QT_SCALE_FACTOR). Exit code 1 when the page logs any
// warning or the window cannot be grabbed.
#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QtQml/qqmlextensionplugin.h>

#include <chrono>
#include <cstdio>

#include "ScriptedAppModel.h"
#include "ViewCapture.h"

Q_IMPORT_QML_PLUGIN(Vandrel_DesignPlugin)

int main(int argc, char** argv) {
    vandrel::test::installPageMessageHandler();
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: vandrel_ui_gallery <Gallery.qml> <out.png>\n");
        return 2;
    }
    vandrel::test::countPageWarnings();
    using namespace vandrel;
    using std::chrono::seconds;

    // A full scan comparing checksums, two minutes in, a quarter of its phase done after a
    // minute; and a catalog sync without progress.
    test::ScriptedAppModel scan;
    scan.seedTasks();
    scan.setActivity("Полное сканирование диска «Архив 07»", "", std::nullopt, false);
    scan.manualClock().advance(seconds(65));
    scan.setActivity("Сверяем контрольные суммы", "", std::nullopt, false);
    LocalArchiveScanProgress progress;
    progress.phase = LocalArchiveScanProgress::Phase::hashing;
    progress.discoveredFiles = 128'345;
    progress.processedCloudFiles = 2'500;
    progress.totalCloudFiles = 10'000;
    progress.matchedCloudFiles = 2'431;
    scan.setLocalArchiveScanRunning(true);
    scan.setLocalArchiveScanProgress(progress);
    scan.manualClock().advance(seconds(60));

    test::ScriptedAppModel sync;
    sync.setActivity("Отправляем каталог компании", "Готовим изменения дисков: 3 из 8", std::nullopt, false);
    sync.setCatalogSyncBusy(true);
    sync.manualClock().advance(seconds(7));

    QQuickView view;
    view.engine()->addImportPath("qrc:/");
    view.rootContext()->setContextProperty("scanModel", &scan);
    view.rootContext()->setContextProperty("syncModel", &sync);
    view.setResizeMode(QQuickView::SizeViewToRootObject);
    view.setColor(QColor(27, 27, 30));
    view.setSource(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1])));
    if (view.status() != QQuickView::Ready) return 1;
    const bool saved = test::drawAndSave(app, view, QString::fromLocal8Bit(argv[2]), [&view] {
        QMetaObject::invokeMethod(static_cast<QObject*>(view.rootObject()), "focusDemo");
    });
    if (!saved) return 1;
    if (!test::pageWarnings().isEmpty()) {
        std::fprintf(stderr, "%lld warning(s) while drawing the gallery\n",
                     static_cast<long long>(test::pageWarnings().size()));
        return 1;
    }
    return 0;
}
