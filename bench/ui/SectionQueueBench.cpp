// The queue section's screen (QueueView) under a changing queue, drawn offscreen with the
// software renderer.
//
// A queue of 2,000 projects whose first row is downloading, with the active queue's totals.
// Every 0.75 s the model publishes the queue again with that row's bytes, speed, file and
// estimate changed, new totals, and the refresh stamp at the model's clock (advanced 0.75 s),
// for 60 s per run (the first argument overrides the seconds). The active card's details
// popover is open in both queue runs. Runs, in one process, each on a fresh scripted model:
//   empty      an empty window (a small spinner alone); the same publishes
//   unchanged  the queue screen; the same queue, totals and stamp published unchanged
//   changing   the queue screen; the publishes above
// Reported: the frame time (beforeSynchronizing to frameSwapped) p50/p99/max, the GUI-thread
// time of one publish, and the peak resident memory of each run (VmHWM, reset before it).
// The active and the aggregate card's geometry is read at every publish and must never
// change (the program fails otherwise). Then the presenter's own work at a publish: the
// publish with the presenter bound less the same without it (least of five rounds of 1,000).
//
// The project cards, in two more runs of the same length over 2,000 projects republished
// every 0.75 s with 5 % of them changed (bytes and verified files), one added at the end and
// the oldest but the first two removed:
//   empty     an empty window; the same publishes
//   results   the queue screen with the second project expanded, its 2,500 files loaded,
//             while the column scrolls by 40 px every 50 ms, down and back up
// and after the results run, a search keystroke in the expanded card to its frame (the query
// set as the field does, 200 keystrokes), and the presenter's share of such a publish.
//
// The whole screen, in two more runs of the same length: the 2,000 projects churning as above
// with the first row downloading, the active queue's totals and the refresh stamp, and the
// filter switched every 5 s (overview, photo, video, in turn):
//   empty     an empty window; the same publishes and switches
//   screen    the queue screen
// with each filter switch timed to its frame, and the presenter's share of such a publish.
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
#include "ui/sections/QueueViewPresenter.h"

using vandrel::benchsupport::Stats;

Q_IMPORT_QML_PLUGIN(Vandrel_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Vandrel_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Vandrel_SectionsPlugin)

using namespace vandrel;

namespace {

const QByteArray kQueuePage = benchsupport::spinnerPage(
    "import Vandrel.Sections", "QueueView { anchors.fill: parent; model: page.model; shell: null }");

QueueSnapshot project(int n, SystemTime now) {
    QueueSnapshot row;
    row.id = "job-" + std::to_string(n);
    row.projectID = "project-" + std::to_string(n);
    row.projectName = "Съёмка " + std::to_string(n) + " · Москва, студия на Садовой";
    row.mediaTrack = n % 2 ? MediaTrack::photo : MediaTrack::video;
    row.state = n == 0 ? TransferState::downloading : TransferState::queued;
    row.bytesTotal = 40'000'000'000LL + n;
    row.selectedFiles = 400;
    if (n == 0) {
        row.lastByteAt = now;
        row.currentFile = "/Съёмки/2024/Съёмка 0/Камера A/C0001.MP4";
        row.bufferCapacity = 256'000'000;
        row.pipelinePhase = "network_buffer_and_disk_writer";
    }
    return row;
}

// The 2,000 projects of a run.
std::vector<QueueSnapshot> projects(SystemTime now) {
    std::vector<QueueSnapshot> queue;
    for (int n = 0; n < 2000; ++n) queue.push_back(project(n, now));
    return queue;
}

QueueAggregateSummary totals(int round) {
    QueueAggregateSummary s;
    s.totalProjects = 2000;
    s.remainingProjects = 2000 - round % 7;
    s.totalFiles = 800'000;
    s.verifiedFiles = round * 13;
    s.remainingBytes = 80'000'000'000'000LL - round * 1'000'000'000LL;
    s.activeQueueETA.status = StableETAEstimate::Status::ready;
    s.activeQueueETA.seconds = 90'000 - round * 7;
    s.activeQueueETA.basisMinutes = 10;
    return s;
}

// The first row moves on: bytes, speed, file, estimate and its last byte.
void advanceActiveRow(QueueSnapshot& row, int round, SystemTime now) {
    row.bytesCompleted += 9'000'000;
    row.durableBytesCompleted = row.bytesCompleted - 1'000'000;
    row.speedBytesPerSecond = 12'000'000.0 + (round % 10) * 123'456.0;
    row.currentFile = "/Съёмки/2024/Съёмка 0/Камера A/C" + std::to_string(1000 + round) + ".MP4";
    row.verifiedFiles = round % 400;
    row.currentChunk = round;
    row.bufferBytes = (round % 16) * 16'000'000;
    row.lastByteAt = now;
    StableETAEstimate eta;
    eta.status = StableETAEstimate::Status::ready;
    eta.seconds = 5400 - round;
    eta.basisMinutes = 10;
    row.etaEstimate = eta;
}

QRectF geometry(QQuickItem* item) { return item ? QRectF(item->mapToScene(QPointF()), item->size()) : QRectF(); }

benchsupport::RunFigures run(QQmlEngine& engine, const char* name, bool withQueue, bool changing, int seconds) {
    benchsupport::resetPeakResident();
    test::ScriptedAppModel model;
    const auto step = std::chrono::milliseconds(750);
    std::vector<QueueSnapshot> queue = projects(model.clock().now());
    advanceActiveRow(queue[0], 0, model.clock().now());
    model.setQueue(queue);
    model.setQueueAggregate(totals(0));

    const benchsupport::ShownPage shown =
        benchsupport::showPage(engine, withQueue ? kQueuePage : benchsupport::spinnerPage(),
                               {{"model", QVariant::fromValue<QObject*>(&model)}}, {1400, 900});
    QQuickWindow& window = *shown.window;
    QQuickItem* active = shown.item()->findChild<QQuickItem*>("activeTransferCard");
    QQuickItem* aggregate = shown.item()->findChild<QQuickItem*>("queueAggregateCard");
    if (withQueue && (!active || !aggregate || !active->isVisible() || !aggregate->isVisible())) {
        std::fprintf(stderr, "%s: the cards are not shown\n", name);
        std::exit(1);
    }
    if (active) active->setProperty("showsDetails", true);
    benchsupport::pumpEvents(1);
    const QRectF activeAt = geometry(active), aggregateAt = geometry(aggregate);

    std::vector<double> frameMs, publishUs;
    benchsupport::recordFrameTimes(window, frameMs);

    int round = 0;
    bool moved = false;
    QTimer publisher;
    publisher.setInterval(750);
    QObject::connect(&publisher, &QTimer::timeout, [&] {
        ++round;
        model.manualClock().advance(step);
        if (changing) advanceActiveRow(queue[0], round, model.clock().now());
        QElapsedTimer t;
        t.start();
        model.setQueue(queue);
        model.setQueueAggregate(totals(changing ? round : 0));
        model.setQueueLastRefreshedAt(changing ? model.clock().now() : SystemTime{});
        publishUs.push_back(double(t.nsecsElapsed()) / 1e3);
        if (geometry(active) != activeAt || geometry(aggregate) != aggregateAt) moved = true;
    });
    publisher.start();

    benchsupport::pumpEvents(seconds);
    publisher.stop();
    if (moved) {
        std::fprintf(stderr, "%s: a card's geometry changed\n", name);
        std::exit(1);
    }
    if (active && !active->property("showsDetails").toBool()) {
        std::fprintf(stderr, "%s: the details popover closed\n", name);
        std::exit(1);
    }
    benchsupport::RunFigures result{benchsupport::stats(frameMs), benchsupport::stats(publishUs),
                                    benchsupport::statusKiB("VmHWM:")};
    window.close();
    return result;
}

// Microseconds of the presenter's work per publish (queue, totals and stamp changed).
double presenterMicroseconds() {
    const auto publishes = [](bool bound) {
        test::ScriptedAppModel model;
        std::vector<QueueSnapshot> queue = projects(model.clock().now());
        QueueViewPresenter presenter;
        if (bound) presenter.setAppModel(&model);
        QElapsedTimer t;
        t.start();
        for (int i = 1; i <= 1000; ++i) {
            model.manualClock().advance(std::chrono::milliseconds(750));
            advanceActiveRow(queue[0], i, model.clock().now());
            model.setQueue(queue);
            model.setQueueAggregate(totals(i));
            model.setQueueLastRefreshedAt(model.clock().now());
        }
        return double(t.nsecsElapsed()) / 1e3 / 1000;
    };
    return benchsupport::boundShareMicroseconds("queue presenter", publishes);
}

// ---- The project cards under a churning queue ----

constexpr int kExpandedFiles = 2500;

std::vector<QueueFileSnapshot> expandedFiles() {
    std::vector<QueueFileSnapshot> files;
    for (int n = 0; n < kExpandedFiles; ++n) {
        QueueFileSnapshot f;
        f.id = "file-" + std::to_string(n);
        f.projectID = "project-1";
        f.displayPath = "/Съёмки/2024/Съёмка 1/Камера " + std::string(n % 2 ? "A" : "B") + "/C" + std::to_string(10000 + n) + ".MP4";
        f.size = 2'000'000'000LL + n;
        f.included = true;
        f.verificationState = n % 3 ? "discovered" : "verified";
        files.push_back(std::move(f));
    }
    return files;
}

// One publish's churn: every 20th project (from an offset that moves) changed, one project
// added at the end, the oldest but the first two removed. `next` numbers the added ones.
void churn(std::vector<QueueSnapshot>& queue, int round, int& next, SystemTime now) {
    for (std::size_t i = std::size_t(round % 20); i < queue.size(); i += 20) {
        queue[i].bytesCompleted += 7'000'000;
        queue[i].verifiedFiles = (queue[i].verifiedFiles + 1) % 400;
    }
    queue.erase(queue.begin() + 2);
    queue.push_back(project(next++, now));
}

QueueViewPresenter* presenterOf(QQuickItem* page) {
    QQuickItem* results = page->findChild<QQuickItem*>("queueResults");
    return results ? qobject_cast<QueueViewPresenter*>(results->property("presenter").value<QObject*>()) : nullptr;
}

struct ResultFigures {
    benchsupport::RunFigures run;
    Stats search;
};

ResultFigures resultsRun(QQmlEngine& engine, const char* name, bool withQueue, int seconds) {
    benchsupport::resetPeakResident();
    test::ScriptedAppModel model;
    std::vector<QueueSnapshot> queue = projects(model.clock().now());
    int next = 2000;
    model.setQueue(queue);
    model.setQueueAggregate(totals(0));

    const benchsupport::ShownPage shown =
        benchsupport::showPage(engine, withQueue ? kQueuePage : benchsupport::spinnerPage(),
                               {{"model", QVariant::fromValue<QObject*>(&model)}}, {1400, 900});
    QQuickWindow& window = *shown.window;
    QQuickItem* list = shown.item()->findChild<QQuickItem*>("queueResults");
    QueueViewPresenter* presenter = withQueue ? presenterOf(shown.item()) : nullptr;
    if (withQueue && (!list || !presenter)) {
        std::fprintf(stderr, "%s: the project cards are not shown\n", name);
        std::exit(1);
    }
    if (presenter) {
        presenter->showFiles("job-1", true);
        model.setQueueFiles({{"job-1", expandedFiles()}});
        model.setQueueFileTotals({{"job-1", kExpandedFiles}});
    }
    benchsupport::pumpEvents(1);

    std::vector<double> frameMs, publishUs;
    benchsupport::recordFrameTimes(window, frameMs);

    int round = 0;
    QTimer publisher;
    publisher.setInterval(750);
    QObject::connect(&publisher, &QTimer::timeout, [&] {
        ++round;
        model.manualClock().advance(std::chrono::milliseconds(750));
        churn(queue, round, next, model.clock().now());
        QElapsedTimer t;
        t.start();
        model.setQueue(queue);
        model.setQueueAggregate(totals(round));
        publishUs.push_back(double(t.nsecsElapsed()) / 1e3);
    });
    publisher.start();
    QTimer scroller;
    benchsupport::scrollToAndFro(scroller, list);
    scroller.start();
    benchsupport::pumpEvents(seconds);
    publisher.stop();
    scroller.stop();

    ResultFigures result{{benchsupport::stats(frameMs), benchsupport::stats(publishUs), benchsupport::statusKiB("VmHWM:")},
                         {}};
    if (presenter) {
        // Back to the expanded card, then keystrokes: a name typed and taken back.
        list->setProperty("contentY", 0);
        benchsupport::pumpEvents(1);
        const char* queries[] = {"C", "C1", "C10", "C100", "C1000", "C100", "C10", "C1", "C", ""};
        std::vector<double> search;
        for (int i = 0; i < 200; ++i)
            search.push_back(benchsupport::timeToFrame(window, [&] { presenter->setFileSearch("job-1", queries[i % 10]); }));
        result.search = benchsupport::stats(search);
    }
    window.close();
    return result;
}

// Microseconds of the presenter's work per churning publish with one card expanded.
double resultsPresenterMicroseconds() {
    const auto publishes = [](bool bound) {
        test::ScriptedAppModel model;
        std::vector<QueueSnapshot> queue = projects(model.clock().now());
        int next = 2000;
        QueueViewPresenter presenter;
        if (bound) {
            presenter.setAppModel(&model);
            presenter.showFiles("job-1", true);
        }
        model.setQueueFiles({{"job-1", expandedFiles()}});
        model.setQueueFileTotals({{"job-1", kExpandedFiles}});
        QElapsedTimer t;
        t.start();
        for (int i = 1; i <= 200; ++i) {
            model.manualClock().advance(std::chrono::milliseconds(750));
            churn(queue, i, next, model.clock().now());
            model.setQueue(queue);
            model.setQueueAggregate(totals(i));
        }
        return double(t.nsecsElapsed()) / 1e3 / 200;
    };
    return benchsupport::boundShareMicroseconds("queue results presenter", publishes);
}

// ---- The whole screen: churn, the active row, the totals and a filter switch every 5 s ----

struct ScreenFigures {
    benchsupport::RunFigures run;
    Stats filterSwitch;
};

constexpr QueueTrackFilter kFilters[] = {QueueTrackFilter::photo, QueueTrackFilter::video, QueueTrackFilter::overview};

// One publish of the screen run: the churn, the active row moved on, the totals and the stamp.
void publishScreen(test::ScriptedAppModel& model, std::vector<QueueSnapshot>& queue, int round, int& next) {
    model.manualClock().advance(std::chrono::milliseconds(750));
    churn(queue, round, next, model.clock().now());
    advanceActiveRow(queue[0], round, model.clock().now());
    model.setQueue(queue);
    model.setQueueAggregate(totals(round));
    model.setQueueLastRefreshedAt(model.clock().now());
}

ScreenFigures screenRun(QQmlEngine& engine, const char* name, bool withQueue, int seconds) {
    benchsupport::resetPeakResident();
    test::ScriptedAppModel model;
    std::vector<QueueSnapshot> queue = projects(model.clock().now());
    advanceActiveRow(queue[0], 0, model.clock().now());
    int next = 2000;
    model.setQueue(queue);
    model.setQueueAggregate(totals(0));

    const benchsupport::ShownPage shown =
        benchsupport::showPage(engine, withQueue ? kQueuePage : benchsupport::spinnerPage(),
                               {{"model", QVariant::fromValue<QObject*>(&model)}}, {1400, 900});
    QQuickWindow& window = *shown.window;
    if (withQueue && !shown.item()->findChild<QQuickItem*>("queueFilterBar")) {
        std::fprintf(stderr, "%s: the filter bar is not shown\n", name);
        std::exit(1);
    }
    benchsupport::pumpEvents(1);

    std::vector<double> frameMs, publishUs, switchMs;
    benchsupport::recordFrameTimes(window, frameMs);
    int round = 0;
    QTimer publisher;
    publisher.setInterval(750);
    QObject::connect(&publisher, &QTimer::timeout, [&] {
        QElapsedTimer t;
        t.start();
        publishScreen(model, queue, ++round, next);
        publishUs.push_back(double(t.nsecsElapsed()) / 1e3);
    });
    int switches = 0;
    QTimer switcher;
    switcher.setInterval(5000);
    QObject::connect(&switcher, &QTimer::timeout, [&] {
        const QueueTrackFilter filter = kFilters[switches++ % 3];
        switchMs.push_back(benchsupport::timeToFrame(window, [&] { model.setSelectedQueueTrack(filter); }));
    });
    publisher.start();
    switcher.start();
    benchsupport::pumpEvents(seconds);
    publisher.stop();
    switcher.stop();
    ScreenFigures result{{benchsupport::stats(frameMs), benchsupport::stats(publishUs), benchsupport::statusKiB("VmHWM:")},
                         benchsupport::stats(switchMs)};
    window.close();
    return result;
}

// Microseconds of the presenter's work per publish of the screen run, a filter switch every
// seventh.
double screenPresenterMicroseconds() {
    const auto publishes = [](bool bound) {
        test::ScriptedAppModel model;
        std::vector<QueueSnapshot> queue = projects(model.clock().now());
        int next = 2000;
        QueueViewPresenter presenter;
        if (bound) presenter.setAppModel(&model);
        QElapsedTimer t;
        t.start();
        for (int i = 1; i <= 200; ++i) {
            publishScreen(model, queue, i, next);
            if (i % 7 == 0) model.setSelectedQueueTrack(kFilters[(i / 7) % 3]);
        }
        return double(t.nsecsElapsed()) / 1e3 / 200;
    };
    return benchsupport::boundShareMicroseconds("queue screen presenter", publishes);
}

}  // namespace

int main(int argc, char** argv) {
    benchsupport::BenchApp app(argc, argv);
    const int seconds = app.argument(60);
    QQmlEngine& engine = app.engine();

    const benchsupport::RunFigures empty = run(engine, "empty", false, true, seconds);
    const benchsupport::RunFigures unchanged = run(engine, "unchanged", true, false, seconds);
    const benchsupport::RunFigures changing = run(engine, "changing", true, true, seconds);

    benchsupport::printRunTable({{"empty", &empty}, {"unchanged", &unchanged}, {"changing", &changing}});
    presenterMicroseconds();

    const ResultFigures emptyChurn = resultsRun(engine, "empty", false, seconds);
    const ResultFigures results = resultsRun(engine, "results", true, seconds);
    benchsupport::printRunTable({{"empty", &emptyChurn.run}, {"results", &results.run}});
    std::printf("search keystroke to frame: p50 %.1f ms, p99 %.1f ms, max %.1f ms\n", results.search.p50,
                results.search.p99, results.search.max);
    resultsPresenterMicroseconds();

    const ScreenFigures emptyScreen = screenRun(engine, "empty", false, seconds);
    const ScreenFigures screen = screenRun(engine, "screen", true, seconds);
    benchsupport::printRunTable({{"empty", &emptyScreen.run}, {"screen", &screen.run}});
    std::printf("filter switch to frame: p50 %.1f ms, p99 %.1f ms, max %.1f ms (%zu switches)\n", screen.filterSwitch.p50,
                screen.filterSwitch.p99, screen.filterSwitch.max, screen.filterSwitch.count);
    screenPresenterMicroseconds();
    return 0;
}
