// The dual-volume records, rules and error texts.
#include <gtest/gtest.h>

#include "acceptance/DualVolumeRecords.h"
#include "model/DisplayTexts.h"
#include "transfer/RangeEngineTestSupport.h"

namespace vandrel::test {
namespace {

using Error = DualVolumeAcceptanceError;

TEST(DualVolumeRecords, ErrorTexts) {
    // The two sizes lie one byte outside the fixture bounds: 536870913 is 512 MiB plus 1 and
    // 8388607 is 8 MiB minus 1. Numbers appear in the text without digit grouping.
    const std::vector<std::pair<Error, std::string>> cases = {
        {Error::fixtureTrackMismatch(MediaTrack::photo), "Для фото выбран файл неподдерживаемого типа."},
        {Error::fixtureTrackMismatch(MediaTrack::video), "Для видео выбран файл неподдерживаемого типа."},
        {Error::fixtureMetadataIncomplete(MediaTrack::video), "Dropbox metadata для видео не содержит id/rev/size/content_hash."},
        {Error::fixtureTooLarge(MediaTrack::photo, 536870913), "Fixture фото слишком большой: 536870913 байт."},
        {Error::fixtureTooSmall(MediaTrack::video, 8388607),
         "Fixture видео слишком маленький: 8388607 байт; нужно минимум 8 MiB."},
        {Error::destinationMissing(MediaTrack::photo), "Photo archive для acceptance не выбран."},
        {Error::wrongVolume(MediaTrack::video), "Для Video archive подключён другой volume UUID."},
        {Error::protectedLiveVolume(MediaTrack::photo),
         "Photo archive выбран на диске, который защищён текущей live-очередью или используется как исходная карта. "
         "Выберите другой внешний диск."},
        {Error::diskImageCommand("attach failed"), "Не удалось подготовить тестовый sparse volume: attach failed"},
        {Error::simulatedInvariant("no overlap"), "Simulated dual-volume acceptance не прошёл: no overlap"},
        {Error::invalidFixtureLimit(), "Размер acceptance fixture должен быть от 8 до 512 MiB."},
        {Error::confirmationRequired(), "До любых fixture writes нужно явное подтверждение пользователя."},
    };
    for (const auto& [error, text] : cases) EXPECT_EQ(error.what(), text);
    // Equality takes in the error's values and not just its kind. The tests below that compare a
    // caught error rely on this to tell the tracks apart.
    EXPECT_EQ(Error::wrongVolume(MediaTrack::photo), Error::wrongVolume(MediaTrack::photo));
    EXPECT_FALSE(Error::wrongVolume(MediaTrack::photo) == Error::wrongVolume(MediaTrack::video));
}

// One request and its expected outcome. The paths are raw input, before the parser has normalised
// them.
struct RequestCase {
    const char* photo;
    const char* video;
    std::int64_t limit;
    std::optional<Error> error;  // none: accepted
};

TEST(DualVolumeRecords, FixtureRequestsAreCheckedPathsFirstThenTracksThenTheLimit) {
    // Both ends of the limit, 8 and 512 MiB, are accepted, and one byte beyond either is not. The
    // rows with limit 0 break two rules at once and expect the track error, which proves that
    // tracks are checked before the limit. Upper-case extensions count, a path without one fits
    // neither track, and .wav belongs to video.
    const std::vector<RequestCase> cases = {
        {"/Shoots/a.cr3", "/Shoots/b.wav", 8 * kMiB, std::nullopt},
        {"/Shoots/a.JPG", "/Shoots/b.mov", 512 * kMiB, std::nullopt},
        {"/Shoots/a.cr3", "/Shoots/b.wav", 8 * kMiB - 1, Error::invalidFixtureLimit()},
        {"/Shoots/a.cr3", "/Shoots/b.wav", 512 * kMiB + 1, Error::invalidFixtureLimit()},
        {"/Shoots/a.mov", "/Shoots/b.wav", 0, Error::fixtureTrackMismatch(MediaTrack::photo)},
        {"/Shoots/a", "/Shoots/b.wav", 8 * kMiB, Error::fixtureTrackMismatch(MediaTrack::photo)},
        {"/Shoots/a.nef", "/Shoots/b.jpg", 0, Error::fixtureTrackMismatch(MediaTrack::video)},
        {"/Shoots/a.nef", "/Shoots/b", 8 * kMiB, Error::fixtureTrackMismatch(MediaTrack::video)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.photo) + " " + c.video + " " + std::to_string(c.limit));
        if (c.error) {
            // The whole error is compared, so a mismatch reported for the wrong track fails as
            // well.
            EXPECT_EQ(thrownBy<Error>([&] { validateDualVolumeFixtureRequest(c.photo, c.video, c.limit); }), *c.error);
        } else {
            EXPECT_EQ(validateDualVolumeFixtureRequest(c.photo, c.video, c.limit),
                      (DualVolumeFixtureRequest{c.photo, c.video, c.limit}));
        }
    }
    // The parser's error comes first and unchanged.
    EXPECT_THROW(validateDualVolumeFixtureRequest("  ", "/b.wav", 0), DropboxPathValidationError);
    // A limit of 0 would be an error of its own, so the parser's exception here shows that paths
    // are looked at before anything else.
    EXPECT_THROW(validateDualVolumeFixtureRequest("/a.cr3", "", 0), DropboxPathValidationError);
    // The accepted request carries the parsed path and not the input: the leading slash is added
    // and %20 becomes a space.
    EXPECT_EQ(validateDualVolumeFixtureRequest("Shoots/a%20b.cr3", "/b.wav", 8 * kMiB).photoPath, "/Shoots/a b.cr3");
}

// Builds an entry with all the required fields present, so a case spoils just the field it is
// about. Passing no size gives an entry with incomplete metadata.
DropboxEntry entry(std::string path, std::optional<std::int64_t> size) {
    DropboxEntry e;
    e.tag = "file";
    e.id = "id:x";
    e.rev = "015";
    e.contentHash = std::string(64, 'c');
    e.pathDisplay = std::move(path);
    e.size = size;
    return e;
}

TEST(DualVolumeRecords, FixtureMetadataIsCompleteFirstThenOfTheTrackThenWithinTheBounds) {
    const std::int64_t limit = 100 * kMiB;
    // The size of 1 byte is too small as well. Expecting the incomplete error for this entry shows
    // that missing fields are reported before sizes.
    DropboxEntry noHash = entry("/a.cr3", 1);
    noHash.contentHash.reset();
    // The id is present but empty. The check asks only whether a value is there, so this entry is
    // accepted and the empty id is carried into the result.
    DropboxEntry emptyID = entry("/a.cr3", 8 * kMiB);
    emptyID.id = "";
    // Both bounds are inclusive: exactly 8 MiB and exactly the limit of 100 MiB pass, one byte
    // less or more fails with the actual size in the error. The .mov of 1 byte offered as a photo
    // breaks the track and the size rule, and the track error wins.
    const std::vector<std::tuple<const char*, DropboxEntry, MediaTrack, std::optional<Error>>> cases = {
        {"exactly 8 MiB", entry("/a.cr3", 8 * kMiB), MediaTrack::photo, std::nullopt},
        {"the limit", entry("/b.MOV", limit), MediaTrack::video, std::nullopt},
        {"an empty id counts as present", emptyID, MediaTrack::photo, std::nullopt},
        {"one byte short", entry("/a.cr3", 8 * kMiB - 1), MediaTrack::photo,
         Error::fixtureTooSmall(MediaTrack::photo, 8 * kMiB - 1)},
        {"one byte over", entry("/b.wav", limit + 1), MediaTrack::video, Error::fixtureTooLarge(MediaTrack::video, limit + 1)},
        {"no hash, size out of bounds", noHash, MediaTrack::photo, Error::fixtureMetadataIncomplete(MediaTrack::photo)},
        {"no size", entry("/a.cr3", std::nullopt), MediaTrack::photo, Error::fixtureMetadataIncomplete(MediaTrack::photo)},
        {"the other track, too small", entry("/a.mov", 1), MediaTrack::photo, Error::fixtureTrackMismatch(MediaTrack::photo)},
        {"no extension", entry("/a", 9 * kMiB), MediaTrack::video, Error::fixtureTrackMismatch(MediaTrack::video)},
    };
    for (const auto& [name, e, track, error] : cases) {
        SCOPED_TRACE(name);
        if (error) {
            EXPECT_EQ(thrownBy<Error>([&] { makeDualVolumeFixtureMetadata(e, track, limit); }), *error);
        } else {
            // The optionals can be read without a check because an accepted entry has all of them.
            // The limit isn't part of the result.
            EXPECT_EQ(makeDualVolumeFixtureMetadata(e, track, limit),
                      (DualVolumeFixtureMetadata{track, *e.id, *e.rev, *e.pathDisplay, *e.size, *e.contentHash}));
        }
    }
}

TEST(DualVolumeRecords, ReportsRoundTripWithIsoDatesAndNeedEveryKey) {
    // Fields not set here keep their defaults and still have to be written, since the key counts
    // below cover the whole record and reading demands each key.
    DualVolumeAcceptanceReport report;
    // 1'785'000'000 seconds after the start of 1970 is 2026-07-25 17:20:00 UTC, the text expected
    // below. It is a whole second, so the round trip loses no fraction.
    report.generatedAt = fromSecondsSince1970(1'785'000'000);
    report.appVersion = "development";
    report.mode = std::string(DualVolumeAcceptanceReport::kSimulatedMode);
    report.result = "passed";
    report.isolatedProfileDatabase = report.concurrentDistinctVolumeWorkersObserved = true;
    report.photo.mediaTrack = MediaTrack::photo;
    report.photo.volumeUUIDSHA256 = acceptanceSHA256Hex("5E3C-AAAA");
    report.photo.fixtureBytes = 9 * kMiB;
    report.video.mediaTrack = MediaTrack::video;
    report.video.resumedFromOffset = 4 * kMiB;
    report.notes = {"one"};

    const json j = report;
    // The counts pin the format: a field that is added to or dropped from a record must be changed
    // here too, and by the loop below a report saved without a new key would no longer load.
    EXPECT_EQ(j.size(), 17u);
    EXPECT_EQ(j.at("generatedAt"), json("2026-07-25T17:20:00Z"));
    EXPECT_EQ(j.at("video").at("mediaTrack"), json("video"));
    EXPECT_EQ(j.at("photo").size(), 10u);
    EXPECT_EQ(j.get<DualVolumeAcceptanceReport>(), report);
    for (const auto& [key, value] : j.items()) {
        SCOPED_TRACE(key);
        // Each round removes one key from a fresh copy, so exactly one is missing at a time. No
        // top-level key is optional on reading, not even one whose value is a default.
        json missing = j;
        missing.erase(key);
        EXPECT_THROW(missing.get<DualVolumeAcceptanceReport>(), JsonError);
    }
    json numericDate = j;
    // Dates are read as ISO text only; a plain number of seconds is refused and not converted.
    numericDate["generatedAt"] = 806'000'000.0;
    EXPECT_THROW(numericDate.get<DualVolumeAcceptanceReport>(), JsonError);

    // The two smaller records go through JSON and back by equality alone. Nearly every field has a
    // value of its own, so a field that is lost on the way shows.
    const AcceptanceDestinationPreflight preflight{MediaTrack::video, "/media/u/V/RAW VIDEO", "/media/u/V",
                                                   acceptanceSHA256Hex("V"), "ext4", true, 42, false};
    EXPECT_EQ(json(preflight).get<AcceptanceDestinationPreflight>(), preflight);
    const DualVolumeFixtureMetadata metadata{MediaTrack::photo, "id:a", "015", "/a.cr3", 9 * kMiB, "h"};
    EXPECT_EQ(json(metadata).get<DualVolumeFixtureMetadata>(), metadata);
}

TEST(DualVolumeRecords, PhasesByRawValueAndTheHash) {
    // The raw values are written out as literals, so renaming an enumerator can't change the
    // stored text unnoticed.
    const std::vector<std::pair<DualVolumeAcceptancePhase, const char*>> phases = {
        {DualVolumeAcceptancePhase::selectDestinations, "select_destinations"},
        {DualVolumeAcceptancePhase::selectFixtures, "select_fixtures"},
        {DualVolumeAcceptancePhase::readyForConfirmation, "ready_for_confirmation"},
        {DualVolumeAcceptancePhase::running, "running"},
        {DualVolumeAcceptancePhase::passed, "passed"},
        {DualVolumeAcceptancePhase::failed, "failed"},
    };
    for (const auto& [phase, raw] : phases) {
        // Both directions are checked, writing by rawValue and reading by JSON, so the two
        // mappings can't drift apart.
        EXPECT_EQ(rawValue(phase), raw);
        EXPECT_EQ(json(raw).get<DualVolumeAcceptancePhase>(), phase);
    }
    // An unknown text gives an empty optional from the direct lookup but an exception from JSON.
    // The match is exact, so a capital letter is already unknown.
    EXPECT_EQ(dualVolumeAcceptancePhaseFromRaw("paused"), std::nullopt);
    EXPECT_THROW(json("Passed").get<DualVolumeAcceptancePhase>(), JsonError);

    EXPECT_EQ(acceptanceSHA256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    const std::string hash = acceptanceSHA256Hex("5E3C-AAAA-ÄÖ");
    // A SHA-256 digest has 32 bytes, written as two hex digits each, which makes 64 characters.
    // The input includes non-ASCII letters.
    EXPECT_EQ(hash.size(), 64u);
    // Finding no character outside this set also rules out upper-case digits, which matters where
    // hashes are compared as text.
    EXPECT_EQ(hash.find_first_not_of("0123456789abcdef"), std::string::npos);
}

}  // namespace
}  // namespace vandrel::test
