// A disk chosen from the window in the real program on a private X server, as a new user does
// it: no destination in the database, an ext4 loop disk mounted as a desktop mounts one (at a
// folder of its name). The disks screen's "Выбрать диск для видео…" opens the drive wizard,
// "Новый пустой диск" its setup page, whose "Выбрать диск…" opens the desktop's folder panel;
// the panel is answered with the keyboard (its path field, the folder holding the disk, the
// disk chosen) and "Выбрать эту папку". The disk is then the video track's destination: its
// track folder made on it and the profile stored. Words on the display are found by OCR;
// every wait is on what the display or the database shows, bounded generously. Screenshots
// in the build tree. Skipped with the reason where XvfbCatalogProgramTest (whose OCR it uses)
// or a loop device is missing.
#include "XvfbCatalogProgramTest.h"
#include "destinations/DestinationCoordinator.h"

namespace vandrel::test {
namespace {

class XvfbFolderPanelTest : public XvfbCatalogProgramTest {
protected:
    // The video track's stored destination (its volume UUID and folder), or none.
    std::optional<std::pair<std::string, std::string>> videoDestination() {
        SQLiteStore store(databaseFile());
        for (const DestinationProfile& profile : store.loadDestinationProfiles())
            if (profile.mediaTrack == MediaTrack::video && profile.enabled && profile.identity)
                return std::make_pair(profile.identity->volumeUUID, profile.identity->destinationPath);
        return std::nullopt;
    }
};

TEST_F(XvfbFolderPanelTest, ADiskChosenInTheFolderPanelBecomesTheVideoDestination) {
    std::string reason;
    auto disk = LoopVolume::create(fs::canonical(dir_.path()) / "archive", {64 * 1024 * 1024, "ext4", ""}, reason);
    if (!disk) GTEST_SKIP() << reason;
    const fs::path media = fs::canonical(dir_.path()) / "media";
    disk->unmount();
    disk->mountAt(media / kArchiveDiskName);
    storeToken();
    seedDefaults({{"catalogGateBypassed", true}, {"vandrelRoute", "Диски"}});
    ASSERT_FALSE(videoDestination());

    const std::string window = launch();
    ASSERT_FALSE(window.empty());
    parkPointer(window);
    ASSERT_TRUE(clickText(window, "Выбрать диск для видео", "folderpanel-disks"));
    parkPointer(window);
    ASSERT_TRUE(clickText(window, "Новый пустой диск", "folderpanel-intent"));
    parkPointer(window);
    ASSERT_TRUE(clickText(window, "Выбрать диск", "folderpanel-setup", true));
    parkPointer(window);

    // The panel over the wizard: its path field (Ctrl+L) takes the folder the disk is mounted
    // in; the disk, that folder's only entry, is then the chosen one.
    ASSERT_TRUE(awaitText("folderpanel-panel", "Выбрать эту папку")) << readFile(dir_ / "program.log");
    key("ctrl+l");
    key("ctrl+a");
    type(media.string());
    key("Return");
    ASSERT_TRUE(awaitText("folderpanel-panel-media", kArchiveDiskName)) << readFile(dir_ / "program.log");
    ASSERT_TRUE(clickText(window, "Выбрать эту папку", "folderpanel-panel-chosen"));
    parkPointer(window);

    // Checked on the program's worker and stored: the track folder on the disk's root.
    const fs::path trackFolder = disk->mountPoint() / std::string(trackFolderName(MediaTrack::video));
    ASSERT_TRUE(awaitTrue([&] { return videoDestination().has_value(); })) << readFile(dir_ / "program.log");
    EXPECT_EQ(videoDestination(), std::make_pair(disk->blkidUUID(), trackFolder.string()));
    EXPECT_TRUE(fs::is_directory(trackFolder));
    // The setup page shows the chosen disk (its button now offers another one).
    EXPECT_TRUE(awaitText("folderpanel-bound", "Выбрать другой диск")) << readFile(dir_ / "program.log");
}

}  // namespace
}  // namespace vandrel::test
