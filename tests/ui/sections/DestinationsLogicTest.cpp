// What the destinations screen decides from plain values: the track card's state text and
// colour per rule on both cards, its rows, notice and button; the same-volume rule; the
// replacement commit's enabling; the compact metrics and the grid's columns at the
// boundary; the duplicate copies' keep rule with its help, the statistics line and the
// confirmation's message.
#include "support/ByteCountFormat.h"
#include "ui/design/SymbolGlyphs.h"
#include "ui/screens/CatalogDerivations.h"
#include "ui/sections/DestinationsViewDerivations.h"

#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vandrel {
namespace {

// Feeds hand-made profiles, overviews and duplicate copies to free functions and compares the
// plain values they return, so no model, presenter or window takes part. Most cases sit in tables
// whose rows carry a name, printed on failure. The helpers derive paths from their arguments: two
// profiles made with one uuid share volume and mount point but differ in folder by track. The
// functions take raw pointers to profiles and overviews, where null means absent, so a test keeps
// the pointed-to values alive for the length of the call.
DestinationProfile profileOn(MediaTrack track, const std::string& uuid, bool enabled = true) {
    DestinationIdentity identity;
    identity.volumeUUID = uuid;
    identity.expectedMountPoint = "/media/u/" + uuid;
    identity.destinationPath = "/media/u/" + uuid + "/RAW " + std::string(rawValue(track));
    identity.filesystem = "ext4";
    DestinationProfile profile = DestinationProfile::makeDefault(track, identity);
    profile.enabled = enabled;
    return profile;
}

// The figures are fixed because the row checks expect them back, such as 3 ready and 12 remaining
// in the queue text. The current project stays unset, so a test that wants its row must fill it
// in.
TrackQueueOverview overviewWith(DestinationHealth health) {
    TrackQueueOverview o;
    o.health = health;
    o.freeBytes = 2'000'000'000;
    o.reservedBytes = 1'500'000;
    o.readyProjects = 3;
    o.remainingProjects = 12;
    return o;
}

// Both cards get the same pointers in a row, so a difference between the photo and video columns
// can come only from the card's track. The switched-off row is the only one where they differ: the
// photo card reports the track as off, while the video card goes on to the disk's health.
TEST(DestinationTrackCardTest, StateTextAndColourPerRuleOnBothCards) {
    using H = DestinationHealth;
    // A profile can exist before a destination was chosen for it. Its row passes a connected
    // overview and still expects the text for no profile, so the identity has to be checked before
    // the health.
    const DestinationProfile noIdentity = DestinationProfile::makeDefault(MediaTrack::photo);
    const DestinationProfile on = profileOn(MediaTrack::photo, "A");
    const DestinationProfile off = profileOn(MediaTrack::photo, "A", false);
    const struct {
        const char* name;
        const DestinationProfile* profile;  // the card's own (for photo also the photo profile)
        // An absent health becomes a null overview pointer, which is the state between configuring
        // a track and the first overview. That differs from the health notConfigured, which has
        // its own text: «Не настроен» against «Настроено».
        std::optional<H> health;            // none: no overview
        const char* photoText;
        const char* photoColor;
        const char* videoText;
        const char* videoColor;
    } cases[] = {
        {"no profile", nullptr, H::connected, "Не настроено", "warning", "Не настроено", "warning"},
        {"a profile without identity", &noIdentity, H::connected, "Не настроено", "warning", "Не настроено",
         "warning"},
        {"switched off", &off, H::connected, "Трек выключен", "textSecondary", "Подключён", "success"},
        {"no overview", &on, std::nullopt, "Настроено", "warning", "Настроено", "warning"},
        {"connected", &on, H::connected, "Подключён", "success", "Подключён", "success"},
        {"missing", &on, H::missing, "Ожидает новый диск", "warning", "Ожидает новый диск", "warning"},
        {"wrong volume", &on, H::wrongVolume, "Подключён другой диск", "warning", "Подключён другой диск", "warning"},
        {"read-only", &on, H::readOnly, "Диск только для чтения", "warning", "Диск только для чтения", "warning"},
        {"no space", &on, H::insufficientSpace, "Не хватает места", "warning", "Не хватает места", "warning"},
        {"health not configured", &on, H::notConfigured, "Не настроен", "warning", "Не настроен", "warning"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The optional is a named local because the inputs hold only a pointer into it. It has to
        // outlive both trackCardLook calls below.
        const std::optional<TrackQueueOverview> overview =
            c.health ? std::optional(overviewWith(*c.health)) : std::nullopt;
        // The four inputs are the card's track, the card's own profile, the overview and the photo
        // track's profile. On the photo card the second and the fourth are the same profile.
        const TrackCardInputs photo{MediaTrack::photo, c.profile, overview ? &*overview : nullptr, c.profile};
        // The video card: the same settings on its own profile, the photo track enabled or not alike.
        const TrackCardInputs video{MediaTrack::video, c.profile, overview ? &*overview : nullptr, c.profile};
        const TrackCardLook p = trackCardLook(photo), v = trackCardLook(video);
        EXPECT_EQ(p.stateText, c.photoText);
        EXPECT_EQ(p.stateColor, c.photoColor);
        EXPECT_EQ(v.stateText, c.videoText);
        EXPECT_EQ(v.stateColor, c.videoColor);
        // The accessible name joins the card's title and its state text with a comma, for example
        // "Photo archive, Подключён". A changed state text therefore changes what a screen reader
        // says too.
        EXPECT_EQ(p.accessibleName, std::string("Photo archive, ") + c.photoText);
        EXPECT_EQ(v.accessibleName, std::string("Video archive, ") + c.videoText);
    }
}

TEST(DestinationTrackCardTest, RowsNoticeAndButton) {
    const DestinationProfile photoOn = profileOn(MediaTrack::photo, "A");
    const DestinationProfile photoOff = profileOn(MediaTrack::photo, "A", false);
    // The video profile sits on volume B, apart from the photo profiles on A, so a card that read
    // the wrong profile would show the wrong folder.
    const DestinationProfile videoOn = profileOn(MediaTrack::video, "B");

    // No profile: the identity rows' stand-ins, no queue rows, the choose title; photo: the notice.
    const TrackCardLook none = trackCardLook({MediaTrack::photo, nullptr, nullptr, nullptr});
    EXPECT_EQ(none.title, "Photo archive");
    EXPECT_EQ(none.symbol, "camera.fill");
    EXPECT_EQ(none.folder, "Не настроена");
    EXPECT_EQ(none.volume, "—");
    EXPECT_EQ(none.filesystem, "—");
    // The queue rows depend on the overview. They stay hidden further down as well, where a
    // profile is given but the overview is still null.
    EXPECT_FALSE(none.queueRowsShown);
    EXPECT_TRUE(none.noticeShown);
    EXPECT_EQ(none.buttonTitle, "Выбрать папку…");
    // The photo profile is null here too, the very condition that raises the notice on the photo
    // card, yet the video card keeps it hidden.
    const TrackCardLook noVideo = trackCardLook({MediaTrack::video, nullptr, nullptr, nullptr});
    EXPECT_EQ(noVideo.symbol, "video.fill");
    EXPECT_FALSE(noVideo.noticeShown) << "the video card never shows it";

    // Configured before the first overview: the three identity rows alone.
    const TrackCardLook configured = trackCardLook({MediaTrack::video, &videoOn, nullptr, &photoOn});
    EXPECT_EQ(configured.folder, "/media/u/B/RAW video");
    // The volume row shows the expected mount point, not the UUID. With uuid B that is
    // "/media/u/B", and the folder row adds "/RAW video" to it.
    EXPECT_EQ(configured.volume, "/media/u/B");
    EXPECT_EQ(configured.filesystem, "ext4");
    EXPECT_FALSE(configured.queueRowsShown);
    EXPECT_EQ(configured.buttonTitle, "Сменить диск / папку…");

    // A missing disk still offers the change; no free bytes: "—", the other rows shown.
    TrackQueueOverview missing = overviewWith(DestinationHealth::missing);
    // Free space is optional, and absent is not the same as zero: it yields the dash, while the
    // reserved and queue rows keep their figures.
    missing.freeBytes = std::nullopt;
    const TrackCardLook waiting = trackCardLook({MediaTrack::video, &videoOn, &missing, &photoOn});
    EXPECT_EQ(waiting.buttonTitle, "Сменить диск / папку…");
    EXPECT_TRUE(waiting.queueRowsShown);
    EXPECT_EQ(waiting.freeText, "—");
    // The expectation calls the same formatter, so this check pins which number reaches the row
    // and leaves the wording of sizes to the formatter.
    EXPECT_EQ(waiting.reservedText, formatByteCountAtLeastZero(1'500'000));
    EXPECT_EQ(waiting.queueText, "3 готово · 12 осталось");
    EXPECT_EQ(waiting.currentProject, std::nullopt) << "no current project: no row";

    TrackQueueOverview working = overviewWith(DestinationHealth::connected);
    // The angle brackets and the ampersand are there on purpose. The look must carry the name
    // unescaped, so whatever displays it has to treat it as plain text.
    working.currentProject = "2025-11-23 <b>Анна</b> & Максим";
    const TrackCardLook current = trackCardLook({MediaTrack::photo, &photoOn, &working, &photoOn});
    EXPECT_EQ(current.freeText, formatByteCountAtLeastZero(2'000'000'000));
    EXPECT_EQ(current.currentProject, working.currentProject) << "verbatim";
    EXPECT_FALSE(current.noticeShown);

    // A switched-off photo track: the notice on the photo card only.
    EXPECT_TRUE(trackCardLook({MediaTrack::photo, &photoOff, &working, &photoOff}).noticeShown);
    // The video card receives the switched-off photo profile as its fourth input and must still
    // not show the notice.
    EXPECT_FALSE(trackCardLook({MediaTrack::video, &videoOn, &working, &photoOff}).noticeShown);

    // Symbols are named by text, so a misspelt one compiles. Looking up its glyph here is what
    // reveals it.
    for (const char* symbol : {"camera.fill", "video.fill", "pause.circle", "lock.shield.fill", "doc.on.doc.fill",
                               "exclamationmark.triangle.fill", "chevron.right"})
        EXPECT_TRUE(symbolGlyphPath(symbol).has_value()) << symbol;
}

// The profiles that count as one volume have different folders, "RAW " plus the track's name, so
// comparing destination paths would miss the shared disk.
TEST(DestinationsScreenTest, SameVolumeRule) {
    const DestinationProfile photoA = profileOn(MediaTrack::photo, "A");
    // The rule looks at where the profiles point, not at whether they are enabled, so switching a
    // track off does not hide the warning.
    const DestinationProfile photoAOff = profileOn(MediaTrack::photo, "A", false);
    const DestinationProfile videoA = profileOn(MediaTrack::video, "A");
    const DestinationProfile videoB = profileOn(MediaTrack::video, "B");
    // The identifier is compared as exact text. "a" and "A" are two volumes, and folding the case
    // would bring up a false warning.
    const DestinationProfile videoLowerA = profileOn(MediaTrack::video, "a");
    const DestinationProfile bare = DestinationProfile::makeDefault(MediaTrack::video);
    const struct {
        const char* name;
        const DestinationProfile* photo;
        const DestinationProfile* video;
        bool shown;
    } cases[] = {
        {"one volume", &photoA, &videoA, true},
        {"photo switched off still counts", &photoAOff, &videoA, true},
        {"two volumes", &photoA, &videoB, false},
        {"exact text: case differs", &photoA, &videoLowerA, false},
        {"no identity", &photoA, &bare, false},
        {"no video profile", &photoA, nullptr, false},
        {"no profile at all", nullptr, nullptr, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sameVolumeWarningShown(c.photo, c.video), c.shown) << c.name;
}

TEST(DestinationsScreenTest, CommitEnabling) {
    using T = std::optional<std::string>;
    // The button needs three things at once: no commit in flight, no scan running, and a last
    // summary whose volume equals the new identity's. The rows break one of them at a time.
    const struct {
        const char* name;
        bool inFlight, scanning;
        // These compare as optionals: two empty ones are equal, and an empty one never equals a
        // held value. So absent against absent enables the button, while absent against "NEW" does
        // not.
        T summary, identity;
        bool enabled;
    } cases[] = {
        {"absent and absent are equal", false, false, std::nullopt, std::nullopt, true},
        {"no summary yet", false, false, std::nullopt, T("NEW"), false},
        {"the summary of another volume", false, false, T("OLD"), T("NEW"), false},
        {"the new volume scanned", false, false, T("NEW"), T("NEW"), true},
        {"a scan running", false, true, T("NEW"), T("NEW"), false},
        {"a commit in flight", true, false, T("NEW"), T("NEW"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(replacementCommitEnabled(c.inFlight, c.scanning, c.summary, c.identity), c.enabled) << c.name;
}

TEST(DestinationsScreenTest, MetricsAndColumnsAtTheBoundary) {
    // The three values are the compact flag, the spacing and the padding. They switch together at
    // 1050.
    EXPECT_EQ(sectionMetrics(1049), (SectionMetrics{true, 12, 16}));
    // A fractional width must not be rounded before the comparison: 1049.9 would become 1050 and
    // lose the compact layout.
    EXPECT_EQ(sectionMetrics(1049.9), (SectionMetrics{true, 12, 16}));
    EXPECT_EQ(sectionMetrics(1050), (SectionMetrics{false, 16, 20}));
    EXPECT_EQ(sectionMetrics(0), (SectionMetrics{true, 12, 16}));

    // The counts fit columns at least 360 wide with the spacing between them. Two need 2 × 360 +
    // 12 = 732, so 731 still gives one; three need 3 × 360 + 2 × 16 = 1112. Below 360, even at
    // width 0, one column remains, so a grid never gets a count of zero.
    const struct {
        double width, spacing;
        int columns;
    } cases[] = {
        // The scroll area's width less twice the inset: 1049 → 1017, 1050 → 1010.
        {1049 - 2 * 16, 12, 2},
        {1050 - 2 * 20, 16, 2},
        {359, 12, 1},
        {360, 12, 1},
        {731, 12, 1},
        {732, 12, 2},
        {1112, 16, 3},
        {0, 16, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(trackGridColumns(c.width, c.spacing), c.columns) << c.width;
}

TEST(DestinationsScreenTest, YearHelpNamesTheSampleAndTheRules) {
    // The whole text is pinned, because its sample has to agree with the rule it explains: a
    // project name that begins with 2025 goes into the folder 2025.
    EXPECT_EQ(yearFolderHelpText(),
              "Год берётся из даты в названии проекта: «2025-11-23 Анна & Максим» → …/RAW video/2025/. Если папка "
              "назначения уже является папкой года (например …/RAW video/2026), дополнительная папка не "
              "создаётся. При выключении проекты сохраняются прямо в выбранную папку.");
}

// A copy of `files` files, `hashed` of them hashed, held by the other copies as given.
DuplicateFolderCopy copyAt(const std::string& path, std::int64_t files, std::int64_t hashed,
                           std::map<std::string, std::int64_t> heldBy, std::int64_t coveredByOthers) {
    DuplicateFolderCopy c;
    c.path = path;
    c.fileCount = files;
    // A million bytes per file is only a filler that keeps the size in step with the count. The
    // keep cases do not read it, and the statistics test replaces it.
    c.totalBytes = files * 1'000'000;
    c.hashedFiles = hashed;
    // Two different counts: this one is how many of the copy's files are found in the other copies
    // taken together, while coveredByCopy counts them for each other copy by its path. The keep
    // rule needs the second.
    c.coveredByOthers = coveredByOthers;
    c.coveredByCopy = std::move(heldBy);
    return c;
}

// A copy may be kept when every file of each other copy is held by this very copy. In the unhashed
// case /a/P can stay, since it holds 120 of the 120 files of /b/P, but /b/P cannot, since it holds
// 119 of 120. Beside the partial copy, /c/P holds 50 of the 120 files of /a/P and is refused. An
// empty other copy refuses as well, although 0 of 0 would match.
TEST(DuplicateFoldersTest, KeepRuleAndHelp) {
    const struct {
        const char* name;
        std::vector<DuplicateFolderCopy> copies;
        std::vector<bool> canKeep;  // per copy, in order
    } cases[] = {
        {"two complete copies",
         {copyAt("/a/P", 120, 120, {{"/b/P", 120}}, 120), copyAt("/b/P", 120, 120, {{"/a/P", 120}}, 120)},
         {true, true}},
        {"an unhashed file: only that copy may be kept",
         {copyAt("/a/P", 120, 119, {{"/b/P", 119}}, 119), copyAt("/b/P", 120, 120, {{"/a/P", 120}}, 120)},
         {true, false}},
        // (nor the empty copy itself: it holds none of the other's files)
        {"a copy of no files: no other may be kept",
         {copyAt("/a/P", 0, 0, {}, 0), copyAt("/b/P", 3, 3, {{"/a/P", 0}}, 0)},
         {false, false}},
        // The partial copy's files are all in each mirror, but a mirror's files are not all in
        // the partial copy: keeping it alone would lose them even though every mirror is
        // covered by "the others" taken together.
        {"two mirrors beside a partial copy",
         {copyAt("/a/P", 120, 120, {{"/b/P", 120}, {"/c/P", 50}}, 120),
          copyAt("/b/P", 120, 120, {{"/a/P", 120}, {"/c/P", 50}}, 120),
          copyAt("/c/P", 50, 50, {{"/a/P", 50}, {"/b/P", 50}}, 50)},
         {true, true, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DuplicateFolderGroup group{"2025-11-23 Анна & Максим", c.copies};
        for (std::size_t i = 0; i < c.copies.size(); ++i) {
            // The copy passed in comes from the table, while the group owns its own duplicates of
            // the same values. The function therefore has to tell the copy from the others by its
            // path; going by address would make it check the copy against itself and refuse.
            const DuplicateCopyRow row = duplicateCopyRow(group, c.copies[i]);
            EXPECT_EQ(row.path, c.copies[i].path);
            EXPECT_EQ(row.canKeep, c.canKeep[i]) << row.path;
            // The help text has to follow the flag, so a refused button explains itself and an
            // allowed one never shows the refusal.
            EXPECT_EQ(row.keepHelp, c.canKeep[i] ? kKeepAllowedHelp : kKeepRefusedHelp) << row.path;
        }
    }
    // With no other copy there is nothing to lose, so the rule holds without a single comparison.
    const DuplicateFolderGroup lone{"P", {copyAt("/a/P", 1, 1, {}, 0)}};
    EXPECT_TRUE(duplicateCopyRow(lone, lone.copies[0]).canKeep) << "a group of one copy passes";
}

TEST(DuplicateFoldersTest, StatisticsLineAndDialogTexts) {
    // The three counts differ, 1200, 1199 and 1100, so two figures swapped in the line would show.
    DuplicateFolderCopy copy = copyAt("/a/P", 1200, 1199, {}, 1100);
    // copyAt would give 1'200'000'000 here. A size unrelated to the file count proves that the
    // line reads the stored total.
    copy.totalBytes = 5'000'000'000;
    EXPECT_EQ(duplicateCopyStatsText(copy), "1200 файлов · " + formatByteCountAtLeastZero(5'000'000'000) +
                                                " · захэшировано 1199 · совпадает с другими копиями 1100");
    // Zeros are written out and no part of the line is dropped. The noun keeps one form, «файлов»,
    // whatever the number.
    EXPECT_EQ(duplicateCopyStatsText(copyAt("/a/P", 0, 0, {}, 0)),
              "0 файлов · " + formatByteCountAtLeastZero(0) + " · захэшировано 0 · совпадает с другими копиями 0");
    // The folder's name goes into the question unescaped, so the dialog has to show it as plain
    // text.
    EXPECT_EQ(keepConfirmTitle("<b>P</b>"), "Оставить одну копию «<b>P</b>»?");
    EXPECT_EQ(duplicateKeepMessage("/media/u/A/P"),
              "Останется: /media/u/A/P. Ничего не удаляется безвозвратно — копии перемещаются в Корзину этого диска.");
}

} // namespace
} // namespace vandrel
