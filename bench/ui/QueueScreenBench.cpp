// The queue screen under a changing 2,000-project queue while its list scrolls.
//
// A scripted model publishes 2,000 jobs of both tracks every 0.75 s (5 % of them changed, one
// added, one removed; one video job stays, expanded with 2,500 loaded files) for 60 s per run
// (the first argument overrides the seconds), drawn offscreen with the software renderer; the
// list is scrolled by 40 px every 50 ms, down and back up. A small spinner runs on the page
// in both runs, so the window draws continuously either way. Runs, in one process:
//   baseline   an empty window over the same model and publishes
//   screen     the queue screen ("Все", video track)
// Reported: frame time (beforeSynchronizing to frameSwapped) p50/p99/max, the GUI-thread time of
// one publish, the peak resident set after each run (VmHWM); then, on the screen, the time from
// a search keystroke (the query set as the field does) and from a filter switch to the next
// swapped frame, 40 times each.
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "BenchPage.h"
#include "FrameStats.h"
#include "transfer/ResidentMemory.h"
#include "ui/QueueFixtures.h"

Q_IMPORT_QML_PLUGIN(Vandrel_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Vandrel_ScreensPlugin)

using namespace vandrel;

namespace {

const QByteArray kScreen = benchsupport::spinnerPage(
    "import Vandrel.Screens",
    R"(QueueScreen { id: queueScreen; anchors.fill: parent; model: page.model; shell: page; filter: "Все" })",
    "property alias screen: queueScreen");

using benchsupport::recordFrameTimes;
using benchsupport::Stats;
using benchsupport::stats;

// The publishing queue: the expanded job first, then 1,999 jobs of alternate tracks.
class Queue {
public:
    Queue() {
        jobs_.push_back(test::queueScreenJob("open", "Открытый проект", TransferState::downloading));
        while (jobs_.size() < 2'000) add();
    }
    // 5 % changed, the oldest (after the expanded one) removed, one added.
    void step() {
        for (std::size_t i = 0; i < jobs_.size(); i += 20) jobs_[(i + step_) % jobs_.size()].bytesCompleted += 1'000'000;
        jobs_.erase(jobs_.begin() + 1);
        add();
        ++step_;
    }
    const std::vector<QueueSnapshot>& jobs() const { return jobs_; }

private:
    void add() {
        const int n = next_++;
        const TransferState state = n % 7 == 0 ? TransferState::verified : TransferState::queued;
        auto job = test::queueScreenJob(std::to_string(n), "Съёмка " + std::to_string(n), state,
                                        n % 2 ? MediaTrack::photo : MediaTrack::video);
        if (state == TransferState::verified) job.verifiedFiles = job.selectedFiles;
        jobs_.push_back(std::move(job));
    }
    std::vector<QueueSnapshot> jobs_;
    int next_ = 0;
    std::size_t step_ = 0;
};

struct RunResult : benchsupport::RunFigures {
    Stats search;
    Stats filter;
};

RunResult run(QQmlEngine& engine, const QByteArray& page, int seconds, bool isScreen) {
    test::ScriptedAppModel model;
    Queue queue;
    model.setQueue(queue.jobs());
    model.setExpandedQueueJobs({"open"});
    model.setQueueFiles({{"open", test::queueScreenFiles("open", 0, 2'500)}});
    model.setQueueFileTotals({{"open", 2'500}});

    const benchsupport::ShownPage shown =
        benchsupport::showPage(engine, page, {{"model", QVariant::fromValue<QObject*>(&model)}}, {1040, 900});
    QQuickWindow& window = *shown.window;
    QObject* root = shown.root.get();

    std::vector<double> frameMs, publishUs;
    recordFrameTimes(window, frameMs);

    QTimer publisher;
    publisher.setInterval(750);
    QObject::connect(&publisher, &QTimer::timeout, [&] {
        model.manualClock().advance(std::chrono::milliseconds(750));
        queue.step();
        QElapsedTimer t;
        t.start();
        model.setQueue(queue.jobs());
        publishUs.push_back(double(t.nsecsElapsed()) / 1e3);
    });
    publisher.start();

    QObject* screen = isScreen ? root->property("screen").value<QObject*>() : nullptr;
    QObject* list = screen ? screen->findChild<QObject*>("queueList") : nullptr;
    QTimer scroller;
    benchsupport::scrollToAndFro(scroller, list);
    scroller.start();

    benchsupport::pumpEvents(seconds);
    publisher.stop();
    scroller.stop();
    RunResult result;
    result.frames = stats(frameMs);
    result.publish = stats(publishUs);
    result.peakKiB = benchsupport::statusKiB("VmHWM:");
    if (!screen) return result;

    std::vector<double> search, filter;
    const char* queries[] = {"С", "Съ", "Съё", "Съём", "Съёмка 1", ""};
    const char* filters[] = {"Осталось", "Готово", "Все"};
    for (int i = 0; i < 40; ++i) {
        search.push_back(benchsupport::timeToFrame(window, [&] { screen->setProperty("query", QString(queries[i % 6])); }));
        filter.push_back(benchsupport::timeToFrame(window, [&] { screen->setProperty("filter", QString(filters[i % 3])); }));
    }
    result.search = stats(search);
    result.filter = stats(filter);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    benchsupport::BenchApp app(argc, argv);
    const int seconds = app.argument(60);
    QQmlEngine& engine = app.engine();

    const RunResult baseline = run(engine, benchsupport::spinnerPage(), seconds, false);
    const RunResult screen = run(engine, kScreen, seconds, true);

    benchsupport::printRunTable({{"baseline", &baseline}, {"screen", &screen}});
    std::printf("search keystroke to frame: p50 %.1f ms, p99 %.1f ms, max %.1f ms\n", screen.search.p50,
                screen.search.p99, screen.search.max);
    std::printf("filter switch to frame:    p50 %.1f ms, p99 %.1f ms, max %.1f ms\n", screen.filter.p50,
                screen.filter.p99, screen.filter.max);
    return 0;
}
