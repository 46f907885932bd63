/*
 * Checks the rules that describe archive disks: sticker texts and titles, disk contents, projects
 * found on several disks, and which copy of a project or folder may be relied on. Sticker parsing
 * comes first because the titles, content words, labels and copy choice are all derived from the
 * number and suffix it yields. The duplicate tests build small sets of volumes or folder copies
 * and change one figure at a time. The last tests pin identity strings, raw enum names and the
 * strict JSON of a scan summary.
 */
#include "model/ArchiveVolume.h"

#include <gtest/gtest.h>

#include "platform/MountRoots.h"
#include "support/Json.h"
#include "support/TempDir.h"

namespace vandrel {
namespace {

using Opt = std::optional<std::string>;
// Shared empty value, typed so that the tables can hold "no text" beside real strings.
const Opt none;

TEST(StickerNumbers, TwoDigitNumberAndSuffix) {
    // The number is the leading run of ASCII digits, padded to two places: "7" and "007" both give
    // "07", while "123" stays whole. The suffix is the trimmed rest and is found even when the
    // number is not usable, as with the twenty nines that overflow 64 bits. The largest signed
    // 64-bit value still passes.
    const std::vector<std::tuple<Opt, Opt, Opt>> cases{
        // sticker, twoDigitStickerNumber, stickerNumberSuffix
        {"7", "07", none},
        {"007", "07", none},
        {"123", "123", none},
        {" 5 photo", "05", "photo"},
        {"12 photo+video", "12", "photo+video"},
        {"12\n", "12", none},
        {"photo", none, "photo"},
        {"", none, none},
        {none, none, none},
        {"٧ photo", none, "photo"},                    // a number character that is not ASCII
        {"99999999999999999999 x", none, "x"},         // does not fit 64 bits
        {"9223372036854775807", "9223372036854775807", none},
    };
    for (const auto& [sticker, number, suffix] : cases) {
        EXPECT_EQ(twoDigitStickerNumber(sticker), number) << sticker.value_or("<none>");
        EXPECT_EQ(stickerNumberSuffix(sticker), suffix) << sticker.value_or("<none>");
    }
}

TEST(StickerNumbers, NormalizedSticker) {
    // Words after the digits in the number field are dropped in favour of the separate suffix, so
    // "7 old words" gives "07". A field that does not start with a digit is kept as text, and
    // blank fields count as absent.
    const std::vector<std::tuple<Opt, Opt, Opt>> cases{
        {"07", "photo+video", "07 photo+video"},
        {"7 old words", none, "07"},
        {none, "video", "video"},
        {none, none, none},
        {"  ", " ", none},
        {"A-12", "finals", "A-12 finals"},
        {" 3 ", " video ", "03 video"},
    };
    for (const auto& [number, suffix, expected] : cases)
        EXPECT_EQ(normalizedStickerNumber(number, suffix), expected) << number.value_or("<none>");
}

TEST(StickerNumbers, Titles) {
    EXPECT_EQ(volumeDisplayTitle("7 photo", "Archive A"), "07 · photo · Archive A");
    EXPECT_EQ(volumeDisplayTitle(none, "Archive A"), "Archive A");
    EXPECT_EQ(volumeDisplayTitle(none, ""), "");
    EXPECT_EQ(volumeDisplayTitle("12", ""), "12");
    EXPECT_EQ(volumeDisplayTitle("video", "B"), "video · B");
}

TEST(StickerNumbers, BindingTitles) {
    // The display title takes the disk name out of rootPath, which works only below a known mount
    // root.
    platform::setMountRoots({"/Volumes", "/media/tester"});
    QueueVolumeBinding binding;
    binding.volumeUUID = "UUID-9";
    binding.rootPath = "/Volumes/Disk B/RAW VIDEO";
    EXPECT_EQ(binding.displayTitle(), "Disk B");
    binding.rootPath = "/media/tester/Disk C/RAW VIDEO";
    EXPECT_EQ(binding.displayTitle(), "Disk C");
    // A bare mount root has no disk name, so the title falls back to the volume UUID.
    binding.rootPath = "/Volumes";
    EXPECT_EQ(binding.displayTitle(), "UUID-9");
    binding.rootPath = "";
    binding.stickerNumber = "4 video";
    EXPECT_EQ(binding.displayTitle(), "04 · video · UUID-9");
    // An empty display name is treated like an unset one and does not leave a title ending in a
    // separator.
    binding.volumeDisplayName = "";
    EXPECT_EQ(binding.displayTitle(), "04 · video · UUID-9");
    binding.volumeDisplayName = "Named";
    EXPECT_EQ(binding.displayTitle(), "04 · video · Named");
    EXPECT_EQ(binding.identity(), "video|UUID-9|");
    // There is no fixture here to restore the global roots, so the test does it itself.
    platform::setMountRoots(platform::defaultMountRoots());
}

TEST(DiskContents, WordsOfTheSticker) {
    using C = std::set<DiskContent>;
    // The suffix is split into words and each is compared whole, without regard to case. "фото"
    // therefore matches while the longer "фотографии" gives nothing, and an unknown word adds no
    // content.
    const std::vector<std::pair<Opt, C>> cases{
        {"07 photo+video", {DiskContent::photo, DiskContent::video}},
        {"07 ФОТО, ВИДЕО", {DiskContent::photo, DiskContent::video}},
        {"07 ph/vid", {DiskContent::photo, DiskContent::video}},
        {"07 photos", {DiskContent::photo}},
        {"07 фотографии", {}},
        {"07 finals", {DiskContent::finals}},
        {"07 ready", {DiskContent::finals}},
        {"07 Photo·Video-Final", {DiskContent::photo, DiskContent::video, DiskContent::finals}},
        {"07", {}},
        {none, {}},
        {"photo", {DiskContent::photo}},  // no number: the whole text is the suffix
    };
    for (const auto& [sticker, expected] : cases) EXPECT_EQ(diskContents(sticker), expected) << *sticker;

    EXPECT_EQ(stickerWords("a+b-c/d,e·f g  h"), (std::vector<std::string>{"a", "b", "c", "d", "e", "f", "g", "h"}));
    // The label has a fixed order, photo before video, whatever order the set was written in.
    EXPECT_EQ(diskContentsLabel({DiskContent::video, DiskContent::photo}), "photo+video");
    EXPECT_EQ(diskContentsLabel({DiskContent::finals}), "finals");
    EXPECT_EQ(diskContentsLabel({}), none);
}

TEST(DiskContents, StickerLabels) {
    // A label needs both a number and photo or video among the contents. Finals are left out of
    // it, so "7 photo+finals" prints like "7 photo", and finals alone give no label.
    const std::vector<std::pair<Opt, Opt>> cases{
        {"7 photo", "QK 07 PHOTO"},
        {"7 photo+video", "QK 07 PHVID"},
        {"12 видео", "QK 12 VIDEO"},
        {"7 photo+finals", "QK 07 PHOTO"},
        {"7 finals", none},
        {"7", none},
        {"photo", none},
    };
    for (const auto& [sticker, expected] : cases) EXPECT_EQ(stickerLabel(sticker), expected) << *sticker;
}

// Builds a catalog volume from project names. Each path is made from the name and the remaining
// project fields are the same throughout, so the tests below depend on the names.
SharedCatalogVolume volume(std::string uuid, Opt sticker, std::string name, std::vector<std::string> projects,
                           bool retired = false) {
    SharedCatalogVolume v;
    v.volumeUUID = std::move(uuid);
    v.stickerNumber = std::move(sticker);
    v.displayName = std::move(name);
    v.retired = retired;
    for (auto& p : projects) v.projects.push_back({p, "/" + p, "1", "1", "t"});
    return v;
}

TEST(CrossDiskDuplicates, KeysTitlesAndOrder) {
    // Names are compared trimmed and in lower case, so "Wedding", "wedding " and " WEDDING" are
    // one project, and two spellings on the same disk list that disk once. The retired U3 and the
    // excluded U4 do not count, which leaves "Solo" and "Retired only" on a single disk each.
    const std::vector<SharedCatalogVolume> volumes{
        volume("U1", "2 video", "Beta", {"Wedding", "wedding ", "Яблоко", "Solo", "  "}),
        volume("U2", "1", "Alpha", {" WEDDING", "яблоко", "Retired only"}),
        volume("U3", none, "Gone", {"Solo", "Retired only"}, true),
        volume("U4", none, "Skipped", {"Solo"}),
    };
    test::ScopedEnv locale;
    // Set explicitly because the order of the results follows the locale; both locales must be
    // installed on the test machine for the order to differ.
    locale.set("LC_ALL", "en_US.UTF-8");
    // Sorted by name in the user's locale: en_US puts Latin before Cyrillic, ru_RU after it.
    const auto english = crossDiskDuplicates(volumes, {"U4"});
    ASSERT_EQ(english.size(), 2u);
    EXPECT_EQ(english[0].name, "Wedding");
    locale.set("LC_ALL", "ru_RU.UTF-8");
    const auto found = crossDiskDuplicates(volumes, {"U4"});
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].name, "Яблоко");
    EXPECT_EQ(found[1].name, "Wedding");
    // Disk titles are sorted too: U2 is listed second but comes first here because of its sticker
    // 01.
    EXPECT_EQ(found[1].volumeNames, (std::vector<std::string>{"01 · Alpha", "02 · video · Beta"}));
    EXPECT_EQ(found[0].identity(), "яблоко");
    EXPECT_EQ(found[1].identity(), "wedding");

    // Equal titles stay twice.
    const auto twins = crossDiskDuplicates({volume("A", none, "Same", {"P"}), volume("B", none, "Same", {"p"})}, {});
    ASSERT_EQ(twins.size(), 1u);
    EXPECT_EQ(twins[0].volumeNames, (std::vector<std::string>{"Same", "Same"}));
}

TEST(CatalogCopies, FirstCopyForTheTrack) {
    // A copy qualifies only if it reaches both the wanted file count and the wanted bytes, and its
    // sticker does not name only other content. For photos, V-small is too small and V-video is
    // for video, so V-plain wins by coming before V-photo.
    const std::vector<CatalogCoverage::Entry> entries{
        {"V-small", "1 photo", 5, 100},
        {"V-video", "2 video", 50, 5000},
        {"V-plain", "3", 50, 5000},
        {"V-photo", "4 photo", 50, 5000},
    };
    EXPECT_EQ(firstCatalogProjectCopy(entries, MediaTrack::photo, 10, 1000)->volumeUUID, "V-plain");
    EXPECT_EQ(firstCatalogProjectCopy(entries, MediaTrack::video, 10, 1000)->volumeUUID, "V-video");
    // Equal figures are enough: 5 files and 100 bytes are met exactly by V-small.
    EXPECT_EQ(firstCatalogProjectCopy(entries, MediaTrack::photo, 5, 100)->volumeUUID, "V-small");
    // Asking for nothing finds nothing, although every entry would satisfy zero files and zero
    // bytes.
    EXPECT_FALSE(firstCatalogProjectCopy(entries, MediaTrack::photo, 0, 0));
    EXPECT_FALSE(firstCatalogProjectCopy(entries, MediaTrack::video, 10, 9000));
    const std::vector<CatalogCoverage::Entry> noSticker{{"V", none, 10, 10}};
    // A disk without a sticker is open to either track.
    EXPECT_EQ(firstCatalogProjectCopy(noSticker, MediaTrack::video, 10, 10)->volumeUUID, "V");
}

// Builds a folder copy; the size is always ten bytes per file, so only the counts vary between
// cases.
DuplicateFolderCopy copy(std::string path, std::int64_t files, std::int64_t hashed, std::int64_t covered,
                         std::map<std::string, std::int64_t> byCopy) {
    return DuplicateFolderCopy{std::move(path), files, files * 10, hashed, covered, std::move(byCopy)};
}

TEST(DuplicateFolders, CanKeepOnlyWhenTheKeptCopyHoldsEveryFile) {
    // A and B hold the same ten files.
    DuplicateFolderGroup pair{"Shoot", {copy("/A", 10, 10, 10, {{"/B", 10}}), copy("/B", 10, 10, 10, {{"/A", 10}})}};
    EXPECT_TRUE(pair.canKeepOnly("/A"));
    EXPECT_TRUE(pair.canKeepOnly("/B"));
    // A path that is not one of the group's copies can never be the one to keep.
    EXPECT_FALSE(pair.canKeepOnly("/C"));

    // One file of B unconfirmed or not in A.
    pair.copies[1].coveredByCopy["/A"] = 9;
    pair.copies[1].coveredByOthers = 9;
    EXPECT_FALSE(pair.canKeepOnly("/A"));
    // All ten files are covered by A, but only nine of them are hashed, so the match is not
    // confirmed for the whole folder.
    pair.copies[1] = copy("/B", 10, 9, 10, {{"/A", 10}});
    EXPECT_FALSE(pair.canKeepOnly("/A"));
    // A copy with no files is not treated as covered, even though no file of it could be lost.
    pair.copies[1] = copy("/B", 0, 0, 0, {});
    EXPECT_FALSE(pair.canKeepOnly("/A"));

    // B and C cover each other (coveredByOthers is full) but hold files that A lacks:
    // keeping A would lose them.
    const DuplicateFolderGroup triple{"Shoot",
                                      {copy("/A", 5, 5, 5, {{"/B", 5}, {"/C", 5}}),
                                       copy("/B", 10, 10, 10, {{"/A", 5}, {"/C", 10}}),
                                       copy("/C", 10, 10, 10, {{"/A", 5}, {"/B", 10}})}};
    EXPECT_FALSE(triple.canKeepOnly("/A"));
    // B can stay alone: it holds all 5 files of A and all 10 of C. For A the same check fails,
    // because it covers only 5 of the 10 in B.
    EXPECT_TRUE(triple.canKeepOnly("/B"));
    EXPECT_TRUE(triple.canKeepOnly("/C"));

    // Without the per-copy figure nothing may be dropped.
    const DuplicateFolderGroup unknown{"Shoot", {copy("/A", 3, 3, 3, {}), copy("/B", 3, 3, 3, {})}};
    EXPECT_FALSE(unknown.canKeepOnly("/A"));

    // With one copy there is nothing to drop, so no hashes are needed.
    const DuplicateFolderGroup single{"Shoot", {copy("/A", 3, 0, 0, {})}};
    EXPECT_TRUE(single.canKeepOnly("/A"));
    EXPECT_EQ(DuplicateFolderGroup({"ShOOt", {}}).identity(), "shoot");
}

TEST(ArchiveVolumeRecords, IdentitiesAndScanPhases) {
    ProjectArchiveLocation location;
    location.projectID = "p1";
    location.mediaTrack = MediaTrack::photo;
    location.volumeUUID = "V";
    EXPECT_EQ(location.identity(), "p1|photo|V");
    EXPECT_EQ((ArchiveFolderSnapshot{"V", "Disk", none, "/r", "F", 1, 2, std::nullopt}.identity()), "V|/r|F");
    EXPECT_EQ((ProjectRename{"Old", "New", 3, "t", "f"}.identity()), "Old→New");

    using P = LocalArchiveScanProgress::Phase;
    // Sends each phase through its raw name and back, so the two tables cannot drift apart.
    for (P p : {P::indexing, P::hashing, P::contentIndexing, P::repairingQueue, P::completed})
        EXPECT_EQ(scanPhaseFromRaw(rawValue(p)), p);
    EXPECT_EQ(rawValue(P::contentIndexing), "contentIndexing");
    // Raw names must match exactly, including case and the lack of underscores.
    EXPECT_FALSE(scanPhaseFromRaw("content_indexing"));
    EXPECT_EQ(diskContentFromRaw("finals"), DiskContent::finals);
    EXPECT_FALSE(diskContentFromRaw("Finals"));
}

TEST(ArchiveVolumeRecords, ReconciliationSummaryJsonIsStrict) {
    LocalArchiveReconciliationSummary s;
    s.volumeUUID = "V";
    s.rootPath = "/r";
    s.scannedFiles = 3;
    // Larger than 32 bits can hold, so a narrowed byte count would fail the round trip.
    s.scannedBytes = 5'000'000'000;
    s.duplicateDownloadPrevented = true;
    s.probableBytes = 7;
    const json written = s;
    // Pins the number of keys, so a field added to or dropped from the JSON is noticed.
    EXPECT_EQ(written.size(), 15u);
    EXPECT_EQ(jsonutil::parse(written.dump()).get<LocalArchiveReconciliationSummary>(), s);

    json missing = written;
    missing.erase("hashingSkipped");
    EXPECT_THROW(missing.get<LocalArchiveReconciliationSummary>(), std::exception);
    json wrongType = written;
    // Digits inside a string are not converted to a number.
    wrongType["scannedFiles"] = "3";
    EXPECT_THROW(wrongType.get<LocalArchiveReconciliationSummary>(), std::exception);
}

}  // namespace
}  // namespace vandrel
