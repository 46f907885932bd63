/*
 * Checks how two acceptance records and the phase enum turn into JSON and back, and that reading
 * is strict about what it accepts. Each record test fills a value, converts it to JSON, reads it
 * back and compares the two with operator==. Copies of that JSON are then damaged one at a time,
 * so that each expected JsonError has a single cause. The phase test pins the stored spellings, on
 * which both reading and writing of a status depend.
 */
#include "model/AcceptanceRecords.h"

#include <string>

#include <gtest/gtest.h>

namespace vandrel {
namespace {

// Gives every one of the twelve report fields a value, so that a field lost in the round trip
// shows up as an inequality instead of hiding behind a default.
AcceptanceReport passedReport() {
    AcceptanceReport r;
    r.generatedAt = "2026-12-13T07:27:02Z";
    r.appVersion = "0.1.0";
    r.fixtureIDHash = std::string(64, 'c');
    r.fixtureBytes = 12'345'678;
    r.rangeInterruptionForced = true;
    r.resumedFromOffset = 8'388'608;
    r.sizeVerified = true;
    r.dropboxContentHashVerified = true;
    r.noFinalBeforeVerification = true;
    r.volumeUUIDMatched = true;
    r.result = "passed";
    r.notes = {"Cloud source was read-only.",
               "Verified fixture is retained under .vandrel-acceptance for manager review.",
               "Physical detach/reattach remains a separate manual checklist step."};
    return r;
}

TEST(AcceptanceReportJson, RoundTripAndStrictness) {
    const AcceptanceReport r = passedReport();
    json j = r;
    // Pins the number of written keys; a field added to the JSON must be added to passedReport()
    // and counted here too.
    EXPECT_EQ(j.size(), 12u);
    EXPECT_EQ(j.get<AcceptanceReport>(), r);
    for (const char* key : {"notes", "result", "volumeUUIDMatched", "fixtureBytes", "generatedAt"}) {
        // Each pass starts from a fresh copy of j, so exactly one key is absent when the read is
        // expected to fail.
        json missing = j;
        missing.erase(key);
        EXPECT_THROW(missing.get<AcceptanceReport>(), JsonError) << key;
    }
    json mistyped = j;
    // The number 1 must not be taken for true: booleans are read by their JSON type, not
    // converted.
    mistyped["sizeVerified"] = 1;
    EXPECT_THROW(mistyped.get<AcceptanceReport>(), JsonError);
    // An unknown key is ignored on reading, unlike a missing or mistyped one.
    json extra = j;
    extra["oauthTokensIncluded"] = false;
    EXPECT_EQ(extra.get<AcceptanceReport>(), r);
}

TEST(PhysicalAcceptanceStatus, InitialValueAndItsJson) {
    const PhysicalAcceptanceStatus s = PhysicalAcceptanceStatus::initial();
    EXPECT_EQ(s.phase, PhysicalAcceptancePhase::notStarted);
    EXPECT_EQ(s.message, "Физическая проверка диска ещё не запускалась.");
    EXPECT_EQ(s.durableOffset, 0);
    EXPECT_TRUE(s.expectedVolumeUUID.empty());
    EXPECT_EQ(s.updatedAt, PhysicalAcceptanceStatus::kNeverUpdated);

    json j = s;
    EXPECT_EQ(j.at("phase"), "not_started");
    // The marker for a status that was never updated is written as a plain number, while the two
    // unset dates below leave no key at all.
    EXPECT_DOUBLE_EQ(j.at("updatedAt").get<double>(), -63'114'076'800.0);
    EXPECT_FALSE(j.contains("detachedAt"));
    EXPECT_FALSE(j.contains("reattachedAt"));
    EXPECT_EQ(j.get<PhysicalAcceptanceStatus>(), s);
    // The stored form as text reads back to the same value.
    EXPECT_EQ(json::parse(j.dump()).get<PhysicalAcceptanceStatus>(), s);
}

TEST(PhysicalAcceptanceStatus, RoundTripWithDates) {
    PhysicalAcceptanceStatus s;
    s.phase = PhysicalAcceptancePhase::passed;
    s.expectedVolumeUUID = "8F2C6B0E-1111-2222-3333-444455556666";
    s.expectedMountPoint = "/media/u/ARCHIVE";
    s.destinationPath = "/media/u/ARCHIVE/RAW VIDEO";
    s.partialPath = s.destinationPath + "/.vandrel-hardware-acceptance/disk-recovery-probe.bin.partial";
    s.finalPath = s.destinationPath + "/.vandrel-hardware-acceptance/disk-recovery-probe.bin.verified";
    s.durableOffset = 1'048'576;
    s.checkpointHash = std::string(64, 'a');
    s.expectedFinalHash = std::string(64, 'b');
    // Quarters and halves of a second are exact in binary floating point, so the comparisons after
    // the round trip do not suffer from rounding.
    s.detachedAt = fromSecondsSince2001(800'000'000.25);
    s.reattachedAt = fromSecondsSince2001(800'000'100.5);
    s.message = "Проверка архивного диска пройдена";
    s.updatedAt = fromSecondsSince2001(800'000'100.5);
    json j = s;
    EXPECT_DOUBLE_EQ(j.at("detachedAt").get<double>(), 800'000'000.25);
    EXPECT_EQ(json::parse(j.dump()).get<PhysicalAcceptanceStatus>(), s);

    // Unlike the optional detach and reattach dates, updatedAt and message must be present in the
    // stored form.
    json noUpdated = j;
    noUpdated.erase("updatedAt");
    EXPECT_THROW(noUpdated.get<PhysicalAcceptanceStatus>(), JsonError);
    json noMessage = j;
    noMessage.erase("message");
    EXPECT_THROW(noMessage.get<PhysicalAcceptanceStatus>(), JsonError);
}

TEST(PhysicalAcceptancePhase, RawValues) {
    const std::pair<PhysicalAcceptancePhase, const char*> phases[] = {
        {PhysicalAcceptancePhase::notStarted, "not_started"},
        {PhysicalAcceptancePhase::readyToDetach, "ready_to_detach"},
        {PhysicalAcceptancePhase::waitingForDisk, "waiting_for_disk"},
        {PhysicalAcceptancePhase::passed, "passed"},
        {PhysicalAcceptancePhase::failed, "failed"},
    };
    // Checks both directions for each phase, so a typo in either the writing or the reading table
    // fails with the phase it belongs to.
    for (const auto& [phase, raw] : phases) {
        EXPECT_EQ(rawValue(phase), raw);
        EXPECT_EQ(json(raw).get<PhysicalAcceptancePhase>(), phase);
    }
    json status = PhysicalAcceptanceStatus::initial();
    // An unknown phase makes the whole status unreadable; it does not fall back to notStarted.
    status["phase"] = "paused";
    EXPECT_THROW(status.get<PhysicalAcceptanceStatus>(), JsonError);
    // The raw lookup reports an unknown text as nullopt instead of throwing, and the C++
    // enumerator spelling counts as unknown.
    EXPECT_EQ(physicalAcceptancePhaseFromRaw("notStarted"), std::nullopt);
}

}  // namespace
}  // namespace vandrel
