// What the advanced diagnostics group and the two-disk wizard decide from plain values: the
// single-file test button (each condition in order, the path asked for last), its result
// line, the disk check per phase, the wizard's headlines, destination, metadata and result
// rows, the same-volume warning, the hint and the profile note. Every symbol named exists.
#include "ui/design/SymbolGlyphs.h"
#include "ui/sections/DiagnosticsDerivations.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vandrel {
namespace {

// Calls the derivation functions for the single-file test and the two-disk wizard with plain
// values and compares the texts, symbols and tones they give. A line is mostly compared as one
// ToneLine, so text, symbol and colour have to agree together. Symbol names are also looked up,
// because they are plain text and a wrong one would otherwise compile unseen. Sizes go in as
// multiples of this binary unit but come out in decimal ones: 9 × 1'048'576 = 9'437'184 bytes
// reads «9,4 МБ».
constexpr std::int64_t kMiB = 1'048'576;

// The first three rows each fail one condition and carry a path that would parse, so only that
// condition can refuse the button and the path must not be looked at. In the other rows the
// conditions hold and the path decides.
TEST(DiagnosticsCardTest, TheTestButtonChecksItsConditionsInOrderAndParsesThePathLast) {
    const struct {
        const char* what;
        bool running, connected, inventoryEmpty;
        const char* path;
        bool enabled, parsed;
    } cases[] = {
        {"running", true, true, false, "/a/clip.mov", false, false},
        {"not connected", false, false, false, "/a/clip.mov", false, false},
        {"empty inventory", false, true, true, "/a/clip.mov", false, false},
        {"a plain path", false, true, false, "Shoots/clip%201.mov", true, true},
        {"a web-view file link", false, true, false, "https://www.dropbox.com/home/Shoots/clip.mov", true, true},
        {"a share link", false, true, false, "https://www.dropbox.com/s/abc/clip.mov?dl=0", false, true},
        {"a folder link", false, true, false, "https://www.dropbox.com/home/Folder%252F", false, true},
        {"another address", false, true, false, "https://example.com/home/clip.mov", false, true},
        {"blank", false, true, false, " \n ", false, true},
    };
    for (const auto& c : cases) {
        int asked = 0;
        // Wraps the real parser and counts its calls, so the result stays genuine while the order
        // of the checks becomes visible.
        const auto counting = [&](std::string_view path) {
            ++asked;
            return acceptsDropboxFilePath(path);
        };
        EXPECT_EQ(acceptanceTestEnabled(c.running, c.connected, c.inventoryEmpty, c.path, counting), c.enabled) << c.what;
        // One call at most: a refused condition has to stop before the parser, and an accepted one
        // must not parse twice.
        EXPECT_EQ(asked, c.parsed ? 1 : 0) << c.what;
        // Without the counting argument the function uses its own parser and must come to the same
        // answer.
        EXPECT_EQ(acceptanceTestEnabled(c.running, c.connected, c.inventoryEmpty, c.path), c.enabled) << c.what;
    }
    EXPECT_EQ(acceptanceTestTitle(true), "Проверяем…");
    EXPECT_EQ(acceptanceTestTitle(false), "Запустить bounded Range/resume/hash test");
}

TEST(DiagnosticsCardTest, ResultLineAndTheDiskCheckPerPhase) {
    EXPECT_EQ(acceptanceResultLine("passed"),
              (ToneLine{"Range/resume/size/content_hash: пройдено", "checkmark.seal.fill", "success"}));
    // Only the exact text counts as a pass. A capital letter or a trailing space falls to the
    // warning, so an unknown result is never shown as success.
    for (const char* other : {"failed", "", "Passed", "passed "})
        EXPECT_EQ(acceptanceResultLine(other), (ToneLine{"Проверка не завершена", "exclamationmark.triangle.fill", "warning"}))
            << other;
    // The disk check follows a passed file test. Both a failed result and no result at all keep it
    // hidden.
    EXPECT_TRUE(diskCheckShown(std::string("passed")));
    EXPECT_FALSE(diskCheckShown(std::string("failed")));
    EXPECT_FALSE(diskCheckShown(std::nullopt));

    using P = PhysicalAcceptancePhase;
    const struct {
        P phase;
        const char* symbol;
        const char* tone;
        // The button is offered where the check can be started or started again. It is hidden
        // while the disk is ready to detach and after a pass.
        bool button;
    } phases[] = {
        {P::notStarted, "externaldrive.badge.checkmark", "warning", true},
        {P::readyToDetach, "eject.circle.fill", "warning", false},
        // A disk that never comes back must not leave the check stuck: prepared again.
        {P::waitingForDisk, "externaldrive.badge.questionmark", "warning", true},
        {P::passed, "checkmark.seal.fill", "success", false},
        {P::failed, "xmark.octagon.fill", "warning", true},
    };
    for (const auto& c : phases) {
        PhysicalAcceptanceStatus status;
        status.phase = c.phase;
        // The message is passed through unchanged in every phase; the phase chooses only the
        // symbol and the tone.
        status.message = "сообщение";
        EXPECT_EQ(diskCheckLine(status), (ToneLine{"сообщение", c.symbol, c.tone})) << int(c.phase);
        EXPECT_EQ(diskCheckButtonShown(c.phase), c.button) << int(c.phase);
        EXPECT_TRUE(symbolGlyphPath(c.symbol)) << c.symbol;
    }
    for (const char* symbol : {"stethoscope", "exclamationmark.triangle.fill"}) EXPECT_TRUE(symbolGlyphPath(symbol)) << symbol;
}

TEST(DualAcceptanceWizardTest, HeadlinesByPhase) {
    using P = DualVolumeAcceptancePhase;
    // The passed phase alone changes symbol and colour. A failed check keeps this drive and the
    // primary text colour, so its wording carries the difference.
    const std::string drive = "externaldrive.connected.to.line.below";
    const struct {
        P phase;
        ToneLine headline;
    } cases[] = {
        {P::selectDestinations, {"1. Выберите два тестовых диска", drive, "textPrimary"}},
        {P::selectFixtures, {"2. Выберите два маленьких Dropbox-файла", drive, "textPrimary"}},
        {P::readyForConfirmation, {"3. Проверьте план и подтвердите запись", drive, "textPrimary"}},
        {P::running, {"Проверка двух дисков выполняется", drive, "textPrimary"}},
        {P::passed, {"Проверка двух дисков пройдена", "checkmark.seal.fill", "success"}},
        {P::failed, {"Проверка остановлена безопасно", drive, "textPrimary"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wizardHeadline(c.phase), c.headline) << int(c.phase);
        EXPECT_TRUE(symbolGlyphPath(c.headline.symbol));
    }
}

TEST(DualAcceptanceWizardTest, DestinationGroupsAndTheSameVolumeWarning) {
    // Without a preflight the group equals a default one. A filled group has its first flag set,
    // even when the folder is not writable.
    EXPECT_EQ(destinationGroup(nullptr), DestinationGroup{});
    AcceptanceDestinationPreflight preflight;
    preflight.destinationPath = "/media/test/PHOTO/Test";
    preflight.filesystem = "ext4";
    // Shown as «12,3 МБ»: decimal megabytes, one digit after a comma.
    preflight.freeBytes = 12'345'678;
    preflight.writable = true;
    EXPECT_EQ(destinationGroup(&preflight),
              (DestinationGroup{true, "/media/test/PHOTO/Test", "ext4 • 12,3 МБ свободно",
                                {"Read-only preflight готов; тестовый файл ещё не создавался.", "checkmark.circle", "success"}}));
    preflight.writable = false;
    // A negative count is shown as zero, «Ноль КБ», and does not reach the row as a minus sign.
    preflight.freeBytes = -1;
    EXPECT_EQ(destinationGroup(&preflight),
              (DestinationGroup{true, "/media/test/PHOTO/Test", "ext4 • Ноль КБ свободно",
                                {"Папка недоступна для записи.", "exclamationmark.triangle", "warning"}}));
    EXPECT_EQ(destinationTrackName(MediaTrack::photo), "Photo archive");
    EXPECT_EQ(destinationTrackName(MediaTrack::video), "Video archive");

    using U = std::optional<std::string>;
    // Two absent volumes do not count as the same one here, although replacementCommitEnabled
    // treats two absent values as equal. Two empty strings are present values and do match.
    const struct {
        U photo, video;
        bool shown;
    } cases[] = {
        {"ABCD-1", "ABCD-1", true},
        {"ABCD-1", "abcd-1", false},  // letter case counts
        {"ABCD-1", "ABCD-2", false},
        {"ABCD-1", std::nullopt, false},
        {std::nullopt, std::nullopt, false},
        {"", "", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sameVolumeWarningShown(c.photo, c.video), c.shown) << c.photo.value_or("-") << c.video.value_or("-");
}

TEST(DualAcceptanceWizardTest, HintsTreatBlankPathsAsEmpty) {
    const std::string paths =
        "Для проверки нужны оба точных path: Photo и Video. Нажмите автоподбор выше или заполните отсутствующее поле.";
    const std::string destinations = "Сначала выберите обе destination-папки и дождитесь зелёного preflight.";
    // A blank path is reported before the destinations: with either field blank the hint asks for
    // the paths, and only with both filled does it turn to the folders. When all is ready the hint
    // is empty.
    const struct {
        bool ready;
        const char *photo, *video;
        std::string hint;
    } cases[] = {
        {true, "/a.CR3", "/b.MOV", ""},
        {false, "", "", paths},
        {false, " \n\t", "/b.MOV", paths},
        {false, "/a.CR3", "\r\n", paths},
        {false, "/a.CR3", "/b.MOV", destinations},
    };
    for (const auto& c : cases) EXPECT_EQ(fixtureHint(c.ready, c.photo, c.video), c.hint) << c.photo << "|" << c.video;
    EXPECT_TRUE(isBlankPath(" \n"));
    // Spaces around a real path do not make it blank; only text made of nothing but whitespace is.
    EXPECT_FALSE(isBlankPath(" /a "));
}

TEST(DualAcceptanceWizardTest, EstimateMetadataAndResultRows) {
    EXPECT_EQ(estimateLine(std::nullopt), "");
    // 12 × 1'048'576 = 12'582'912 bytes, which rounds to «12,6 МБ».
    EXPECT_EQ(estimateLine(12 * kMiB), "Оценка по последнему read-only inventory: 12,6 МБ");

    // The row shows the last part of the path. A trailing slash is ignored, so "/a/b/" gives "b"
    // and not an empty name, and a path without folders is shown whole. Round sizes drop the
    // decimal: 2'000'000 is «2 МБ».
    const struct {
        const char* path;
        std::int64_t size;
        const char* row;
    } rows[] = {
        {"/Shoots/2026 Свадьба/IMG_0001.CR3", 9 * kMiB, "IMG_0001.CR3 • 9,4 МБ"},
        {"clip.MOV", 2'000'000, "clip.MOV • 2 МБ"},
        {"/a/b/", 1000, "b • 1 КБ"},
    };
    for (const auto& r : rows) {
        DualVolumeFixtureMetadata metadata;
        metadata.path = r.path;
        metadata.size = r.size;
        EXPECT_EQ(metadataRow(metadata), r.row) << r.path;
    }
    // These names are Russian, while destinationTrackName gives English ones for the same tracks,
    // so the two functions cannot replace each other.
    EXPECT_EQ(metadataTrackName(MediaTrack::photo), "Фото");
    EXPECT_EQ(metadataTrackName(MediaTrack::video), "Видео");

    EXPECT_EQ(dualResultLine("passed"), (ToneLine{"Оба fixtures загружены и проверены", "checkmark.seal.fill", "success"}));
    for (const char* other : {"failed", "PASSED", ""})
        EXPECT_EQ(dualResultLine(other), (ToneLine{"Проверка не завершена", "xmark.octagon.fill", "warning"})) << other;
    DualVolumeAcceptanceReport report;
    // The sizes differ, so swapped tracks would show: 9'437'184 bytes gives 9,4 and 10'485'760
    // gives 10,5.
    report.photo.fixtureBytes = 9 * kMiB;
    report.video.fixtureBytes = 10 * kMiB;
    EXPECT_EQ(dualResultSizes(report), "Photo: 9,4 МБ • Video: 10,5 МБ");
    for (const char* symbol : {"checkmark.circle", "exclamationmark.triangle", "xmark.octagon.fill", "info.circle",
                               "externaldrive.badge.xmark", "exclamationmark.shield.fill"})
        EXPECT_TRUE(symbolGlyphPath(symbol)) << symbol;
}

TEST(DualAcceptanceWizardTest, ProfileNoteFollowsTheDataHome) {
    const std::string file = "VandrelAcceptance/dual-volume-v0.9.2.sqlite3";
    // An unset or relative data home falls back to .local/share under the home, as the XDG rules
    // have it. A folder inside the home is shortened to "~" and loses its trailing slash, so
    // "/home/anna/data/" becomes "~/data/". The last row only begins with the same letters as the
    // home, so the match has to end at a path separator, not at a text prefix.
    const struct {
        std::optional<std::string> dataHome;
        const char* home;
        std::string note;
    } cases[] = {
        {std::nullopt, "/home/anna", "Профиль: ~/.local/share/" + file},
        {"/home/anna/data/", "/home/anna", "Профиль: ~/data/" + file},
        {"/srv/vandrel", "/home/anna", "Профиль: /srv/vandrel/" + file},
        {"relative/data", "/home/anna", "Профиль: ~/.local/share/" + file},
        {"/home/annabel", "/home/anna", "Профиль: /home/annabel/" + file},
    };
    for (const auto& c : cases) EXPECT_EQ(acceptanceProfileNote(c.dataHome, c.home), c.note) << c.dataHome.value_or("-");
}

}  // namespace
}  // namespace vandrel
