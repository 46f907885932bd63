/*
 * Checks how remaining time is computed from throughput samples and how steady the shown figure
 * stays. buildStableETAEstimate picks the recent samples, decides whether they suffice, derives a
 * rate and divides the remaining bytes by it; the previous estimate may then be returned in place
 * of the new one. The current time is passed in as kNow, so results do not depend on when the
 * tests run. The JSON form of estimates and samples is checked too, as is the simpler estimate
 * based on realized throughput.
 */
#include "model/TimeRemainingEstimate.h"

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

namespace vandrel {
namespace {

using Status = StableETAEstimate::Status;

// The instant is a whole number of seconds that a double holds exactly, so offsets such as kT -
// 600 land precisely on the window's edge.
constexpr double kT = 1'800'000'000.0;
const SystemTime kNow = fromSecondsSince1970(kT);

// The last field stays 0 in these samples, so the builder tests do not vary it. Start and active
// time are both doubles in seconds, and swapping them would still compile.
ThroughputBucketSample sample(double start, std::int64_t bytes, double active) {
    return ThroughputBucketSample{start, bytes, active, 0};
}

// Rate 1000 and basis 5 equal what steadySamples(1000) leads to, so a previous estimate made here
// differs from a fresh one only in seconds and calculatedAt.
StableETAEstimate readyEstimate(std::int64_t seconds, double calculatedAt) {
    StableETAEstimate e;
    e.status = Status::ready;
    e.seconds = seconds;
    e.rateBytesPerSecond = 1000;
    e.basisMinutes = 5;
    e.calculatedAt = calculatedAt;
    return e;
}

// Samples that make the builder compute exactly `seconds` for `remaining` bytes: one
// sample per minute at a constant rate gives median = smoothed = rate.
std::vector<ThroughputBucketSample> steadySamples(double rate) {
    std::vector<ThroughputBucketSample> s;
    // Buckets start at kT - 300 through kT - 60, all inside the window, and add up to 300 active
    // seconds, hence a basis of 5 minutes.
    for (int i = 0; i < 5; ++i) s.push_back(sample(kT - 300 + i * 60, static_cast<std::int64_t>(rate * 60), 60));
    return s;
}

// The samples run at 100,000, 200,000 and 2,000,000 B/s, with a median of 200,000. The last one
// hardly moves the result: 10,000,000 / 193,045 is 51.8, rounded up to 52 s. Total bytes over
// total time would be about 766,667 B/s and promise 14 s. The 90 active seconds count as one whole
// minute of basis.
TEST(StableETAEstimate, WorkedExample) {
    const std::vector<ThroughputBucketSample> samples = {
        sample(kT - 90, 3'000'000, 30),
        sample(kT - 60, 6'000'000, 30),
        sample(kT - 30, 60'000'000, 30),
    };
    const StableETAEstimate e = buildStableETAEstimate(10'000'000, samples, std::nullopt, kNow);
    EXPECT_EQ(e.status, Status::ready);
    EXPECT_EQ(e.seconds, 52);
    EXPECT_EQ(e.basisMinutes, 1);
    ASSERT_TRUE(e.rateBytesPerSecond);
    EXPECT_NEAR(*e.rateBytesPerSecond, 193'045, 1);
    EXPECT_DOUBLE_EQ(e.calculatedAt, kT);
}

TEST(StableETAEstimate, SampleOrderIsByBucketStart) {
    // The same samples given out of order give the same smoothing.
    const std::vector<ThroughputBucketSample> samples = {
        sample(kT - 30, 60'000'000, 30),
        sample(kT - 90, 3'000'000, 30),
        sample(kT - 60, 6'000'000, 30),
    };
    EXPECT_EQ(buildStableETAEstimate(10'000'000, samples, std::nullopt, kNow).seconds, 52);
}

// A sample counts if its start lies from 600 s ago up to now, both ends included. Below 60 active
// seconds in total the state is warmingUp with basis 0; from there on, a total of no bytes or
// fewer means insufficientData. The basis is whole minutes, capped: 400 + 300 = 700 s would be 11
// and becomes 10.
TEST(StableETAEstimate, WarmingUpAndWindow) {
    struct Case {
        const char* name;
        std::vector<ThroughputBucketSample> samples;
        Status status;
        std::int64_t basis;
    };
    const std::vector<Case> cases = {
        {"no samples", {}, Status::warmingUp, 0},
        {"outside the window", {sample(kT - 601, 1000, 120)}, Status::warmingUp, 0},
        {"in the future", {sample(kT + 1, 1000, 120)}, Status::warmingUp, 0},
        {"no activity", {sample(kT - 60, 1000, 0)}, Status::warmingUp, 0},
        {"59.9 s", {sample(kT - 60, 1000, 59.9)}, Status::warmingUp, 0},
        {"exactly 60 s", {sample(kT - 60, 6000, 60)}, Status::ready, 1},
        {"window edge included", {sample(kT - 600, 6000, 60)}, Status::ready, 1},
        {"700 s caps at 10", {sample(kT - 500, 7000, 400), sample(kT - 100, 3000, 300)}, Status::ready, 10},
        {"no durable bytes", {sample(kT - 60, 0, 120)}, Status::insufficientData, 2},
        {"negative bytes", {sample(kT - 60, -50, 90)}, Status::insufficientData, 1},
    };
    for (const auto& c : cases) {
        // A fresh previous ready estimate is not consulted for warming up or insufficient
        // data (it would be kept for a ready candidate).
        std::optional<StableETAEstimate> previous;
        if (c.status != Status::ready) previous = readyEstimate(100, kT - 1);
        const StableETAEstimate e = buildStableETAEstimate(1000, c.samples, previous, kNow);
        EXPECT_EQ(e.status, c.status) << c.name;
        EXPECT_EQ(e.basisMinutes, c.basis) << c.name;
        EXPECT_DOUBLE_EQ(e.calculatedAt, kT) << c.name;
        // Without a usable rate the two values are absent and not 0, since 0 seconds is a valid
        // ready answer when nothing remains.
        if (c.status != Status::ready) {
            EXPECT_EQ(e.seconds, std::nullopt) << c.name;
            EXPECT_EQ(e.rateBytesPerSecond, std::nullopt) << c.name;
        }
    }
}

TEST(StableETAEstimate, RatesAreClampedAndBlendedWithAFloor) {
    // A tiny rate: blended rate is floored at 1 B/s.
    const auto slow = buildStableETAEstimate(100, std::vector<ThroughputBucketSample>{sample(kT - 60, 30, 120)}, std::nullopt, kNow);
    // The sample runs at 30 / 120 = 0.25 B/s. Raised to 1 B/s, 100 bytes take 100 s, where the raw
    // rate would give 400.
    EXPECT_EQ(slow.rateBytesPerSecond, 1.0);
    EXPECT_EQ(slow.seconds, 100);
    // Nothing remaining: ready with 0 seconds.
    const auto done = buildStableETAEstimate(0, steadySamples(1000), std::nullopt, kNow);
    EXPECT_EQ(done.status, Status::ready);
    EXPECT_EQ(done.seconds, 0);
}

// A ready previous estimate younger than 30 s is kept whatever the new value. An older one is kept
// only while the change is small both relatively and absolutely: 1000 to 1100 is exactly 10 % and
// stays, 1101 replaces it, and 10,000 to 10,700 is only 7 % but 700 s, so it is replaced too.
TEST(StableETAEstimate, Hysteresis) {
    struct Case {
        const char* name;
        std::optional<StableETAEstimate> previous;
        std::int64_t newSeconds;  // what the builder computes without hysteresis
        bool keepsPrevious;
    };
    StableETAEstimate warming;
    warming.status = Status::warmingUp;
    warming.calculatedAt = kT - 100;
    // Status ready alone is not enough to be kept: without seconds there is nothing to compare the
    // new value with.
    StableETAEstimate readyNoSeconds = readyEstimate(0, kT - 100);
    readyNoSeconds.seconds.reset();

    const std::vector<Case> cases = {
        {"younger than 30 s", readyEstimate(100, kT - 10), 500, true},
        {"29.9 s old", readyEstimate(100, kT - 29.9), 500, true},
        {"within 8 %", readyEstimate(1000, kT - 60), 1080, true},
        {"exactly 10 %", readyEstimate(1000, kT - 60), 1100, true},
        {"just over 10 %", readyEstimate(1000, kT - 60), 1101, false},
        {"7 % but 700 s", readyEstimate(10'000, kT - 60), 10'700, false},
        {"6 % and 600 s", readyEstimate(10'000, kT - 60), 10'600, true},
        {"previous below 2 s uses 1", readyEstimate(1, kT - 60), 1, true},
        {"previous 0 s, new 1 s", readyEstimate(0, kT - 60), 1, false},
        {"previous warming up", warming, 1080, false},
        {"ready without seconds", readyNoSeconds, 1080, false},
        {"no previous", std::nullopt, 1080, false},
    };
    const double rate = 1000;
    for (const auto& c : cases) {
        // The factor has to equal rate, so that bytes divided by rate give newSeconds back:
        // 1,080,000 bytes at 1000 B/s are 1080 s.
        const auto e = buildStableETAEstimate(c.newSeconds * 1000, steadySamples(rate), c.previous, kNow);
        if (c.keepsPrevious) {
            // In the case where both values are 1 s, seconds, rate and basis agree, and only
            // calculatedAt (kT - 60 against kT) tells the kept estimate from a fresh one.
            EXPECT_EQ(e, *c.previous) << c.name;  // calculatedAt stays old
        } else {
            EXPECT_EQ(e.status, Status::ready) << c.name;
            EXPECT_EQ(e.seconds, c.newSeconds) << c.name;
            EXPECT_DOUBLE_EQ(e.calculatedAt, kT) << c.name;
        }
    }
}

// Absent seconds and rate are left out of the JSON instead of being written as null. Status uses
// snake_case, so "warmingUp" is refused, and basisMinutes and calculatedAt are required in each
// state.
TEST(StableETAEstimate, JsonRoundTrip) {
    StableETAEstimate ready = readyEstimate(52, kT);
    ready.rateBytesPerSecond = 193045.25;
    json j = ready;
    EXPECT_EQ(j.at("status"), "ready");
    EXPECT_EQ(j.get<StableETAEstimate>(), ready);

    StableETAEstimate warming;
    warming.status = Status::warmingUp;
    warming.basisMinutes = 0;
    warming.calculatedAt = kT;
    json w = warming;
    EXPECT_EQ(w, json::parse(R"({"status":"warming_up","basisMinutes":0,"calculatedAt":1800000000.0})"));
    EXPECT_EQ(w.get<StableETAEstimate>(), warming);
    EXPECT_EQ(json::parse(R"({"status":"insufficient_data","basisMinutes":2,"calculatedAt":1.5})")
                  .get<StableETAEstimate>()
                  .status,
              Status::insufficientData);

    for (const char* bad : {R"({"status":"warmingUp","basisMinutes":0,"calculatedAt":1})",
                            R"({"status":"ready","calculatedAt":1})", R"({"status":"ready","basisMinutes":0})"}) {
        EXPECT_THROW(json::parse(bad).get<StableETAEstimate>(), JsonError) << bad;
    }
}

// NaN is unequal to itself, and equality passes that on; a shortcut that treats the same object as
// equal would break this. Code that compares estimates to detect a change would see one each time.
TEST(StableETAEstimate, NaNRateNeverEquals) {
    StableETAEstimate a = readyEstimate(1, kT);
    a.rateBytesPerSecond = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(a == a);
}

// Each round erases one key from a fresh copy, so a failure points to that key. Even a
// retrySeconds of 0 has to be written out.
TEST(ThroughputBucketSampleJson, AllFourKeysRequired) {
    ThroughputBucketSample s{1'799'999'970, 123'456, 29.5, 0};
    EXPECT_EQ(json(s).get<ThroughputBucketSample>(), s);
    for (const char* key : {"bucketStart", "durableBytes", "activeSeconds", "retrySeconds"}) {
        json j = s;
        j.erase(key);
        EXPECT_THROW(j.get<ThroughputBucketSample>(), JsonError) << key;
    }
}

TEST(RealizedThroughput, BestAndEstimatedSeconds) {
    const std::vector<RealizedThroughput> entries = {
        {60, 0, 5000},    // no files
        {30, 3, 9000},
        {30, 4, 12000},   // same window, later: not chosen
        {120, 2, 0},      // no bytes
        {10, 1, 100},
    };
    // Entries without files or bytes are skipped, then the longest window wins, not the highest
    // rate: {30, 4, 12000} is faster but comes second among equal windows, so the first is kept.
    EXPECT_EQ(bestRealizedThroughput(entries), (RealizedThroughput{30, 3, 9000}));
    EXPECT_EQ(bestRealizedThroughput(std::vector<RealizedThroughput>{{5, 0, 0}}), std::nullopt);

    // The window is in minutes: 60,000 bytes in one minute are 1000 B/s, so 1000 bytes take 1 s
    // and 1001 round up to 2. Unlike the builder, zero remaining bytes give no value here, not 0.
    EXPECT_EQ(estimatedSeconds(1000, RealizedThroughput{1, 1, 60'000}), 1);
    EXPECT_EQ(estimatedSeconds(1001, RealizedThroughput{1, 1, 60'000}), 2);
    EXPECT_EQ(estimatedSeconds(0, RealizedThroughput{1, 1, 60'000}), std::nullopt);
    EXPECT_EQ(estimatedSeconds(1000, RealizedThroughput{0, 1, 60'000}), std::nullopt);
    EXPECT_EQ(estimatedSeconds(1000, RealizedThroughput{1, 0, 60'000}), std::nullopt);
    EXPECT_EQ(estimatedSeconds(1000, std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace vandrel
