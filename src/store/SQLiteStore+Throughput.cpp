// Durable throughput per queue and per track, the estimate cache by scope (with the
// in-memory estimates of a read-only store), and the per-track performance samples and
// snapshot.
#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <utility>

#include "store/SQLiteStore.h"
#include "support/Unicode.h"

namespace vandrel {

namespace {

// Width in seconds of a throughput bucket. It fixes the bucket_start keys of both throughput
// tables, so rows written under another width would sit on a different grid from the new ones.
constexpr double kThroughputBucketSeconds = 30;
constexpr double kPerformanceBucketSeconds = 10;
// Upper limit on the active time one sample may add, so a long silence between two samples doesn't
// count in full as transfer time.
constexpr double kMaxActiveSecondsPerSample = 120;
// Age in seconds after which bucket rows are deleted. It has to stay above the longest window read
// back, which is the 1800-second average in loadPerformanceSnapshot.
constexpr double kBucketLifetimeSeconds = 86400;
constexpr double kThroughputWindowSeconds = 600;
constexpr double kPerformanceWindowSeconds = 600;
constexpr std::size_t kPerformancePoints = 60;
constexpr double kCurrentRateMaxAgeSeconds = 3;

// Rounds a time down to the start of its bucket, which serves as the row key. With t = 1234.5 and
// a width of 30, 1234.5 / 30 = 41.15, the floor is 41 and the key is 1230.
std::int64_t bucketStart(double t, double width) {
    return static_cast<std::int64_t>(std::floor(t / width) * width);
}

// The integer part of a time in seconds (truncation toward zero, like SQLite's CAST).
std::int64_t wholeSeconds(double t) { return static_cast<std::int64_t>(std::trunc(t)); }

// Active time to credit for the gap between the previous sample and t. Without a previous sample
// there is no start to measure from, and during an exclusion the gap must not count, so both give
// 0. Otherwise the gap is limited to 0..120: with a last sample at 100, t = 130 gives 30, t = 400
// gives 120, and t = 90, a clock that moved back, gives 0.
double activeSecondsSince(const std::optional<double>& lastSampleAt, const std::optional<double>& excludedSince,
                          bool rowExists, double t) {
    if (!rowExists || !lastSampleAt || excludedSince) return 0;
    const double elapsed = std::min(t - *lastSampleAt, kMaxActiveSecondsPerSample);
    return elapsed > 0 ? elapsed : 0;
}

// A rate as the sampler stores it: absent stays absent, negative or NaN counts as 0.
std::optional<double> sanitizedRate(const std::optional<double>& rate) {
    if (!rate) return std::nullopt;
    // NaN needs its own test because NaN < 0 is false. The 0 returned here still counts as a
    // measured sample and lowers the average, while an absent rate leaves the average alone.
    if (std::isnan(*rate) || *rate < 0) return 0.0;
    return rate;
}

// Drains a statement that is already bound. The columns are read by position, so both bucket
// queries must keep the order bucket_start, durable_bytes, active_seconds, retry_seconds. No
// matching row gives an empty vector.
std::vector<ThroughputBucketSample> readBuckets(Statement& statement) {
    std::vector<ThroughputBucketSample> samples;
    while (statement.step()) {
        ThroughputBucketSample sample;
        sample.bucketStart = static_cast<double>(statement.int64(0));
        sample.durableBytes = statement.int64(1);
        sample.activeSeconds = statement.real(2);
        sample.retrySeconds = statement.real(3);
        samples.push_back(sample);
    }
    return samples;
}

}  // namespace

// ---- Durable throughput ---------------------------------------------------------------

void ThroughputStore::sampleDurableThroughput(std::int64_t bytes, SystemTime at) {
    // The lock is taken here and the Locked method does the work, a split used throughout this
    // class: methods ending in Locked take no operation lock themselves. The transaction keeps the
    // read of the last sample time, the bucket update and the new sample time together.
    OperationLock lock(*this);
    runTransaction([&](Tx& tx) { sampleDurableThroughputLocked(tx, bytes, secondsSince1970(at)); });
}

// Per-track counterpart of sampleDurableThroughput. The two keep separate tables and separate last
// sample times, so a sample recorded through one doesn't shorten the interval measured by the
// other.
void ThroughputStore::sampleTrackDurableThroughput(std::int64_t bytes, MediaTrack track, SystemTime at) {
    OperationLock lock(*this);
    runTransaction([&](Tx& tx) { sampleTrackDurableThroughputLocked(tx, bytes, track, secondsSince1970(at)); });
}

// Reads the state before addThroughputSample runs, because that call moves last_sample_at to t; in
// the reverse order each interval would come out as 0. A missing state row leaves the active time
// at 0, but the bytes are still recorded.
void ThroughputStore::sampleDurableThroughputLocked(Tx& tx, std::int64_t bytes, double t) {
    double active = 0;
    {
        Statement state = prepare("SELECT last_sample_at,excluded_since FROM throughput_state WHERE id=1;");
        if (state.step()) active = activeSecondsSince(state.optionalReal(0), state.optionalReal(1), true, t);
    }
    addThroughputSample(tx, bucketStart(t, kThroughputBucketSeconds), bytes, active, t);
}

// Same order as the queue version: measure the interval from this track's state row first, then
// let addTrackThroughputSample move last_sample_at forward.
void ThroughputStore::sampleTrackDurableThroughputLocked(Tx& tx, std::int64_t bytes, MediaTrack track,
                                                         double t) {
    double active = 0;
    {
        Statement state =
            prepare("SELECT last_sample_at,excluded_since FROM track_throughput_state WHERE media_track=?1;");
        state.bindText(1, rawValue(track));
        if (state.step()) active = activeSecondsSince(state.optionalReal(0), state.optionalReal(1), true, t);
    }
    addTrackThroughputSample(tx, track, bucketStart(t, kThroughputBucketSeconds), bytes, active, t);
}

// Adds one sample to its bucket, advances the sampling clock and drops old buckets, all within the
// caller's transaction. The whole active interval goes to the bucket of t, even if it began in an
// earlier one, so active_seconds of a bucket can exceed its width of 30.
void ThroughputStore::addThroughputSample(Tx& tx, std::int64_t bucket, std::int64_t bytes,
                                          double activeSeconds, double t) {
    requireOwnTransaction(tx);
    {
        // The first sample of a bucket inserts the row and later ones add to it: 1000 bytes over 5
        // s, then 500 bytes over 3 s, leave 1500 bytes, 8 s and a sample_count of 2. retry_seconds
        // starts at 0 and is left alone on conflict.
        Statement upsert = prepare(
            "INSERT INTO throughput_buckets(bucket_start,durable_bytes,active_seconds,retry_seconds,sample_count,"
            "updated_at) VALUES(?1,?2,?3,0,1,datetime('now')) "
            "ON CONFLICT(bucket_start) DO UPDATE SET durable_bytes=durable_bytes+excluded.durable_bytes,"
            "active_seconds=active_seconds+excluded.active_seconds,sample_count=sample_count+1,"
            "updated_at=datetime('now');");
        upsert.bindInt(1, bucket).bindInt(2, bytes).bindDouble(3, activeSeconds);
        upsert.run();
    }
    {
        // A plain UPDATE, so it changes nothing if the row with id 1 doesn't exist.
        Statement state =
            prepare("UPDATE throughput_state SET last_sample_at=?1,updated_at=datetime('now') WHERE id=1;");
        state.bindDouble(1, t);
        state.run();
    }
    Statement prune = prepare("DELETE FROM throughput_buckets WHERE bucket_start<?1;");
    // The cutoff is one day before the sample time, not the wall clock. For t = 100000.7 it is
    // 13600, so the bucket at 13590 goes and the one at 13620 stays.
    prune.bindInt(1, wholeSeconds(t - kBucketLifetimeSeconds));
    prune.run();
}

void ThroughputStore::addTrackThroughputSample(Tx& tx, MediaTrack track, std::int64_t bucket,
                                               std::int64_t bytes, double activeSeconds, double t) {
    requireOwnTransaction(tx);
    const std::string_view trackRaw = rawValue(track);
    {
        Statement upsert = prepare(
            "INSERT INTO track_throughput_buckets(media_track,bucket_start,durable_bytes,active_seconds,"
            "retry_seconds,sample_count,updated_at) VALUES(?1,?2,?3,?4,0,1,datetime('now')) "
            "ON CONFLICT(media_track,bucket_start) DO UPDATE SET durable_bytes=durable_bytes+excluded.durable_bytes,"
            "active_seconds=active_seconds+excluded.active_seconds,sample_count=sample_count+1,"
            "updated_at=datetime('now');");
        upsert.bindText(1, trackRaw).bindInt(2, bucket).bindInt(3, bytes).bindDouble(4, activeSeconds);
        upsert.run();
    }
    {
        // Only updates an existing row; the insert is in updateTrackThroughputStateLocked. While a
        // track has no state row, its samples store bytes with 0 active seconds.
        Statement state = prepare(
            "UPDATE track_throughput_state SET last_sample_at=?2,updated_at=datetime('now') WHERE media_track=?1;");
        state.bindText(1, trackRaw).bindDouble(2, t);
        state.run();
    }
    // Prunes this track alone, so the old buckets of a track that gets no samples remain until its
    // next one.
    Statement prune = prepare("DELETE FROM track_throughput_buckets WHERE media_track=?1 AND bucket_start<?2;");
    prune.bindText(1, trackRaw).bindInt(2, wholeSeconds(t - kBucketLifetimeSeconds));
    prune.run();
}

void ThroughputStore::updateTrackThroughputState(bool excluded, MediaTrack track, SystemTime at) {
    OperationLock lock(*this);
    updateTrackThroughputStateLocked(excluded, track, secondsSince1970(at));
}

// For callers already inside a transaction, so that the state change commits or rolls back with
// their other writes. Unlike the overload above, it doesn't take the operation lock.
void ThroughputStore::updateTrackThroughputState(Tx& tx, bool excluded, MediaTrack track, SystemTime at) {
    requireOwnTransaction(tx);
    updateTrackThroughputStateLocked(excluded, track, secondsSince1970(at));
}

// Starts, continues or ends an exclusion. COALESCE keeps the first start time when exclusion is
// reported again, and last_sample_at moves in every case so that excluded time is never credited
// later. Excluding at 100 and again at 110 leaves excluded_since at 100; ending it at 200 sets
// NULL and last_sample_at 200, so a sample at 215 counts 15 seconds.
void ThroughputStore::updateTrackThroughputStateLocked(bool excluded, MediaTrack track, double t) {
    Statement upsert = prepare(
        "INSERT INTO track_throughput_state(media_track,last_sample_at,excluded_since,updated_at) "
        "VALUES(?1,?2,CASE WHEN ?3 THEN ?2 ELSE NULL END,datetime('now')) "
        "ON CONFLICT(media_track) DO UPDATE SET "
        "excluded_since=CASE WHEN ?3 THEN COALESCE(excluded_since,?2) ELSE NULL END,"
        "last_sample_at=?2,updated_at=datetime('now');");
    upsert.bindText(1, rawValue(track)).bindDouble(2, t).bindBool(3, excluded);
    upsert.run();
}

// Queue-wide version of the same rule, for the single row with id 1. It has no insert branch, so
// that row must exist for the change to take hold. Note that the parameter numbers differ from the
// track version: here ?1 is the time and ?2 the flag.
void ThroughputStore::updateThroughputStateLocked(bool excluded, double t) {
    Statement update = prepare(
        "UPDATE throughput_state SET excluded_since=CASE WHEN ?2 THEN COALESCE(excluded_since,?1) ELSE NULL END,"
        "last_sample_at=?1,updated_at=datetime('now') WHERE id=1;");
    update.bindDouble(1, t).bindBool(2, excluded);
    update.run();
}

std::optional<MediaTrack> ThroughputStore::loadCurrentFileTrack(const std::string& fileID) {
    OperationLock lock(*this);
    return loadCurrentFileTrackLocked(fileID);
}

// Several jobs can name the same current file, in which case the most recently updated one
// decides. No matching job and a job with a NULL track both give an empty result, which
// recordPerformanceSampleLocked treats as a reason to drop the sample.
std::optional<MediaTrack> ThroughputStore::loadCurrentFileTrackLocked(const std::string& fileID) {
    Statement statement =
        prepare("SELECT media_track FROM jobs WHERE current_file_id=?1 ORDER BY updated_at DESC LIMIT 1;");
    statement.bindText(1, fileID);
    if (!statement.step()) return std::nullopt;
    const std::optional<std::string> raw = statement.optionalText(0);
    if (!raw) return std::nullopt;
    return mediaTrackFromRaw(*raw);
}

std::vector<ThroughputBucketSample> ThroughputStore::loadThroughputBuckets(SystemTime now) {
    OperationLock lock(*this);
    return loadThroughputBucketsLocked(now);
}

std::vector<ThroughputBucketSample> ThroughputStore::loadTrackThroughputBuckets(MediaTrack track,
                                                                                SystemTime now) {
    OperationLock lock(*this);
    return loadTrackThroughputBucketsLocked(track, now);
}

// Returns the buckets that start within the last 600 seconds, oldest first. At now = 10000 the
// limit is 9400, so the first possible bucket is 9420; the one at 9390 is left out although it
// reaches past the limit. Periods without samples have no row and are simply absent, not filled
// with zeros.
std::vector<ThroughputBucketSample> ThroughputStore::loadThroughputBucketsLocked(SystemTime now) {
    Statement statement = prepare(
        "SELECT bucket_start,durable_bytes,active_seconds,retry_seconds FROM throughput_buckets "
        "WHERE bucket_start>=?1 ORDER BY bucket_start;");
    statement.bindInt(1, wholeSeconds(secondsSince1970(now) - kThroughputWindowSeconds));
    return readBuckets(statement);
}

std::vector<ThroughputBucketSample> ThroughputStore::loadTrackThroughputBucketsLocked(MediaTrack track,
                                                                                      SystemTime now) {
    Statement statement = prepare(
        "SELECT bucket_start,durable_bytes,active_seconds,retry_seconds FROM track_throughput_buckets "
        "WHERE media_track=?1 AND bucket_start>=?2 ORDER BY bucket_start;");
    statement.bindText(1, rawValue(track)).bindInt(2, wholeSeconds(secondsSince1970(now) - kThroughputWindowSeconds));
    return readBuckets(statement);
}

// ---- Estimate cache --------------------------------------------------------------------

std::optional<StableETAEstimate> ThroughputStore::loadCachedETA(const std::string& scope) {
    OperationLock lock(*this);
    return loadCachedETALocked(scope);
}

// The status has no column of its own and is derived from eta_seconds: a stored value means ready,
// NULL means warmingUp. Any other status an estimate had when it was saved is not restored.
std::optional<StableETAEstimate> ThroughputStore::loadCachedETALocked(const std::string& scope) {
    Statement statement =
        prepare("SELECT eta_seconds,rate_bps,basis_minutes,calculated_at FROM eta_cache WHERE scope=?1;");
    statement.bindText(1, scope);
    if (!statement.step()) return std::nullopt;
    StableETAEstimate estimate;
    estimate.seconds = statement.optionalInt64(0);
    estimate.status = estimate.seconds ? StableETAEstimate::Status::ready : StableETAEstimate::Status::warmingUp;
    estimate.rateBytesPerSecond = statement.optionalReal(1);
    estimate.basisMinutes = statement.int64(2);
    estimate.calculatedAt = statement.real(3);
    return estimate;
}

void ThroughputStore::saveCachedETA(const std::string& scope, const StableETAEstimate& estimate) {
    OperationLock lock(*this);
    saveCachedETALocked(scope, estimate);
}

void ThroughputStore::saveCachedETA(Tx& tx, const std::string& scope, const StableETAEstimate& estimate) {
    requireOwnTransaction(tx);
    saveCachedETALocked(scope, estimate);
}

// Replaces the whole row of the scope, so an absent value in the new estimate also overwrites an
// older one. The filter that holds back estimates that aren't ready is in rememberETALocked, not
// here.
void ThroughputStore::saveCachedETALocked(const std::string& scope, const StableETAEstimate& estimate) {
    Statement upsert = prepare(
        "INSERT INTO eta_cache(scope,eta_seconds,rate_bps,basis_minutes,calculated_at) VALUES(?1,?2,?3,?4,?5) "
        "ON CONFLICT(scope) DO UPDATE SET eta_seconds=excluded.eta_seconds,rate_bps=excluded.rate_bps,"
        "basis_minutes=excluded.basis_minutes,calculated_at=excluded.calculated_at;");
    upsert.bindText(1, scope)
        .bindInt(2, estimate.seconds)
        .bindDouble(3, estimate.rateBytesPerSecond)
        .bindInt(4, estimate.basisMinutes)
        .bindDouble(5, estimate.calculatedAt);
    upsert.run();
}

// Writes all scopes in one transaction, so they are stored together or not at all. An empty map
// returns first, to avoid opening a write transaction for nothing.
void ThroughputStore::saveETAEstimates(const ETAEstimates& estimates) {
    if (estimates.empty()) return;
    inImmediateTransaction([&](Tx& tx) {
        for (const auto& [scope, estimate] : estimates) saveCachedETA(tx, scope, estimate);
    });
}

// Hands the queued estimates to the caller and leaves the queue empty, in one step under the
// mutex, so an estimate added at the same moment lands either in this batch or in the next. The
// queue keeps no copy, so the caller must hold on to the result until it is saved. etaMemory_ is
// untouched and still serves previousETALocked.
ThroughputStore::ETAEstimates ThroughputStore::takePendingETAs() {
    std::lock_guard lock(etaMutex_);
    ETAEstimates taken;
    taken.swap(pendingETAs_);
    return taken;
}

// A read-only store can't write to eta_cache, so its own newer estimates are in etaMemory_ and
// must be looked up first. The table is the fallback for a scope that hasn't been estimated in
// memory yet.
std::optional<StableETAEstimate> ThroughputStore::previousETALocked(const std::string& scope) {
    if (isReadOnly()) {
        std::lock_guard lock(etaMutex_);
        if (auto found = etaMemory_.find(scope); found != etaMemory_.end()) return found->second;
    }
    return loadCachedETALocked(scope);
}

void ThroughputStore::rememberETALocked(const std::string& scope, const StableETAEstimate& estimate,
                                        const std::optional<StableETAEstimate>& previous) {
    // An estimate that isn't ready is not stored, so the last ready one stays available as the
    // previous value for the next refresh.
    if (estimate.status != StableETAEstimate::Status::ready) return;
    // Skips the write when nothing has changed since the previous estimate.
    if (previous && *previous == estimate) return;
    if (isReadOnly()) {
        // Both maps need the value: etaMemory_ lets this store find its previous estimate, and
        // pendingETAs_ holds it until takePendingETAs collects it. Several refreshes of one scope
        // between two collections leave just the newest in the queue.
        std::lock_guard lock(etaMutex_);
        etaMemory_[scope] = estimate;
        pendingETAs_[scope] = estimate;
        return;
    }
    saveCachedETALocked(scope, estimate);
}

// Loads the previous estimate, builds the new one from it and the samples, then stores the result.
// The previous value has to be read before the store, which would overwrite it. The new estimate
// is returned even when rememberETALocked decides not to keep it. A negative remaining size is
// treated as 0.
StableETAEstimate ThroughputStore::refreshStableETALocked(const std::string& scope,
                                                          std::int64_t remainingBytes,
                                                          std::span<const ThroughputBucketSample> samples,
                                                          SystemTime now) {
    const std::optional<StableETAEstimate> previous = previousETALocked(scope);
    StableETAEstimate estimate = buildStableETAEstimate(std::max<std::int64_t>(remainingBytes, 0), samples, previous, now);
    rememberETALocked(scope, estimate, previous);
    return estimate;
}

StableETAEstimate ThroughputStore::refreshStableETAForTesting(const std::string& scope,
                                                              std::int64_t remainingBytes,
                                                              std::span<const ThroughputBucketSample> samples,
                                                              SystemTime now) {
    OperationLock lock(*this);
    return refreshStableETALocked(scope, remainingBytes, samples, now);
}

// ---- Performance samples and snapshot -------------------------------------------------

void ThroughputStore::recordPerformanceSample(const std::string& fileID,
                                              std::optional<double> networkBytesPerSecond,
                                              std::optional<double> durableWriteBytesPerSecond,
                                              const std::optional<std::string>& pipelinePhase,
                                              std::optional<MediaTrack> track, SystemTime at) {
    OperationLock lock(*this);
    recordPerformanceSampleLocked(fileID, networkBytesPerSecond, durableWriteBytesPerSecond, pipelinePhase, track,
                                  at);
}

// Variant for callers with an open transaction; it takes no operation lock, and the sample shares
// the fate of the caller's other writes.
void ThroughputStore::recordPerformanceSample(Tx& tx, const std::string& fileID,
                                              std::optional<double> networkBytesPerSecond,
                                              std::optional<double> durableWriteBytesPerSecond,
                                              const std::optional<std::string>& pipelinePhase,
                                              std::optional<MediaTrack> track, SystemTime at) {
    requireOwnTransaction(tx);
    recordPerformanceSampleLocked(fileID, networkBytesPerSecond, durableWriteBytesPerSecond, pipelinePhase, track,
                                  at);
}

void ThroughputStore::recordPerformanceSampleLocked(const std::string& fileID,
                                                    std::optional<double> networkBytesPerSecond,
                                                    std::optional<double> durableWriteBytesPerSecond,
                                                    const std::optional<std::string>& pipelinePhase,
                                                    std::optional<MediaTrack> track, SystemTime at) {
    // A track given by the caller wins. Otherwise it comes from the job that has this file as its
    // current one, and if that gives none the sample is dropped, because each bucket row is keyed
    // by track.
    if (!track) track = loadCurrentFileTrackLocked(fileID);
    if (!track) return;
    const double t = secondsSince1970(at);
    const std::int64_t bucket = bucketStart(t, kPerformanceBucketSeconds);
    const std::optional<double> network = sanitizedRate(networkBytesPerSecond);
    const std::optional<double> durable = sanitizedRate(durableWriteBytesPerSecond);
    // The phase is matched in lower case and stored as given.
    const std::string phase = pipelinePhase ? unicode::lowercased(*pipelinePhase) : std::string();
    const bool hashing = phase.find("hash_verification") != std::string::npos;
    // Substring matches, so a longer phase name that contains one of these words sets the flag
    // too. An absent phase became an empty string above and sets neither flag.
    const bool retrying =
        phase.find("retry") != std::string::npos || phase.find("waiting_for_network") != std::string::npos;
    {
        // Stores sums and sample counts instead of averages, so that buckets can be merged exactly
        // later. Rates of 100, 300 and an absent one give a sum of 400 and 2 samples, hence 200 on
        // reading. COALESCE keeps the phase already stored when a sample comes without one.
        Statement upsert = prepare(
            "INSERT INTO performance_buckets(media_track,bucket_start,network_bps_sum,network_samples,"
            "durable_write_bps_sum,durable_write_samples,pipeline_phase,hash_active_samples,retry_active_samples,"
            "updated_at) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,datetime('now')) "
            "ON CONFLICT(media_track,bucket_start) DO UPDATE SET "
            "network_bps_sum=network_bps_sum+excluded.network_bps_sum,"
            "network_samples=network_samples+excluded.network_samples,"
            "durable_write_bps_sum=durable_write_bps_sum+excluded.durable_write_bps_sum,"
            "durable_write_samples=durable_write_samples+excluded.durable_write_samples,"
            "pipeline_phase=COALESCE(excluded.pipeline_phase,pipeline_phase),"
            "hash_active_samples=hash_active_samples+excluded.hash_active_samples,"
            "retry_active_samples=retry_active_samples+excluded.retry_active_samples,"
            "updated_at=datetime('now');");
        upsert.bindText(1, rawValue(*track))
            .bindInt(2, bucket)
            .bindDouble(3, network.value_or(0))
            .bindInt(4, network ? 1 : 0)
            .bindDouble(5, durable.value_or(0))
            .bindInt(6, durable ? 1 : 0)
            .bindText(7, pipelinePhase)
            .bindInt(8, hashing ? 1 : 0)
            .bindInt(9, retrying ? 1 : 0);
        upsert.run();
    }
    // Unlike the per-track throughput prune, this one covers the rows of every track.
    Statement prune = prepare("DELETE FROM performance_buckets WHERE bucket_start<?1;");
    prune.bindInt(1, wholeSeconds(t - kBucketLifetimeSeconds));
    prune.run();
}

PerformanceSnapshot ThroughputStore::loadPerformanceSnapshot(MediaTrack track, SystemTime now) {
    OperationLock lock(*this);
    const double t = secondsSince1970(now);
    const std::string_view trackRaw = rawValue(track);
    // Both ends are rounded to the 10-second grid, since the loop below finds rows by exact key.
    // For t = 1234.5 the range runs from 630 to 1230.
    const std::int64_t first = bucketStart(t - kPerformanceWindowSeconds, kPerformanceBucketSeconds);
    const std::int64_t last = bucketStart(t, kPerformanceBucketSeconds);

    std::map<std::int64_t, PerformancePoint> stored;
    {
        Statement statement = prepare(
            "SELECT bucket_start,network_bps_sum,network_samples,durable_write_bps_sum,durable_write_samples,"
            "hash_active_samples,retry_active_samples FROM performance_buckets "
            "WHERE media_track=?1 AND bucket_start>=?2 ORDER BY bucket_start;");
        statement.bindText(1, trackRaw).bindInt(2, first);
        while (statement.step()) {
            PerformancePoint point;
            const std::int64_t start = statement.int64(0);
            point.bucketStart = fromSecondsSince1970(static_cast<double>(start));
            const std::int64_t networkSamples = statement.int64(2);
            const std::int64_t durableSamples = statement.int64(4);
            // A bucket can exist without any network sample, for example when only a durable rate
            // was given, so the count is checked before dividing.
            point.networkBytesPerSecond =
                networkSamples > 0 ? statement.real(1) / static_cast<double>(networkSamples) : 0;
            point.durableWriteBytesPerSecond =
                durableSamples > 0 ? statement.real(3) / static_cast<double>(durableSamples) : 0;
            point.hashVerificationActive = statement.int64(5) > 0;
            point.retryActive = statement.int64(6) > 0;
            stored[start] = point;
        }
    }
    std::vector<PerformancePoint> points;
    // Walks the grid and fills gaps, giving evenly spaced points even where no row exists. Rows
    // later than the current bucket, possible after the clock moved back, are read into the map
    // but never reached here.
    for (std::int64_t b = first; b <= last; b += static_cast<std::int64_t>(kPerformanceBucketSeconds)) {
        if (auto found = stored.find(b); found != stored.end()) {
            points.push_back(found->second);
        } else {
            PerformancePoint empty;
            empty.bucketStart = fromSecondsSince1970(static_cast<double>(b));
            points.push_back(empty);
        }
    }
    // Both ends are included, so 630 to 1230 gives 61 points. Dropping from the front removes 630
    // and keeps the newest 60.
    if (points.size() > kPerformancePoints) points.erase(points.begin(), points.end() - kPerformancePoints);

    // Averages over samples, not over buckets: the sums and the counts are totalled before
    // dividing. Buckets with 400 over 2 samples and 100 over 1 give 500 / 3, about 167, and not
    // the 150 that averaging 200 and 100 would give. Without matching rows, SQL sum() yields NULL,
    // which COALESCE turns into 0, and the result stays at 0.
    auto averages = [&](double windowSeconds) {
        Statement statement = prepare(
            "SELECT COALESCE(sum(network_bps_sum),0),COALESCE(sum(network_samples),0),"
            "COALESCE(sum(durable_write_bps_sum),0),COALESCE(sum(durable_write_samples),0) "
            "FROM performance_buckets WHERE media_track=?1 AND bucket_start>=?2;");
        statement.bindText(1, trackRaw).bindInt(2, wholeSeconds(t - windowSeconds));
        std::pair<double, double> result{0, 0};
        if (statement.step()) {
            const std::int64_t networkSamples = statement.int64(1);
            const std::int64_t durableSamples = statement.int64(3);
            if (networkSamples > 0) result.first = statement.real(0) / static_cast<double>(networkSamples);
            if (durableSamples > 0) result.second = statement.real(2) / static_cast<double>(durableSamples);
        }
        return result;
    };
    const auto [network30s, durable30s] = averages(30);
    // Queried separately because 1800 seconds reach further back than the 600 seconds loaded for
    // the points.
    const auto [network30m, durable30m] = averages(1800);

    PerformanceSnapshot snapshot;
    snapshot.mediaTrack = track;
    std::optional<TransferState> state;
    double networkBps = 0;
    double durableBps = 0;
    bool pending = false;
    {
        // Picks one job to represent the track: the most active state first, then the highest
        // priority, then the lowest queue position. The LEFT JOIN keeps a job that has no
        // telemetry row yet. If the track has no job at all, no row comes back, so state stays
        // empty and pending stays false.
        Statement statement = prepare(
            "SELECT j.state,t.network_bps,t.network_sample_at,t.durable_write_bps,t.durable_write_sample_at,"
            "t.buffer_bytes,t.buffer_capacity,t.pipeline_phase,t.stream_tail_bytes,t.ram_reserved_bytes,"
            "t.ram_budget_bytes,t.ram_peak_reserved_bytes,"
            "EXISTS(SELECT 1 FROM pending_verifications pv WHERE pv.media_track=j.media_track AND pv.state='pending') "
            "FROM jobs j LEFT JOIN transfer_telemetry t ON t.file_id=j.current_file_id "
            "WHERE j.media_track=?1 "
            "ORDER BY CASE j.state WHEN 'downloading' THEN 0 WHEN 'verifying' THEN 1 WHEN 'retry_backoff' THEN 2 "
            "WHEN 'waiting_for_network' THEN 3 WHEN 'waiting_for_disk' THEN 4 WHEN 'pause_requested' THEN 5 "
            "WHEN 'paused' THEN 6 ELSE 7 END,j.priority DESC,j.queue_position LIMIT 1;");
        statement.bindText(1, trackRaw);
        if (statement.step()) {
            state = transferStateFromRaw(statement.text(0));
            networkBps = statement.real(1);
            if (auto text = statement.optionalText(2)) snapshot.lastNetworkSampleAt = parseTimestamp(*text);
            durableBps = statement.real(3);
            if (auto text = statement.optionalText(4)) snapshot.lastDurableWriteSampleAt = parseTimestamp(*text);
            snapshot.bufferBytes = statement.int64(5);
            snapshot.bufferCapacity = statement.int64(6);
            snapshot.pipelinePhase = statement.optionalText(7);
            snapshot.streamTailBytes = statement.int64(8);
            snapshot.ramReservedBytes = statement.int64(9);
            snapshot.ramBudgetBytes = statement.int64(10);
            snapshot.ramPeakReservedBytes = statement.int64(11);
            pending = statement.flag(12);
        }
    }
    // Puts the live state on the newest point, since its stored flags reflect only samples already
    // recorded in that bucket. The change is made in memory and not written back. It must come
    // before points is moved into the snapshot.
    if (!points.empty()) {
        PerformancePoint& newest = points.back();
        if (pending) newest.hashVerificationActive = true;
        if (state == TransferState::retry_backoff || state == TransferState::waiting_for_network) {
            newest.retryActive = true;
        }
    }
    // A telemetry row keeps its last rate after a transfer stops, so a rate older than 3 seconds
    // is reported as 0. At t = 1000 a sample from 997.5 still counts and one from 996 doesn't. A
    // missing sample time also gives 0.
    auto currentRate = [&](double rate, const std::optional<SystemTime>& sampledAt) {
        if (!sampledAt) return 0.0;
        return t - secondsSince1970(*sampledAt) <= kCurrentRateMaxAgeSeconds ? rate : 0.0;
    };
    snapshot.currentNetworkBytesPerSecond = currentRate(networkBps, snapshot.lastNetworkSampleAt);
    snapshot.currentDurableWriteBytesPerSecond = currentRate(durableBps, snapshot.lastDurableWriteSampleAt);
    // Share of the buffer in use: 50 of 200 bytes gives 0.25. A capacity of 0, as with no
    // telemetry, gives 0 instead of a division by zero.
    const double fill = snapshot.bufferCapacity > 0
                            ? static_cast<double>(snapshot.bufferBytes) / static_cast<double>(snapshot.bufferCapacity)
                            : 0;
    // Takes the rates after the age check, so an outdated telemetry value enters the
    // classification as 0 and not as a running transfer.
    snapshot.bottleneck = classifyBottleneck(state, pending, snapshot.pipelinePhase,
                                             snapshot.currentNetworkBytesPerSecond,
                                             snapshot.currentDurableWriteBytesPerSecond, fill);
    snapshot.average30SecondNetworkBytesPerSecond = network30s;
    snapshot.average30SecondDurableWriteBytesPerSecond = durable30s;
    snapshot.average30MinuteNetworkBytesPerSecond = network30m;
    snapshot.average30MinuteDurableWriteBytesPerSecond = durable30m;
    snapshot.points = std::move(points);
    snapshot.pendingHashVerification = pending;
    snapshot.updatedAt = now;
    return snapshot;
}

}  // namespace vandrel
