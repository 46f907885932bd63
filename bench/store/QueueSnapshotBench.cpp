// Queue-snapshot latency at scale: loadQueueSnapshots on the queue benchmarks' database
// (QueueBenchDatabase.h: 2,000 jobs, 1,000,000 files), as the queue monitor polls it every
// 0.75 s.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "QueueBenchDatabase.h"
#include "store/SQLiteStore.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;
using namespace queuebench;

void BM_LoadQueueSnapshots(benchmark::State& state, bool readOnly) {
    const fs::path file = benchDatabase();
    SQLiteStore store(file, readOnly);
    std::size_t jobs = 0;
    (void)store.loadQueueSnapshots(std::nullopt);  // first poll: estimates stored
    for (auto _ : state) {
        const std::vector<QueueSnapshot> snapshots = store.loadQueueSnapshots(std::nullopt);
        jobs = snapshots.size();
        benchmark::DoNotOptimize(snapshots.data());
    }
    state.counters["jobs"] = static_cast<double>(jobs);
}
BENCHMARK_CAPTURE(BM_LoadQueueSnapshots, readOnlyStore, true)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK_CAPTURE(BM_LoadQueueSnapshots, readWriteStore, false)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_LoadQueueSnapshotsOneTrack(benchmark::State& state) {
    SQLiteStore store(benchDatabase(), /*readOnly=*/true);
    for (auto _ : state) benchmark::DoNotOptimize(store.loadQueueSnapshots(MediaTrack::video));
}
BENCHMARK(BM_LoadQueueSnapshotsOneTrack)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_LoadQueueFilesPage(benchmark::State& state) {
    SQLiteStore store(benchDatabase(), /*readOnly=*/true);
    for (auto _ : state) benchmark::DoNotOptimize(store.loadQueueFiles(jobID(1001), 250, 250));
}
BENCHMARK(BM_LoadQueueFilesPage)->Unit(benchmark::kMillisecond);

void BM_LoadQueueAggregateSummary(benchmark::State& state) {
    SQLiteStore store(benchDatabase(), /*readOnly=*/true);
    for (auto _ : state) benchmark::DoNotOptimize(store.loadQueueAggregateSummary());
}
BENCHMARK(BM_LoadQueueAggregateSummary)->Unit(benchmark::kMillisecond)->MinTime(3);

}  // namespace
}  // namespace vandrel
