// The store as the transfer journal: checkpoints (durable offset, identity, relocation,
// reset, chunk records and the samples they take) and the telemetry handed over without
// waiting.
#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "StoreTestSupport.h"

namespace vandrel::test {
namespace {

constexpr std::int64_t kMiB = 1024 * 1024;
const std::string kPartial = "/media/u/VOL-V/v/p/clip.mov.partial";

// Fixture that drives the store through its TransferJournal interface and checks the outcome with
// SQL. SetUp leaves a store, a second connection to the same database file, one downloading job
// and an identity for its current file. Tests use the second connection to plant rows, blank out
// columns or add triggers. A trigger is part of the database schema, so it fires inside the
// store's own writes, which places a failure at an exact step of a checkpoint.
class JournalTest : public StoreTest {
protected:
    void SetUp() override {
        store = openStore();
        db = std::make_unique<RawConnection>(databaseFile());
        seedDestinationRow(*db, "destination:video", "VOL-V", "/media/u/VOL-V/v");
        // File f is the job's current file and g is merely listed. The difference matters: track
        // samples and speed samples are taken for f, while the same calls for g reach its own row
        // and the overall figures at most.
        seedQueueJob(*db, {.id = "job:p", .projectID = "p", .state = "downloading", .currentFileID = "f"},
                     {{.id = "f", .size = 256 * kMiB}, {.id = "g", .size = 10}});
        file = {"f", "rev7", 256 * kMiB, std::string(64, 'c'), "/p/clip.mov", std::nullopt};
    }

    TransferJournal& journal() { return *store; }
    // Column and file ID are spliced into the statement as they are, so both must be plain text
    // without quotes. A NULL column comes back as an empty optional, which expected rows built
    // with `row` spell NULL.
    Cell telemetry(const std::string& column, const std::string& fileID = "f") const {
        return value("SELECT " + column + " FROM transfer_telemetry WHERE file_id='" + fileID + "';");
    }
    // Adds up the buckets, so the answer does not depend on which bucket a sample fell into. SUM
    // over an empty table is NULL in SQL, and COALESCE turns that into 0.
    std::int64_t sampledBytes() const {
        return std::stoll(value("SELECT COALESCE(sum(durable_bytes),0) FROM throughput_buckets;").value_or("0"));
    }
    std::int64_t sampledTrackBytes() const {
        return std::stoll(value("SELECT COALESCE(sum(durable_bytes),0) FROM track_throughput_buckets "
                                "WHERE media_track='video';")
                              .value_or("0"));
    }

    std::unique_ptr<SQLiteStore> store;
    std::unique_ptr<RawConnection> db;
    RemoteFileIdentity file;
};

// ---- Checkpoints ----------------------------------------------------------------------

TEST_F(JournalTest, DurableOffsetIsTheContiguousPrefixWrittenInFileOrder) {
    // Two segments of one stream: segment 0 is [0, 64 MiB), segment 1 is [64 MiB, 128 MiB).
    // The writer synchronises them in file order, so every "queued" record ends a prefix.
    EXPECT_EQ(journal().durableOffset("f", kPartial), 0);
    // Arguments four and five are the absolute offset reached and the segment's length: segment 1
    // begins at 64 MiB and stands at 96 MiB, so 32 MiB of it have arrived. It is recorded before
    // segment 0, so the durable offset cannot simply follow the order of the calls.
    journal().recordChunk(file, kPartial, 1, 96 * kMiB, 64 * kMiB, TransferState::downloading, 0, std::nullopt);
    journal().recordChunk(file, kPartial, 0, 32 * kMiB, 64 * kMiB, TransferState::downloading, 0, std::nullopt);
    EXPECT_EQ(journal().durableOffset("f", kPartial), 0);  // nothing synchronised yet
    // The same chunk index moves from downloading to queued. The durable offset becomes 64 MiB and
    // not 96 MiB, although segment 1 already has a record with the higher figure.
    journal().recordChunk(file, kPartial, 0, 64 * kMiB, 64 * kMiB, TransferState::queued, 0, std::nullopt);
    EXPECT_EQ(journal().durableOffset("f", kPartial), 64 * kMiB);
    journal().recordChunk(file, kPartial, 1, 112 * kMiB, 64 * kMiB, TransferState::downloading, 0, std::nullopt);
    EXPECT_EQ(journal().durableOffset("f", kPartial), 64 * kMiB);  // segment 1 still in flight
    journal().recordChunk(file, kPartial, 1, 128 * kMiB, 64 * kMiB, TransferState::queued, 0, std::nullopt);
    EXPECT_EQ(journal().durableOffset("f", kPartial), 128 * kMiB);
    // A verifying record does not count; another partial path of the file does not either.
    journal().recordChunk(file, kPartial, 2, 256 * kMiB, 128 * kMiB, TransferState::verifying, 0, std::nullopt);
    // This record and the verifying one lie at 200 and 256 MiB, beyond the expected 128, so a
    // lookup that overlooked the path or the state would return one of them.
    journal().recordChunk(file, "/elsewhere.partial", 3, 200 * kMiB, kMiB, TransferState::queued, 0, std::nullopt);
    EXPECT_EQ(journal().durableOffset("f", kPartial), 128 * kMiB);
    EXPECT_EQ(journal().durableOffset("f", "/elsewhere.partial"), 200 * kMiB);
    EXPECT_EQ(journal().durableOffset("g", kPartial), 0);
}

TEST_F(JournalTest, CheckpointIdentityIsTheNewestRecordOfThePartialFile) {
    EXPECT_EQ(journal().checkpointIdentity("f", kPartial), std::nullopt);
    journal().recordChunk(file, kPartial, 0, kMiB, kMiB, TransferState::queued, 0, std::nullopt);
    RemoteFileIdentity newer = file;
    newer.rev = "rev8";
    // The files table says 256 MiB, so a 5 read back below must come from the chunk record.
    newer.size = 5;
    newer.namespaceID = "ns";
    journal().recordChunk(newer, kPartial, 1, 2 * kMiB, kMiB, TransferState::downloading, 0, std::nullopt);
    // Path and namespace come back empty although the record was made with /p/clip.mov and ns. The
    // ID, revision, size and hash are what a caller gets back, and it must not expect the other
    // two.
    EXPECT_EQ(journal().checkpointIdentity("f", kPartial),
              (RemoteFileIdentity{"f", "rev8", 5, std::string(64, 'c'), "", std::nullopt}));
    // With its revision NULL the newer record no longer qualifies, and the older one, made with
    // rev7, answers instead.
    db->exec("UPDATE chunks SET source_rev=NULL WHERE chunk_index=1;");
    EXPECT_EQ(journal().checkpointIdentity("f", kPartial)->rev, "rev7");
    EXPECT_EQ(journal().checkpointIdentity("f", "/other"), std::nullopt);
}

TEST_F(JournalTest, RelocationMovesRowsButNeverMergesTwoSets) {
    journal().recordChunk(file, kPartial, 0, kMiB, kMiB, TransferState::queued, 0, std::nullopt);
    journal().recordChunk(file, "/taken.partial", 1, 2 * kMiB, kMiB, TransferState::queued, 0, std::nullopt);
    const auto before = rows("SELECT chunk_index,partial_path FROM chunks ORDER BY 1;");

    // Old and new path are equal, so nothing is written, not even an audit entry. Without this
    // case the file's own rows would look like an occupied target.
    journal().relocateCheckpoint("f", kPartial, kPartial);
    EXPECT_EQ(value("SELECT count(*) FROM audit_log;"), "0");
    try {
        journal().relocateCheckpoint("f", kPartial, "/taken.partial");
        FAIL() << "relocation onto rows succeeded";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.kind(), StoreError::Kind::execute);
        EXPECT_STREQ(error.what(), "Ошибка SQLite: Checkpoint target already contains rows.");
    }
    EXPECT_EQ(rows("SELECT chunk_index,partial_path FROM chunks ORDER BY 1;"), before);
    EXPECT_EQ(value("SELECT count(*) FROM audit_log;"), "0");

    // The apostrophes would end a quoted SQL string early. The path has to arrive intact in the
    // chunk rows and in the JSON of the audit entry.
    journal().relocateCheckpoint("f", kPartial, "/renamed 'shoot'.partial");
    EXPECT_EQ(journal().durableOffset("f", "/renamed 'shoot'.partial"), kMiB);
    EXPECT_EQ(journal().durableOffset("f", kPartial), 0);
    EXPECT_EQ(rows("SELECT event_type,entity_id,json_extract(details_json,'$.oldPath'),"
                   "json_extract(details_json,'$.newPath'),json_extract(details_json,'$.cloudMutation'),"
                   "json_extract(details_json,'$.localFileMoved') FROM audit_log;"),
              (Rows{row({"checkpoint_path_relocated", "f", kPartial.c_str(), "/renamed 'shoot'.partial", "0", "0"})}));
}

TEST_F(JournalTest, ResetForgetsOnePartialFileAndZeroesItsTelemetry) {
    // Without chunk rows the reset still zeroes the telemetry, clears the chunk and audits.
    seedTelemetry(*db, "f", 999);
    // The columns get values other than their reset values, so one that the reset skipped would
    // show below. Sizes and the retry count go back to 0, while rates, the retry time and the last
    // error go back to NULL.
    db->exec("UPDATE transfer_telemetry SET inflight_bytes=5,rolling_bps=1,network_bps=2,durable_write_bps=3,"
             "buffer_bytes=4,retry_count=6,retry_at='x',last_error='e',pipeline_phase='streaming';"
             "UPDATE jobs SET current_chunk=3;");
    journal().resetCheckpoint("f", kPartial);
    EXPECT_EQ(rows("SELECT durable_bytes,inflight_bytes,rolling_bps,network_bps,durable_write_bps,buffer_bytes,"
                   "retry_count,retry_at,last_error,pipeline_phase FROM transfer_telemetry;"),
              (Rows{row({"0", "0", "NULL", "NULL", "NULL", "0", "0", "NULL", "NULL", "checkpoint_recovery_restart"})}));
    EXPECT_EQ(value("SELECT current_chunk FROM jobs;"), std::nullopt);
    EXPECT_EQ(rows("SELECT event_type,json_extract(details_json,'$.partialPath'),"
                   "json_extract(details_json,'$.currentFileOnly'),json_extract(details_json,'$.queueReset') "
                   "FROM audit_log;"),
              (Rows{row({"current_file_checkpoint_reset", kPartial.c_str(), "1", "0"})}));

    journal().recordChunk(file, kPartial, 0, kMiB, kMiB, TransferState::queued, 0, std::nullopt);
    journal().recordChunk(file, "/other.partial", 1, kMiB, kMiB, TransferState::queued, 0, std::nullopt);
    journal().resetCheckpoint("f", kPartial);
    EXPECT_EQ(journal().durableOffset("f", kPartial), 0);
    EXPECT_EQ(journal().durableOffset("f", "/other.partial"), kMiB);
}

TEST_F(JournalTest, ChunkRecordsUpdateTelemetryAndSampleOnlyDurableProgress) {
    // A queued record at offset 0 creates the telemetry row and the chunk row, yet no byte has
    // arrived, so last_byte_at stays NULL.
    journal().recordChunk(file, kPartial, 0, 0, 64 * kMiB, TransferState::queued, 0, std::nullopt);
    EXPECT_EQ(rows("SELECT durable_bytes,last_byte_at FROM transfer_telemetry;"), (Rows{row({"0", "NULL"})}));
    EXPECT_EQ(rows("SELECT chunk_index,\"offset\",length,state,bytes_written,retries,partial_path,source_rev,"
                   "source_hash,expected_size FROM chunks;"),
              (Rows{row({"0", "0", "67108864", "queued", "0", "0", kPartial.c_str(), "rev7",
                         std::string(64, 'c').c_str(), "268435456"})}));
    EXPECT_EQ(value("SELECT current_chunk FROM jobs;"), "0");

    journal().recordChunk(file, kPartial, 0, 64 * kMiB, 64 * kMiB, TransferState::queued, 0, std::nullopt);
    EXPECT_EQ(rows("SELECT durable_bytes,last_byte_at IS NOT NULL FROM transfer_telemetry;"),
              (Rows{row({"67108864", "1"})}));
    // Durable bytes went from 0 to 64 MiB, and this gain is what gets sampled, once overall and
    // once for the track.
    EXPECT_EQ(sampledBytes(), 64 * kMiB);
    EXPECT_EQ(sampledTrackBytes(), 64 * kMiB);

    // In flight: durable bytes and last byte stay; retries and errors follow the record.
    db->exec("UPDATE transfer_telemetry SET retry_at='later',last_byte_at='2026-01-01 00:00:00';");
    // The texts planted just before make both outcomes visible: last_byte_at must still read
    // 2026-01-01, and retry_at must have gone from 'later' to NULL.
    journal().recordChunk(file, kPartial, 1, 96 * kMiB, 64 * kMiB, TransferState::downloading, 2, std::nullopt);
    EXPECT_EQ(rows("SELECT durable_bytes,last_byte_at,retry_count,retry_at,last_error FROM transfer_telemetry;"),
              (Rows{row({"67108864", "2026-01-01 00:00:00", "2", "NULL", "NULL"})}));
    EXPECT_EQ(sampledBytes(), 64 * kMiB);

    // An error is audited; a retry_backoff record takes no sample.
    journal().recordChunk(file, kPartial, 1, 96 * kMiB, 64 * kMiB, TransferState::retry_backoff, 3,
                          std::string("connection 'reset'"));
    EXPECT_EQ(rows("SELECT event_type,entity_type,entity_id,json_extract(details_json,'$.reason') FROM audit_log;"),
              (Rows{row({"chunk_error", "file", "f", "connection 'reset'"})}));
    EXPECT_EQ(telemetry("last_error"), "connection 'reset'");
    EXPECT_EQ(sampledBytes(), 64 * kMiB);
    EXPECT_EQ(value("SELECT state FROM chunks WHERE chunk_index=1;"), "retry_backoff");

    // An offset below the durable bytes samples nothing, never a negative amount.
    journal().recordChunk(file, kPartial, 2, 10 * kMiB, kMiB, TransferState::queued, 0, std::nullopt);
    // 10 MiB against 64 MiB durable would be a difference of -54 MiB, so the total must not move.
    EXPECT_EQ(sampledBytes(), 64 * kMiB);

    // A file that is no job's current file samples the overall table only.
    RemoteFileIdentity other = file;
    other.id = "g";
    journal().recordChunk(other, "/g.partial", 0, 5, 5, TransferState::queued, 0, std::nullopt);
    EXPECT_EQ(sampledBytes(), 64 * kMiB + 5);
    EXPECT_EQ(sampledTrackBytes(), 64 * kMiB);
}

TEST_F(JournalTest, ChunkOfAnUnknownFileFailsUnderTheForeignKeys) {
    RemoteFileIdentity ghost = file;
    ghost.id = "ghost";
    EXPECT_THROW(journal().recordChunk(ghost, kPartial, 0, 1, 1, TransferState::queued, 0, std::nullopt), StoreError);
    EXPECT_EQ(value("SELECT count(*) FROM chunks;"), "0");
}

TEST_F(JournalTest, ACheckpointThatFailsPartWayLeavesNothingOfIt) {
    // The durable-throughput sample, the last write of a checkpoint, fails.
    db->exec("CREATE TRIGGER no_samples BEFORE INSERT ON throughput_buckets "
             "BEGIN SELECT RAISE(ABORT,'database or disk is full'); END;");
    // RAISE(ABORT) undoes the failing insert alone and leaves an open transaction open, so the
    // earlier writes of the checkpoint vanish only if the store rolls them back. An error text is
    // passed so that an audit entry is among those writes.
    EXPECT_THROW(journal().recordChunk(file, kPartial, 0, 64 * kMiB, 64 * kMiB, TransferState::queued, 0,
                                       std::string("late error")),
                 StoreError);
    EXPECT_EQ(rows("SELECT (SELECT count(*) FROM chunks),(SELECT count(*) FROM transfer_telemetry),"
                   "(SELECT count(*) FROM audit_log WHERE event_type='chunk_error'),"
                   "(SELECT current_chunk FROM jobs WHERE id='job:p');"),
              (Rows{row({"0", "0", "0", "NULL"})}));
    EXPECT_EQ(journal().durableOffset("f", kPartial), 0);
}

// ---- Telemetry --------------------------------------------------------------------------

TEST_F(JournalTest, TelemetryIgnoresInvalidFiguresAndClampsNegativeSizes) {
    // These calls carry one unusable figure each, such as a negative in-flight size or a rate that
    // is NaN. The call is dropped as a whole, including its valid 10 durable bytes.
    journal().recordNetworkProgress("f", 10, -1, 5);
    journal().recordNetworkProgress("f", 10, 1, NAN);
    journal().recordNetworkProgress("f", 10, 1, -1);
    journal().recordSpeedSample("f", NAN);
    journal().recordSpeedSample("f", INFINITY);
    journal().recordDurableWriteRate("f", -3);
    journal().recordMemoryUsage("f", 1, 2, 3, 4);  // no row yet: changes nothing
    // Flushed before the counts are taken, so that empty tables mean the values were refused and
    // not that they are still waiting.
    store->flushTelemetry();
    EXPECT_EQ(value("SELECT count(*) FROM transfer_telemetry;"), "0");
    EXPECT_EQ(value("SELECT count(*) FROM speed_samples;"), "0");
    EXPECT_EQ(value("SELECT count(*) FROM performance_buckets;"), "0");

    journal().recordNetworkProgress("f", 4 * kMiB, kMiB, 2e8);
    // Negative sizes are taken as 0 instead of being refused: -5 and -6 give a buffer and a
    // capacity of 0, and the next call turns -1 and -3 into 0 while keeping 20 and 40.
    journal().recordBufferState("f", -5, -6, "streaming");
    journal().recordMemoryUsage("f", -1, 20, -3, 40);
    // Zero is a valid rate. It comes after the network progress, so rolling_bps ends as 0.0 while
    // network_bps keeps its 200000000.0.
    journal().recordSpeedSample("f", 0);
    journal().recordDurableWriteRate("f", 1.5e8);
    store->flushTelemetry();
    EXPECT_EQ(rows("SELECT durable_bytes,inflight_bytes,last_byte_at IS NOT NULL,rolling_bps,network_bps,"
                   "network_sample_at IS NOT NULL,retry_count,buffer_bytes,buffer_capacity,pipeline_phase,"
                   "stream_tail_bytes,ram_reserved_bytes,ram_budget_bytes,ram_peak_reserved_bytes,durable_write_bps,"
                   "durable_write_sample_at IS NOT NULL FROM transfer_telemetry;"),
              (Rows{row({"4194304", "1048576", "1", "0.0", "200000000.0", "1", "0", "0", "0", "streaming", "0", "20",
                         "0", "40", "150000000.0", "1"})}));
    EXPECT_EQ(rows("SELECT job_id,average_bps,peak_bps,sample_count FROM speed_samples;"),
              (Rows{row({"job:p", "0.0", "0.0", "1"})}));
    // Network, buffer and durable-write rate each took a performance sample of the track.
    EXPECT_EQ(rows("SELECT sum(network_samples),sum(durable_write_samples),max(pipeline_phase) FROM "
                   "performance_buckets WHERE media_track='video';"),
              (Rows{row({"1", "1", "streaming"})}));
    // Telemetry of a file that no job has as its current file updates only its row.
    seedTelemetry(*db, "g", 0);
    journal().recordSpeedSample("g", 77);
    store->flushTelemetry();
    EXPECT_EQ(telemetry("rolling_bps", "g"), "77.0");
    EXPECT_EQ(value("SELECT count(*) FROM speed_samples;"), "1");
}

TEST_F(JournalTest, TelemetryIsCoalescedPerFileAndWrittenBeforeTheNextCheckpoint) {
    // The first value is written at once; values within the interval wait and only the
    // newest one per file and kind is written.
    const auto start = std::chrono::steady_clock::now();
    journal().recordNetworkProgress("f", 1, 0, 100);
    EXPECT_EQ(telemetry("durable_bytes"), "1");
    // Forty-nine rounds of two kinds of telemetry collapse into one value per kind. The last round
    // decides: 50 durable bytes, a network rate of 100.0 * 50 = 5000.0 and 50 buffered bytes.
    for (int block = 2; block <= 50; ++block) {
        journal().recordNetworkProgress("f", block, 0, 100.0 * block);
        journal().recordBufferState("f", block, 100, "streaming");
    }
    journal().recordSpeedSample("f", 42);  // written after the network progress: its rate wins
    // On a slow machine the interval may run out during the loop, and part of it is then rightly
    // written already. The check is made only while the outcome is certain.
    if (std::chrono::steady_clock::now() - start < SQLiteStore::kTelemetryWriteInterval) {
        EXPECT_EQ(telemetry("durable_bytes"), "1");  // still waiting
    }
    store->flushTelemetry();
    EXPECT_EQ(rows("SELECT durable_bytes,network_bps,rolling_bps,buffer_bytes FROM transfer_telemetry;"),
              (Rows{row({"50", "5000.0", "42.0", "50"})}));
    EXPECT_EQ(value("SELECT count(*) FROM speed_samples;"), "1");

    // Values waiting when a checkpoint comes land before it, so the checkpoint sees them and
    // has the last word.
    journal().recordNetworkProgress("f", 60 * kMiB, kMiB, 1e9);
    journal().recordBufferState("f", 9, 10, "streaming");
    journal().recordChunk(file, kPartial, 0, 64 * kMiB, 64 * kMiB, TransferState::queued, 0, std::nullopt);
    // The waiting 60 MiB reach telemetry first, so the gain is 64 - 60 = 4 MiB. In the other order
    // the checkpoint would be measured against the 50 bytes written before.
    EXPECT_EQ(sampledBytes(), 4 * kMiB);  // progress since the 60 MiB the stream reported
    journal().resetCheckpoint("f", kPartial);
    // A buffer state of 9 still waiting at this point would overwrite the reset, and the flush
    // shows that none was left.
    store->flushTelemetry();
    EXPECT_EQ(rows("SELECT durable_bytes,buffer_bytes,pipeline_phase FROM transfer_telemetry;"),
              (Rows{row({"0", "0", "checkpoint_recovery_restart"})}));
}

TEST_F(JournalTest, TelemetryOfAnUnknownFileIsDroppedWithoutLosingTheOthers) {
    journal().recordNetworkProgress("ghost", 1, 0, 1);  // written at once: fails, dropped
    journal().recordNetworkProgress("ghost", 2, 0, 1);
    // Waits together with ghost's second value, whose failure must neither take f's value down nor
    // reach the caller of the flush.
    journal().recordNetworkProgress("f", 3, 0, 1);
    EXPECT_NO_THROW(store->flushTelemetry());
    EXPECT_EQ(rows("SELECT file_id,durable_bytes FROM transfer_telemetry;"), (Rows{row({"f", "3"})}));
}

// True as soon as `done` holds, false when it still does not after `limit`.
template <class Done>
bool within(std::chrono::milliseconds limit, Done done) {
    // The condition is tested before the deadline on each pass, so one that becomes true during
    // the last pause still counts, and `done` runs at least once even with a limit of zero. The
    // call can outlast the limit by about one pause and one run of `done`.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

TEST_F(JournalTest, AStalledStreamsLastTelemetryIsWrittenWithoutAnotherCall) {
    journal().recordNetworkProgress("f", 1, 0, 100);  // written at once
    journal().recordNetworkProgress("f", 7 * kMiB, kMiB, 300);
    journal().recordBufferState("f", 3, 10, "network_buffer_and_disk_writer");
    // The stream stalls: no further call comes, and the store writes what is pending.
    EXPECT_TRUE(within(std::chrono::seconds(5), [&] { return telemetry("buffer_bytes") == "3"; }));
    // The wait ended on the buffer value, so the network figures must be in the database no later
    // than it. 7 MiB read back as 7340032.
    EXPECT_EQ(rows("SELECT durable_bytes,inflight_bytes,network_bps,buffer_capacity,pipeline_phase "
                   "FROM transfer_telemetry;"),
              (Rows{row({"7340032", "1048576", "300.0", "10", "network_buffer_and_disk_writer"})}));
}

TEST_F(JournalTest, AFailedTelemetryWriteEndsTheFilesNextCheckpointCallOnce) {
    // Writing the phase "doomed" fails the way a full disk fails a write.
    db->exec("CREATE TRIGGER doomed BEFORE UPDATE OF pipeline_phase ON transfer_telemetry "
             "WHEN NEW.pipeline_phase='doomed' BEGIN SELECT RAISE(ABORT,'database or disk is full'); END;");
    RemoteFileIdentity other = file;
    other.id = "g";
    journal().recordNetworkProgress("f", 1, 0, 100);  // written at once: both rows exist
    journal().recordNetworkProgress("g", 1, 0, 100);
    journal().recordBufferState("f", 3, 10, "doomed");  // display-only: never throws
    journal().recordBufferState("g", 3, 10, "streaming");
    // The flusher writes the batch: g's values land, f's fail and are kept for its transfer.
    ASSERT_TRUE(within(std::chrono::seconds(5), [&] { return telemetry("pipeline_phase", "g") == "streaming"; }));
    // These display calls stay silent although f's failure has already happened. The caller learns
    // of it from a checkpoint or a rate call instead.
    EXPECT_NO_THROW(journal().recordMemoryUsage("f", 1, 2, 3, 4));
    EXPECT_NO_THROW(journal().recordNetworkProgress("f", 2, 0, 100));

    auto checkpoint = [&](const RemoteFileIdentity& identity) {
        journal().recordChunk(identity, kPartial, 0, 64 * kMiB, 64 * kMiB, TransferState::queued, 0, std::nullopt);
    };
    try {
        checkpoint(file);
        ADD_FAILURE() << "the checkpoint hid the telemetry failure";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.message(), "database or disk is full");
    }
    EXPECT_EQ(value("SELECT count(*) FROM chunks;"), "0");  // nothing of the failed call
    EXPECT_NO_THROW(checkpoint(file));                      // thrown once
    EXPECT_NO_THROW(checkpoint(other));                     // other files never hear of it

    // The rate calls deliver it too; a new attempt of the file forgets an old failure.
    journal().recordBufferState("f", 3, 10, "doomed");
    // The flush brings the failure about now instead of waiting for the background write. It does
    // not throw itself: the error is held for f until a call that may deliver it.
    store->flushTelemetry();
    EXPECT_THROW(journal().recordSpeedSample("f", 5), StoreError);
    journal().recordBufferState("f", 3, 10, "doomed");
    store->flushTelemetry();
    PendingTransfer attempt;
    attempt.jobID = "job:p";
    attempt.file = file;
    attempt.mediaTrack = MediaTrack::video;
    // Starting the file again discards the held failure. Otherwise the rate call after it would
    // throw for an attempt that has only begun.
    store->markDownloadStarted(attempt);
    EXPECT_NO_THROW(journal().recordDurableWriteRate("f", 5));
    EXPECT_NO_THROW(checkpoint(file));
}

TEST_F(JournalTest, TwoStreamsReportToOneStoreAtOnce) {
    // Two files of a batch stream side by side; each thread reports its telemetry for every
    // block and a checkpoint every 16 blocks.
    auto stream = [&](const std::string& fileID) {
        RemoteFileIdentity identity = file;
        identity.id = fileID;
        // 160 blocks of 1 MiB give 167772160 bytes. Block 160 is divisible by 16, so the last
        // progress is followed by a checkpoint at the same offset, and a stream writes chunks 1 to
        // 10, which makes 20 for both.
        for (std::int64_t block = 1; block <= 160; ++block) {
            journal().recordNetworkProgress(fileID, block * kMiB, kMiB, 1e8);
            journal().recordBufferState(fileID, block, 1000, "streaming");
            if (block % 16 == 0) {
                journal().recordChunk(identity, "/" + fileID + ".partial", block / 16, block * kMiB, 16 * kMiB,
                                      TransferState::queued, 0, std::nullopt);
            }
        }
    };
    // The threads call into the same store object without a lock of their own. The lambda refers
    // to the fixture and to locals, so both threads must be joined before the test body ends.
    std::thread first(stream, "f");
    std::thread second(stream, "g");
    first.join();
    second.join();
    store->flushTelemetry();
    EXPECT_EQ(rows("SELECT file_id,durable_bytes,buffer_bytes FROM transfer_telemetry ORDER BY 1;"),
              (Rows{row({"f", "167772160", "160"}), row({"g", "167772160", "160"})}));
    EXPECT_EQ(journal().durableOffset("f", "/f.partial"), 160 * kMiB);
    EXPECT_EQ(journal().durableOffset("g", "/g.partial"), 160 * kMiB);
    EXPECT_EQ(value("SELECT count(*) FROM chunks;"), "20");
}

TEST_F(JournalTest, ReadOnlyStoreRefusesTelemetryAndCheckpoints) {
    // A second store on the same file while the writable one is open. Progress calls must throw
    // here, although they swallow a failed write elsewhere, and a read still answers.
    SQLiteStore readOnly(databaseFile(), /*readOnly=*/true);
    TransferJournal& roJournal = readOnly;
    EXPECT_THROW(roJournal.recordNetworkProgress("f", 1, 0, 1), StoreError);
    EXPECT_THROW(roJournal.recordChunk(file, kPartial, 0, 1, 1, TransferState::queued, 0, std::nullopt), StoreError);
    EXPECT_EQ(roJournal.durableOffset("f", kPartial), 0);
}

}  // namespace
}  // namespace vandrel::test
