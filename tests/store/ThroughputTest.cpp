// Durable throughput buckets, the track exclusion, the estimate cache with the read-only
// store's in-memory estimates and their drain, and the performance snapshot.
#include <cmath>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "StoreTestSupport.h"

namespace vandrel::test {
namespace {

// A moment on a 30-second (and 10-second) boundary.
constexpr double kT0 = 1'780'000'020;

// Lets the tests choose each sample's time themselves, so the bucket a sample lands in never
// depends on when the test runs.
SystemTime at(double seconds) { return fromSecondsSince1970(seconds); }

// Every test starts with its own read-write store. The tests also open raw connections on the same
// database file, both to plant rows the store's methods would not write and to break its state on
// purpose.
class ThroughputTest : public StoreTest {
protected:
    void SetUp() override { store = openStore(); }

    // The ORDER BY is needed because the tests compare whole row lists, and SQL promises no order
    // without it.
    Rows buckets() const {
        return rows("SELECT bucket_start,durable_bytes,active_seconds,sample_count FROM throughput_buckets "
                    "ORDER BY bucket_start;");
    }
    // The track name is pasted straight into the SQL text, so pass only plain literals such as
    // "photo"; a quote inside the name would end the string early.
    Rows trackBuckets(const char* track) const {
        return rows(std::string("SELECT bucket_start,durable_bytes,active_seconds,sample_count FROM "
                                "track_throughput_buckets WHERE media_track='") +
                    track + "' ORDER BY bucket_start;");
    }

    std::unique_ptr<SQLiteStore> store;
};

// Formats a time the way a REAL column reads back as text in these tests: kT0 + 10 becomes
// "1780000030.0". Use whole() for integer columns, whose text has no decimal part.
std::string num(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.1f", value);
    return buffer;
}
// The long long parameter turns a double such as kT0 + 30 into an integer, dropping any fraction.
// Passing the double directly to std::to_string would add six decimals and match no bucket_start.
std::string whole(long long value) { return std::to_string(value); }

// ---- Active time of a sample ---------------------------------------------------------

TEST_F(ThroughputTest, ActiveSecondsFollowTheGapCapAndClock) {
    // The gaps also move the second sample between buckets: 12.5 stays in the bucket of kT0, 300
    // and 120 open later ones, and -45 falls in the one starting at kT0 - 60.
    struct Case {
        const char* name;
        double gap;       // seconds after the previous sample
        double expected;  // active seconds counted by the second sample
    } cases[] = {
        {"short gap counts fully", 12.5, 12.5},
        {"five minutes are capped at 120 s", 300, 120},
        {"exactly 120 s", 120, 120},
        {"a clock before the previous sample counts nothing", -45, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawConnection db(databaseFile());
        // Every case starts from nothing. Leftover buckets would add to the 1500-byte total, and a
        // leftover last_sample_at would turn the next sample into a clock that went back instead
        // of a first sample.
        db.exec("DELETE FROM throughput_buckets; UPDATE throughput_state SET last_sample_at=NULL,excluded_since=NULL;");
        // The first sample ever counts no time but keeps its bytes.
        store->sampleDurableThroughput(1000, at(kT0));
        EXPECT_EQ(value("SELECT active_seconds FROM throughput_buckets WHERE bucket_start=" + whole(kT0) + ";"),
                  "0.0");
        // From here on the checks sum over all buckets, because this sample often has a row of its
        // own.
        store->sampleDurableThroughput(500, at(kT0 + c.gap));
        const double sum = std::stod(*value("SELECT sum(active_seconds) FROM throughput_buckets;"));
        EXPECT_DOUBLE_EQ(sum, c.expected);
        EXPECT_EQ(value("SELECT sum(durable_bytes) FROM throughput_buckets;"), "1500");
        // The stored time follows the newest call even when the clock went back: after the -45
        // case it is kT0 - 45, so the next gap is measured from there.
        EXPECT_DOUBLE_EQ(std::stod(*value("SELECT last_sample_at FROM throughput_state;")), kT0 + c.gap);
    }
}

// A gap is credited whole to the bucket of the sample that ends it. The sample at +31 closes a gap
// of 20 s that began at +11, and all 20 s go to the bucket at +30 although only 1 s of them lies
// inside it.
TEST_F(ThroughputTest, SamplesOfOneBucketShareItsRow) {
    store->sampleDurableThroughput(100, at(kT0 + 1));
    store->sampleDurableThroughput(200, at(kT0 + 11));
    store->sampleDurableThroughput(300, at(kT0 + 31));  // the next bucket
    EXPECT_EQ(buckets(), (Rows{row({whole(kT0).c_str(), "300", "10.0", "2"}),
                               row({whole(kT0 + 30).c_str(), "300", "20.0", "1"})}));
    const auto samples = store->loadThroughputBuckets(at(kT0 + 40));
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[0], (ThroughputBucketSample{kT0, 300, 10, 0}));
    EXPECT_EQ(samples[1], (ThroughputBucketSample{kT0 + 30, 300, 20, 0}));
}

// One excluded sample loses its entire gap: the exclusion starts at +5, yet the 5 s before it are
// not credited either, so active_seconds stays 0.0 while the bytes reach 200.
TEST_F(ThroughputTest, ExcludedTimeAddsBytesButNoActiveTime) {
    store->sampleDurableThroughput(100, at(kT0));
    RawConnection db(databaseFile());
    db.exec("UPDATE throughput_state SET excluded_since=" + whole(kT0 + 5) + ";");
    store->sampleDurableThroughput(100, at(kT0 + 20));
    EXPECT_EQ(buckets(), (Rows{row({whole(kT0).c_str(), "200", "0.0", "2"})}));
    // The sample time still advances during an exclusion. If it stayed at kT0, the first sample
    // after the exclusion would count the excluded time as active.
    EXPECT_DOUBLE_EQ(std::stod(*value("SELECT last_sample_at FROM throughput_state;")), kT0 + 20);
    // Sampling never ends an exclusion. The value written as an integer reads back with ".0"
    // because the column holds reals.
    EXPECT_EQ(value("SELECT excluded_since FROM throughput_state;"), whole(kT0 + 5) + ".0");
}

// Each state update moves last_sample_at, but excluded_since is set only when an exclusion begins,
// so repeated pause reports keep the start at +10.
TEST_F(ThroughputTest, TrackExclusionKeepsItsStartAndOnlyTheTimeSinceResumeCounts) {
    store->sampleTrackDurableThroughput(100, MediaTrack::video, at(kT0));
    store->updateTrackThroughputState(true, MediaTrack::video, at(kT0 + 10));  // paused
    store->updateTrackThroughputState(true, MediaTrack::video, at(kT0 + 50));  // still paused
    EXPECT_EQ(rows("SELECT excluded_since,last_sample_at FROM track_throughput_state WHERE media_track='video';"),
              (Rows{row({num(kT0 + 10).c_str(), num(kT0 + 50).c_str()})}));
    store->sampleTrackDurableThroughput(100, MediaTrack::video, at(kT0 + 55));  // excluded: no time
    // Resuming also moves last_sample_at to +400, which is why the next sample at +407 counts 7 s.
    // Measured from the excluded sample at +55, the gap would be 352 s and count as the capped 120
    // s.
    store->updateTrackThroughputState(false, MediaTrack::video, at(kT0 + 400));  // resumed
    EXPECT_EQ(value("SELECT excluded_since FROM track_throughput_state WHERE media_track='video';"), std::nullopt);
    store->sampleTrackDurableThroughput(100, MediaTrack::video, at(kT0 + 407));
    const double active = std::stod(*value("SELECT sum(active_seconds) FROM track_throughput_buckets;"));
    EXPECT_DOUBLE_EQ(active, 7);
    // The other track and the overall table are untouched.
    EXPECT_TRUE(trackBuckets("photo").empty());
    EXPECT_TRUE(buckets().empty());
    // The samples at 0, +55 and +407 fall in the buckets at 0, +30 and +390. The excluded one has
    // a row too, since its bytes are kept.
    const auto samples = store->loadTrackThroughputBuckets(MediaTrack::video, at(kT0 + 410));
    ASSERT_EQ(samples.size(), 3u);
    EXPECT_EQ(samples[2], (ThroughputBucketSample{kT0 + 390, 100, 7, 0}));
}

// An update must not rely on the state row being there. With the row gone, an excluded track gets
// both times set to now, and a running one gets last_sample_at alone.
TEST_F(ThroughputTest, TrackStateRowIsCreatedWhenMissing) {
    RawConnection db(databaseFile());
    db.exec("DELETE FROM track_throughput_state;");
    store->updateTrackThroughputState(true, MediaTrack::photo, at(kT0));
    store->updateTrackThroughputState(false, MediaTrack::video, at(kT0));
    EXPECT_EQ(rows("SELECT media_track,last_sample_at,excluded_since FROM track_throughput_state ORDER BY 1;"),
              (Rows{row({"photo", num(kT0).c_str(), num(kT0).c_str()}), row({"video", num(kT0).c_str(), "NULL"})}));
    // Inside a caller's transaction as well.
    store->inImmediateTransaction(
        [&](SQLiteStore::Tx& tx) { store->updateTrackThroughputState(tx, false, MediaTrack::photo, at(kT0 + 1)); });
    // The overload that takes the Tx works inside the transaction already open. Starting a second
    // one would fail, because SQLite does not nest BEGIN.
    EXPECT_EQ(value("SELECT excluded_since FROM track_throughput_state WHERE media_track='photo';"), std::nullopt);
}

TEST_F(ThroughputTest, BucketsOlderThanADayArePrunedBySamples) {
    RawConnection db(databaseFile());
    // The half second tests how the cutoff is rounded. An unrounded cutoff would be kT0 - 86399.5
    // and would delete the bucket at kT0 - 86400, which has to stay; the one a second older has to
    // go.
    const double t = kT0 + 0.5;
    for (const char* table : {"throughput_buckets", "track_throughput_buckets"}) {
        SCOPED_TRACE(table);
        const bool track = std::string(table) == "track_throughput_buckets";
        // Both texts stop just before the bucket_start value, so the insert below can append the
        // same ending for either table.
        const std::string columns = track ? "(media_track,bucket_start,durable_bytes,updated_at) VALUES('video',"
                                          : "(bucket_start,durable_bytes,updated_at) VALUES(";
        for (long long age : {86401LL, 86400LL}) {
            db.exec(std::string("INSERT INTO ") + table + columns + whole(kT0 - age) + ",1,datetime('now'));");
        }
        if (track) {
            // Another track's old bucket is left to that track's own samples.
            db.exec("INSERT INTO track_throughput_buckets(media_track,bucket_start,durable_bytes,updated_at) "
                    "VALUES('photo'," + whole(kT0 - 90000) + ",1,datetime('now'));");
            store->sampleTrackDurableThroughput(5, MediaTrack::video, at(t));
        } else {
            store->sampleDurableThroughput(5, at(t));
        }
        EXPECT_EQ(rows(std::string("SELECT bucket_start FROM ") + table + (track ? " WHERE media_track='video'" : "") +
                       " ORDER BY 1;"),
                  (Rows{row({whole(kT0 - 86400).c_str()}), row({whole(kT0).c_str()})}));
    }
    // This photo bucket is 90000 s old, past the one-day limit, and survives because only video
    // was sampled.
    EXPECT_EQ(trackBuckets("photo").size(), 1u);
}

// As with pruning, the limit is rounded down: ten minutes before kT0 + 0.9 is kT0 - 599.1, yet the
// bucket at kT0 - 600 is still returned. The one at kT0 - 660 is not.
TEST_F(ThroughputTest, BucketReadsCoverTheLastTenMinutes) {
    RawConnection db(databaseFile());
    for (long long age : {660LL, 600LL, 30LL}) {
        db.exec("INSERT INTO throughput_buckets(bucket_start,durable_bytes,active_seconds,updated_at) VALUES(" +
                whole(kT0 - age) + ",7,3,datetime('now'));");
    }
    const auto samples = store->loadThroughputBuckets(at(kT0 + 0.9));
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[0].bucketStart, kT0 - 600);
    EXPECT_EQ(samples[1].bucketStart, kT0 - 30);
}

// Both jobs have the same current file, so updated_at decides between them. The date set on the
// photo job must be later than the one the video job was seeded with, or the answer would be
// video.
TEST_F(ThroughputTest, CurrentFileTrackIsTheNewestJobsTrack) {
    RawConnection db(databaseFile());
    seedProject(db, {.id = "p", .title = "P"});
    seedFile(db, {.id = "f", .projectID = "p", .displayPath = "/a.mov"});
    seedDestinationRow(db, "destination:video", "V", "/media/u/V/Archive");
    seedJob(db, {.id = "job:p", .projectID = "p", .mediaTrack = "video", .currentFileID = "f"});
    seedJob(db, {.id = "job:photo:p", .projectID = "p", .mediaTrack = "photo", .currentFileID = "f"});
    db.exec("UPDATE jobs SET updated_at='2026-02-01 00:00:00' WHERE id='job:photo:p';");
    EXPECT_EQ(store->loadCurrentFileTrack("f"), MediaTrack::photo);
    EXPECT_EQ(store->loadCurrentFileTrack("other"), std::nullopt);
    // A track name the enum does not know reads as no track, not as an error.
    db.exec("UPDATE jobs SET media_track='audio';");
    EXPECT_EQ(store->loadCurrentFileTrack("f"), std::nullopt);
}

// ---- Estimate cache ---------------------------------------------------------------------

StableETAEstimate readyEstimate(std::int64_t seconds, double rate, double calculatedAt) {
    // The basis is fixed at 4 minutes, so two estimates built here differ only in the three
    // arguments.
    StableETAEstimate estimate;
    estimate.status = StableETAEstimate::Status::ready;
    estimate.seconds = seconds;
    estimate.rateBytesPerSecond = rate;
    estimate.basisMinutes = 4;
    estimate.calculatedAt = calculatedAt;
    return estimate;
}

// The second save must overwrite the first completely. If NULLs were skipped, the row would keep
// 3600 seconds and its old rate, and would load as ready instead of warming up.
TEST_F(ThroughputTest, CachedEstimateRoundTripsAndReadsWarmingUpWithoutSeconds) {
    EXPECT_EQ(store->loadCachedETA("active_queue"), std::nullopt);
    const StableETAEstimate ready = readyEstimate(3600, 1.5e6, kT0);
    store->saveCachedETA("active_queue", ready);
    // Compares the whole struct, so a field lost or rounded on its way through the table fails
    // here.
    EXPECT_EQ(store->loadCachedETA("active_queue"), ready);
    // An upsert replaces every column, NULLs included.
    StableETAEstimate warming;
    warming.basisMinutes = 0;
    warming.calculatedAt = kT0 + 30;
    store->saveCachedETA("active_queue", warming);
    EXPECT_EQ(rows("SELECT eta_seconds,rate_bps,basis_minutes FROM eta_cache;"), (Rows{row({"NULL", "NULL", "0"})}));
    const auto loaded = store->loadCachedETA("active_queue");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->status, StableETAEstimate::Status::warmingUp);
    EXPECT_EQ(*loaded, warming);
}

TEST_F(ThroughputTest, SavingEstimatesIsAllOrNothingAndAnEmptyMapStartsNoTransaction) {
    RawConnection db(databaseFile());
    // RAISE(ABORT) undoes only the failing insert. The empty table afterwards therefore shows that
    // the store rolled back the whole transaction, including an active_queue row that may have
    // gone in first.
    db.exec("CREATE TRIGGER refuse_bad BEFORE INSERT ON eta_cache WHEN NEW.scope='project:bad' "
            "BEGIN SELECT RAISE(ABORT,'refused'); END;");
    SQLiteStore::ETAEstimates estimates{{"active_queue", readyEstimate(10, 5, kT0)},
                                        {"project:bad", readyEstimate(20, 5, kT0)}};
    EXPECT_THROW(store->saveETAEstimates(estimates), StoreError);
    EXPECT_EQ(value("SELECT count(*) FROM eta_cache;"), "0");

    // While another connection holds the write lock, an empty map still returns at once.
    store->setBusyTimeoutForTesting(50);
    // BEGIN IMMEDIATE takes the write lock at once, without a write. The empty map gets through
    // only because it never asks for that lock.
    db.exec("BEGIN IMMEDIATE;");
    EXPECT_NO_THROW(store->saveETAEstimates({}));
    EXPECT_THROW(store->saveETAEstimates({{"active_queue", readyEstimate(10, 5, kT0)}}), StoreError);
    // Releases the lock before the last save, which would otherwise fail like the one above.
    db.exec("ROLLBACK;");

    // The trigger is still in place, so the refused scope has to leave the map before this save
    // can succeed.
    estimates.erase("project:bad");
    estimates.emplace("active_queue:video", readyEstimate(30, 7, kT0));
    store->saveETAEstimates(estimates);
    EXPECT_EQ(rows("SELECT scope,eta_seconds FROM eta_cache ORDER BY scope;"),
              (Rows{row({"active_queue", "10"}), row({"active_queue:video", "30"})}));
}

// Two buckets with two minutes of activity at 1 MB/s: enough for a ready estimate.
std::vector<ThroughputBucketSample> steadySamples(double now) {
    // Each bucket holds 60,000,000 bytes over 60 s, which gives the 1 MB/s. More than 30 active
    // seconds in a 30-second bucket is possible because a gap is credited whole to one bucket.
    return {{now - 90, 60'000'000, 60, 0}, {now - 60, 60'000'000, 60, 0}};
}

// The same call is made without and with samples: an estimate that is still warming up is returned
// but leaves no cache row, while a ready one is in the table by the time the call returns.
TEST_F(ThroughputTest, ReadWriteStoreWritesChangedReadyEstimatesAtOnce) {
    const auto samples = steadySamples(kT0);
    const auto warming = store->refreshStableETAForTesting("project:job:p", 1'000'000, {}, at(kT0));
    EXPECT_EQ(warming.status, StableETAEstimate::Status::warmingUp);
    EXPECT_EQ(value("SELECT count(*) FROM eta_cache;"), "0");  // never stored

    const auto ready = store->refreshStableETAForTesting("project:job:p", 1'000'000'000, samples, at(kT0));
    ASSERT_EQ(ready.status, StableETAEstimate::Status::ready);
    EXPECT_EQ(store->loadCachedETA("project:job:p"), ready);
    EXPECT_TRUE(store->takePendingETAs().empty());  // nothing kept in memory by a read-write store
}

// A store opened read-only cannot write the cache, so it holds changed estimates until
// takePendingETAs hands them over. It also remembers the newest one per scope after the handover,
// and new results are compared with that memory.
TEST_F(ThroughputTest, ReadOnlyStoreKeepsEstimatesUntilTheEngineDrainsThem) {
    SQLiteStore readOnly(databaseFile(), /*readOnly=*/true);
    const auto samples = steadySamples(kT0);
    const auto first = readOnly.refreshStableETAForTesting("active_queue", 1'000'000'000, samples, at(kT0));
    ASSERT_EQ(first.status, StableETAEstimate::Status::ready);
    EXPECT_EQ(value("SELECT count(*) FROM eta_cache;"), "0");

    // The drain: taken from the read-only store, written through the read-write one.
    const auto taken = readOnly.takePendingETAs();
    EXPECT_EQ(taken, (SQLiteStore::ETAEstimates{{"active_queue", first}}));
    // Taking empties the pending set, so whoever takes the map must write it or lose it.
    EXPECT_TRUE(readOnly.takePendingETAs().empty());
    store->saveETAEstimates(taken);
    EXPECT_EQ(store->loadCachedETA("active_queue"), first);

    // The same estimate again is not pending again: memory holds it.
    readOnly.refreshStableETAForTesting("active_queue", 1'000'000'000, samples, at(kT0));
    EXPECT_TRUE(readOnly.takePendingETAs().empty());

    // A dropped drain: memory still holds the newest estimate, which later polls compare
    // against, even though the cache row is older.
    const auto later = readOnly.refreshStableETAForTesting("active_queue", 500'000'000, steadySamples(kT0 + 60),
                                                           at(kT0 + 60));
    ASSERT_EQ(later.status, StableETAEstimate::Status::ready);
    EXPECT_NE(later, first);
    // From here memory holds the later estimate while the table still holds the first.
    EXPECT_EQ(readOnly.takePendingETAs().size(), 1u);  // dropped, never written
    readOnly.refreshStableETAForTesting("active_queue", 500'000'000, steadySamples(kT0 + 60), at(kT0 + 60));
    // If the comparison used the table row instead of memory, the repeated estimate would look
    // changed and be pending again.
    EXPECT_TRUE(readOnly.takePendingETAs().empty());
    EXPECT_EQ(store->loadCachedETA("active_queue"), first);
}

// Direct writes fail with StoreError instead of being kept for later; only refreshed estimates are
// held in memory.
TEST_F(ThroughputTest, ReadOnlyStoreRefusesEveryWriteHere) {
    SQLiteStore readOnly(databaseFile(), /*readOnly=*/true);
    EXPECT_THROW(readOnly.saveCachedETA("active_queue", readyEstimate(1, 1, kT0)), StoreError);
    EXPECT_THROW(readOnly.sampleDurableThroughput(1, at(kT0)), StoreError);
    EXPECT_THROW(readOnly.updateTrackThroughputState(true, MediaTrack::video, at(kT0)), StoreError);
}

// ---- Performance ---------------------------------------------------------------------

class PerformanceTest : public ThroughputTest {
protected:
    void SetUp() override {
        // The base step comes first because it opens the store; the rows below are then added
        // through a separate connection.
        ThroughputTest::SetUp();
        RawConnection db(databaseFile());
        seedProject(db, {.id = "p", .title = "P"});
        seedFile(db, {.id = "f", .projectID = "p", .displayPath = "/a.mov"});
        seedDestinationRow(db, "destination:video", "V", "/media/u/V/Archive");
        // The job ties file f to the video track. Samples recorded for f without a track are
        // stored under video because of this link.
        seedJob(db, {.id = "job:p", .projectID = "p", .mediaTrack = "video", .state = "downloading",
                     .currentFileID = "f"});
    }
};

TEST_F(PerformanceTest, SamplesAddUpPerBucketAndPhasesAreMatchedInLowerCase) {
    // The phase is compared in lower case but stored as given, so the row keeps its capitals and
    // still counts one hash sample.
    store->recordPerformanceSample("f", 100.0, 40.0, std::string("Hash_Verification_Active"), std::nullopt, at(kT0 + 1));
    // Missing values leave their columns alone: the network sum grows to 400 over 2 samples, while
    // the write sum stays at 40 over 1 and the stored phase remains.
    store->recordPerformanceSample("f", 300.0, std::nullopt, std::nullopt, std::nullopt, at(kT0 + 9));
    // A negative rate and NaN are added as 0 but still count as samples, which pulls averages
    // down. The track given here wins over the file's video job.
    store->recordPerformanceSample("f", -5.0, NAN, std::string("network_retry"), MediaTrack::photo, at(kT0 + 2));
    store->recordPerformanceSample("nobody", 1.0, 1.0, std::nullopt, std::nullopt, at(kT0));  // no track: nothing
    EXPECT_EQ(rows("SELECT media_track,bucket_start,network_bps_sum,network_samples,durable_write_bps_sum,"
                   "durable_write_samples,pipeline_phase,hash_active_samples,retry_active_samples "
                   "FROM performance_buckets ORDER BY media_track;"),
              (Rows{row({"photo", whole(kT0).c_str(), "0.0", "1", "0.0", "1", "network_retry", "0", "1"}),
                    row({"video", whole(kT0).c_str(), "400.0", "2", "40.0", "1", "Hash_Verification_Active", "1",
                         "0"})}));
    // waiting_for_network counts as retry too.
    store->recordPerformanceSample("f", std::nullopt, std::nullopt, std::string("waiting_for_network"),
                                   MediaTrack::photo, at(kT0 + 3));
    EXPECT_EQ(value("SELECT retry_active_samples FROM performance_buckets WHERE media_track='photo';"), "2");
    // A day later the old buckets of every track are gone.
    store->recordPerformanceSample("f", 1.0, std::nullopt, std::nullopt, std::nullopt, at(kT0 + 86401));
    // A day before this sample is kT0 + 1, already past the buckets at kT0. The photo bucket goes
    // as well although the sample is for video, unlike the throughput tables, where each track
    // prunes its own rows.
    EXPECT_EQ(value("SELECT count(*) FROM performance_buckets;"), "1");
}

TEST_F(PerformanceTest, TrackWithoutRowsHasSixtyZeroPointsAndItsJobsBottleneck) {
    RawConnection db(databaseFile());
    db.exec("UPDATE jobs SET state='queued';");
    const auto snapshot = store->loadPerformanceSnapshot(MediaTrack::photo, at(kT0 + 4));
    ASSERT_EQ(snapshot.points.size(), 60u);
    // The time is rounded down to its 10-second bucket, here kT0, which becomes the last of the 60
    // points. The first is 59 steps earlier: 59 * 10 = 590 s.
    EXPECT_EQ(secondsSince1970(snapshot.points.front().bucketStart), kT0 - 590);
    EXPECT_EQ(secondsSince1970(snapshot.points.back().bucketStart), kT0);
    for (const auto& point : snapshot.points) {
        EXPECT_EQ(point.networkBytesPerSecond, 0);
        EXPECT_FALSE(point.hashVerificationActive || point.retryActive);
    }
    EXPECT_EQ(snapshot.bottleneck, PerformanceBottleneck::idle);  // no photo job at all
    // With no buckets to average, the result must be 0 and not the NaN of 0 / 0.
    EXPECT_EQ(snapshot.average30MinuteNetworkBytesPerSecond, 0);
    EXPECT_EQ(store->loadPerformanceSnapshot(MediaTrack::video, at(kT0)).bottleneck, PerformanceBottleneck::idle);
    db.exec("UPDATE jobs SET state='paused';");
    EXPECT_EQ(store->loadPerformanceSnapshot(MediaTrack::video, at(kT0)).bottleneck, PerformanceBottleneck::paused);
}

TEST_F(PerformanceTest, SnapshotCombinesBucketsAveragesAndLiveTelemetry) {
    // The offset sets both time and rate: -1000 gives -900, -20 gives 80 and -10 gives 90. The
    // oldest sample lies before the 60 points but within the 30-minute average.
    for (double offset : {-1000.0, -20.0, -10.0}) {
        store->recordPerformanceSample("f", 100.0 + offset, 50.0, std::nullopt, std::nullopt, at(kT0 + offset));
    }
    RawConnection db(databaseFile());
    // The two sample times put one rate at the edge of the 3 s for which it counts as current and
    // the other beyond it, when read at kT0 + 3.
    db.exec("INSERT INTO transfer_telemetry(file_id,updated_at,network_bps,network_sample_at,durable_write_bps,"
            "durable_write_sample_at,buffer_bytes,buffer_capacity,pipeline_phase,stream_tail_bytes,ram_reserved_bytes,"
            "ram_budget_bytes,ram_peak_reserved_bytes) VALUES('f',datetime('now'),2000000,'" +
            formatIso8601(at(kT0)) + "',1000000,'" + formatIso8601(at(kT0 - 4)) +
            "',90,100,'streaming',11,12,13,14);");
    const auto snapshot = store->loadPerformanceSnapshot(MediaTrack::video, at(kT0 + 3));
    EXPECT_EQ(snapshot.currentNetworkBytesPerSecond, 2'000'000);  // 3.0 s old
    EXPECT_EQ(snapshot.currentDurableWriteBytesPerSecond, 0);      // 7 s old
    // A rate too old to be current still reports when it was sampled.
    EXPECT_EQ(snapshot.lastDurableWriteSampleAt, at(kT0 - 4));
    EXPECT_DOUBLE_EQ(snapshot.average30SecondNetworkBytesPerSecond, 85);  // (80 + 90) / 2
    EXPECT_DOUBLE_EQ(snapshot.average30MinuteNetworkBytesPerSecond, (0.0 + 80 + 90) / 3);  // a negative rate counts as 0
    EXPECT_EQ(snapshot.average30SecondDurableWriteBytesPerSecond, 50);
    EXPECT_EQ(snapshot.points.size(), 60u);
    // The last index, 59, is the bucket of kT0, so 58 is 10 s earlier and 57 is 20 s earlier.
    EXPECT_EQ(snapshot.points[57].networkBytesPerSecond, 80);
    EXPECT_EQ(snapshot.points[58].networkBytesPerSecond, 90);
    EXPECT_EQ(snapshot.bottleneck, PerformanceBottleneck::disk);  // buffer 90 % full
    EXPECT_EQ(snapshot.bufferBytes, 90);
    EXPECT_EQ(snapshot.ramPeakReservedBytes, 14);
    EXPECT_EQ(snapshot.pipelinePhase, "streaming");
    EXPECT_FALSE(snapshot.pendingHashVerification);
    EXPECT_EQ(snapshot.updatedAt, at(kT0 + 3));

    // A network sample 3.1 s old is no longer current.
    EXPECT_EQ(store->loadPerformanceSnapshot(MediaTrack::video, at(kT0 + 3.1)).currentNetworkBytesPerSecond, 0);
}

TEST_F(PerformanceTest, NewestPointShowsPendingVerificationAndRetryOfTheLeadingJob) {
    RawConnection db(databaseFile());
    seedFile(db, {.id = "g", .projectID = "p", .displayPath = "/b.mov"});
    // The waiting file is g, while the job's current file is f, so a verification counts even when
    // its file is no longer the one being transferred.
    db.exec("INSERT INTO pending_verifications(file_id,job_id,media_track,volume_uuid,partial_path,final_path,"
            "state,staged_at,updated_at) VALUES('g','job:p','video','V','/x.partial','/x','pending',"
            "datetime('now'),datetime('now'));");
    // This update has no WHERE clause, so it must run before the queued job is added, or that job
    // would be put in retry too.
    db.exec("UPDATE jobs SET state='retry_backoff';");
    // A queued job of higher priority still ranks after a job in retry.
    seedJob(db, {.id = "job:q", .projectID = "p", .state = "queued", .priority = 9});
    const auto snapshot = store->loadPerformanceSnapshot(MediaTrack::video, at(kT0));
    EXPECT_TRUE(snapshot.pendingHashVerification);
    // No performance sample was recorded in this test. The flags on the newest point therefore
    // come from the present state of jobs and verifications, and the oldest point stays clear of
    // them.
    EXPECT_TRUE(snapshot.points.back().hashVerificationActive);
    EXPECT_TRUE(snapshot.points.back().retryActive);
    EXPECT_FALSE(snapshot.points.front().retryActive);
    EXPECT_EQ(snapshot.bottleneck, PerformanceBottleneck::retry);
}

}  // namespace
}  // namespace vandrel::test
