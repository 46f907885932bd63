/*
 * Checks how files are assigned to the photo or video track and how the archive destination of
 * each track is described and stored. A path's extension selects the track; the track gives a
 * default DestinationProfile its id and name; the profile may carry a DestinationIdentity for the
 * actual volume. Both are read strictly from JSON, with identity as an optional part. Error texts,
 * raw values and the title shown for a profile are fixed here as well.
 */
#include "model/MediaTrack.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vandrel {
namespace {

// The bookmark holds a zero byte and a byte that is not valid UTF-8, so treating it as text would
// not get it through JSON intact.
DestinationIdentity sampleIdentity() {
    return DestinationIdentity{"8F2C6B0E-1111-2222-3333-444455556666", "/media/u/ARCHIVE 01",
                               "/media/u/ARCHIVE 01/RAW VIDEO", Bytes{0x00, 0xFF, 0x10}, "exfat",
                               DestinationProfile::kDefaultSafetyReserveBytes};
}

// Raw values match exactly, letter case included. An unknown value gives nullopt from
// mediaTrackFromRaw but throws when read from JSON.
TEST(MediaTrack, RawValuesAndNames) {
    EXPECT_EQ(rawValue(MediaTrack::photo), "photo");
    EXPECT_EQ(rawValue(MediaTrack::video), "video");
    EXPECT_EQ(archiveName(MediaTrack::photo), "Photo archive");
    EXPECT_EQ(archiveName(MediaTrack::video), "Video archive");
    EXPECT_EQ(mediaTrackFromRaw("video"), MediaTrack::video);
    EXPECT_EQ(mediaTrackFromRaw("Video"), std::nullopt);
    EXPECT_EQ(kAllMediaTracks[0], MediaTrack::photo);
    EXPECT_THROW(json("audio").get<MediaTrack>(), JsonError);
    EXPECT_EQ(json(MediaTrack::photo), "photo");
    EXPECT_EQ(queueTrackFilterFromRaw("overview"), QueueTrackFilter::overview);
    EXPECT_EQ(rawValue(QueueTrackFilter::video), "video");
}

// Only the extension of the last path component counts, in any letter case: /folder.mov/README has
// none, and two.jpg.mov is video because the last dot decides. WAV audio goes to the video track.
// A name ending in a dot has an empty extension and no track.
TEST(MediaTrack, ForPath) {
    const std::vector<std::pair<std::string, std::optional<MediaTrack>>> cases = {
        {"/Clients/A/IMG_0001.cr3", MediaTrack::photo},
        {"IMG.JPEG", MediaTrack::photo},
        {"a.HeIc", MediaTrack::photo},
        {"scan.tiff", MediaTrack::photo},
        {"/Clients/A/clip.Mov", MediaTrack::video},
        {"clip.M2TS", MediaTrack::video},
        {"take.r3d", MediaTrack::video},
        {"audio.wav", MediaTrack::video},
        {"notes.txt", std::nullopt},
        {"archive.tar.gz", std::nullopt},
        {"README", std::nullopt},
        {"/folder.mov/README", std::nullopt},
        {"trailing.", std::nullopt},
        {"", std::nullopt},
        {"two.jpg.mov", MediaTrack::video},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(mediaTrackForPath(path), expected) << path;
}

TEST(DestinationIdentityJson, SixKeysBase64Bookmark) {
    const DestinationIdentity id = sampleIdentity();
    json j = id;
    // Base64 turns each three bytes into four characters, so these three need no padding.
    EXPECT_EQ(j.at("bookmarkData"), "AP8Q");
    // The count also catches a key added to the output without the reader's list being extended.
    EXPECT_EQ(j.size(), 6u);
    EXPECT_EQ(j.get<DestinationIdentity>(), id);

    DestinationIdentity empty = id;
    // An empty bookmark still has to appear as an empty string, since the reader refuses an
    // identity without the key.
    empty.bookmarkData.clear();
    EXPECT_EQ(json(empty).at("bookmarkData"), "");
    EXPECT_EQ(json(empty).get<DestinationIdentity>(), empty);

    for (const char* key : {"volumeUUID", "expectedMountPoint", "destinationPath", "bookmarkData", "filesystem",
                            "safetyReserveBytes"}) {
        json missing = j;
        missing.erase(key);
        EXPECT_THROW(missing.get<DestinationIdentity>(), JsonError) << key;
    }
    // A number given as text is refused, not converted.
    json wrongType = j;
    wrongType["safetyReserveBytes"] = "1";
    EXPECT_THROW(wrongType.get<DestinationIdentity>(), JsonError);
}

// The id is "destination:" plus the track's raw value, so each track has one fixed default id. The
// temporary overhead is 128 × 1024 × 1024 = 134,217,728 bytes.
TEST(DestinationProfileJson, RoundTripAndStrictness) {
    DestinationProfile p = DestinationProfile::makeDefault(MediaTrack::video, sampleIdentity());
    EXPECT_EQ(p.id, "destination:video");
    EXPECT_EQ(p.displayName, "Video archive");
    EXPECT_TRUE(p.enabled);
    EXPECT_EQ(p.tempOverheadBytes, 134'217'728);
    EXPECT_EQ(p.earlyWarningHours, 48);
    EXPECT_EQ(json(p).get<DestinationProfile>(), p);

    // A profile without an identity leaves the key out, and reading it back gives no identity.
    DestinationProfile bare = DestinationProfile::makeDefault(MediaTrack::photo);
    json j = bare;
    EXPECT_FALSE(j.contains("identity"));
    EXPECT_EQ(j.get<DestinationProfile>(), bare);

    json noWarning = j;
    noWarning.erase("earlyWarningHours");
    EXPECT_THROW(noWarning.get<DestinationProfile>(), JsonError);
    json extra = j;
    extra["unknownKey"] = 1;
    EXPECT_EQ(extra.get<DestinationProfile>(), bare);
    // An identity that is present but incomplete makes the whole profile fail; it is not taken for
    // a missing one, which would look like an unconfigured destination.
    json badIdentity = json(p);
    badIdentity["identity"].erase("bookmarkData");
    EXPECT_THROW(badIdentity.get<DestinationProfile>(), JsonError);
}

// These values are camelCase, while the estimate status and the protected folder state use
// snake_case, so one naming rule cannot serve them all.
TEST(DestinationHealth, CamelCaseRawValues) {
    EXPECT_EQ(json(DestinationHealth::wrongVolume), "wrongVolume");
    EXPECT_EQ(json(DestinationHealth::insufficientSpace), "insufficientSpace");
    EXPECT_EQ(json("readOnly").get<DestinationHealth>(), DestinationHealth::readOnly);
    EXPECT_THROW(json("wrong_volume").get<DestinationHealth>(), JsonError);
}

// Each factory fills a fixed text with its own values. Sizes appear as plain byte counts without
// units or grouping, so 1 GiB reads 1073741824.
TEST(MultiDestinationError, Texts) {
    using E = MultiDestinationError;
    const std::vector<std::pair<E, std::string>> cases = {
        {E::destinationNotConfigured(MediaTrack::video),
         "Video archive не настроен. Выберите точную папку на внешнем диске."},
        {E::destinationNotConfigured(MediaTrack::photo),
         "Photo archive не настроен. Выберите точную папку на внешнем диске."},
        {E::staleProjectSize("Свадьба"), "Размер «Свадьба» неизвестен или устарел. Обновите read-only inventory."},
        {E::insufficientSpace("Свадьба", 1073741824, 5000),
         "«Свадьба» не начат: требуется 1073741824 байт, свободно 5000."},
        {E::partialProjectCannotRetarget("P"), "«P» уже начат и не может быть молча разделён между дисками."},
        {E::replacementDurableCheckpoint("P"),
         "«P» содержит незавершённые записанные байты. Эту задачу нельзя переносить между дисками автоматически."},
        {E::replacementVerifiedFilesMissing("P"),
         "На новом диске не подтверждены все ранее проверенные файлы проекта «P»."},
        {E::retargetRequiresManagerConfirmation(), "Смена destination требует отдельного подтверждения менеджера."},
        {E::sameVolumeBusy(), "Photo и Video используют один physical volume; операции выполняются последовательно."},
        {E::replacementSameVolume(), "Новый архивный диск должен иметь другой UUID."},
        {E::replacementScanRequired(), "Сначала выполните полную проверку нового диска против прежнего архива."},
    };
    for (const auto& [error, text] : cases) EXPECT_EQ(std::string(error.what()), text);

    // Equality covers the values an error carries, not just its type: 2 and 3 free bytes make two
    // different errors, as do two tracks.
    EXPECT_EQ(E::insufficientSpace("P", 1, 2), E::insufficientSpace("P", 1, 2));
    EXPECT_FALSE(E::insufficientSpace("P", 1, 2) == E::insufficientSpace("P", 1, 3));
    EXPECT_FALSE(E::destinationNotConfigured(MediaTrack::video) == E::destinationNotConfigured(MediaTrack::photo));
    EXPECT_EQ(E::sameVolumeBusy(), E::sameVolumeBusy());
}

// The identifier joins the track's raw value and the given UUID with a colon, and the profile does
// not contribute, so retargeting the same track from the same volume to another profile keeps the
// identifier.
TEST(DestinationRecords, RetargetIdentifier) {
    PendingDestinationRetarget r{MediaTrack::photo, "OLD-UUID", DestinationProfile::makeDefault(MediaTrack::photo)};
    EXPECT_EQ(r.identifier(), "photo:OLD-UUID");
}

}  // namespace
}  // namespace vandrel

namespace vandrel {
namespace {

// The name is trimmed first, Unicode spaces such as U+00A0 and U+2003 included. If nothing is
// left, or exactly the track's own default name, the Russian title is shown. "Photo archive" on a
// video profile, or the same words in lower case, count as the user's choice and stay.
TEST(MediaTrack, DestinationDisplayTitle) {
    const struct {
        MediaTrack track;
        const char* name;
        const char* title;
    } cases[] = {
        {MediaTrack::video, "   ", "Видеоархив"},
        {MediaTrack::photo, "", "Фотоархив"},
        {MediaTrack::video, "Video archive", "Видеоархив"},
        {MediaTrack::photo, "Photo archive", "Фотоархив"},
        {MediaTrack::video, " \n\tVideo archive \n", "Видеоархив"},
        {MediaTrack::video, "  Архив 2024\n", "Архив 2024"},
        {MediaTrack::video, "Photo archive", "Photo archive"},
        {MediaTrack::photo, "photo archive", "photo archive"},
        {MediaTrack::photo, "\u00a0Съёмки\u2003", "Съёмки"},
    };
    for (const auto& c : cases) {
        DestinationProfile profile = DestinationProfile::makeDefault(c.track);
        // makeDefault already fills in the track's archive name, so an untouched profile would
        // take the route of the "Video archive" and "Photo archive" rows.
        profile.displayName = c.name;
        EXPECT_EQ(profile.displayTitle(), c.title) << c.name;
    }
}

}  // namespace
}  // namespace vandrel
