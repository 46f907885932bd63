// The export envelope: the combined verdict and the evidence for each phase, and the JSON
// forms in both date forms.
#include <gtest/gtest.h>

#include "acceptance/AcceptanceEnvelope.h"
#include "support/Crypto.h"

namespace vandrel::test {
namespace {

// Spelled out as a literal, so the check on the initial status does not rest on sha256Hex, which
// the verdict cases use for their expected value.
constexpr const char* kEmptySHA256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
// The times count from the start of 2001: 800,000,000 seconds are 9,259 days and 22,400 seconds,
// which gives 2026-05-09T06:13:20Z. The others lie 600, 700 and 1,000 seconds later, so a swapped
// field shows up.
const SystemTime kDetached = fromSecondsSince2001(800'000'000);
const SystemTime kReattached = fromSecondsSince2001(800'000'600);
const SystemTime kUpdated = fromSecondsSince2001(800'000'700);
const SystemTime kGenerated = fromSecondsSince2001(800'001'000);

AcceptanceReport reportWith(std::string result) {
    AcceptanceReport report;
    // Already text, unlike the envelope's own generatedAt, so the choice of date form leaves it
    // alone.
    report.generatedAt = "2026-07-24T08:42:25Z";
    report.appVersion = "development";
    report.fixtureIDHash = sha256Hex("id:fixture");
    report.fixtureBytes = 10'485'760;
    report.rangeInterruptionForced = true;
    report.resumedFromOffset = 4'194'304;
    report.sizeVerified = report.dropboxContentHashVerified = report.volumeUUIDMatched = true;
    report.noFinalBeforeVerification = true;
    report.result = std::move(result);
    report.notes = {"a", "b", "c"};
    return report;
}

// The dates are not checked against the phase, so a case can hold a passed status without dates or
// a failed one with both.
PhysicalAcceptanceStatus statusWith(PhysicalAcceptancePhase phase, std::optional<SystemTime> detached,
                                    std::optional<SystemTime> reattached) {
    PhysicalAcceptanceStatus status;
    status.phase = phase;
    status.expectedVolumeUUID = "5E3C-AAAA";
    // 1 MiB, unlike the report's resume offset of 4 MiB, so evidence that took the wrong record's
    // offset would not match.
    status.durableOffset = 1'048'576;
    status.detachedAt = detached;
    status.reattachedAt = reattached;
    status.updatedAt = kUpdated;
    return status;
}

// The two observed flags are expected twice, in the evidence and at the top of the envelope;
// hashFlags stands for three evidence flags that share one value.
struct VerdictCase {
    const char* name;
    std::string reportResult;
    PhysicalAcceptanceStatus status;
    const char* combined;
    const char* evidenceResult;
    bool detachObserved;
    bool reattachObserved;
    bool hashFlags;
};

TEST(AcceptanceEnvelope, VerdictAndEvidenceFollowThePhaseAndTheDates) {
    using Phase = PhysicalAcceptancePhase;
    // The verdict is "passed" only in the row where the report says exactly "passed" and the phase
    // is passed too. A detach counts as observed through the phase (passed or waiting, even
    // without dates) or through recorded dates (the failed row); a reattach does so through the
    // passed phase or its date. The hash flags follow the passed phase alone, so a failed run with
    // both dates keeps them false.
    const std::vector<VerdictCase> cases = {
        {"passed report, never started", "passed", PhysicalAcceptanceStatus::initial(), "incomplete", "not_started",
         false, false, false},
        {"failed report, passed status", "failed", statusWith(Phase::passed, std::nullopt, std::nullopt), "incomplete",
         "passed", true, true, true},
        {"both passed", "passed", statusWith(Phase::passed, kDetached, kReattached), "passed", "passed", true, true,
         true},
        {"result differing in case only", "Passed", statusWith(Phase::passed, kDetached, kReattached), "incomplete",
         "passed", true, true, true},
        {"waiting with a detach time", "passed", statusWith(Phase::waitingForDisk, kDetached, std::nullopt),
         "incomplete", "waiting_for_disk", true, false, false},
        {"waiting without dates", "passed", statusWith(Phase::waitingForDisk, std::nullopt, std::nullopt),
         "incomplete", "waiting_for_disk", true, false, false},
        {"ready without dates", "passed", statusWith(Phase::readyToDetach, std::nullopt, std::nullopt), "incomplete",
         "ready_to_detach", false, false, false},
        {"failed with both dates", "passed", statusWith(Phase::failed, kDetached, kReattached), "incomplete", "failed",
         true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const AcceptanceReport report = reportWith(c.reportResult);
        const AcceptanceExportEnvelope envelope = makePhysicalAcceptanceEvidence(report, c.status, kGenerated);
        EXPECT_EQ(envelope.combinedResult, c.combined);
        EXPECT_EQ(envelope.report, report);
        EXPECT_EQ(envelope.generatedAt, kGenerated);
        EXPECT_FALSE(envelope.oauthTokensIncluded);
        PhysicalAcceptanceEvidence expected;
        expected.result = c.evidenceResult;
        expected.physicalDetachObserved = c.detachObserved;
        expected.sameVolumeReattachObserved = c.reattachObserved;
        // Dates, update time and offset must come through from the status unchanged, whatever the
        // verdict.
        expected.detachedAt = c.status.detachedAt;
        expected.reattachedAt = c.status.reattachedAt;
        expected.lastUpdatedAt = c.status.updatedAt;
        expected.expectedVolumeUUIDSHA256 = sha256Hex(c.status.expectedVolumeUUID);
        expected.durableOffset = c.status.durableOffset;
        expected.checkpointHashVerified = expected.finalHashVerified = expected.finalDidNotAppearBeforeReattach =
            c.hashFlags;
        EXPECT_EQ(envelope.physical, expected);
        EXPECT_EQ(envelope.physicalDetachObserved, c.detachObserved);
        EXPECT_EQ(envelope.sameVolumeReattachObserved, c.reattachObserved);
    }
}

TEST(AcceptanceEnvelope, TheInitialStatusExportsTheHashOfNoBytesAndNoDates) {
    const AcceptanceExportEnvelope envelope =
        makePhysicalAcceptanceEvidence(reportWith("passed"), PhysicalAcceptanceStatus::initial(), kGenerated);
    EXPECT_EQ(envelope.physical.expectedVolumeUUIDSHA256, kEmptySHA256);
    const json physical = toJson(envelope, AcceptanceDateForm::secondsSince2001).at("physical");
    EXPECT_FALSE(physical.contains("detachedAt"));
    EXPECT_FALSE(physical.contains("reattachedAt"));
    // Even the initial status has an update time, 730,487 days before 2001, so the seconds form
    // has to carry large negative numbers.
    EXPECT_EQ(physical.at("lastUpdatedAt"), json(-63114076800.0));
    // The length is passed because the text starts with a zero byte, where a plain C string would
    // end. The leading "00" must be kept.
    EXPECT_EQ(hexDigest(std::string("\x00\xff\x10", 3)), "00ff10");
}

TEST(AcceptanceEnvelope, DatesTakeTheWritersForm) {
    const AcceptanceExportEnvelope envelope = makePhysicalAcceptanceEvidence(
        reportWith("passed"), statusWith(PhysicalAcceptancePhase::passed, kDetached, kReattached), kGenerated);

    const json seconds = toJson(envelope, AcceptanceDateForm::secondsSince2001);
    EXPECT_EQ(seconds.at("generatedAt"), json(800'001'000.0));
    EXPECT_EQ(seconds.at("physical").at("detachedAt"), json(800'000'000.0));
    EXPECT_EQ(seconds.at("physical").at("reattachedAt"), json(800'000'600.0));

    const json iso = toJson(envelope, AcceptanceDateForm::iso8601);
    // The same instant as above: 1,000 seconds after 06:13:20, in UTC and without a fraction.
    EXPECT_EQ(iso.at("generatedAt"), json("2026-05-09T06:30:00Z"));
    EXPECT_EQ(iso.at("physical").at("reattachedAt"), json("2026-05-09T06:23:20Z"));
    EXPECT_EQ(iso.at("report").at("resumedFromOffset"), json(4'194'304));
    EXPECT_EQ(iso.at("oauthTokensIncluded"), json(false));
    // Only the dates differ between the forms; the report is the report's own form.
    for (const json& form : {seconds, iso}) {
        EXPECT_EQ(form.at("report"), json(envelope.report));
        EXPECT_EQ(form.at("combinedResult"), json("passed"));
        // The counts pin the key sets, so a field added to the export fails here. Eleven takes in
        // both optional dates, which are left out when unset.
        EXPECT_EQ(form.size(), 7u);
        EXPECT_EQ(form.at("physical").size(), 11u);
    }
    // The volume UUID is only there as its hash.
    for (const json& form : {seconds, iso}) {
        EXPECT_EQ(form.dump().find("5E3C-AAAA"), std::string::npos);
        // Without this check the one above would also pass if the field were missing altogether.
        EXPECT_NE(form.dump().find(sha256Hex("5E3C-AAAA")), std::string::npos);
    }
}

// The records the program reads back (the report and the status in the settings table).
TEST(AcceptanceEnvelope, DecodingRequiresEveryKeyWithItsType) {
    json withoutNotes = reportWith("passed");
    withoutNotes.erase("notes");
    EXPECT_THROW(withoutNotes.get<AcceptanceReport>(), JsonError);

    json status = PhysicalAcceptanceStatus::initial();
    // Still a string, but no phase has this name: the value is checked as well as the type.
    status["phase"] = "paused";
    EXPECT_THROW(status.get<PhysicalAcceptanceStatus>(), JsonError);
}

}  // namespace
}  // namespace vandrel::test
