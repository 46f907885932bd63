// The update installation's wait and the screens' queue derivations, on the queue
// benchmarks' database (QueueBenchDatabase.h: 2,000 jobs, 1,000,000 files), each beside the
// least work it could be:
//   QuietWaitPass        one pass of the wait (SQLiteStore::isQueueQuietForInstall), on the
//                        queue as built (two jobs downloading) and on a copy of its jobs at
//                        rest with both tracks paused (the last pass, which sees every job)
//   SnapshotPass         the pass as first shaped: every snapshot and both tracks' settings
//   ActiveCountBaseline  SELECT count(*) of jobs in the four active states, on both
//   Derivations          for the 2,000 rows every role (status word and colour) and both
//                        tracks' phase and play control, with and without a project in the
//                        disk preflight
//   StateTrackPass       one pass reading each row's state and media track
// Goals: QuietWaitPass ≤ 3 × ActiveCountBaseline + 5 ms; Derivations ≤ 10 × StateTrackPass
// and under 1 ms.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <array>
#include <memory>
#include <filesystem>
#include <string>
#include <vector>

#include "../store/QueueBenchDatabase.h"
#include "app_model/TrackQueuePhase.h"
#include "store/SQLiteStore.h"
#include "store/SqlText.h"

namespace vandrel {
namespace {

using namespace queuebench;

SQLiteStore& benchStore() {
    static SQLiteStore store(benchDatabase());
    return store;
}

// The bench queue's destinations, projects and jobs in a database of their own, no job in an
// active state and both tracks paused; removed when the program ends.
struct QuietQueueCopy {
    std::filesystem::path file = std::filesystem::temp_directory_path() /
                                 ("vandrel-quiet-queue-" + std::to_string(::getpid()) + ".sqlite3");
    std::unique_ptr<SQLiteStore> store;
    QuietQueueCopy() {
        store = std::make_unique<SQLiteStore>(file);
        store->migrate();
        store->execute("PRAGMA foreign_keys=OFF;");
        store->execute("ATTACH DATABASE " + sqlQuoted(benchDatabase().string()) + " AS bench;");
        store->execute("INSERT OR REPLACE INTO destinations SELECT * FROM bench.destinations;");
        store->execute("INSERT INTO projects SELECT * FROM bench.projects;");
        store->execute("INSERT INTO jobs SELECT * FROM bench.jobs;");
        store->execute("DETACH DATABASE bench;");
        store->execute("UPDATE jobs SET state='paused' "
                       "WHERE state IN('downloading','pause_requested','verifying','retry_backoff');");
        store->execute("UPDATE track_settings SET paused=1;");
    }
    ~QuietQueueCopy() {
        store.reset();
        for (const char* suffix : {"", "-wal", "-shm", "-lock"}) std::filesystem::remove(file.string() + suffix);
    }
};

SQLiteStore& quietStore() {
    static QuietQueueCopy copy;
    return *copy.store;
}

const std::vector<QueueSnapshot>& benchQueue() {
    static const std::vector<QueueSnapshot> queue = SQLiteStore(benchDatabase(), true).loadQueueSnapshots(std::nullopt);
    return queue;
}

void BM_QuietWaitPass(benchmark::State& state, SQLiteStore& (*store)()) {
    bool quiet = false;
    for (auto _ : state) quiet = store().isQueueQuietForInstall();
    state.counters["quiet"] = quiet ? 1 : 0;
}
BENCHMARK_CAPTURE(BM_QuietWaitPass, busy, &benchStore)->Unit(benchmark::kMicrosecond)->MinTime(2);
BENCHMARK_CAPTURE(BM_QuietWaitPass, quiet, &quietStore)->Unit(benchmark::kMicrosecond)->MinTime(2);

void BM_SnapshotPass(benchmark::State& state) {
    SQLiteStore& store = benchStore();
    SQLiteStore display(benchDatabase(), true);
    for (auto _ : state) {
        benchmark::DoNotOptimize(display.loadQueueSnapshots(std::nullopt));
        benchmark::DoNotOptimize(store.loadTrackSettings(MediaTrack::photo));
        benchmark::DoNotOptimize(store.loadTrackSettings(MediaTrack::video));
    }
}
BENCHMARK(BM_SnapshotPass)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_ActiveCountBaseline(benchmark::State& state, SQLiteStore& (*store)()) {
    for (auto _ : state)
        benchmark::DoNotOptimize(store().queryInt(
            "SELECT count(*) FROM jobs WHERE state IN('downloading','pause_requested','verifying','retry_backoff');"));
}
BENCHMARK_CAPTURE(BM_ActiveCountBaseline, busy, &benchStore)->Unit(benchmark::kMicrosecond)->MinTime(2);
BENCHMARK_CAPTURE(BM_ActiveCountBaseline, quiet, &quietStore)->Unit(benchmark::kMicrosecond)->MinTime(2);

// With a project in the disk preflight every row's identifier is compared with it.
void BM_Derivations(benchmark::State& state, bool preflight) {
    const std::vector<QueueSnapshot>& queue = benchQueue();
    const QueueRowContext context(toSystemTime(std::chrono::system_clock::now()),
                                  preflight ? std::optional<std::string>(queue.at(queue.size() / 2).id) : std::nullopt);
    TrackControlInputs inputs;
    inputs.managerQueueAuthorized = true;
    inputs.preflightJobID = context.preflightJobID;
    for (auto _ : state) {
        std::size_t words = 0;
        unsigned colors = 0;
        for (const QueueSnapshot& job : queue) {
            const QueueJobStatus status = queueJobStatus(job, context);
            words += status.word.size();
            colors += static_cast<unsigned>(status.color);
        }
        benchmark::DoNotOptimize(trackControlStates(queue, {inputs, inputs}));
        benchmark::DoNotOptimize(words);
        benchmark::DoNotOptimize(colors);
    }
    state.counters["rows"] = static_cast<double>(queue.size());
}
BENCHMARK_CAPTURE(BM_Derivations, preflight, true)->Unit(benchmark::kMicrosecond)->MinTime(2);
BENCHMARK_CAPTURE(BM_Derivations, noPreflight, false)->Unit(benchmark::kMicrosecond)->MinTime(2);

void BM_StateTrackPass(benchmark::State& state) {
    const std::vector<QueueSnapshot>& queue = benchQueue();
    for (auto _ : state) {
        std::array<std::size_t, 2 * kAllTransferStates.size()> counts{};
        for (const QueueSnapshot& job : queue)
            ++counts[static_cast<std::size_t>(job.state) * 2 + static_cast<std::size_t>(job.mediaTrack)];
        benchmark::DoNotOptimize(counts.data());
    }
}
BENCHMARK(BM_StateTrackPass)->Unit(benchmark::kMicrosecond)->MinTime(2);

}  // namespace
}  // namespace vandrel
