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

constexpr const char* kBaseline = R"(
import QtQuick
Rectangle {
    property var model
    color: "#1b1b1e"
    Rectangle {
        width: 6; height: 6; color: "#0a84ff"
        RotationAnimation on rotation { from: 0; to: 360; duration: 1000; loops: Animation.Infinite }
    }
}
)";

constexpr const char* kScreen = R"(
import QtQuick
import Vandrel.Screens
Rectangle {
    id: page
    property var model
    property alias screen: queueScreen
    color: "#1b1b1e"
    QueueScreen { id: queueScreen; anchors.fill: parent; model: page.model; shell: page; filter: "Все" }
    Rectangle {
        width: 6; height: 6; color: "#0a84ff"
        RotationAnimation on rotation { from: 0; to: 360; duration: 1000; loops: Animation.Infinite }
    }
}
)";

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

// Waits for the next swapped frame after `change` runs; the milliseconds it took.
double timeToFrame(QQuickWindow& window, const std::function<void()>& change) {
    bool swapped = false;
    const auto connection =
        QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] { swapped = true; }, Qt::DirectConnection);
    QElapsedTimer t;
    t.start();
    change();
    window.update();
    while (!swapped) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QObject::disconnect(connection);
    return double(t.nsecsElapsed()) / 1e6;
}

RunResult run(QQmlEngine& engine, const char* page, int seconds, bool isScreen) {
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
    scroller.setInterval(50);
    double direction = 40;
    QObject::connect(&scroller, &QTimer::timeout, [&] {
        if (!list) return;
        const double y = list->property("contentY").toDouble();
        const double end = list->property("contentHeight").toDouble() - list->property("height").toDouble();
        if ((direction > 0 && y + direction > end) || (direction < 0 && y + direction < 0)) direction = -direction;
        list->setProperty("contentY", y + direction);
    });
    scroller.start();

    QElapsedTimer wall;
    wall.start();
    while (wall.elapsed() < seconds * 1000LL) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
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
        search.push_back(timeToFrame(window, [&] { screen->setProperty("query", QString(queries[i % 6])); }));
        filter.push_back(timeToFrame(window, [&] { screen->setProperty("filter", QString(filters[i % 3])); }));
    }
    result.search = stats(search);
    result.filter = stats(filter);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    QQmlEngine engine;
    engine.addImportPath("qrc:/");

    const RunResult baseline = run(engine, kBaseline, seconds, false);
    const RunResult screen = run(engine, kScreen, seconds, true);

    benchsupport::printRunTable({{"baseline", &baseline}, {"screen", &screen}});
    std::printf("search keystroke to frame: p50 %.1f ms, p99 %.1f ms, max %.1f ms\n", screen.search.p50,
                screen.search.p99, screen.search.max);
    std::printf("filter switch to frame:    p50 %.1f ms, p99 %.1f ms, max %.1f ms\n", screen.filter.p50,
                screen.filter.p99, screen.filter.max);
    return 0;
}
