// The model's commit of a prepared queue plan against the engine's commit alone, on the queue
// benchmarks' database (QueueBenchDatabase.h: 2,000 jobs, 1,000,000 files by default) readied
// with destinations, a passed acceptance report and a stored plan.
//   baseline  confirmQueuePlan, loadQueueSnapshots and persistPendingETAEstimates through the
//             gateway on a thread of its own, no model; the GUI thread only runs the probe
//             (the machine's own lateness under the same work)
//   model     AppModel::commitQueue (with the queue monitor running unless the third
//             argument is 0), from the call until queueCommitting is false again (the
//             queue published)
// Each repetition starts both from a fresh copy of the readied database, in alternating
// order. Reported: the median times and their ratio, a 4 ms probe timer's lateness on the
// GUI thread during each side's commits (p99 and max; the longest wait's moment), and
// /proc/loadavg. Set TMPDIR to keep
// the databases apart from others; the copies are removed at the end (the built database
// stays in $TMPDIR/vandrel-bench for later runs).
// Usage: vandrel_model_commit_bench [repetitions] [files per job] [monitor 1|0]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "../store/QueueBenchDatabase.h"
#include "ModelBenchSupport.h"
#include "app_model/AppModel.h"

using namespace vandrel;
namespace fs = std::filesystem;

namespace {

using modelbench::loadavg;
using modelbench::percentile;

class Bench {
public:
    Bench(int filesPerJob, bool monitor) : monitor_(monitor) {
        const char* tmp = std::getenv("TMPDIR");
        folder_ = fs::path(tmp && *tmp ? tmp : "/tmp") / "vandrel-model-commit-bench";
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        readied_ = folder_ / "readied.sqlite3";
        fs::copy_file(queuebench::benchDatabase(filesPerJob), readied_);
        SQLiteStore store(readied_);
        store.migrate();
        queuebench::readyForQueuePlan(store);
    }
    ~Bench() { fs::remove_all(folder_); }

    double baseline(std::vector<double>& lateness) {
        auto gateway = freshEngine();
        QEventLoop loop;
        double seconds = 0;
        modelbench::StallProbe probe;
        std::thread engine([&] {
            QElapsedTimer timer;
            timer.start();
            (void)gateway->confirmQueuePlan({});
            (void)gateway->loadQueueSnapshots();
            gateway->persistPendingETAEstimates();
            seconds = double(timer.nsecsElapsed()) / 1e9;
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
        loop.exec();
        engine.join();
        report(probe, lateness);
        return seconds;
    }

    // Seconds from commitQueue until the commit ended; `lateness` gains the probe's samples.
    double model(std::vector<double>& lateness, std::size_t& jobs) {
        auto gateway = freshEngine();
        AppModel model(modelbench::environmentOver(gateway), false);
        if (monitor_) model.startQueueMonitor();
        QEventLoop loop;
        QObject::connect(&model, &AppModel::queueCommittingChanged, &loop, [&] {
            if (!model.queueCommitting()) loop.quit();
        });
        double seconds = 0;
        {
            modelbench::StallProbe probe;
            QElapsedTimer timer;
            timer.start();
            model.commitQueue();
            loop.exec();
            seconds = double(timer.nsecsElapsed()) / 1e9;
            report(probe, lateness);
        }
        if (model.errorMessage()) std::fprintf(stderr, "commit failed: %s\n", model.errorMessage()->c_str());
        jobs = model.queue().size();
        model.queueMonitorTask.reset();
        model.pools().longWork().waitForDone();
        return seconds;
    }

private:
    static void report(const modelbench::StallProbe& probe, std::vector<double>& lateness) {
        lateness.insert(lateness.end(), probe.lateness().begin(), probe.lateness().end());
        std::printf("    longest GUI wait %.2f ms, ended %.3f s into the commit\n", percentile(probe.lateness(), 1.0),
                    probe.worstEndedAt());
    }

    std::shared_ptr<CoreGateway> freshEngine() {
        const fs::path database = folder_ / "run.sqlite3";
        for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(database.string() + suffix);
        fs::copy_file(readied_, database);
        VandrelCoreParts parts;
        parts.databasePath = database;
        return std::make_shared<CoreGateway>(std::make_shared<VandrelCore>(std::move(parts)));
    }

    bool monitor_;
    fs::path folder_;
    fs::path readied_;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int repetitions = argc > 1 ? std::atoi(argv[1]) : 3;
    const int filesPerJob = argc > 2 ? std::atoi(argv[2]) : queuebench::kFilesPerJob;
    const bool monitor = argc > 3 ? std::atoi(argv[3]) != 0 : true;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("queue commit: %d jobs, %lld files, %d repetitions, queue monitor %s\nload before: %s\n",
                queuebench::kJobs, static_cast<long long>(filesPerJob) * queuebench::kJobs, repetitions,
                monitor ? "on" : "off", loadavg().c_str());
    Bench bench(filesPerJob, monitor);
    std::vector<double> baseline, model, baselineLateness, lateness;
    for (int i = 0; i < repetitions; ++i) {
        for (int order = 0; order < 2; ++order) {
            if ((order == 0) == (i % 2 == 0)) {
                baseline.push_back(bench.baseline(baselineLateness));
                std::printf("  baseline %.3f s\n", baseline.back());
            } else {
                std::size_t jobs = 0;
                model.push_back(bench.model(lateness, jobs));
                std::printf("  model    %.3f s (%zu jobs shown)\n", model.back(), jobs);
            }
        }
    }
    const double b = percentile(baseline, 0.5), m = percentile(model, 0.5);
    std::printf("median: baseline %.3f s, model %.3f s, ratio %.3f\n", b, m, b > 0 ? m / b : 0);
    std::printf("GUI probe lateness, engine alone: p99 %.2f ms, max %.2f ms (%zu samples)\n",
                percentile(baselineLateness, 0.99), percentile(baselineLateness, 1.0), baselineLateness.size());
    std::printf("GUI probe lateness during the model's commits: p99 %.2f ms, max %.2f ms (%zu samples)\n",
                percentile(lateness, 0.99), percentile(lateness, 1.0), lateness.size());
    std::printf("load after: %s\n", loadavg().c_str());
    return 0;
}
