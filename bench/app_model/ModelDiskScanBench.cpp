// The view model's full disk scan against the engine's scan alone, on one generated tree:
// 20,000 files of log-uniform sizes between 4 KiB and 256 KiB in 200 project folders of the
// video track's folder on a simulated volume, each file a queued job file whose content hash
// is the file's (200 jobs of 100 files), the track paused.
//   engine  VandrelCore::runFullDiskScan through the gateway (hashing, an empty progress
//           handler) on a thread of its own, no model; the GUI thread only runs the probe
//           (the machine's own lateness under the same work)
//   model   AppModel::startFullLocalArchiveScan (hashing) with the event loop running and
//           every report applied on the GUI thread, from the call until the scan is no longer
//           running (the disks, folders, queue rows and totals published)
// Each repetition starts both from a fresh copy of the seeded database, in alternating order,
// with the tree in the page cache (an unmeasured engine scan reads it first); each run must
// match every file. Reported: each run's time, the medians and their ratio (model / engine,
// goal at most 1.1), each repetition's ratio with and without the scan thread's waits for a
// processor (and their medians), the spread (min–max) of each side, a 4 ms probe timer's lateness on the
// GUI thread during each side's scans (p50 / p99 / max; goal: max at most 16 ms), the
// number of reports the model applied, each run's longest wait and its moment, the GUI
// thread's processor time (the probe's own share on the engine's side), when the model had
// the engine's summary, and /proc/loadavg. What each run's time is made of, on the scan's
// thread: processor time (follows the work, hardly the load), time runnable but waiting for
// a processor (follows the load) and time asleep (the database's flushes to the disk, the
// hand-overs to the scan's other threads and, for the model, the reports: the time until
// each was applied on the GUI thread, their number and the longest); the whole process's
// processor time and voluntary switches; and the GUI thread's longest event by processor
// time (its work) against its longest by elapsed time (the work and the scheduler), with the
// number of events that took longer than the probe's period. Instruction counts: run one side
// under callgrind (--separate-threads=yes) with the side named.
// The tree and databases go to $VANDREL_BENCH_DIR (a folder on a local disk; default the
// temporary folder) and are removed at the end.
// Usage: vandrel_model_disk_scan_bench [repetitions] [files] [engine|model]
// (a side named: only that side's runs, after the unmeasured engine scan.)
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ModelBenchSupport.h"
#include "app_model/AppModel.h"
#include "destinations/DestinationCoordinator.h"
#include "platform/SimulatedVolumes.h"
#include "store/StoreTestSupport.h"
#include "transfer/ContentHasher.h"

using namespace vandrel;
namespace fs = std::filesystem;

namespace {

using modelbench::loadavg;
using modelbench::percentile;

constexpr int kProjects = 200;
constexpr const char* kVolumeUUID = "BENCH-0000-4000-8000-0000000D15C5";

double cpuSeconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}
// The calling thread's processor time in seconds.
double threadCpuSeconds() { return cpuSeconds(CLOCK_THREAD_CPUTIME_ID); }
// The calling thread's time so far runnable but waiting for a processor, in seconds
// (/proc/thread-self/schedstat: on a processor, waiting on a run queue, time slices).
double queuedSeconds() {
    std::ifstream in("/proc/thread-self/schedstat");
    double onProcessor = 0, waiting = 0;
    in >> onProcessor >> waiting;
    return waiting / 1e9;
}
// The process's voluntary context switches so far.
long voluntarySwitches() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nvcsw;
}

// The engine's full scan with its costs measured on the scan's thread: its processor time
// and the time its reports took to return. Read once the scan has returned.
class MeteredGateway : public CoreGateway {
public:
    using CoreGateway::CoreGateway;
    struct Costs {
        double scanThreadCpu = 0;
        double scanThreadQueued = 0;  // runnable, waiting for a processor (the machine's load)
        double scanSeconds = 0;
        double reportSeconds = 0;
        double longestReport = 0;
        std::size_t reports = 0;
    };
    const Costs& costs() const { return costs_; }

    LocalArchiveReconciliationSummary runFullDiskScan(MediaTrack track,
                                                      const std::optional<std::string>& previousVolumeUUID,
                                                      bool hashContents, const ScanProgressReporter& progress,
                                                      const CancelToken& cancel) override {
        ScanProgressReporter timed;
        if (progress)
            timed = [this, &progress](const LocalArchiveScanProgress& report) {
                QElapsedTimer timer;
                timer.start();
                progress(report);
                const double seconds = double(timer.nsecsElapsed()) / 1e9;
                costs_.reportSeconds += seconds;
                costs_.longestReport = std::max(costs_.longestReport, seconds);
                ++costs_.reports;
            };
        struct Stamp {
            Costs& costs;
            double cpu = threadCpuSeconds();
            double queued = queuedSeconds();
            QElapsedTimer timer;
            ~Stamp() {
                costs.scanThreadCpu = threadCpuSeconds() - cpu;
                costs.scanThreadQueued = queuedSeconds() - queued;
                costs.scanSeconds = double(timer.nsecsElapsed()) / 1e9;
            }
        } stamp{costs_};
        stamp.timer.start();
        return CoreGateway::runFullDiskScan(track, previousVolumeUUID, hashContents, timed, cancel);
    }

private:
    Costs costs_;
};

// The application whose GUI thread times each event it delivers (the outermost one, from
// delivery until its handler returns): the longest by processor time and by elapsed time,
// and the events that took more than the probe's period. A GUI wait longer than the longest
// event is the scheduler's, not the work's.
class TimedApplication : public QCoreApplication {
public:
    using QCoreApplication::QCoreApplication;
    struct Longest {
        double cpuMs = 0;
        double elapsedMs = 0;
        std::string what;  // of the longest by processor time: receiver's class and event type
        std::size_t overProbePeriod = 0;
    };
    // Starts a new measure; returns the last one.
    Longest restart() { return std::exchange(longest_, {}); }

    bool notify(QObject* receiver, QEvent* event) override {
        if (depth_ > 0 || QThread::currentThread() != thread()) return QCoreApplication::notify(receiver, event);
        ++depth_;
        const int type = event->type();  // the event may be gone once delivered
        const char* className = receiver->metaObject()->className();
        QElapsedTimer timer;
        timer.start();
        const double cpuBefore = threadCpuSeconds();
        bool handled = false;
        try {
            handled = QCoreApplication::notify(receiver, event);
        } catch (...) {
            --depth_;
            throw;
        }
        --depth_;
        const double cpuMs = (threadCpuSeconds() - cpuBefore) * 1e3;
        const double elapsedMs = double(timer.nsecsElapsed()) / 1e6;
        longest_.elapsedMs = std::max(longest_.elapsedMs, elapsedMs);
        if (elapsedMs > modelbench::kProbeMs) ++longest_.overProbePeriod;
        if (cpuMs > longest_.cpuMs) {
            longest_.cpuMs = cpuMs;
            longest_.what = std::string(className) + " event " + std::to_string(type);
        }
        return handled;
    }

private:
    int depth_ = 0;
    Longest longest_;
};

TimedApplication* timedApplication() { return static_cast<TimedApplication*>(QCoreApplication::instance()); }

// The run's measures that do not follow the machine's load (the GUI thread's events since
// the last restart).
void printCosts(const MeteredGateway::Costs& costs, double processCpu, long switches) {
    std::printf("    scan %.3f s: its thread busy %.3f s, waiting for a processor %.3f s, asleep %.3f s (in "
                "reports %.3f s: %zu, longest %.2f ms); process busy %.3f s, %ld voluntary switches\n",
                costs.scanSeconds, costs.scanThreadCpu, costs.scanThreadQueued,
                costs.scanSeconds - costs.scanThreadCpu - costs.scanThreadQueued, costs.reportSeconds, costs.reports,
                costs.longestReport * 1e3, processCpu, switches);
    const TimedApplication::Longest events = timedApplication()->restart();
    std::printf("    longest GUI-thread event: %.2f ms busy (%s), %.2f ms elapsed; %zu events over %d ms elapsed\n",
                events.cpuMs, events.what.c_str(), events.elapsedMs, events.overProbePeriod, modelbench::kProbeMs);
}

class Bench {
public:
    explicit Bench(int files) : files_(files) {
        const char* base = std::getenv("VANDREL_BENCH_DIR");
        folder_ = fs::path(base && *base ? base : fs::temp_directory_path().string()) / "vandrel-model-disk-scan-bench";
        fs::remove_all(folder_);
        trackFolder_ = folder_ / "media" / "ARCHIVE" / "RAW VIDEO";
        fs::create_directories(trackFolder_);
        volumes_.add({kVolumeUUID, folder_ / "media" / "ARCHIVE", "", "ext4", false, std::nullopt,
                      {{"Medium Type", "Solid State"}}});
        seeded_ = folder_ / "seeded.sqlite3";
        seed();
    }
    ~Bench() { fs::remove_all(folder_); }

    std::int64_t bytes() const { return bytes_; }
    // The last run's time on the scan's thread waiting for a processor.
    double lastQueued() const { return lastQueued_; }

    // Seconds of runFullDiskScan on a thread of its own; `lateness` gains the idle GUI
    // thread's probe samples meanwhile.
    double engine(std::vector<double>& lateness) {
        const double cpuBefore = threadCpuSeconds();
        const double processBefore = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        const long switchesBefore = voluntarySwitches();
        auto gateway = freshEngine();
        timedApplication()->restart();
        QEventLoop loop;
        double seconds = 0;
        LocalArchiveReconciliationSummary summary;
        {
            modelbench::StallProbe probe;
            std::thread scan([&] {
                QElapsedTimer timer;
                timer.start();
                try {
                    summary = gateway->runFullDiskScan(MediaTrack::video, std::nullopt, true, {}, {});
                } catch (const std::exception& error) {
                    std::fprintf(stderr, "engine scan failed: %s\n", error.what());
                }
                seconds = double(timer.nsecsElapsed()) / 1e9;
                QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
            });
            loop.exec();
            scan.join();
            lateness.insert(lateness.end(), probe.lateness().begin(), probe.lateness().end());
            std::printf("    longest GUI wait %.2f ms, ended %.3f s into the scan; GUI thread busy %.3f s\n",
                        percentile(probe.lateness(), 1.0), probe.worstEndedAt(), threadCpuSeconds() - cpuBefore);
        }
        printCosts(gateway->costs(), cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processBefore,
                   voluntarySwitches() - switchesBefore);
        lastQueued_ = gateway->costs().scanThreadQueued;
        check("engine", summary);
        return seconds;
    }

    // Seconds from startFullLocalArchiveScan until the scan is no longer running; `lateness`
    // gains the probe's samples, `reports` the number of progress records applied.
    double model(std::vector<double>& lateness, std::size_t& reports) {
        auto gateway = freshEngine();
        double seconds = 0;
        AppModel model(modelbench::environmentOver(gateway), false);
        QEventLoop loop;
        QObject::connect(&model, &AppModel::localArchiveScanRunningChanged, &loop, [&] {
            if (!model.localArchiveScanRunning()) loop.quit();
        });
        reports = 0;
        QObject::connect(&model, &AppModel::localArchiveScanProgressChanged, &loop, [&] { ++reports; });
        double engineDone = 0;  // when the engine's summary arrived
        const double cpuBefore = threadCpuSeconds();
        const double processBefore = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        const long switchesBefore = voluntarySwitches();
        timedApplication()->restart();
        QElapsedTimer timer;
        QObject::connect(&model, &AppModel::localArchiveLastSummaryChanged, &loop, [&] {
            if (model.localArchiveLastSummary()) engineDone = double(timer.nsecsElapsed()) / 1e9;
        });
        {
            modelbench::StallProbe probe;
            timer.start();
            model.startFullLocalArchiveScan(MediaTrack::video, false, false);
            loop.exec();
            seconds = double(timer.nsecsElapsed()) / 1e9;
            lateness.insert(lateness.end(), probe.lateness().begin(), probe.lateness().end());
            std::printf("    longest GUI wait %.2f ms, ended %.3f s into the scan; GUI thread busy %.3f s; the engine's "
                        "summary after %.3f s\n",
                        percentile(probe.lateness(), 1.0), probe.worstEndedAt(), threadCpuSeconds() - cpuBefore,
                        engineDone);
        }
        printCosts(gateway->costs(), cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processBefore,
                   voluntarySwitches() - switchesBefore);
        lastQueued_ = gateway->costs().scanThreadQueued;
        if (model.localArchiveScanError()) std::fprintf(stderr, "model scan: %s\n", model.localArchiveScanError()->c_str());
        check("model", model.localArchiveLastSummary().value_or(LocalArchiveReconciliationSummary{}));
        model.pools().longWork().waitForDone();
        return seconds;
    }

private:
    // The tree (the same bytes on every run) and the database holding its files as queued
    // job files with their content hashes, the video track bound to its folder and paused.
    void seed() {
        std::mt19937_64 sizes(20261214);
        std::uniform_real_distribution<double> logSize(std::log(4096.0), std::log(262144.0));
        SQLiteStore store(seeded_);
        store.migrate();
        DestinationProfile profile;
        profile.id = "destination:video";
        profile.mediaTrack = MediaTrack::video;
        profile.displayName = "video";
        profile.identity = DestinationCoordinator(volumes_).makeIdentity(trackFolder_, false, 0).identity;
        store.saveDestinationProfile(profile);
        store.saveDestination(*profile.identity);
        store.saveTrackSettings(MediaTrack::video, true, false, true);

        test::RawConnection db(seeded_);
        db.exec("BEGIN;");
        Statement update(db.handle(),
                         "UPDATE files SET dropbox_id=id,rev='0123456789',content_hash=?2,display_path=?3,"
                         "canonical_path=lower(?3),local_relative_path=substr(?3,2) WHERE id=?1;");
        const int perProject = (files_ + kProjects - 1) / kProjects;
        std::vector<char> content;
        for (int project = 0; project < kProjects; ++project) {
            const std::string name = "Project " + std::to_string(project);
            test::JobSeed job;
            job.id = "job:" + name;
            job.projectID = name;
            job.queuePosition = project + 1;
            job.volumeSnapshot = kVolumeUUID;
            job.rootSnapshot = profile.identity->destinationPath;
            std::vector<test::SeedFile> seeds;
            std::vector<std::pair<std::string, std::string>> hashes;  // display path, hash
            for (int i = project * perProject; i < std::min(files_, (project + 1) * perProject); ++i) {
                const std::int64_t size = static_cast<std::int64_t>(std::exp(logSize(sizes)));
                content.resize(static_cast<std::size_t>(size));
                std::mt19937_64 random(static_cast<std::uint64_t>(i) + 1);
                for (std::size_t at = 0; at < content.size(); at += 8) {
                    const std::uint64_t word = random();
                    std::memcpy(content.data() + at, &word, std::min<std::size_t>(8, content.size() - at));
                }
                const std::string display = "/" + name + "/Card " + std::to_string(i % 3) + "/C" +
                                            std::to_string(100000 + i) + ".MOV";
                const fs::path file = trackFolder_ / display.substr(1);
                fs::create_directories(file.parent_path());
                std::ofstream(file, std::ios::binary).write(content.data(), static_cast<std::streamsize>(size));
                seeds.push_back({"id:file-" + std::to_string(i), size});
                hashes.emplace_back(display, inMemoryContentHash(content.data(), content.size()));
                bytes_ += size;
            }
            test::seedQueueJob(db, job, seeds);
            for (std::size_t k = 0; k < seeds.size(); ++k) {
                update.bindText(1, seeds[k].id).bindText(2, hashes[k].second).bindText(3, hashes[k].first);
                update.run();
                update.reset();
            }
        }
        db.exec("COMMIT;");
    }

    // A fresh copy of the seeded database behind a new engine on the simulated volume.
    std::shared_ptr<MeteredGateway> freshEngine() {
        const fs::path database = folder_ / "run.sqlite3";
        for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(database.string() + suffix);
        fs::copy_file(seeded_, database);
        VandrelCoreParts parts;
        parts.databasePath = database;
        parts.volumes = &volumes_;
        return std::make_shared<MeteredGateway>(std::make_shared<VandrelCore>(std::move(parts)));
    }

    void check(const char* side, const LocalArchiveReconciliationSummary& summary) const {
        if (summary.matchedCloudFiles != files_ || summary.scannedFiles != files_)
            std::fprintf(stderr, "%s scan: %lld of %d files scanned, %lld matched\n", side,
                         static_cast<long long>(summary.scannedFiles), files_,
                         static_cast<long long>(summary.matchedCloudFiles));
    }

    int files_;
    fs::path folder_;
    fs::path trackFolder_;
    fs::path seeded_;
    std::int64_t bytes_ = 0;
    double lastQueued_ = 0;
    platform::SimulatedVolumes volumes_;
};

// Each repetition's ratio model / engine and their median, on the runs' times and on the
// times without the scan thread's waits for a processor (the load's share).
void printPairs(const std::vector<double>& engine, const std::vector<double>& model,
                const std::vector<double>& engineQueued, const std::vector<double>& modelQueued) {
    for (const bool withoutQueue : {false, true}) {
        std::vector<double> ratios;
        std::printf("pairs model / engine%s:", withoutQueue ? " without the waits for a processor" : "");
        for (std::size_t i = 0; i < std::min(engine.size(), model.size()); ++i) {
            const double e = engine[i] - (withoutQueue ? engineQueued[i] : 0);
            const double m = model[i] - (withoutQueue ? modelQueued[i] : 0);
            ratios.push_back(e > 0 ? m / e : 0);
            std::printf(" %.3f", ratios.back());
        }
        std::printf("; median %.3f\n", percentile(ratios, 0.5));
    }
}

void printLateness(const char* what, const std::vector<double>& lateness) {
    std::printf("GUI probe lateness %s: p50 %.2f ms, p99 %.2f ms, max %.2f ms (%zu samples)\n", what,
                percentile(lateness, 0.5), percentile(lateness, 0.99), percentile(lateness, 1.0), lateness.size());
}

}  // namespace

int main(int argc, char** argv) {
    TimedApplication app(argc, argv);
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int files = argc > 2 ? std::max(kProjects, std::atoi(argv[2])) : 20'000;
    const std::string only = argc > 3 ? argv[3] : "";  // "engine" or "model": that side alone
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("full disk scan: %d files in %d projects, %d repetitions\nload before: %s\n", files, kProjects,
                repetitions, loadavg().c_str());
    Bench bench(files);
    std::printf("tree: %.1f MiB; warming the page cache with one engine scan\n", double(bench.bytes()) / 1048576.0);
    {
        std::vector<double> ignored;
        bench.engine(ignored);
    }
    std::vector<double> engine, model, engineLateness, modelLateness, engineQueued, modelQueued;
    for (int i = 0; i < repetitions; ++i) {
        for (int order = 0; order < 2; ++order) {
            const bool engineTurn = (order == 0) == (i % 2 == 0);
            if (!only.empty() && only != (engineTurn ? "engine" : "model")) continue;
            if (engineTurn) {
                engine.push_back(bench.engine(engineLateness));
                engineQueued.push_back(bench.lastQueued());
                std::printf("  engine %.3f s  (load %s)\n", engine.back(), loadavg().c_str());
            } else {
                std::size_t reports = 0;
                model.push_back(bench.model(modelLateness, reports));
                modelQueued.push_back(bench.lastQueued());
                std::printf("  model  %.3f s  %zu reports applied  (load %s)\n", model.back(), reports,
                            loadavg().c_str());
            }
        }
    }
    const double e = percentile(engine, 0.5), m = percentile(model, 0.5);
    std::printf("median: engine %.3f s (%.3f–%.3f), model %.3f s (%.3f–%.3f); model / engine = %.3f (goal <= 1.1)\n",
                e, percentile(engine, 0), percentile(engine, 1), m, percentile(model, 0), percentile(model, 1),
                e > 0 ? m / e : 0);
    printPairs(engine, model, engineQueued, modelQueued);
    printLateness("during the model's scans (goal: max <= 16 ms)", modelLateness);
    printLateness("while the engine alone scans (GUI thread idle)", engineLateness);
    std::printf("load after: %s\n", loadavg().c_str());
    return 0;
}
