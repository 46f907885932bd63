// The update installation's wait and the screens' queue derivations, on the queue
// benchmarks' database (QueueBenchDatabase.h: 2,000 jobs, 1,000,000 files), each beside the
// least work it could be:
//   QuietWaitPass        one pass of the wait (SQLiteStore::isQueueQuietForInstall)
//   SnapshotPass         the pass as first shaped: every snapshot and both tracks' settings
//   ActiveCountBaseline  SELECT count(*) of jobs in the four active states
//   Derivations          for the 2,000 rows every role (status word and colour) and both
//                        tracks' phase and play control
//   StateTrackPass       one pass reading each row's state and media track
// Goals: QuietWaitPass ≤ 3 × ActiveCountBaseline + 5 ms; Derivations ≤ 10 × StateTrackPass
// and under 1 ms.
#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "../store/QueueBenchDatabase.h"
#include "app_model/TrackQueuePhase.h"
#include "store/SQLiteStore.h"

namespace vandrel {
namespace {

using namespace queuebench;

SQLiteStore& benchStore() {
    static SQLiteStore store(benchDatabase());
    return store;
}

const std::vector<QueueSnapshot>& benchQueue() {
    static const std::vector<QueueSnapshot> queue = SQLiteStore(benchDatabase(), true).loadQueueSnapshots(std::nullopt);
    return queue;
}

void BM_QuietWaitPass(benchmark::State& state) {
    SQLiteStore& store = benchStore();
    bool quiet = false;
    for (auto _ : state) quiet = store.isQueueQuietForInstall();
    state.counters["quiet"] = quiet ? 1 : 0;
}
BENCHMARK(BM_QuietWaitPass)->Unit(benchmark::kMicrosecond)->MinTime(2);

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

void BM_ActiveCountBaseline(benchmark::State& state) {
    SQLiteStore& store = benchStore();
    for (auto _ : state)
        benchmark::DoNotOptimize(store.queryInt(
            "SELECT count(*) FROM jobs WHERE state IN('downloading','pause_requested','verifying','retry_backoff');"));
}
BENCHMARK(BM_ActiveCountBaseline)->Unit(benchmark::kMicrosecond)->MinTime(2);

void BM_Derivations(benchmark::State& state) {
    const std::vector<QueueSnapshot>& queue = benchQueue();
    const QueueRowContext context(toSystemTime(std::chrono::system_clock::now()), queue.at(queue.size() / 2).id);
    TrackControlInputs inputs;
    inputs.managerQueueAuthorized = true;
    inputs.preflightJobID = context.preflightJobID;
    for (auto _ : state) {
        std::size_t words = 0;
        unsigned colors = 0;
        for (const QueueSnapshot& job : queue) {
            words += queueJobStatusWord(job, context).size();
            colors += static_cast<unsigned>(queueJobStatusColor(job, context));
        }
        for (MediaTrack track : {MediaTrack::photo, MediaTrack::video}) {
            benchmark::DoNotOptimize(trackQueuePhase(queue, track, inputs));
            benchmark::DoNotOptimize(isPlayControlDisabled(queue, track, inputs));
        }
        benchmark::DoNotOptimize(words);
        benchmark::DoNotOptimize(colors);
    }
    state.counters["rows"] = static_cast<double>(queue.size());
}
BENCHMARK(BM_Derivations)->Unit(benchmark::kMicrosecond)->MinTime(2);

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
