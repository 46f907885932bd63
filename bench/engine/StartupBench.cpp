// Start-up on the queue benchmarks' database (QueueBenchDatabase.h: 2,000 jobs, 1,000,000
// files, 100,000 history rows), each run on a fresh copy of it, with the time of every step
// as counters (milliseconds). The baseline of the same run performs the bare work of the
// steps on a copy without the engine: the store operations the steps call and the
// statements start-up runs itself, through SQLiteStore::execute and queryInt.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "../store/QueueBenchDatabase.h"
#include "engine/DatabaseCompaction.h"
#include "engine/VandrelCore.h"
#include "platform/SecretStore.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;

// A path monitor that reports no network and never changes.
class QuietMonitor final : public platform::NetworkPathMonitor {
public:
    void start(Handler handler) override { handler(platform::NetworkPathStatus::unsatisfied); }
    void cancel() override {}
};

// A fresh copy of the benchmark database in its own folder (not timed).
fs::path freshCopy(const char* name) {
    const fs::path source = queuebench::benchDatabase();
    const fs::path folder = source.parent_path() / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path copy = folder / "vandrel.sqlite3";
    fs::copy_file(source, copy);
    return copy;
}

double milliseconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

void BM_StartUp(benchmark::State& state) {
    std::map<std::string, double> stepTotals;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path database = freshCopy("startup-engine");
        state.ResumeTiming();
        VandrelCoreParts parts;
        parts.databasePath = database;
        parts.endpoints = DropboxEndpoints::allAt("http://127.0.0.1:9");
        parts.keychain = std::make_shared<KeychainTokenStore>(
            KeychainTokenStore::Options{std::make_shared<platform::MemorySecretStore>()});
        parts.networkMonitor = std::make_shared<QuietMonitor>();
        VandrelCore core(std::move(parts));
        benchmark::DoNotOptimize(core.startUp());
        for (const auto& [step, time] : core.lastStartUpStepTimes())
            stepTotals[step] += std::chrono::duration<double, std::milli>(time).count();
    }
    for (const auto& [step, total] : stepTotals)
        state.counters[step + "_ms"] = total / static_cast<double>(state.iterations());
}
BENCHMARK(BM_StartUp)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The same work without the engine, timed the same way.
void BM_StartUpBaseline(benchmark::State& state) {
    std::map<std::string, double> stepTotals;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path database = freshCopy("startup-baseline");
        state.ResumeTiming();
        auto mark = std::chrono::steady_clock::now();
        auto step = [&](const char* name) {
            const auto now = std::chrono::steady_clock::now();
            stepTotals[name] += milliseconds(now - mark);
            mark = now;
        };
        SQLiteStore store(database);
        store.migrate();
        store.ensureQueueReadIndexes();
        step("migrate");
        SQLiteStore reader(database, true);
        step("readStore");
        store.recoverInterruptedArchiveScans();
        step("archiveScans");
        store.execute(kPurgeCompletedInventoryStaging);
        step("stagingPurge");
        for (const char* pragma : {"PRAGMA page_size;", "PRAGMA page_count;", "PRAGMA freelist_count;"})
            benchmark::DoNotOptimize(store.queryInt(pragma));
        benchmark::DoNotOptimize(store.loadSettingMarkerDate(kCompactionMarkerKey));
        step("compaction");
        benchmark::DoNotOptimize(store.loadBandwidthLimit());
        step("bandwidthLimit");
        store.queryInt("SELECT COALESCE(json_extract(value_json,'$.enabled'),0) FROM app_settings WHERE key='auto_resume';");
        store.queryInt("SELECT count(*) FROM app_settings WHERE key='destination_year_grouping';");
        for (MediaTrack track : kAllMediaTracks) benchmark::DoNotOptimize(store.loadTrackSettings(track));
        step("settings");
        store.execute("DELETE FROM speed_samples WHERE bucket_start < datetime('now','-90 days');");
        store.execute("DELETE FROM job_history WHERE id NOT IN (SELECT id FROM job_history ORDER BY id DESC LIMIT 100000);");
        store.execute("INSERT INTO audit_log(timestamp,actor,event_type,entity_type,details_json) "
                      "VALUES(datetime('now'),'system','bounded_maintenance','application','{}');");
        step("boundedMaintenance");
        store.reconcileAfterRestart();
        step("restartReconciliation");
        for (MediaTrack track : kAllMediaTracks) benchmark::DoNotOptimize(store.loadFailedJobReasons(track));
        step("failedJobs");
        benchmark::DoNotOptimize(store.isQueueStartAuthorized());
        step("queueAuthorization");
        step("networkMonitor");
        benchmark::DoNotOptimize(store.loadRecoverySummary());
        step("summary");
    }
    for (const auto& [step, total] : stepTotals)
        state.counters[step + "_ms"] = total / static_cast<double>(state.iterations());
}
BENCHMARK(BM_StartUpBaseline)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
}  // namespace vandrel
