// The gallery of the design system's widgets in their states, shown in a real window and
// saved as a PNG for people to look at (not compared pixel by pixel).
//   vandrel_ui_gallery <Gallery.qml> <out.png>
// The scale comes from the environment (QT_SCALE_FACTOR). Exit code 1 when the page logs any
// warning or the window cannot be grabbed.
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QtQml/qqmlextensionplugin.h>

#include <chrono>
#include <cstdio>

#include "ScriptedAppModel.h"

Q_IMPORT_QML_PLUGIN(Vandrel_DesignPlugin)

namespace {

// Counted once the application stands (its own start-up notes are not the page's).
bool counting = false;

QStringList& warnings() {
    static QStringList list;
    return list;
}

void recordMessage(QtMsgType type, const QMessageLogContext&, const QString& text) {
    std::fprintf(stderr, "%s\n", qPrintable(text));
    if (counting && type != QtDebugMsg && type != QtInfoMsg) warnings().push_back(text);
}

}  // namespace

int main(int argc, char** argv) {
    qInstallMessageHandler(recordMessage);
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: vandrel_ui_gallery <Gallery.qml> <out.png>\n");
        return 2;
    }
    counting = true;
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
    view.show();
    view.requestActivate();

    // Let it lay out and draw a few frames.
    int frames = 0;
    QObject::connect(&view, &QQuickWindow::frameSwapped, [&frames] { ++frames; });
    QElapsedTimer waited;
    waited.start();
    while (frames < 3 && waited.elapsed() < 20'000) {
        app.processEvents(QEventLoop::AllEvents, 50);
        view.update();
    }
    QMetaObject::invokeMethod(static_cast<QObject*>(view.rootObject()), "focusDemo");
    // The page's final size (the view follows the root item only as it first sizes it).
    view.resize(view.rootObject()->size().toSize());
    frames = 0;
    while (frames < 3 && waited.elapsed() < 40'000) {
        app.processEvents(QEventLoop::AllEvents, 50);
        view.update();
    }
    const QImage image = view.grabWindow();
    if (image.isNull() || !image.save(QString::fromLocal8Bit(argv[2]))) {
        std::fprintf(stderr, "could not grab or save the window\n");
        return 1;
    }
    std::printf("%s: %dx%d, device pixel ratio %.1f\n", argv[2], image.width(), image.height(),
                image.devicePixelRatio());
    if (!warnings().isEmpty()) {
        std::fprintf(stderr, "%lld warning(s) while drawing the gallery\n", static_cast<long long>(warnings().size()));
        return 1;
    }
    return 0;
}
