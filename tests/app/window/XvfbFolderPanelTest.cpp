// A disk chosen from the window in the real program on a private X server, as a new user does
// it: no destination in the database, an ext4 loop disk mounted where the desktop mounts
// removable disks. The program runs in a private mount namespace whose /media is a folder of
// the test holding the disk at <user>/<disk name>, so the folder panel opens beside the disk.
// The disks screen's "Выбрать диск для видео…" opens the drive wizard, "Новый пустой диск" its
// setup page, whose "Выбрать диск…" opens the folder panel (Qt's own, drawn in the window):
// - the disk's folder typed into the panel's path field (Ctrl+L) and Return: the disk is the
//   video track's destination, its track folder made on it and the setup page showing it;
// - «Отмена» in the panel: nothing bound, the setup page as before; so too Return on the
//   focused «Отмена» of the panel opened again; opened a third time, its "Выбрать эту папку"
//   with the disk highlighted binds the disk.
// Words on the display are found by OCR; every wait is on what the display or the database
// shows, bounded by the program's progress and over when it ends. Screenshots in the build
// tree. Skipped with the reason where XvfbCatalogProgramTest or a loop device is missing.
#include "XvfbCatalogProgramTest.h"
#include "destinations/DestinationCoordinator.h"

namespace vandrel::test {
namespace {

class XvfbFolderPanelTest : public XvfbCatalogProgramTest {
protected:
    void SetUp() override {
        XvfbCatalogProgramTest::SetUp();
        if (IsSkipped()) return;
        std::string reason;
        disk_ = desktopDisk(kArchiveDiskName, 64 * 1024 * 1024, reason);
        if (!disk_) GTEST_SKIP() << reason;
        diskFolder_ = desktopDiskFolder(kArchiveDiskName);
        storeToken();
        seedDefaults({{"catalogGateBypassed", true}, {"vandrelRoute", std::string("Диски")}});
    }

    std::vector<std::string> programCommand() const override { return namespaced(withMediaFolder({VANDREL_EXECUTABLE})); }

    // The video track's stored destination (its volume UUID and folder), or none.
    std::optional<std::pair<std::string, std::string>> videoDestination() {
        SQLiteStore store(databaseFile());
        for (const DestinationProfile& profile : store.loadDestinationProfiles())
            if (profile.mediaTrack == MediaTrack::video && profile.enabled && profile.identity)
                return std::make_pair(profile.identity->volumeUUID, profile.identity->destinationPath);
        return std::nullopt;
    }
    // The track folder on the disk: as the program names it, and as the test reaches it.
    fs::path trackFolderSeen() const { return diskFolder_ / std::string(trackFolderName(MediaTrack::video)); }
    fs::path trackFolderHere() const { return disk_->mountPoint() / std::string(trackFolderName(MediaTrack::video)); }

    // The disks screen once its start has settled, the wizard, its new-disk setup page, and
    // the folder panel over it (its accept button on the display); the main window's id, empty
    // when it did not get there.
    std::string openPanel(const std::string& shot) {
        const std::string window = launch();
        if (window.empty()) return {};
        parkPointer(window);
        awaitSettled(shot + "-disks");
        if (!clickUntilShown(window, "Выбрать диск для видео", false, shot + "-disks", "Новый пустой диск")) return {};
        if (!clickUntilShown(window, "Новый пустой диск", false, shot + "-intent", "Содержимое")) return {};
        if (!clickUntilShown(window, "Выбрать диск", true, shot + "-setup", "Выбрать эту папку")) return {};
        return window;
    }
    // Waits until the video track is bound (while the program runs); whether it is.
    bool awaitBound() {
        return awaitTrue([&] { return programEnded() || videoDestination().has_value(); }) && !programEnded();
    }
    // The disk bound as the video track's destination, as the database, the disk and the
    // setup page (whose button now offers another disk) show it.
    void expectBound(const std::string& shot) {
        ASSERT_TRUE(awaitBound()) << readFile(dir_ / "program.log");
        EXPECT_EQ(videoDestination(), std::make_pair(disk_->blkidUUID(), trackFolderSeen().string()));
        EXPECT_TRUE(fs::is_directory(trackFolderHere()));
        EXPECT_TRUE(awaitText(shot, "Выбрать другой диск").has_value()) << readFile(dir_ / "program.log");
        EXPECT_TRUE(awaitText(shot, "подключён").has_value());
    }

    // The panel's «Отмена» on the display grabbed into `shot` (showing the panel): the button
    // beside its accept button, whose label OCR does not read there (Qt's button row: 12
    // between the buttons; the label's middle about 55 right of the accept label's end at
    // this scale).
    std::optional<QPoint> cancelButton(const std::string& shot) {
        std::optional<ScreenWord> accept;
        for (const ScreenWord& word : readWords(shot))
            if (findIn({word}, "папку") && (!accept || word.box.top() > accept->box.top())) accept = word;
        if (!accept) return std::nullopt;
        return QPoint(accept->box.right() + 55, accept->box.center().y());
    }
    // The panel closed and the setup page as before: nothing bound, nothing made on the disk.
    void expectClosedUnbound(const std::string& shot) {
        ASSERT_TRUE(awaitTextGone(shot, "Выбрать эту папку")) << readFile(dir_ / "program.log");
        EXPECT_TRUE(awaitText(shot, "Выбрать диск", true).has_value());
        EXPECT_FALSE(videoDestination());
        EXPECT_FALSE(fs::exists(trackFolderHere()));
    }

    fs::path diskFolder_;
};

TEST_F(XvfbFolderPanelTest, TheDisksFolderTypedInThePanelBecomesTheVideoDestination) {
    ASSERT_FALSE(videoDestination());
    const std::string window = openPanel("folderpanel-typed");
    ASSERT_FALSE(window.empty());

    // The path field takes the disk's folder; Return chooses it.
    answerFolderPanel(diskFolder_, "folderpanel-typed-path");
    expectBound("folderpanel-typed-bound");
    EXPECT_TRUE(awaitTextGone("folderpanel-typed-closed", "Выбрать эту папку"));
}

TEST_F(XvfbFolderPanelTest, CancellingThePanelBindsNothingAndItsAcceptButtonChoosesTheHighlightedDisk) {
    const std::string window = openPanel("folderpanel-cancel");
    ASSERT_FALSE(window.empty());
    const std::optional<QPoint> cancel = cancelButton("folderpanel-cancel-setup-next");
    ASSERT_TRUE(cancel.has_value()) << "no accept button on the panel";
    click(window, cancel->x(), cancel->y());
    parkPointer(window);
    expectClosedUnbound("folderpanel-cancel-closed");

    // Opened again, «Отмена» focused (pressed, and the pointer taken off it before the
    // release, which leaves it unclicked) and Return: closed the same way.
    ASSERT_TRUE(clickUntilShown(window, "Выбрать диск", true, "folderpanel-return", "Выбрать эту папку"));
    const std::optional<QPoint> focused = cancelButton("folderpanel-return-next");
    ASSERT_TRUE(focused.has_value()) << "no accept button on the panel";
    const std::string x = std::to_string(focused->x());
    runX({"xdotool", "mousemove", "--window", window, x, std::to_string(focused->y()), "mousedown", "1", "mousemove",
          "--window", window, x, std::to_string(focused->y() - 80), "mouseup", "1"});
    parkPointer(window);
    EXPECT_TRUE(showsNow("folderpanel-return-focused", "Выбрать эту папку")) << "the press clicked nothing";
    key("Return");
    expectClosedUnbound("folderpanel-return-closed");

    // Opened again, its accept button takes the highlighted disk: the panel opens beside it.
    ASSERT_TRUE(clickUntilShown(window, "Выбрать диск", true, "folderpanel-cancel-again", "Выбрать эту папку"));
    ASSERT_TRUE(clickUntilShown(window, "Выбрать эту папку", false, "folderpanel-cancel-accept", "Выбрать другой диск"));
    expectBound("folderpanel-cancel-bound");
}

}  // namespace
}  // namespace vandrel::test
