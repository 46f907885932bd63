// The archive screen under a changing 2,000-project queue.
//
// A scripted model publishes 2,000 jobs of both tracks every 0.75 s (5 % of them changed, one
// added, one removed) for 60 s per run (the first argument overrides the seconds), drawn
// offscreen with the software renderer. A small spinner runs on the page in both runs, so the
// window draws continuously either way. Runs, in one process:
//   baseline   an empty window over the same model and publishes
//   screen     the archive screen (video track, a ready queue, a disk, notes per other disk)
// Reported: frame time (beforeSynchronizing to frameSwapped) p50/p99/max, the GUI-thread time of
// one publish, the peak resident set after each run (VmHWM), and the presenter's share of a
// publish (a publish with a presenter attached minus one without, no QML).
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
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
#include "ui/ArchiveFixtures.h"
#include "ui/screens/ArchiveScreenPresenter.h"

Q_IMPORT_QML_PLUGIN(Vandrel_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Vandrel_ScreensPlugin)

using namespace vandrel;

namespace {

const QByteArray kScreen = benchsupport::spinnerPage(
    "import Vandrel.Screens", "ArchiveScreen { anchors.fill: parent; model: page.model; shell: page.shell }");

using benchsupport::recordFrameTimes;
using benchsupport::Stats;
using benchsupport::stats;

// The publishing queue: 2,000 jobs, alternate tracks, a few verified.
class Queue {
public:
    Queue() {
        for (int i = 0; i < 2'000; ++i) add();
    }
    // 5 % changed, the oldest removed, one added.
    void step() {
        for (std::size_t i = 0; i < jobs_.size(); i += 20) jobs_[(i + step_) % jobs_.size()].bytesCompleted += 1'000'000;
        jobs_.erase(jobs_.begin());
        add();
        ++step_;
    }
    const std::vector<QueueSnapshot>& jobs() const { return jobs_; }

private:
    void add() {
        const int n = next_++;
        auto job = test::archiveJob(std::to_string(n), n % 7 == 0 ? TransferState::verified : TransferState::queued,
                                    n % 2 ? MediaTrack::photo : MediaTrack::video);
        if (job.state == TransferState::verified) job.verifiedFiles = job.selectedFiles;
        jobs_.push_back(std::move(job));
    }
    std::vector<QueueSnapshot> jobs_;
    int next_ = 0;
    std::size_t step_ = 0;
};

using RunResult = benchsupport::RunFigures;

RunResult run(QQmlEngine& engine, const QByteArray& page, int seconds) {
    test::ScriptedAppModel model;
    test::seedArchiveState(model, "diskNotes");
    Queue queue;
    model.setQueue(queue.jobs());
    const auto shell = test::shellStandIn();

    const benchsupport::ShownPage shown = benchsupport::showPage(
        engine, page,
        {{"model", QVariant::fromValue<QObject*>(&model)}, {"shell", QVariant::fromValue<QObject*>(shell.get())}},
        {1040, 900});
    QQuickWindow& window = *shown.window;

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

    benchsupport::pumpEvents(seconds);
    publisher.stop();
    return {stats(frameMs), stats(publishUs), benchsupport::statusKiB("VmHWM:")};
}

// The mean time of a publish with and without a presenter attached, alternating.
std::pair<Stats, Stats> presenterShare(int publishes) {
    test::ScriptedAppModel model;
    test::seedArchiveState(model, "diskNotes");
    Queue queue;
    model.setQueue(queue.jobs());
    ArchiveScreenPresenter presenter;
    std::vector<double> with, without;
    for (int i = 0; i < publishes; ++i) {
        const bool attached = i % 2 == 0;
        presenter.setAppModel(attached ? &model : nullptr);
        queue.step();
        QElapsedTimer t;
        t.start();
        model.setQueue(queue.jobs());
        (attached ? with : without).push_back(double(t.nsecsElapsed()) / 1e3);
    }
    return {stats(with), stats(without)};
}

}  // namespace

int main(int argc, char** argv) {
    benchsupport::BenchApp app(argc, argv);
    const int seconds = app.argument(60);
    QQmlEngine& engine = app.engine();

    const RunResult baseline = run(engine, benchsupport::spinnerPage(), seconds);
    const RunResult screen = run(engine, kScreen, seconds);
    const auto [with, without] = presenterShare(400);

    benchsupport::printRunTable({{"baseline", &baseline}, {"screen", &screen}});
    std::printf("publish of 2,000 jobs: with presenter mean %.1f us (p99 %.1f), without %.1f us (p99 %.1f); "
                "presenter share %.1f us\n",
                with.mean, with.p99, without.mean, without.p99, with.mean - without.mean);
    return 0;
}
