/*
 * Checks the arithmetic that decides which queued projects fit on a disk. Two builders make
 * candidates and rate estimates, which the tests pass to `capacityForecast` and
 * `capacitySuggestions` along with free bytes, a per-project overhead and a reserve. The forecast
 * walks the sorted queue up to its first blocked project, and the suggestion then picks later
 * projects that still fit in what is left. The last tests cover the single-project check
 * `capacityGateDecision` and the JSON form of the records. The sums are small enough to redo by
 * hand, so a changed result can be traced to one term.
 */
#include "model/CapacityForecast.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vandrel {
namespace {

constexpr std::int64_t GB = 1'000'000'000;

// Fields not set here keep their defaults, and the tests lean on that: a candidate is fresh, bound
// to no volume and not under review until a test says otherwise. A `remaining` of nullopt means
// the size is unknown.
ProjectCapacityCandidate candidate(std::string id, std::int64_t position, std::optional<std::int64_t> remaining,
                                   MediaTrack track = MediaTrack::video) {
    ProjectCapacityCandidate c;
    c.id = std::move(id);
    // Reads `c.id` because the parameter `id` has already been moved from.
    c.title = "Project " + c.id;
    c.mediaTrack = track;
    c.queuePosition = position;
    c.remainingBytes = remaining;
    return c;
}

// The status follows the rate, so an estimate without a rate is `warmingUp`. The basis is set
// either way, which lets the tests see it carried through even when no ETA can be given.
StableETAEstimate estimate(std::optional<double> rate, std::int64_t basis) {
    StableETAEstimate e;
    e.status = rate ? StableETAEstimate::Status::ready : StableETAEstimate::Status::warmingUp;
    e.rateBytesPerSecond = rate;
    e.basisMinutes = basis;
    e.calculatedAt = 1'800'000'000;
    return e;
}

TEST(CapacityForecast, WorkedExample) {
    // Input order deliberately differs from queue order.
    const std::vector<ProjectCapacityCandidate> cs = {
        candidate("c3", 3, 20 * GB),
        candidate("c1", 1, 50 * GB),
        candidate("c2", 2, 60 * GB),
    };
    // In queue order c1 takes 50 + 1 overhead and leaves 49 of 100 GB. c2 then needs 60 + 1 + 10
    // reserve = 71, which is 22 short, and the walk stops. The overhead counts in the fit but not
    // in the reported sums: the queue is 50 + 60 + 20 = 130, and 130 - 50 = 80 is still without a
    // place.
    const CapacityForecast f = capacityForecast(cs, 100 * GB, 1 * GB, 10 * GB, "VOL", std::nullopt);
    EXPECT_EQ(f.fittingProjectIDs, (std::vector<std::string>{"c1"}));
    EXPECT_EQ(f.fittingBytes, 50 * GB);
    EXPECT_EQ(f.firstBlockedProjectID, "c2");
    EXPECT_EQ(f.firstBlockedProjectTitle, "Project c2");
    EXPECT_EQ(f.firstBlockedRequiredBytes, 71 * GB);
    EXPECT_EQ(f.firstBlockedShortfallBytes, 22 * GB);
    EXPECT_EQ(f.remainingQueueBytes, 130 * GB);
    EXPECT_EQ(f.additionalCapacityBytes, 80 * GB);
    EXPECT_EQ(f.additionalDiskCountEstimate, 1);
    EXPECT_EQ(f.capacityETASeconds, std::nullopt);
    EXPECT_EQ(f.rateBasisMinutes, std::nullopt);

    // Above the reserve, 100 - 10 - 51 = 39 GB stay open after c1. c3 needs 20 + 1 = 21 and fits
    // behind the blocked c2, leaving 18, so `freeBytesAfter` already has the reserve taken off.
    const auto s = capacitySuggestions(cs, 100 * GB, 1 * GB, 10 * GB, "VOL");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->kind, CapacitySuggestionKind::preserveOrder);
    EXPECT_EQ(s->projectIDs, (std::vector<std::string>{"c3"}));
    EXPECT_EQ(s->projectTitles, (std::vector<std::string>{"Project c3"}));
    EXPECT_EQ(s->totalBytes, 20 * GB);
    EXPECT_EQ(s->freeBytesAfter, 18 * GB);
    EXPECT_EQ(s->identifier(), "preserveOrder:c3");
}

TEST(CapacityForecast, NoCandidates) {
    const std::vector<ProjectCapacityCandidate> none;
    // A known rate gives no ETA when there is nothing to write, yet its basis is still reported.
    // An empty queue needs zero disks, not one.
    const CapacityForecast f = capacityForecast(none, 100, 1, 10, std::nullopt, estimate(500.0, 4));
    EXPECT_TRUE(f.fittingProjectIDs.empty());
    EXPECT_EQ(f.fittingBytes, 0);
    EXPECT_EQ(f.firstBlockedProjectID, std::nullopt);
    EXPECT_EQ(f.remainingQueueBytes, 0);
    EXPECT_EQ(f.additionalDiskCountEstimate, 0);
    EXPECT_EQ(f.additionalCapacityBytes, 0);
    EXPECT_EQ(f.capacityETASeconds, std::nullopt);
    EXPECT_EQ(f.rateBasisMinutes, 4);
    EXPECT_EQ(capacitySuggestions(none, 100, 1, 10, std::nullopt), std::nullopt);
}

TEST(CapacityForecast, InProgressComesFirstAndBlocksFreshOnes) {
    auto started = candidate("late", 9, 500);
    started.hasStarted = true;
    // Position 9 would put `late` last, but started work sorts ahead of fresh projects. It needs
    // 500 of 100 bytes and blocks 400 short. `fresh` is then not listed although its 10 bytes
    // would go in, because the forecast does not skip over a blocked project.
    const std::vector<ProjectCapacityCandidate> cs = {candidate("fresh", 1, 10), started};
    const CapacityForecast f = capacityForecast(cs, 100, 0, 0, std::nullopt, std::nullopt);
    EXPECT_TRUE(f.fittingProjectIDs.empty());
    EXPECT_EQ(f.firstBlockedProjectID, "late");
    EXPECT_EQ(f.firstBlockedShortfallBytes, 400);

    auto partial = candidate("partial", 9, 30);
    partial.isPartial = true;
    // A partial file gives the same priority as a start: 30 and then 10 bytes fit in 100, with
    // `partial` listed first despite its position.
    const std::vector<ProjectCapacityCandidate> cs2 = {candidate("fresh", 1, 10), partial};
    EXPECT_EQ(capacityForecast(cs2, 100, 0, 0, std::nullopt, std::nullopt).fittingProjectIDs,
              (std::vector<std::string>{"partial", "fresh"}));
}

TEST(CapacityForecast, VolumeTrackAndReviewFilters) {
    auto boundElsewhere = candidate("other-volume", 1, 1000);
    boundElsewhere.hasStarted = true;
    boundElsewhere.boundVolumeUUID = "OTHER";
    // A binding to another volume drops a job only once it is in progress; this fresh one stays in
    // the forecast.
    auto freshElsewhere = candidate("fresh-other-volume", 2, 10);
    freshElsewhere.boundVolumeUUID = "OTHER";
    auto review = candidate("review", 3, 20);
    review.requiresManualReview = true;
    auto startedReview = candidate("started-review", 0, 7);
    startedReview.hasStarted = true;
    startedReview.requiresManualReview = true;
    const std::vector<ProjectCapacityCandidate> cs = {
        freshElsewhere, boundElsewhere, review, startedReview, candidate("photo", 0, 5, MediaTrack::photo),
    };
    const CapacityForecast f = capacityForecast(cs, 1000, 0, 0, "VOL", std::nullopt);
    // The started job on another volume is ignored entirely, the photo job belongs to
    // another track, the started job under review is not fitted but still counted.
    EXPECT_EQ(f.fittingProjectIDs, (std::vector<std::string>{"fresh-other-volume", "review"}));
    // 10 + 20 fit and the started job under review adds 7, which makes 37 in the queue and 7
    // without a place.
    EXPECT_EQ(f.remainingQueueBytes, 37);
    EXPECT_EQ(f.additionalCapacityBytes, 7);

    // Without a volume UUID to compare, the bound job stays.
    const CapacityForecast g = capacityForecast(cs, 1000, 0, 0, std::nullopt, std::nullopt);
    EXPECT_EQ(g.remainingQueueBytes, 1037);
}

TEST(CapacityForecast, SuggestionsLeaveRoomForWorkInProgress) {
    // Free 100, reserve 10, overhead 1: 90 available before the work in progress.
    struct Case {
        const char* name;
        std::optional<std::int64_t> runningRemaining;
        bool partial;  // in progress by a partial file instead of a start
        bool review;
        std::vector<std::string> proposed;  // empty: no suggestion
        // Plain sizes, without overhead: "b" and "d" give 20 + 5 = 25. The overhead does show in
        // `freeBytesAfter`, where 59 - 21 - 6 = 32.
        std::int64_t totalBytes;
        std::int64_t freeBytesAfter;
    };
    const std::vector<Case> cases = {
        // 90 - 31 = 59: "a" (61) is blocked, "b" (21) proposed, "c" (41) no longer fits, "d" (6) proposed.
        {"started", 30, false, false, {"b", "d"}, 25, 32},
        {"partial", 30, true, false, {"b", "d"}, 25, 32},
        // Under review: no room is kept; everything up to "c" fits in order, "d" after the block fits.
        {"review", 30, false, true, {"d"}, 5, 2},
        // Size unknown: only its overhead is kept (89).
        {"unknown_size", std::nullopt, false, false, {"d"}, 5, 1},
        // More than the disk: available goes below zero and nothing can be proposed.
        {"overcommitted", 200, false, false, {}, 0, 0},
    };
    for (const auto& c : cases) {
        // Position 9 is behind the other projects, so only the start or partial flag set below can
        // make its bytes count first.
        auto running = candidate("running", 9, c.runningRemaining);
        running.hasStarted = !c.partial;
        running.isPartial = c.partial;
        running.requiresManualReview = c.review;
        const std::vector<ProjectCapacityCandidate> cs = {candidate("a", 1, 60), candidate("b", 2, 20), running,
                                                          candidate("c", 3, 40), candidate("d", 4, 5)};
        const auto s = capacitySuggestions(cs, 100, 1, 10, std::nullopt);
        // Nothing to propose is reported as nullopt, not as a suggestion with empty lists, so this
        // case must leave before `s` is dereferenced.
        if (c.proposed.empty()) {
            EXPECT_EQ(s, std::nullopt) << c.name;
            continue;
        }
        ASSERT_TRUE(s) << c.name;
        EXPECT_EQ(s->projectIDs, c.proposed) << c.name;
        EXPECT_EQ(s->totalBytes, c.totalBytes) << c.name;
        EXPECT_EQ(s->freeBytesAfter, c.freeBytesAfter) << c.name;
    }
}

TEST(CapacityForecast, ReviewProjectsAreNeverProposed) {
    auto review = candidate("review", 3, 5);
    review.requiresManualReview = true;
    // `big` blocks the queue and the 5 bytes behind it would fit in 100, so the review flag alone
    // keeps the second project out.
    const std::vector<ProjectCapacityCandidate> cs = {candidate("big", 1, 500), review};
    EXPECT_EQ(capacitySuggestions(cs, 100, 0, 0, std::nullopt), std::nullopt);
}

TEST(CapacityForecast, DiskEstimateAndEta) {
    const std::vector<ProjectCapacityCandidate> cs = {candidate("a", 1, 10), candidate("b", 2, 100)};
    // Free one byte above the reserve: the divisor is 1.
    const CapacityForecast f = capacityForecast(cs, 51, 0, 50, std::nullopt, std::nullopt);
    EXPECT_EQ(f.additionalCapacityBytes, 110);
    EXPECT_EQ(f.additionalDiskCountEstimate, 110);
    // Free below the reserve: usable is negative, the divisor is still 1.
    EXPECT_EQ(capacityForecast(cs, 10, 0, 50, std::nullopt, std::nullopt).additionalDiskCountEstimate, 110);

    // Both projects fit in 1000 bytes, so the ETA covers 10 + 100 = 110 bytes and is rounded up to
    // whole seconds.
    const CapacityForecast withRate = capacityForecast(cs, 1000, 0, 0, std::nullopt, estimate(30.0, 3));
    EXPECT_EQ(withRate.capacityETASeconds, 4);  // ⌈110 / 30⌉
    EXPECT_EQ(withRate.rateBasisMinutes, 3);
    const CapacityForecast noRate = capacityForecast(cs, 1000, 0, 0, std::nullopt, estimate(std::nullopt, 0));
    EXPECT_EQ(noRate.capacityETASeconds, std::nullopt);
    // A basis of 0 is passed on as 0; nullopt is kept for a call that got no estimate at all.
    EXPECT_EQ(noRate.rateBasisMinutes, 0);
}

TEST(CapacityGate, Decisions) {
    using D = CapacityGateDecision;
    // The limit is inclusive: 700 + 100 + 200 uses exactly the 1000 free bytes and fits, while 701
    // in the last case is 1 byte short.
    EXPECT_EQ(capacityGateDecision("P", 700, 1000, 100, 200), D::fits("P", 700, 100, 200));
    // Negative overhead and reserve count as 0, and a project of zero bytes fits on a disk with
    // zero free.
    EXPECT_EQ(capacityGateDecision("P", 0, 0, -5, -1), D::fits("P", 0, 0, 0));
    EXPECT_EQ(capacityGateDecision("P", -1, 1000, 0, 0), D::sizeUnknown("P"));
    EXPECT_EQ(capacityGateDecision("P", std::nullopt, 1000, 0, 0), D::sizeUnknown("P"));
    // The reported free space is raised to 0, but the shortfall is taken from the real figure: 100
    // - (-10) = 110.
    EXPECT_EQ(capacityGateDecision("P", 100, -10, 0, 0), D::insufficient("P", 100, 0, 0, 0, 110));
    EXPECT_EQ(capacityGateDecision("P", 701, 1000, 100, 200), D::insufficient("P", 701, 100, 200, 1000, 1));
}

TEST(CapacityRecordsJson, RoundTripsAndOmissions) {
    const std::vector<ProjectCapacityCandidate> cs = {candidate("c1", 1, 5)};
    CapacityForecast open = capacityForecast(cs, 100, 0, 0, std::nullopt, std::nullopt);
    json j = open;
    // Empty optionals leave their key out instead of writing null.
    for (const char* key : {"firstBlockedProjectID", "firstBlockedProjectTitle", "firstBlockedRequiredBytes",
                            "firstBlockedShortfallBytes", "capacityETASeconds", "rateBasisMinutes"})
        EXPECT_FALSE(j.contains(key)) << key;
    EXPECT_EQ(j.get<CapacityForecast>(), open);

    // 5 bytes against 1 free blocks the project, so this round trip covers the blocked fields that
    // were empty in `open`.
    CapacityForecast blocked = capacityForecast(cs, 1, 0, 0, std::nullopt, estimate(2.0, 1));
    EXPECT_EQ(json(blocked).get<CapacityForecast>(), blocked);
    json missing = json(blocked);
    // A member that is not optional has to be present; decoding does not fall back to 0.
    missing.erase("remainingQueueBytes");
    EXPECT_THROW(missing.get<CapacityForecast>(), JsonError);

    ProjectCapacityCandidate c = candidate("job:video:p", 4, std::nullopt);
    c.boundVolumeUUID = "VOL";
    c.isPartial = true;
    EXPECT_FALSE(json(c).contains("remainingBytes"));
    EXPECT_EQ(json(c).get<ProjectCapacityCandidate>(), c);

    CapacitySuggestion s{CapacitySuggestionKind::fillDenser, {"a", "b"}, {"A", "B"}, 3, 4};
    EXPECT_EQ(json(s).at("kind"), "fillDenser");
    EXPECT_EQ(json(s).get<CapacitySuggestion>(), s);
    EXPECT_EQ(CapacitySuggestion{}.identifier(), "preserveOrder:");
    // Enum values are spelled exactly as in the code, and an unknown spelling throws instead of
    // giving a default kind.
    EXPECT_THROW(json("fill_denser").get<CapacitySuggestionKind>(), JsonError);
}

}  // namespace
}  // namespace vandrel
