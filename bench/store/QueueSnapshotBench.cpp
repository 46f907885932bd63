// Queue-snapshot latency at scale: loadQueueSnapshots on the queue benchmarks' database
// (QueueBenchDatabase.h: 2,000 jobs, 1,000,000 files), as the queue monitor polls it every
// 0.75 s; the aggregate summary, the capacity candidates and the track overviews beside
// their earlier shapes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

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

// The resident memory of the process after the reads: all of it, and the part that is
// mapped file pages (the read connection's memory map; shared with the file system cache).
void residentMemoryCounters(benchmark::State& state) {
    long pages = 0;
    long residentPages = 0;
    long sharedPages = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld %ld", &pages, &residentPages, &sharedPages) != 3) residentPages = sharedPages = 0;
        std::fclose(statm);
    }
    const double pageMiB = static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
    state.counters["rssMiB"] = static_cast<double>(residentPages) * pageMiB;
    state.counters["fileRssMiB"] = static_cast<double>(sharedPages) * pageMiB;
}

// The summary as the manager's screen polls it: on the read connection as it opens, after
// a first read.
void BM_LoadQueueAggregateSummary(benchmark::State& state) {
    SQLiteStore store(benchDatabase(), /*readOnly=*/true);
    (void)store.loadQueueAggregateSummary();  // first read: the pages come in, estimates stored
    for (auto _ : state) benchmark::DoNotOptimize(store.loadQueueAggregateSummary());
    residentMemoryCounters(state);
}
BENCHMARK(BM_LoadQueueAggregateSummary)->Unit(benchmark::kMillisecond)->MinTime(3);

// The first read after the connection opens (the memory map's pages come in).
void BM_LoadQueueAggregateSummaryFirstRead(benchmark::State& state) {
    for (auto _ : state) {
        SQLiteStore store(benchDatabase(), /*readOnly=*/true);
        benchmark::DoNotOptimize(store.loadQueueAggregateSummary());
    }
}
BENCHMARK(BM_LoadQueueAggregateSummaryFirstRead)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same with the connection set by hand: without the memory map (reads through the page
// cache, as read connections were opened before they mapped the file), and so with a large
// page cache.
void BM_LoadQueueAggregateSummaryWith(benchmark::State& state, const char* pragma) {
    SQLiteStore store(benchDatabase(), /*readOnly=*/true);
    store.execute(pragma);
    (void)store.loadQueueAggregateSummary();  // first read: the pages come in, estimates stored
    for (auto _ : state) benchmark::DoNotOptimize(store.loadQueueAggregateSummary());
    residentMemoryCounters(state);
}
BENCHMARK_CAPTURE(BM_LoadQueueAggregateSummaryWith, unmapped, "PRAGMA mmap_size=0;")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3);
BENCHMARK_CAPTURE(BM_LoadQueueAggregateSummaryWith, unmappedPageCache256MiB,
                  "PRAGMA mmap_size=0;PRAGMA cache_size=-262144;")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3);

// The baseline: the summary's figures as one single-value statement each over the joined
// tables (the destination, free-space and estimate reads left out), on a connection as read
// connections were opened before they mapped the file.
void BM_AggregateSummaryOneStatementPerFigure(benchmark::State& state) {
    SQLiteStore store(benchDatabase(), /*readOnly=*/true);
    store.execute("PRAGMA mmap_size=0;");
    const std::string active =
        " FROM jobs j JOIN job_files jf ON jf.job_id=j.id JOIN files f ON f.id=jf.file_id "
        "LEFT JOIN transfer_telemetry t ON t.file_id=f.id WHERE j.state<>'skipped_for_now' ";
    const std::string projects =
        "SELECT count(*) FROM jobs j WHERE j.state<>'skipped_for_now' AND EXISTS(SELECT 1 FROM job_files jf "
        "WHERE jf.job_id=j.id AND jf.included=1)";
    const std::vector<std::string> statements = {
        projects + ";",
        projects + " AND j.state='verified';",
        "SELECT count(*)" + active + "AND jf.included=1;",
        "SELECT count(*)" + active + "AND jf.included=1 AND f.verification_state='verified';",
        "SELECT COALESCE(sum(f.size),0)" + active + "AND jf.included=1;",
        "SELECT COALESCE(sum(f.size),0)" + active + "AND jf.included=1 AND f.verification_state='verified';",
        "SELECT COALESCE(sum(min(f.size,COALESCE(t.durable_bytes,(SELECT max(c.bytes_written) FROM chunks c "
        "WHERE c.file_id=f.id AND c.state='queued'),0))),0)" + active +
            "AND jf.included=1 AND f.verification_state<>'verified';",
        "SELECT count(*)" + active + "AND jf.included=0 AND f.duplicate_of_path IS NOT NULL;",
        "SELECT COALESCE(sum(f.size),0)" + active + "AND jf.included=0 AND f.duplicate_of_path IS NOT NULL;",
        "SELECT count(*)" + active + "AND jf.included=0;",
        "SELECT COALESCE(json_extract(value_json,'$.files'),0) FROM app_settings WHERE key='inventory_overlap_dedupe';",
        "SELECT COALESCE(json_extract(value_json,'$.bytes'),0) FROM app_settings WHERE key='inventory_overlap_dedupe';",
    };
    for (auto _ : state) {
        for (const std::string& sql : statements) benchmark::DoNotOptimize(store.queryInt(sql));
    }
}
BENCHMARK(BM_AggregateSummaryOneStatementPerFigure)->Unit(benchmark::kMillisecond)->Iterations(2);

// The baseline of the capacity candidates: the one statement over every joined file that
// the sums per job replaced, for both tracks.
void BM_CapacityCandidatesOneStatement(benchmark::State& state) {
    SQLiteStore store(benchDatabase(), /*readOnly=*/true);
    const std::string durable =
        "COALESCE(t.durable_bytes,(SELECT max(c.bytes_written) FROM chunks c WHERE c.file_id=f.id AND c.state='queued'),0)";
    const std::string sql =
        "SELECT j.id,p.title,j.queue_position,CASE WHEN j.size_snapshot_at IS NULL THEN NULL ELSE "
        "COALESCE(sum(CASE WHEN jf.included=1 AND f.verification_state<>'verified' THEN max(0,f.size-" + durable +
        ") ELSE 0 END),0) END,j.started_at IS NOT NULL,"
        "(sum(CASE WHEN jf.included=1 AND f.verification_state='verified' THEN 1 ELSE 0 END)>0 "
        "OR COALESCE(sum(CASE WHEN jf.included=1 AND f.id IS NOT NULL THEN " + durable + " ELSE 0 END),0)>0),"
        "sum(CASE WHEN jf.included=0 AND (f.duplicate_of_path IS NOT NULL "
        "OR jf.snapshot_reason LIKE '%review%') THEN 1 ELSE 0 END)>0,j.destination_volume_uuid_snapshot "
        "FROM jobs j JOIN projects p ON p.id=j.project_id "
        "LEFT JOIN job_files jf ON jf.job_id=j.id LEFT JOIN files f ON f.id=jf.file_id "
        "LEFT JOIN transfer_telemetry t ON t.file_id=f.id "
        "WHERE j.media_track=";
    for (auto _ : state) {
        for (const char* track : {"'photo'", "'video'"}) {
            benchmark::DoNotOptimize(store.queryTextColumn(
                sql + track + " AND j.state NOT IN ('verified','skipped_for_now') GROUP BY j.id "
                              "ORDER BY j.priority DESC,j.queue_position;"));
        }
    }
}
BENCHMARK(BM_CapacityCandidatesOneStatement)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_LoadProjectCapacityCandidates(benchmark::State& state) {
    SQLiteStore store(benchDatabase(), /*readOnly=*/true);
    (void)store.loadProjectCapacityCandidates(MediaTrack::video);  // first read: the pages come in
    for (auto _ : state) {
        for (const MediaTrack track : {MediaTrack::photo, MediaTrack::video})
            benchmark::DoNotOptimize(store.loadProjectCapacityCandidates(track));
    }
}
BENCHMARK(BM_LoadProjectCapacityCandidates)->Unit(benchmark::kMillisecond)->MinTime(3);

// Both tracks' overviews with their capacity forecasts, as the engine's track overviews
// read them, after a first read. Another connection changes a row before each pair (untimed),
// as the running queue does between two refreshes, so that the pair reads the queue afresh.
void BM_LoadTrackQueueOverviews(benchmark::State& state) {
    SQLiteStore store(benchDatabase(), /*readOnly=*/true);
    SQLiteStore writer(benchDatabase());
    (void)store.loadTrackQueueOverview(MediaTrack::video, DestinationHealth::connected, 4'000'000'000'000LL);
    for (auto _ : state) {
        state.PauseTiming();
        writer.execute(
            "UPDATE transfer_telemetry SET retry_count=retry_count+1 "
            "WHERE rowid=(SELECT min(rowid) FROM transfer_telemetry);");
        state.ResumeTiming();
        for (const MediaTrack track : {MediaTrack::photo, MediaTrack::video}) {
            benchmark::DoNotOptimize(
                store.loadTrackQueueOverview(track, DestinationHealth::connected, 4'000'000'000'000LL));
        }
    }
}
BENCHMARK(BM_LoadTrackQueueOverviews)->Unit(benchmark::kMillisecond)->MinTime(3);

}  // namespace
}  // namespace vandrel
