// The archive screen's panels: the project panel of a running download and the ticking
// preflight panel, and a content hash while the preflight panel ticks.
//
//   vandrel_archive_panels_bench [seconds per run = 60] [hash file MiB = 2048]
//
// Drawn offscreen with the software renderer; a small spinner runs on every page so the window
// draws continuously. Runs, in one process:
//   baseline    an empty window; 2,000 jobs republished every 0.75 s (5 % changed, one added,
//               one removed)
//   project     the archive screen with a video download at the head of that queue, the same
//               publishes (the download's bytes move with each)
//   preflight   the archive screen with a running preflight, its one-second schedule ticking,
//               the same publishes
// Reported: frame time (beforeSynchronizing to frameSwapped) p50/p99/max, the GUI-thread time
// of a publish and of a tick (the schedule's step, bindings included).
// Then a file of the given size is hashed on a worker thread (as the preflight does) with no
// window and with the preflight panel ticking (its meter reads take the meter's lock),
// alternating, three times each after a warming hash: throughput in MiB/s.
#include <unistd.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "BenchPage.h"
#include "FrameStats.h"
#include "transfer/ContentHasher.h"
#include "ui/ArchivePanelsFixtures.h"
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

// 2,000 jobs of both tracks after the seeded head (kept first): 5 % changed, the oldest of
// the tail removed and one added per step; the head's bytes move.
class Queue {
public:
    explicit Queue(std::vector<QueueSnapshot> head) : head_(std::move(head)) {
        while (tail_.size() + head_.size() < 2'000) add();
    }
    void step() {
        for (std::size_t i = 0; i < tail_.size(); i += 20) tail_[(i + step_) % tail_.size()].bytesCompleted += 1'000'000;
        tail_.erase(tail_.begin());
        add();
        for (auto& job : head_) {
            if (job.state == TransferState::downloading) job.bytesCompleted += 50'000'000;
        }
        ++step_;
    }
    std::vector<QueueSnapshot> jobs() const {
        std::vector<QueueSnapshot> out = head_;
        out.insert(out.end(), tail_.begin(), tail_.end());
        return out;
    }

private:
    void add() {
        const int n = next_++;
        auto job = test::archiveJob("q" + std::to_string(n), n % 7 == 0 ? TransferState::verified : TransferState::queued,
                                    n % 2 ? MediaTrack::photo : MediaTrack::video);
        if (job.state == TransferState::verified) job.verifiedFiles = job.selectedFiles;
        tail_.push_back(std::move(job));
    }
    std::vector<QueueSnapshot> head_;
    std::vector<QueueSnapshot> tail_;
    int next_ = 0;
    std::size_t step_ = 0;
};

// The page with the archive screen's presenter, when it has one.
struct Page {
    benchsupport::ShownPage shown;
    ArchiveScreenPresenter* presenter = nullptr;
};

Page show(QQmlEngine& engine, const QByteArray& source, test::ScriptedAppModel& model, QObject& shell) {
    Page page{benchsupport::showPage(
        engine, source,
        {{"model", QVariant::fromValue<QObject*>(&model)}, {"shell", QVariant::fromValue<QObject*>(&shell)}},
        {1040, 1400})};
    page.presenter = page.shown.root->findChild<ArchiveScreenPresenter*>("archivePresenter");
    return page;
}

struct RunResult {
    Stats frames;
    Stats publish;
    Stats tick;
};

// One run of `seconds`: the page over a model seeded as `state`, publishes every 0.75 s,
// and (with a presenter) the schedule's ticks timed as they come.
RunResult run(QQmlEngine& engine, const QByteArray& source, const char* state, int seconds) {
    test::ScriptedAppModel model;
    test::seedArchivePanelsState(model, state);
    Queue queue(model.queue());
    model.setQueue(queue.jobs());
    const auto shell = test::shellStandIn();
    Page page = show(engine, source, model, *shell);

    std::vector<double> frameMs, publishUs, tickUs;
    recordFrameTimes(*page.shown.window, frameMs);
    QTimer publisher;
    publisher.setInterval(750);
    QObject::connect(&publisher, &QTimer::timeout, [&] {
        model.manualClock().advance(std::chrono::milliseconds(750));
        queue.step();
        const auto jobs = queue.jobs();
        QElapsedTimer t;
        t.start();
        model.setQueue(jobs);
        publishUs.push_back(double(t.nsecsElapsed()) / 1e3);
    });
    publisher.start();
    // The schedule's own timer keeps running; these extra steps on the same period are what
    // is timed, each a second later on the model's clock so that the clock's text changes
    // and its bindings run.
    QTimer ticker;
    ticker.setInterval(1000);
    if (page.presenter && page.presenter->preflightTicking()) {
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            model.manualClock().advance(std::chrono::seconds(1));
            QElapsedTimer t;
            t.start();
            page.presenter->tickPreflight();
            tickUs.push_back(double(t.nsecsElapsed()) / 1e3);
        });
        ticker.start();
    }
    benchsupport::pumpEvents(seconds);
    return {stats(frameMs), stats(publishUs), stats(tickUs)};
}

// MiB/s of one hash of `file` on a worker thread while the GUI thread runs its event loop
// (with or without the ticking preflight page).
double hashRate(const std::filesystem::path& file, std::int64_t bytes) {
    std::atomic<bool> done = false;
    QElapsedTimer t;
    t.start();
    std::thread worker([&] {
        (void)contentHash(file);
        done = true;
    });
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    worker.join();
    return double(bytes) / 1'048'576.0 / (double(t.nsecsElapsed()) / 1e9);
}

}  // namespace

int main(int argc, char** argv) {
    benchsupport::BenchApp app(argc, argv);
    const int seconds = app.argument(60);
    const std::int64_t hashMiB = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2048;
    QQmlEngine& engine = app.engine();

    const RunResult baseline = run(engine, benchsupport::spinnerPage(), "panelsProject", seconds);
    const RunResult project = run(engine, kScreen, "panelsProject", seconds);
    const RunResult preflight = run(engine, kScreen, "panelsPreflight", seconds);
    std::printf("run        frames  frame p50 ms  p99 ms  max ms   publish mean us  p99 us   tick mean us  p99 us\n");
    for (const auto& [name, r] :
         {std::pair{"baseline", baseline}, std::pair{"project", project}, std::pair{"preflight", preflight}}) {
        std::printf("%-10s %6zu  %12.2f  %6.2f  %6.2f   %15.1f  %6.1f   %12.1f  %6.1f\n", name, r.frames.count,
                    r.frames.p50, r.frames.p99, r.frames.max, r.publish.mean, r.publish.p99, r.tick.mean, r.tick.p99);
    }

    // The hash, with no window and with the preflight panel ticking on its real schedule.
    const auto file = std::filesystem::temp_directory_path() /
                      ("vandrel-archive-panels-bench-" + std::to_string(::getpid()) + ".bin");
    {
        std::ofstream out(file, std::ios::binary);
        std::vector<char> block(1 << 20);
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = char(i * 131 + 7);
        for (std::int64_t i = 0; i < hashMiB; ++i) {
            block[0] = char(i);
            out.write(block.data(), std::streamsize(block.size()));
        }
    }
    const std::int64_t bytes = hashMiB * 1'048'576;
    (void)hashRate(file, bytes);  // warms the page cache
    test::ScriptedAppModel model;
    test::seedArchivePanelsState(model, "panelsPreflight");
    const auto shell = test::shellStandIn();
    std::vector<double> bare, ticking;
    for (int i = 0; i < 3; ++i) {
        bare.push_back(hashRate(file, bytes));
        Page page = show(engine, kScreen, model, *shell);
        ticking.push_back(hashRate(file, bytes));
    }
    const Stats b = stats(bare), k = stats(ticking);
    std::printf("hash of %lld MiB: no window mean %.1f MiB/s (min %.1f, max %.1f); preflight ticking mean %.1f MiB/s "
                "(min %.1f, max %.1f); ratio %.1f %%\n",
                static_cast<long long>(hashMiB), b.mean, *std::min_element(bare.begin(), bare.end()),
                b.max, k.mean, *std::min_element(ticking.begin(), ticking.end()), k.max, 100.0 * k.mean / b.mean);
    std::filesystem::remove(file);
    return 0;
}
