#pragma once
// ThroughputStore: the operations of SQLiteStore on throughput sampling, the estimate cache and
// performance.
// SQLiteStore inherits them; callers spell them store.name(...) and SQLiteStore::name.
// They share the store's one connection and lock (store/StoreCore.h): every public
// operation takes the lock for its whole run, and the bodies below assume it is held.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/MediaTrack.h"
#include "model/Performance.h"
#include "model/TimeRemainingEstimate.h"
#include "store/StoreCore.h"
#include "support/Time.h"

namespace vandrel {

class ThroughputStore : public virtual StoreCore {
public:
    // ==== Throughput sampling, estimate cache and performance (SQLiteStore+Throughput.cpp) ====
    // Times are seconds since 1970 in the sampling tables. Throughput buckets are 30 s wide,
    // performance buckets 10 s; every sample prunes its table's rows older than one day.
    // An estimate scope is "project:" + job id, "active_queue" or "active_queue:" + track.
    using ETAEstimates = std::map<std::string, StableETAEstimate>;

    // Adds durably written bytes (never negative) to the bucket of `at`, counting the time
    // since the previous sample as active (at most 120 s; none while excluded or before
    // the first sample). Own immediate transaction each.
    void sampleDurableThroughput(std::int64_t bytes, SystemTime at);
    void sampleTrackDurableThroughput(std::int64_t bytes, MediaTrack track, SystemTime at);
    // Bodies of the two samplers (begin no transaction): upsert the bucket, advance
    // last_sample_at, prune. `t` is seconds since 1970.
    void addThroughputSample(Tx& tx, std::int64_t bucketStart, std::int64_t bytes, double activeSeconds, double t);
    void addTrackThroughputSample(Tx& tx, MediaTrack track, std::int64_t bucketStart, std::int64_t bytes,
                                  double activeSeconds, double t);
    // Sets (keeping an earlier start) or clears the track's exclusion; last_sample_at = at.
    // One statement, alone or inside the caller's transaction.
    void updateTrackThroughputState(bool excluded, MediaTrack track, SystemTime at);
    void updateTrackThroughputState(Tx& tx, bool excluded, MediaTrack track, SystemTime at);
    // The track of the most recently updated job whose current file is `fileID`.
    std::optional<MediaTrack> loadCurrentFileTrack(const std::string& fileID);
    // The buckets of the last 600 s before `now`, oldest first.
    std::vector<ThroughputBucketSample> loadThroughputBuckets(SystemTime now);
    std::vector<ThroughputBucketSample> loadTrackThroughputBuckets(MediaTrack track, SystemTime now);

    // The cached estimate of a scope: ready when it has seconds, else warming up.
    std::optional<StableETAEstimate> loadCachedETA(const std::string& scope);
    // One upsert of the scope's row (all four values replaced); alone or in a transaction.
    void saveCachedETA(const std::string& scope, const StableETAEstimate& estimate);
    void saveCachedETA(Tx& tx, const std::string& scope, const StableETAEstimate& estimate);
    // All rows in one immediate transaction; an empty map starts none.
    void saveETAEstimates(const ETAEstimates& estimates);
    // The estimates a read-only store computed and nobody wrote yet; leaves none behind.
    // Never fails and never waits for a running operation of the store.
    ETAEstimates takePendingETAs();
    // Test hook: the estimate step that the queue read models take for one scope
    // (refreshStableETALocked under the store's lock).
    StableETAEstimate refreshStableETAForTesting(const std::string& scope, std::int64_t remainingBytes,
                                                 std::span<const ThroughputBucketSample> samples, SystemTime now);

    // Adds one sample to the track's 10-second performance bucket. Without a track the
    // track of the job whose current file it is; when there is none nothing is recorded.
    // Negative or NaN rates count as 0. Two statements, alone or in the caller's transaction.
    void recordPerformanceSample(const std::string& fileID, std::optional<double> networkBytesPerSecond,
                                 std::optional<double> durableWriteBytesPerSecond,
                                 const std::optional<std::string>& pipelinePhase, std::optional<MediaTrack> track,
                                 SystemTime at);
    void recordPerformanceSample(Tx& tx, const std::string& fileID, std::optional<double> networkBytesPerSecond,
                                 std::optional<double> durableWriteBytesPerSecond,
                                 const std::optional<std::string>& pipelinePhase, std::optional<MediaTrack> track,
                                 SystemTime at);
    // The track's last ten minutes (60 points), averages, live telemetry and bottleneck.
    PerformanceSnapshot loadPerformanceSnapshot(MediaTrack track, SystemTime now);

protected:
    ThroughputStore() = default;

    // Bodies (the lock is held by the caller); other topics reach them through the whole
    // store.
    // The durable-throughput samplers' bodies, inside the caller's transaction.
    void sampleDurableThroughputLocked(Tx& tx, std::int64_t bytes, double t);
    void sampleTrackDurableThroughputLocked(Tx& tx, std::int64_t bytes, MediaTrack track, double t);
    // ==== Throughput sampling and estimate cache (bodies; lock held) ====================
    void updateTrackThroughputStateLocked(bool excluded, MediaTrack track, double t);
    // The same meaning on throughput_state row 1.
    void updateThroughputStateLocked(bool excluded, double t);
    std::optional<MediaTrack> loadCurrentFileTrackLocked(const std::string& fileID);
    std::vector<ThroughputBucketSample> loadThroughputBucketsLocked(SystemTime now);
    std::vector<ThroughputBucketSample> loadTrackThroughputBucketsLocked(MediaTrack track, SystemTime now);
    std::optional<StableETAEstimate> loadCachedETALocked(const std::string& scope);
    void saveCachedETALocked(const std::string& scope, const StableETAEstimate& estimate);
    // The estimate a new one of the scope is compared with: on a read-only store the one
    // kept in memory when there is one, otherwise the cached row.
    std::optional<StableETAEstimate> previousETALocked(const std::string& scope);
    // Keeps a ready estimate that differs from `previous`: a read-only store in etaMemory_
    // and pendingETAs_, a read-write store in eta_cache (one autocommit statement).
    void rememberETALocked(const std::string& scope, const StableETAEstimate& estimate,
                           const std::optional<StableETAEstimate>& previous);
    // previousETALocked, buildStableETAEstimate (negative remaining counts as 0), then
    // rememberETALocked; returns the new estimate.
    StableETAEstimate refreshStableETALocked(const std::string& scope, std::int64_t remainingBytes,
                                             std::span<const ThroughputBucketSample> samples, SystemTime now);
    void recordPerformanceSampleLocked(const std::string& fileID, std::optional<double> networkBytesPerSecond,
                                       std::optional<double> durableWriteBytesPerSecond,
                                       const std::optional<std::string>& pipelinePhase,
                                       std::optional<MediaTrack> track, SystemTime at);

private:
    // Guards only the two maps below (taken inside an operation, or alone by takePendingETAs).
    std::mutex etaMutex_;
    ETAEstimates etaMemory_;    // newest estimate per scope computed by this store
    ETAEstimates pendingETAs_;  // read-only store: estimates not yet written to eta_cache
};

}  // namespace vandrel
