// The journal traffic of one download against a real database on this machine's disk
// (WAL, synchronous=FULL): what a durable checkpoint costs, how many telemetry calls the
// store takes per second, and whether the traffic of a 1 GiB/s stream in 1 MiB blocks (a
// checkpoint every 64 MiB, telemetry for every block) fits into one second.
//
// The database goes to $VANDREL_BENCH_DIR (default: the temporary folder) and is removed
// at exit.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "store/SQLiteStore.h"

namespace vandrel {
namespace {

constexpr std::int64_t kBlock = 1 << 20;             // 1 MiB
constexpr std::int64_t kBlocksPerCheckpoint = 64;    // a checkpoint every 64 MiB
constexpr std::int64_t kBlocksPerGiB = 1024;
const std::string kFileID = "id:bench-file";
const std::string kPartial = "/media/u/VOL/v/Shoot/clip.mov.partial";

class BenchDatabase {
public:
    BenchDatabase() {
        const char* base = std::getenv("VANDREL_BENCH_DIR");
        folder_ = std::filesystem::path(base && *base ? base : std::filesystem::temp_directory_path().string()) /
                  ("vandrel-journal-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
    }
    ~BenchDatabase() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    // A fresh database with one downloading job whose current file is the bench file.
    std::unique_ptr<SQLiteStore> open() {
        const auto file = folder_ / ("vandrel-" + std::to_string(++count_) + ".sqlite3");
        auto store = std::make_unique<SQLiteStore>(file);
        store->migrate();
        store->execute(
            "INSERT INTO projects(id,title,mapping_status,media_profile_id,created_at,updated_at) "
            "VALUES('p','Shoot','mapped','default',datetime('now'),datetime('now'));"
            "INSERT INTO sources(id,project_id,root_kind,canonical_path,display_path) VALUES('s','p','shared','/s','/s');"
            "INSERT INTO files(id,project_id,source_id,dropbox_id,canonical_path,display_path,rev,content_hash,size,"
            "local_relative_path,included,verification_state) VALUES('id:bench-file','p','s','id:bench-file',"
            "'/s/clip.mov','/s/clip.mov','rev1','h',1073741824,'clip.mov',1,'discovered');"
            "INSERT INTO destinations(id,volume_uuid,expected_mount_point,security_bookmark,filesystem,"
            "safety_reserve_bytes,destination_path) VALUES('destination:video','VOL','/media/u/VOL',X'','ext4',0,"
            "'/media/u/VOL/v');"
            "INSERT INTO jobs(id,project_id,destination_id,queue_position,priority,state,current_file_id,updated_at,"
            "media_track) VALUES('job:p','p','destination:video',1,0,'queued',NULL,datetime('now'),'video');"
            "INSERT INTO job_files(job_id,file_id,included,queue_order,created_at,media_track) "
            "VALUES('job:p','id:bench-file',1,1,datetime('now'),'video');");
        PendingTransfer transfer;
        transfer.jobID = "job:p";
        transfer.file = identity();
        transfer.mediaTrack = MediaTrack::video;
        store->markDownloadStarted(transfer);
        return store;
    }

    static RemoteFileIdentity identity() {
        return {kFileID, "rev1", 1LL << 30, std::string(64, 'a'), "/s/clip.mov", std::nullopt};
    }

private:
    std::filesystem::path folder_;
    int count_ = 0;
};

BenchDatabase& benchDatabase() {
    static BenchDatabase database;
    return database;
}

// The telemetry of one 1 MiB block as the streaming path reports it.
void blockTelemetry(TransferJournal& journal, std::int64_t durable, std::int64_t block) {
    journal.recordNetworkProgress(kFileID, durable, kBlock, 1.07e9);
    journal.recordBufferState(kFileID, (block % 64) * kBlock, 256 * kBlock, "streaming");
    journal.recordMemoryUsage(kFileID, kBlock, 64 * kBlock, 512 * kBlock, 96 * kBlock);
    journal.recordSpeedSample(kFileID, 1.07e9);
    journal.recordDurableWriteRate(kFileID, 1.1e9);
}
constexpr int kTelemetryCallsPerBlock = 5;

// One durable checkpoint: the chunk record as "queued" (with its throughput samples).
void BM_Checkpoint(benchmark::State& state) {
    auto store = benchDatabase().open();
    const RemoteFileIdentity file = BenchDatabase::identity();
    std::int64_t offset = 0;
    std::int64_t index = 0;
    for (auto _ : state) {
        offset += kBlocksPerCheckpoint * kBlock;
        store->recordChunk(file, kPartial, index++, offset, kBlocksPerCheckpoint * kBlock, TransferState::queued, 0,
                           std::nullopt);
    }
    state.counters["checkpoints_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                             benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Checkpoint)->Unit(benchmark::kMillisecond)->UseRealTime();

// Telemetry as the store takes it: handed over, written together every 500 ms.
void BM_TelemetryCalls(benchmark::State& state) {
    auto store = benchDatabase().open();
    std::int64_t block = 0;
    for (auto _ : state) {
        ++block;
        blockTelemetry(*store, block * kBlock, block);
    }
    store->flushTelemetry();
    state.counters["journal_calls_per_s"] = benchmark::Counter(
        static_cast<double>(state.iterations() * kTelemetryCallsPerBlock), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TelemetryCalls)->Unit(benchmark::kMicrosecond)->UseRealTime();

// For comparison: every telemetry call written and synchronised before the next one.
void BM_TelemetryCallsWrittenOneByOne(benchmark::State& state) {
    auto store = benchDatabase().open();
    std::int64_t block = 0;
    for (auto _ : state) {
        ++block;
        TransferJournal& journal = *store;
        journal.recordNetworkProgress(kFileID, block * kBlock, kBlock, 1.07e9);
        store->flushTelemetry();
        journal.recordBufferState(kFileID, (block % 64) * kBlock, 256 * kBlock, "streaming");
        store->flushTelemetry();
        journal.recordMemoryUsage(kFileID, kBlock, 64 * kBlock, 512 * kBlock, 96 * kBlock);
        store->flushTelemetry();
        journal.recordSpeedSample(kFileID, 1.07e9);
        store->flushTelemetry();
        journal.recordDurableWriteRate(kFileID, 1.1e9);
        store->flushTelemetry();
    }
    state.counters["journal_calls_per_s"] = benchmark::Counter(
        static_cast<double>(state.iterations() * kTelemetryCallsPerBlock), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TelemetryCallsWrittenOneByOne)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole journal traffic of 1 GiB of a stream: 1024 blocks of telemetry and 16
// checkpoints with their "chunk_completed" events. Below 1 s per iteration the store
// keeps up with 1 GiB/s.
void BM_StreamOfOneGiB(benchmark::State& state) {
    auto store = benchDatabase().open();
    const RemoteFileIdentity file = BenchDatabase::identity();
    std::int64_t block = 0;
    std::int64_t index = 0;
    double longestCheckpoint = 0;
    for (auto _ : state) {
        for (std::int64_t i = 0; i < kBlocksPerGiB; ++i) {
            ++block;
            blockTelemetry(*store, block * kBlock, block);
            if (block % kBlocksPerCheckpoint == 0) {
                const auto start = std::chrono::steady_clock::now();
                store->recordChunk(file, kPartial, index++, block * kBlock, kBlocksPerCheckpoint * kBlock,
                                   TransferState::queued, 0, std::nullopt);
                store->recordTransferEvent(kFileID, "chunk_completed", kBlocksPerCheckpoint * kBlock, std::nullopt);
                longestCheckpoint = std::max(
                    longestCheckpoint,
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            }
        }
    }
    store->flushTelemetry();
    const double calls = static_cast<double>(state.iterations()) *
                         static_cast<double>(kBlocksPerGiB * kTelemetryCallsPerBlock + 2 * kBlocksPerGiB / kBlocksPerCheckpoint);
    state.counters["journal_calls_per_s"] = benchmark::Counter(calls, benchmark::Counter::kIsRate);
    state.counters["GiB_per_s_absorbed"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["longest_checkpoint_ms"] = longestCheckpoint;
}
BENCHMARK(BM_StreamOfOneGiB)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace
}  // namespace vandrel
