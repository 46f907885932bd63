// The archive disks' catalog card in the destinations section (DestinationsView scrolled to
// its end, the finder open), drawn offscreen with the software renderer over a scripted model
// of 300 disks and 20,000 catalogued folders, while a full scan publishes its progress every
// 100 ms and a query is typed into the finder one key every 150 ms ("свадьба анна 2025",
// then taken back, again and again). In one process, each run on a fresh model, for 60 s per
// run (the first argument overrides the seconds):
//   empty    an empty window (a small spinner keeps it drawing); the same publishes and keys
//   catalog  the section with the card
// Reported: the frame time (beforeSynchronizing to frameSwapped) p50/p99/max, the GUI-thread
// time of a progress publish, the peak resident memory of each run (VmHWM, reset before it),
// the time from a key to the next swapped frame (p50/p99/max), the presenter's filtering of
// the 20,000 folders (p50/p99/max), and the presenter's share of a progress publish (bound
// less unbound).
#include "BenchPage.h"
#include "FrameStats.h"
#include "transfer/ResidentMemory.h"
#include "ui/ScriptedAppModel.h"
#include "ui/sections/DestinationsViewPresenter.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <cstdio>
#include <string>
#include <vector>

Q_IMPORT_QML_PLUGIN(Vandrel_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Vandrel_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Vandrel_SectionsPlugin)

using namespace vandrel;

namespace {

const QByteArray kCatalogPage = benchsupport::spinnerPage(
    "import Vandrel.Sections", "DestinationsView { anchors.fill: parent; model: page.model; shell: null }");

constexpr int kDisks = 300;
constexpr int kFolders = 20'000;
const QString kQuery = QStringLiteral("свадьба анна 2025");

void seed(test::ScriptedAppModel& model) {
    std::vector<ArchiveVolumeSnapshot> volumes;
    for (int d = 0; d < kDisks; ++d) {
        ArchiveVolumeSnapshot v;
        v.volumeUUID = "VOL-" + std::to_string(d);
        v.displayName = "Quorvex Archive " + std::to_string(d);
        if (d % 2 == 0) v.stickerNumber = std::to_string(d);
        v.mountPath = "/media/studio/Quorvex Archive " + std::to_string(d);
        v.filesystem = "ext4";
        v.presentFiles = 12'000 + d;
        v.presentBytes = 3'800'000'000'000;
        v.matchedCloudFiles = 11'000;
        volumes.push_back(std::move(v));
    }
    model.setArchiveVolumes(std::move(volumes));
    std::vector<ArchiveFolderSnapshot> folders;
    folders.reserve(kFolders);
    for (int f = 0; f < kFolders; ++f) {
        ArchiveFolderSnapshot folder;
        const int d = f % kDisks;
        folder.volumeUUID = "VOL-" + std::to_string(d);
        folder.volumeDisplayName = "Quorvex Archive " + std::to_string(d);
        if (d % 2 == 0) folder.stickerNumber = std::to_string(d);
        folder.rootPath = "/media/studio/Quorvex Archive " + std::to_string(d) + "/RAW video/" +
                          std::to_string(2018 + f % 8);
        folder.folderName = std::to_string(2018 + f % 8) + "-0" + std::to_string(1 + f % 9) + "-1" +
                            std::to_string(f % 10) + (f % 7 == 0 ? " Свадьба Анна и Максим " : " Съёмка клиента ") +
                            std::to_string(f);
        folder.fileCount = 400 + f % 50;
        folder.totalBytes = 180'000'000'000;
        folders.push_back(std::move(folder));
    }
    model.setArchiveFolders(std::move(folders));
    model.setLocalArchiveScanRunning(true);
}

// Progress publish `round` of the full scan (hashing, one more file compared).
void publishProgress(test::ScriptedAppModel& model, int round) {
    LocalArchiveScanProgress p;
    p.phase = LocalArchiveScanProgress::Phase::hashing;
    p.currentPath = "/media/studio/Quorvex Archive 7/RAW video/2025/Свадьба/A" + std::to_string(round) + ".MOV";
    p.discoveredFiles = 120'000;
    p.discoveredBytes = 3'800'000'000'000;
    p.hashedFiles = round;
    p.matchedCloudFiles = round / 2;
    p.processedCloudFiles = round;
    p.totalCloudFiles = 100'000;
    model.setLocalArchiveScanProgress(p);
}

// The query after `key` keys: typed one letter at a time, then taken back.
QString queryAt(int key) {
    const int n = int(kQuery.size());
    const int step = key % (2 * n);
    return kQuery.left(step <= n ? step : 2 * n - step);
}

struct CatalogRun {
    benchsupport::RunFigures figures;
    benchsupport::Stats keyToFrame;
    benchsupport::Stats filterUs;
};

CatalogRun run(QQmlEngine& engine, bool withCard, int seconds) {
    benchsupport::resetPeakResident();
    test::ScriptedAppModel model;
    seed(model);
    const benchsupport::ShownPage shown =
        benchsupport::showPage(engine, withCard ? kCatalogPage : benchsupport::spinnerPage(),
                               {{"model", QVariant::fromValue<QObject*>(&model)}}, {1400, 900});
    QObject* card = nullptr;
    DestinationsViewPresenter* presenter = nullptr;
    if (withCard) {
        card = shown.item()->findChild<QObject*>("catalogCard");
        presenter = shown.item()->findChild<DestinationsViewPresenter*>();
        QObject* column = shown.item()->findChild<QObject*>("destinationsColumn");
        if (!card || !presenter || !column) {
            std::fprintf(stderr, "catalog: no card\n");
            std::exit(1);
        }
        card->setProperty("archiveFinderExpanded", true);
        card->findChild<QObject*>("folderFinder")->setProperty("expanded", true);
        // Scrolled to the end (the list has no rows of its own, so positionViewAtEnd does not
        // move it), again once what came into view is laid out.
        for (int pass = 0; pass < 2; ++pass) {
            QCoreApplication::processEvents();
            column->setProperty("contentY", column->property("originY").toDouble() +
                                                column->property("contentHeight").toDouble() -
                                                column->property("height").toDouble());
        }
        QCoreApplication::processEvents();
    }
    std::vector<double> frameMs, publishUs, keyMs, filterUs;
    benchsupport::recordFrameTimes(*shown.window, frameMs);

    int keys = 0;
    benchsupport::TimedPublisher publisher(100, [&](int round) { publishProgress(model, round); }, publishUs);
    QTimer typist;
    typist.setInterval(150);
    QObject::connect(&typist, &QTimer::timeout, [&] {
        const QString query = queryAt(++keys);
        if (!card) {
            keyMs.push_back(benchsupport::timeToFrame(*shown.window, [] {}));
            return;
        }
        keyMs.push_back(benchsupport::timeToFrame(*shown.window, [&] { card->setProperty("folderSearch", query); }));
        filterUs.push_back(double(presenter->lastSearchNanoseconds()) / 1e3);
    });
    publisher.start();
    typist.start();
    benchsupport::pumpEvents(seconds);
    publisher.stop();
    typist.stop();
    CatalogRun result{
        {benchsupport::stats(frameMs), benchsupport::stats(publishUs), benchsupport::statusKiB("VmHWM:")},
        benchsupport::stats(keyMs), benchsupport::stats(filterUs)};
    shown.window->close();
    return result;
}

// Microseconds of the presenter's work per progress publish (bound less unbound).
double presenterMicroseconds() {
    const auto publishes = [](bool bound) {
        test::ScriptedAppModel model;
        seed(model);
        DestinationsViewPresenter presenter;
        if (bound)
            presenter.setAppModel(&model);
        QElapsedTimer t;
        t.start();
        for (int i = 1; i <= 1000; ++i)
            publishProgress(model, i);
        return double(t.nsecsElapsed()) / 1e3 / 1000;
    };
    return benchsupport::boundShareMicroseconds("catalog presenter, progress publish", publishes);
}

} // namespace

int main(int argc, char** argv) {
    benchsupport::BenchApp app(argc, argv);
    const int seconds = app.argument(60);
    QQmlEngine& engine = app.engine();

    const CatalogRun empty = run(engine, false, seconds);
    const CatalogRun catalog = run(engine, true, seconds);
    benchsupport::printRunTable({{"empty", &empty.figures}, {"catalog", &catalog.figures}});
    std::printf("key to frame: p50 %.2f ms, p99 %.2f ms, max %.2f ms (%zu keys; empty window p99 %.2f ms)\n",
                catalog.keyToFrame.p50, catalog.keyToFrame.p99, catalog.keyToFrame.max, catalog.keyToFrame.count,
                empty.keyToFrame.p99);
    std::printf("filtering %d folders: p50 %.2f ms, p99 %.2f ms, max %.2f ms\n", kFolders,
                catalog.filterUs.p50 / 1000, catalog.filterUs.p99 / 1000, catalog.filterUs.max / 1000);
    presenterMicroseconds();
    return 0;
}
