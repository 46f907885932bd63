// The overview's performance card, drawn offscreen with the software renderer.
//
// The chart's geometry alone: the mean time of performanceChartGeometry for 60 and for 600
// points on a 760 × 104 canvas (the least of five rounds of 2,000 calls each), and their ratio.
// Then, in one process, each run on a fresh scripted model, for 60 s per run (the first
// argument overrides the seconds), a small spinner keeping the window drawing:
//   empty      an empty window (the spinner alone)
//   unchanged  the card (its presenter bound to the model) with the same snapshot published
//              again every 0.1 s
//   slow       a new 60-bucket snapshot every 0.75 s
//   fast       a new 60-bucket snapshot every 0.1 s
// Reported: the frame time (beforeSynchronizing to frameSwapped) p50/p99/max, the GUI-thread
// time of a publish, and the peak resident memory of each run (VmHWM, reset before it) with
// what the resident memory was made of at the run's end (anonymous, file-backed, heap in use:
// the first run that shows text or controls also maps the libraries that draw them). After
// each card run the card's heights (214, 184 inside, 38 header, 104 chart) are checked; a change
// ends the program with status 1. Then the presenter's performance group alone: a publish with
// the presenter bound less the same publish unbound.
//
// The whole screen (OverviewView, 1400 × 900) over a 2,000-project queue whose first row is
// downloading, with an inventory running (so the activity's freshness line ticks every second):
// every 0.75 s the model's clock moves on 0.75 s and the queue (that row's bytes, speed and
// file changed) and a new performance snapshot are published. Runs:
//   screen-empty  an empty window (the spinner alone); the same publishes
//   screen        the overview
// with the same figures, and last the presenter's share of such a publish (bound less unbound)
// and the GUI-thread time of one freshness tick (mean of 10,000, the clock 1 s on each time).
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchPage.h"
#include "FrameStats.h"
#include "transfer/ResidentMemory.h"
#include "ui/ScriptedAppModel.h"
#include "ui/sections/OverviewViewPresenter.h"
#include "ui/sections/PerformanceChartGeometry.h"

Q_IMPORT_QML_PLUGIN(Vandrel_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Vandrel_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Vandrel_SectionsPlugin)

using namespace vandrel;

namespace {

const QByteArray kCardPage = benchsupport::spinnerPage("import Vandrel.Sections", R"(
    OverviewViewPresenter { id: logic; model: page.model }
    VandrelPerformanceCard {
        objectName: "performanceCard"
        x: 20; y: 20; width: 780
        bottleneckTitle: logic.bottleneckTitle
        bottleneckSymbol: logic.bottleneckSymbol
        bottleneckTone: logic.bottleneckTone
        networkCurrentText: logic.networkCurrentText
        networkAverageText: logic.networkAverageText
        networkAccessibleName: logic.networkAccessibleName
        durableCurrentText: logic.durableCurrentText
        durableAverageText: logic.durableAverageText
        durableAccessibleName: logic.durableAccessibleName
        detailRows: logic.detailRows
        detailValues: logic.detailValues
        points: logic.chartPoints
    })");

const QByteArray kScreenPage = benchsupport::spinnerPage(
    "import Vandrel.Sections", "OverviewView { anchors.fill: parent; model: page.model; shell: null }");

// Snapshot `round` of a transfer: 60 buckets whose rates move with the round, a hash stretch
// and a retry pair that walk along.
PerformanceSnapshot snapshot(int round) {
    PerformanceSnapshot p;
    p.currentNetworkBytesPerSecond = 40'000'000 + 37'000.0 * (round % 97);
    p.average30SecondNetworkBytesPerSecond = 39'000'000 + 11'000.0 * (round % 89);
    p.currentDurableWriteBytesPerSecond = 36'000'000 + 29'000.0 * (round % 83);
    p.average30SecondDurableWriteBytesPerSecond = 35'000'000 + 13'000.0 * (round % 79);
    for (int i = 0; i < 60; ++i) {
        PerformancePoint point;
        const int w = (i + round) % 9 - 4;
        point.networkBytesPerSecond = 41'000'000.0 + 850'000.0 * w;
        point.durableWriteBytesPerSecond = 38'000'000.0 + 612'000.0 * w;
        point.hashVerificationActive = (i + round) % 60 >= 42 && (i + round) % 60 <= 49;
        point.retryActive = (i + round) % 60 == 22 || (i + round) % 60 == 23;
        p.points.push_back(point);
    }
    p.bottleneck = round % 2 ? PerformanceBottleneck::hashVerificationConcurrent : PerformanceBottleneck::normal;
    p.bufferBytes = 90'000'000 + round;
    p.bufferCapacity = 536'870'912;
    p.pipelinePhase = "network_buffer_and_disk_writer";
    p.lastDurableWriteSampleAt = SystemTime(std::chrono::seconds(1'714'557'609 + round));
    return p;
}

double geometryMicroseconds(int count) {
    std::vector<PerformancePoint> points = snapshot(0).points;
    while (int(points.size()) < count) points.push_back(points[points.size() % 60]);
    points.resize(std::size_t(count));
    double best = 1e18;
    double sink = 0;
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < 2000; ++i) {
            points[std::size_t(i % count)].networkBytesPerSecond += 1;
            sink += performanceChartGeometry(points, 760, 104).yMax;
        }
        best = std::min(best, double(t.nsecsElapsed()) / 1e3 / 2000);
    }
    if (sink < 0) std::printf("%f\n", sink);
    return best;
}

enum class Run { empty, unchanged, slow, fast };

bool cardKeepsItsGeometry(QQuickItem* page) {
    auto* card = page->findChild<QQuickItem*>("performanceCard");
    if (!card) return false;
    const auto height = [card](const char* name) {
        auto* item = card->findChild<QQuickItem*>(name);
        return item ? item->height() : -1.0;
    };
    const bool kept = card->height() == 214 && height("content") == 184 && height("headerRow") == 38 && height("chart") == 104;
    if (!kept)
        std::fprintf(stderr, "card %.1f, content %.1f, header %.1f, chart %.1f\n", card->height(), height("content"),
                     height("headerRow"), height("chart"));
    return kept;
}

benchsupport::RunFigures run(QQmlEngine& engine, Run kind, int seconds, bool& geometryKept,
                             benchsupport::ResidentParts& parts) {
    benchsupport::resetPeakResident();
    test::ScriptedAppModel model;
    model.setVideoPerformance(snapshot(0));
    const benchsupport::ShownPage shown =
        benchsupport::showPage(engine, kind == Run::empty ? benchsupport::spinnerPage() : kCardPage,
                               {{"model", QVariant::fromValue<QObject*>(&model)}}, {1040, 700});
    std::vector<double> frameMs, publishUs;
    benchsupport::recordFrameTimes(*shown.window, frameMs);

    int round = 0;
    QTimer publisher;
    publisher.setInterval(kind == Run::slow ? 750 : 100);
    QObject::connect(&publisher, &QTimer::timeout, [&] {
        ++round;
        PerformanceSnapshot next = snapshot(kind == Run::slow || kind == Run::fast ? round : 0);
        QElapsedTimer t;
        t.start();
        model.setVideoPerformance(std::move(next));
        publishUs.push_back(double(t.nsecsElapsed()) / 1e3);
    });
    publisher.start();
    benchsupport::pumpEvents(seconds);
    publisher.stop();
    if (kind != Run::empty && !cardKeepsItsGeometry(shown.item())) geometryKept = false;
    benchsupport::RunFigures result{benchsupport::stats(frameMs), benchsupport::stats(publishUs),
                                    benchsupport::statusKiB("VmHWM:")};
    parts = benchsupport::residentParts();
    shown.window->close();
    return result;
}

// Microseconds of the performance group's refresh per publish: a new snapshot published with
// the presenter bound, less the same without it (the least of five interleaved rounds of
// 1,000 publishes each).
double presenterMicroseconds() {
    std::vector<PerformanceSnapshot> snapshots;
    for (int i = 0; i < 1000; ++i) snapshots.push_back(snapshot(i + 1));
    const auto publishes = [&](bool bound) {
        test::ScriptedAppModel model;
        OverviewViewPresenter presenter;
        if (bound) presenter.setAppModel(&model);
        QElapsedTimer t;
        t.start();
        for (const PerformanceSnapshot& s : snapshots) model.setVideoPerformance(s);
        return double(t.nsecsElapsed()) / 1e3 / double(snapshots.size());
    };
    return benchsupport::boundShareMicroseconds("overview presenter, performance group", publishes);
}

// ---- The whole screen ----------------------------------------------------------------------

QueueSnapshot project(int n, SystemTime now) {
    QueueSnapshot row;
    row.id = "job-" + std::to_string(n);
    row.projectID = "project-" + std::to_string(n);
    row.projectName = "Съёмка " + std::to_string(n) + " · Москва, студия на Садовой";
    row.mediaTrack = n % 2 ? MediaTrack::photo : MediaTrack::video;
    row.state = n == 0 ? TransferState::downloading : n % 5 == 0 ? TransferState::verified : TransferState::queued;
    row.bytesTotal = 40'000'000'000LL + n;
    row.selectedFiles = 400;
    row.verifiedFiles = row.state == TransferState::verified ? 400 : 0;
    if (n == 0) row.lastByteAt = now;
    return row;
}

void advanceActiveRow(QueueSnapshot& row, int round, SystemTime now) {
    row.bytesCompleted += 9'000'000;
    row.speedBytesPerSecond = 12'000'000.0 + (round % 10) * 123'456.0;
    row.currentFile = "/Съёмки/2024/Съёмка 0/Камера A/C" + std::to_string(1000 + round) + ".MP4";
    row.etaSeconds = 5400 - round;
    row.lastByteAt = now;
}

// A running inventory that started now (its freshness line ticks).
void startInventory(test::ScriptedAppModel& model) {
    model.setIsBootstrapping(false);
    model.setInventoryRunning(true);
    model.setActivityTitle("Читаем Dropbox");
    model.setActivityDetail("Папка 3 из 12 · 48 120 файлов");
    model.setActivityStartedAt(model.clock().now());
}

benchsupport::RunFigures screenRun(QQmlEngine& engine, bool withScreen, int seconds, benchsupport::ResidentParts& parts) {
    benchsupport::resetPeakResident();
    test::ScriptedAppModel model;
    std::vector<QueueSnapshot> queue;
    for (int n = 0; n < 2000; ++n) queue.push_back(project(n, model.clock().now()));
    model.setQueue(queue);
    model.setVideoPerformance(snapshot(0));
    startInventory(model);
    const benchsupport::ShownPage shown =
        benchsupport::showPage(engine, withScreen ? kScreenPage : benchsupport::spinnerPage(),
                               {{"model", QVariant::fromValue<QObject*>(&model)}}, {1400, 900});
    if (withScreen) {
        auto* transfer = shown.item()->findChild<QQuickItem*>("activeTransfer");
        if (!transfer || !transfer->isVisible()) {
            std::fprintf(stderr, "screen: the project in transfer is not shown\n");
            std::exit(1);
        }
    }
    std::vector<double> frameMs, publishUs;
    benchsupport::recordFrameTimes(*shown.window, frameMs);
    int round = 0;
    QTimer publisher;
    publisher.setInterval(750);
    QObject::connect(&publisher, &QTimer::timeout, [&] {
        ++round;
        model.manualClock().advance(std::chrono::milliseconds(750));
        advanceActiveRow(queue[0], round, model.clock().now());
        PerformanceSnapshot next = snapshot(round);
        QElapsedTimer t;
        t.start();
        model.setQueue(queue);
        model.setVideoPerformance(std::move(next));
        model.setQueueLastRefreshedAt(model.clock().now());
        publishUs.push_back(double(t.nsecsElapsed()) / 1e3);
    });
    publisher.start();
    benchsupport::pumpEvents(seconds);
    publisher.stop();
    benchsupport::RunFigures result{benchsupport::stats(frameMs), benchsupport::stats(publishUs),
                                    benchsupport::statusKiB("VmHWM:")};
    parts = benchsupport::residentParts();
    shown.window->close();
    return result;
}

// Microseconds of the presenter's work per publish of the screen run.
double screenPresenterMicroseconds() {
    const auto publishes = [](bool bound) {
        test::ScriptedAppModel model;
        std::vector<QueueSnapshot> queue;
        for (int n = 0; n < 2000; ++n) queue.push_back(project(n, model.clock().now()));
        startInventory(model);
        std::vector<PerformanceSnapshot> snapshots;
        for (int i = 0; i < 1000; ++i) snapshots.push_back(snapshot(i + 1));
        OverviewViewPresenter presenter;
        if (bound) presenter.setAppModel(&model);
        QElapsedTimer t;
        t.start();
        for (int i = 1; i <= 1000; ++i) {
            model.manualClock().advance(std::chrono::milliseconds(750));
            advanceActiveRow(queue[0], i, model.clock().now());
            model.setQueue(queue);
            model.setVideoPerformance(snapshots[std::size_t(i - 1)]);
            model.setQueueLastRefreshedAt(model.clock().now());
        }
        return double(t.nsecsElapsed()) / 1e3 / 1000;
    };
    return benchsupport::boundShareMicroseconds("overview presenter, whole screen", publishes);
}

// Microseconds of one freshness tick (its text changes every time).
double tickMicroseconds() {
    test::ScriptedAppModel model;
    startInventory(model);
    OverviewViewPresenter presenter;
    presenter.setAppModel(&model);
    QElapsedTimer t;
    qint64 spent = 0;
    for (int i = 0; i < 10'000; ++i) {
        model.manualClock().advance(std::chrono::seconds(1));
        t.start();
        presenter.tick();
        spent += t.nsecsElapsed();
    }
    const double us = double(spent) / 1e3 / 10'000;
    std::printf("freshness tick: %.2f us\n", us);
    return us;
}

}  // namespace

int main(int argc, char** argv) {
    benchsupport::BenchApp app(argc, argv);
    const int seconds = app.argument(60);
    QQmlEngine& engine = app.engine();

    const double sixty = geometryMicroseconds(60), sixHundred = geometryMicroseconds(600);
    std::printf("chart geometry: 60 points %.2f us, 600 points %.2f us (%.1f× the 60)\n", sixty, sixHundred,
                sixHundred / sixty);

    bool geometryKept = true;
    benchsupport::ResidentParts emptyParts, unchangedParts, slowParts, fastParts;
    const benchsupport::RunFigures empty = run(engine, Run::empty, seconds, geometryKept, emptyParts);
    const benchsupport::RunFigures unchanged = run(engine, Run::unchanged, seconds, geometryKept, unchangedParts);
    const benchsupport::RunFigures slow = run(engine, Run::slow, seconds, geometryKept, slowParts);
    const benchsupport::RunFigures fast = run(engine, Run::fast, seconds, geometryKept, fastParts);
    benchsupport::printRunTable({{"empty", &empty}, {"unchanged", &unchanged}, {"slow", &slow}, {"fast", &fast}});
    benchsupport::printResidentParts(
        {{"empty", &emptyParts}, {"unchanged", &unchangedParts}, {"slow", &slowParts}, {"fast", &fastParts}});
    presenterMicroseconds();
    std::printf("card geometry %s\n", geometryKept ? "unchanged" : "CHANGED");

    benchsupport::ResidentParts screenEmptyParts, screenParts;
    const benchsupport::RunFigures screenEmpty = screenRun(engine, false, seconds, screenEmptyParts);
    const benchsupport::RunFigures screen = screenRun(engine, true, seconds, screenParts);
    benchsupport::printRunTable({{"screen-empty", &screenEmpty}, {"screen", &screen}});
    benchsupport::printResidentParts({{"screen-empty", &screenEmptyParts}, {"screen", &screenParts}});
    screenPresenterMicroseconds();
    tickMicroseconds();
    return geometryKept ? 0 : 1;
}
