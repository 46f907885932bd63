/*
 * Checks which single cause is named as the limit on transfer speed, and how the records that
 * carry it compare. Each label must survive the trip to text and back, and through JSON. Outside
 * downloading the transfer state alone picks the label. While downloading, the pending flag, the
 * phase, the two rates and the fill are weighed in a fixed order, which the case tables pin down
 * at their edges.
 */
#include "model/Performance.h"

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vandrel {
namespace {

using B = PerformanceBottleneck;
using S = TransferState;

TEST(PerformanceBottleneck, RawValuesAreCaseNames) {
    const std::vector<std::pair<B, std::string>> names = {
        {B::normal, "normal"},
        {B::network, "network"},
        {B::disk, "disk"},
        {B::hashVerification, "hashVerification"},
        {B::hashVerificationConcurrent, "hashVerificationConcurrent"},
        {B::retry, "retry"},
        {B::paused, "paused"},
        {B::idle, "idle"},
    };
    for (const auto& [b, name] : names) {
        EXPECT_EQ(rawValue(b), name);
        EXPECT_EQ(performanceBottleneckFromRaw(name), b);
        EXPECT_EQ(json(b).get<B>(), b);
    }
    // Matching is exact: a snake_case or capitalised spelling gives no value, with no fallback to
    // some default label.
    EXPECT_EQ(performanceBottleneckFromRaw("hash_verification"), std::nullopt);
    EXPECT_EQ(performanceBottleneckFromRaw("Disk"), std::nullopt);
}

TEST(PerformanceBottleneck, ClassifyByState) {
    const std::vector<std::pair<std::optional<S>, B>> table = {
        {S::pause_requested, B::paused},
        {S::paused, B::paused},
        {S::waiting_for_disk, B::disk},
        {S::waiting_for_new_disk, B::disk},
        {S::insufficient_space, B::disk},
        {S::waiting_for_network, B::network},
        {S::retry_backoff, B::retry},
        {S::failed_needs_attention, B::retry},
        {std::nullopt, B::idle},
        {S::queued, B::idle},
        {S::verified, B::idle},
        {S::skipped_for_now, B::idle},
        {S::verifying, B::hashVerification},
    };
    // The arguments are chosen to pull the other way: pending work, a hash phase, a network rate
    // 500 times the durable rate and a fill of 0.95. A state that slipped through to the
    // downloading rules would therefore be likely to get a wrong label.
    for (const auto& [state, expected] : table) {
        // Rates, fill, phase and pending verification do not matter outside downloading.
        EXPECT_EQ(classifyBottleneck(state, true, std::string("hash"), 500, 1, 0.95), expected)
            << (state ? rawValue(*state) : "none");
    }
}

TEST(PerformanceBottleneck, ClassifyWhileDownloading) {
    struct Case {
        const char* name;
        bool pending;
        std::optional<std::string> phase;
        double n, d, f;
        B expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Pending work is looked at first and yields only to a high fill; then a phase containing
    // "hash" or "verif" in any letter case, which wins even at fill 0.9; then fill from 0.78 up
    // means disk. Below that, rates need support from the fill: 119 against 100 is disk at 0.2 but
    // normal at 0.19, and 79 against 100 is network at 0.09 but normal at 0.1. A zero rate means
    // no sample, so 0 against 100 stays normal.
    const std::vector<Case> cases = {
        {"fill exactly 0.78", false, {}, 100, 100, 0.78, B::disk},
        {"fill 0.779, equal rates", false, {}, 100, 100, 0.779, B::normal},
        {"n 119 d 100 f 0.2", false, {}, 119, 100, 0.2, B::disk},
        {"n 119 d 100 f 0.19", false, {}, 119, 100, 0.19, B::normal},
        {"n 118 d 100 f 0.7", false, {}, 118, 100, 0.7, B::normal},
        {"n 79 d 100 f 0.09", false, {}, 79, 100, 0.09, B::network},
        {"n 79 d 100 f 0.1", false, {}, 79, 100, 0.1, B::normal},
        {"n 80 d 100 f 0", false, {}, 80, 100, 0, B::normal},
        {"no durable sample yet", false, {}, 100, 0, 0, B::normal},
        {"no network sample", false, {}, 0, 100, 0, B::normal},
        {"pending, f 0.5", true, {}, 10, 100, 0.5, B::hashVerificationConcurrent},
        {"pending, f 0.9", true, {}, 10, 100, 0.9, B::disk},
        {"pending ignores phase", true, "hashing", 10, 100, 0.5, B::hashVerificationConcurrent},
        {"phase HASH", false, "Deferred HASH", 79, 100, 0.0, B::hashVerification},
        {"phase verif", false, "post-verification", 100, 100, 0.9, B::hashVerification},
        {"phase other", false, "streaming", 100, 100, 0.9, B::disk},
        {"fill 1.7 counts as 1", false, {}, 100, 100, 1.7, B::disk},
        {"negative fill counts as 0", false, {}, 79, 100, -3, B::network},
        {"NaN fill counts as 0", false, {}, 79, 100, nan, B::network},
        {"NaN rate counts as 0", false, {}, nan, 100, 0, B::normal},
        {"negative rate counts as 0", false, {}, 100, -5, 0.5, B::normal},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(classifyBottleneck(S::downloading, c.pending, c.phase, c.n, c.d, c.f), c.expected) << c.name;
    }
}

TEST(PerformanceRecords, PointIdentityAndEquality) {
    PerformancePoint p{fromSecondsSince1970(1'800'000'010.0), 5e6, 4e6, false, true};
    EXPECT_DOUBLE_EQ(p.id(), 1'800'000'010.0);
    PerformancePoint q = p;
    EXPECT_EQ(p, q);
    // NaN never equals itself, so a point holding one differs even from its own copy. Code that
    // compares points to detect a change would see one each time.
    q.networkBytesPerSecond = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(q == q);

    PerformanceSnapshot a;
    a.mediaTrack = MediaTrack::photo;
    a.points = {p};
    a.updatedAt = fromSecondsSince1970(1'800'000'020.0);
    PerformanceSnapshot b = a;
    EXPECT_EQ(a, b);
    b.lastNetworkSampleAt = a.updatedAt;
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace vandrel
