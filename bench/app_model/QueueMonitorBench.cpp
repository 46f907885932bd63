// The queue refresh and the queue monitor on the queue benchmarks' database
// (QueueBenchDatabase.h: 2,000 jobs, 1,000,000 files), a fresh copy started up by the
// engine (so reads go to its read-only connection), three jobs expanded to 250 rows.
//
// Reported, in one run:
//   refresh    light and heavy refreshQueue (median of 20) against the same gateway reads
//              back to back on one worker thread (the baseline), and their ratio
//   stall      lateness of a 4 ms probe timer on the GUI thread during light refreshes,
//              against the idle event loop over the same time (max and p99)
//   memory     resident size after 10 cycles and at the end of the cycles (first argument,
//              default 200; the 1,000 take about ten minutes here)
//   monitor    the monitor running for S seconds (second argument, default 60) on an idle
//              queue, then with one download running: CPU time of the whole process (all
//              threads) per wall second, as a share of one core. The download is a writer
//              thread on its own connection committing as a runner does (telemetry and a
//              speed sample every 250 ms, a file verified every 2 s, each with its job's
//              change mark); its own share without the monitor is the baseline.
// With a third argument "reads" only the reads on their own are timed, each followed by its
// statements' time (SQLite's profile; statements stepped side by side share their time).
// Load: /proc/loadavg before and after.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <sqlite3.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "../store/QueueBenchDatabase.h"
#include "../store/StatementProfile.h"
#include "../transfer/ResidentMemory.h"
#include "ModelBenchSupport.h"
#include "app_model/AppModel.h"
#include "platform/KeyValueStore.h"
#include "platform/SecretStore.h"
#include "store/JobChanges.h"
#include "store/Statement.h"

using namespace vandrel;
namespace fs = std::filesystem;

namespace {

class QuietMonitor final : public platform::NetworkPathMonitor {
public:
    void start(Handler handler) override { handler(platform::NetworkPathStatus::unsatisfied); }
    void cancel() override {}
};

std::string loadavg() {
    std::ifstream in("/proc/loadavg");
    std::string line;
    std::getline(in, line);
    return line;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}
double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
}

double cpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void runTask(QCoro::Task<> task) {
    auto safe = [](QCoro::Task<> inner) -> QCoro::Task<> {
        try {
            co_await std::move(inner);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "refresh failed: %s\n", e.what());
        }
    };
    QCoro::waitFor(safe(std::move(task)));
}

// The light reads of one refresh (three expanded jobs patched at their current file), and
// the heavy part's reads, on the calling thread.
void lightReads(CoreGateway& g, const std::vector<std::string>& expanded) {
    g.loadQueueSnapshots();
    g.persistPendingETAEstimates();
    g.projectPreflight();
    g.loadRecentUnplayableSources(30);
    g.loadPerformanceSnapshot(MediaTrack::video, toSystemTime(std::chrono::system_clock::now()));
    for (const auto& job : expanded) g.loadCurrentQueueFile(job);
}
void heavyReads(CoreGateway& g) {
    g.loadQueueAggregateSummary();
    for (MediaTrack track : {MediaTrack::photo, MediaTrack::video}) {
        g.loadRecentlyVerified(track, {10, 30, 60});
        g.loadUnqueuedBacklog(track);
    }
    g.trackOverviews();
    for (MediaTrack track : {MediaTrack::photo, MediaTrack::video}) {
        g.capacityForecast(track);
        g.capacitySuggestions(track);
    }
    for (MediaTrack track : {MediaTrack::photo, MediaTrack::video}) g.loadTrackJobsByVolume(track);
}

// The GUI thread's event loop for `ms`, asleep while no event comes. (processEvents with a
// time limit returns as soon as no event waits: a loop of it spins and measures itself.)
void runEventLoopFor(qint64 ms) {
    QEventLoop loop;
    QTimer::singleShot(std::chrono::milliseconds(ms), &loop, &QEventLoop::quit);
    loop.exec();
}

// The probe: a 4 ms timer whose lateness is recorded while `work` runs on the GUI thread.
std::vector<double> probeDuring(const std::function<void()>& work) {
    std::vector<double> lateness;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    auto expected = std::chrono::steady_clock::now() + std::chrono::milliseconds(4);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        lateness.push_back(std::max(0.0, -std::chrono::duration<double, std::milli>(expected - std::chrono::steady_clock::now()).count()));
        expected = std::chrono::steady_clock::now() + std::chrono::milliseconds(4);
    });
    probe.start(4);
    work();
    probe.stop();
    return lateness;
}

// One download of `jobID` as a runner commits it, on a connection of its own, until stopped:
// every 250 ms the current file's telemetry and the job's row, every 2 s the current file
// verified (with its jobs' change marks, as the store's write path does) and the next one
// begun.
void runDownload(std::stop_token stop, const fs::path& database, const std::string& jobID) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "download: cannot open %s\n", database.c_str());
        sqlite3_close(db);
        return;
    }
    sqlite3_busy_timeout(db, 5000);
    std::vector<std::string> files;
    {
        Statement list(db, "SELECT jf.file_id FROM job_files jf JOIN files f ON f.id=jf.file_id WHERE jf.job_id=?1 "
                           "AND jf.included=1 AND f.verification_state<>'verified' ORDER BY jf.queue_order;");
        list.bindText(1, jobID);
        while (list.step()) files.push_back(list.text(0));
    }
    auto exec = [db](const char* sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); };
    std::size_t current = 0;
    for (int tick = 0; !stop.stop_requested() && current < files.size(); ++tick) {
        exec("BEGIN IMMEDIATE;");
        {
            Statement job(db, "UPDATE jobs SET state='downloading',current_file_id=?2,current_chunk=1,"
                              "updated_at=datetime('now') WHERE id=?1;");
            job.bindText(1, jobID).bindText(2, files[current]);
            job.run();
            Statement telemetry(db,
                "INSERT INTO transfer_telemetry(file_id,durable_bytes,inflight_bytes,last_byte_at,rolling_bps,updated_at) "
                "VALUES(?1,?2,1048576,datetime('now'),95e6,datetime('now')) ON CONFLICT(file_id) DO UPDATE SET "
                "durable_bytes=excluded.durable_bytes,last_byte_at=excluded.last_byte_at,updated_at=excluded.updated_at;");
            telemetry.bindText(1, files[current]).bindInt(2, std::int64_t(tick % 8 + 1) * 8'388'608);
            telemetry.run();
            Statement speed(db, "INSERT INTO speed_samples(job_id,bucket_start,average_bps,sample_count) "
                                "VALUES(?1,datetime('now'),95e6,1);");
            speed.bindText(1, jobID);
            speed.run();
            if (tick % 8 == 7) {
                Statement verified(db, "UPDATE files SET verification_state='verified',verified_at=datetime('now') "
                                       "WHERE id=?1;");
                verified.bindText(1, files[current]);
                verified.run();
                store_detail::markJobsOfFileChanged(db, files[current]);
                ++current;
            }
        }
        exec("COMMIT;");
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    sqlite3_close(db);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int cycles = argc > 1 ? std::atoi(argv[1]) : 200;
    const int monitorSeconds = argc > 2 ? std::atoi(argv[2]) : 60;
    const bool readsOnly = argc > 3 && std::string(argv[3]) == "reads";
    if (readsOnly) benchsupport::StatementProfile::install();  // before any connection opens
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("load before: %s\n", loadavg().c_str());

    const fs::path source = queuebench::benchDatabase();
    const fs::path folder = source.parent_path() / "queue-monitor";
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path database = folder / "vandrel.sqlite3";
    fs::copy_file(source, database);

    VandrelCoreParts parts;
    parts.databasePath = database;
    parts.endpoints = DropboxEndpoints::allAt("http://127.0.0.1:9");
    parts.keychain = std::make_shared<KeychainTokenStore>(
        KeychainTokenStore::Options{std::make_shared<platform::MemorySecretStore>()});
    parts.networkMonitor = std::make_shared<QuietMonitor>();
    auto core = std::make_shared<VandrelCore>(std::move(parts));
    core->startUp();
    auto gateway = std::make_shared<CoreGateway>(core);

    AppModel model(modelbench::environmentOver(gateway), false);

    const std::vector<std::string> expanded = {queuebench::jobID(10), queuebench::jobID(500), queuebench::jobID(1501)};
    model.setExpandedQueueJobs({expanded.begin(), expanded.end()});
    runTask(model.refreshQueue(false, false));  // lists loaded, caches warm

    // ---- each read on its own (median of 5), idle database -------------------------------
    {
        const auto now = toSystemTime(std::chrono::system_clock::now());
        const std::vector<std::pair<const char*, std::function<void()>>> reads = {
            {"loadQueueSnapshots", [&] { gateway->loadQueueSnapshots(); }},
            {"persistPendingETAEstimates", [&] { gateway->persistPendingETAEstimates(); }},
            {"loadRecentUnplayableSources", [&] { gateway->loadRecentUnplayableSources(30); }},
            {"loadPerformanceSnapshot", [&] { gateway->loadPerformanceSnapshot(MediaTrack::video, now); }},
            {"loadCurrentQueueFile x3", [&] { for (const auto& job : expanded) gateway->loadCurrentQueueFile(job); }},
            {"loadQueueAggregateSummary", [&] { gateway->loadQueueAggregateSummary(); }},
            {"loadRecentlyVerified x2", [&] { for (MediaTrack t : {MediaTrack::photo, MediaTrack::video}) gateway->loadRecentlyVerified(t, {10, 30, 60}); }},
            {"loadUnqueuedBacklog x2", [&] { for (MediaTrack t : {MediaTrack::photo, MediaTrack::video}) gateway->loadUnqueuedBacklog(t); }},
            {"trackOverviews", [&] { gateway->trackOverviews(); }},
            {"capacityForecast+Suggestions x2", [&] { for (MediaTrack t : {MediaTrack::photo, MediaTrack::video}) { gateway->capacityForecast(t); gateway->capacitySuggestions(t); } }},
            {"loadTrackJobsByVolume x2", [&] { for (MediaTrack t : {MediaTrack::photo, MediaTrack::video}) gateway->loadTrackJobsByVolume(t); }},
        };
        benchsupport::StatementProfile::clear();
        for (const auto& [name, read] : reads) {
            std::vector<double> times;
            for (int i = 0; i < 5; ++i) {
                const auto t = std::chrono::steady_clock::now();
                read();
                times.push_back(msSince(t));
            }
            std::printf("  %-32s %8.1f ms\n", name, median(times));
            if (readsOnly) {
                for (const auto& [text, entry] : benchsupport::StatementProfile::sorted()) {
                    if (entry.nanoseconds < 1'000'000) break;
                    std::printf("      %8.1f ms /5 %6lld runs  %.110s\n", double(entry.nanoseconds) / 5e6, (long long)entry.runs, text.c_str());
                }
            }
            benchsupport::StatementProfile::clear();
        }
    }

    if (readsOnly) return 0;
    // ---- refresh against the bare reads ---------------------------------------------------
    std::vector<double> baseLight, baseHeavy, light, heavy;
    for (int i = 0; i < 20; ++i) {
        auto t = std::chrono::steady_clock::now();
        std::async(std::launch::async, [&] { lightReads(*gateway, expanded); }).wait();
        baseLight.push_back(msSince(t));
        t = std::chrono::steady_clock::now();
        std::async(std::launch::async, [&] {
            lightReads(*gateway, expanded);
            heavyReads(*gateway);
        }).wait();
        baseHeavy.push_back(msSince(t));
        t = std::chrono::steady_clock::now();
        runTask(model.refreshQueue(false, false));  // a command's refresh: heavy
        heavy.push_back(msSince(t));
        t = std::chrono::steady_clock::now();
        runTask(model.refreshQueue(false, true));  // within 10 s of it: light
        light.push_back(msSince(t));
    }
    std::printf("refresh light: %.1f ms (baseline %.1f ms, ratio %.2f)\n", median(light), median(baseLight),
                median(light) / median(baseLight));
    std::printf("refresh heavy: %.1f ms (baseline %.1f ms, ratio %.2f)\n", median(heavy), median(baseHeavy),
                median(heavy) / median(baseHeavy));

    // ---- GUI stall ------------------------------------------------------------------------
    QElapsedTimer span;
    span.start();
    const auto busy = probeDuring([&] {
        for (int i = 0; i < 10; ++i) runTask(model.refreshQueue(false, true));
    });
    const qint64 busyMs = span.elapsed();
    const auto idle = probeDuring([&] { runEventLoopFor(busyMs); });
    std::printf("probe lateness during light refreshes: max %.2f ms, p99 %.2f ms (idle loop: max %.2f ms, p99 %.2f ms)\n",
                percentile(busy, 1.0), percentile(busy, 0.99), percentile(idle, 1.0), percentile(idle, 0.99));

    // ---- memory over cycles ---------------------------------------------------------------
    std::int64_t after10 = 0;
    for (int i = 1; i <= cycles; ++i) {
        runTask(model.refreshQueue(false, true));
        if (i == 10) after10 = benchsupport::statusKiB("VmRSS:");
    }
    std::printf("resident: %lld KiB after 10 cycles, %lld KiB after %d (peak %lld KiB)\n", (long long)after10,
                (long long)benchsupport::statusKiB("VmRSS:"), cycles, (long long)benchsupport::statusKiB("VmHWM:"));

    // ---- the monitor's CPU ----------------------------------------------------------------
    // First the process without the monitor (its engine's own threads), then with it.
    auto share = [](const std::function<void()>& run) {
        const double cpu0 = cpuSeconds();
        const auto wall0 = std::chrono::steady_clock::now();
        run();
        const double cpu = cpuSeconds() - cpu0;
        const double wall = msSince(wall0) / 1000.0;
        std::printf("%.1f %% of a core (%.2f s CPU in %.1f s)\n", 100.0 * cpu / wall, cpu, wall);
    };
    std::printf("without the monitor, %d s: ", std::min(monitorSeconds, 10));
    share([&] { runEventLoopFor(std::min(monitorSeconds, 10) * 1000); });
    std::printf("monitor, idle queue, %d s: ", monitorSeconds);
    share([&] {
        model.startQueueMonitor();
        runEventLoopFor(monitorSeconds * 1000);
    });
    {
        // The download's own share first (the baseline), then with the monitor beside it.
        std::jthread download(runDownload, database, queuebench::jobID(700));
        // The idle monitor stopped; a refresh it had begun ends within a few seconds.
        if (model.queueMonitorTask) model.queueMonitorTask->cancel();
        model.queueMonitorTask = std::nullopt;
        runEventLoopFor(5000);
        std::printf("one download running, without the monitor, %d s: ", std::min(monitorSeconds, 10));
        share([&] { runEventLoopFor(std::min(monitorSeconds, 10) * 1000); });
        std::printf("monitor, one download running, %d s: ", monitorSeconds);
        share([&] {
            model.startQueueMonitor();
            runEventLoopFor(monitorSeconds * 1000);
        });
    }
    std::printf("load after: %s\n", loadavg().c_str());
    if (model.queueMonitorTask) model.queueMonitorTask->cancel();
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    fs::remove_all(folder);
    return 0;
}
