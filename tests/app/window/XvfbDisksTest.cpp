// The disks screen in the real program on a private X server: a company disk on an ext4 loop
// volume (connected, with its occupancy), a disk of this computer's archive that is away and
// on exFAT (its warning), and a 600 GB sparse exFAT disk mounted while the program runs (the
// unknown-disk banner with the exFAT advice, whose button for a new empty disk opens the
// drive wizard); the window also at twice the scale.
// Screenshots of every state go to the build tree. Skipped with the reason when Xvfb, the X
// tools, xdotool, a loop device or the exFAT tools are missing (loop devices need root).
#include <signal.h>

#include "XvfbProgramTest.h"
#include "platform/KeyValueStore.h"
#include "store/SQLiteStore.h"
#include "support/LoopVolume.h"

namespace vandrel::test {
namespace {

class XvfbDisksTest : public XvfbProgramTest {
protected:
    void SetUp() override {
        XvfbProgramTest::SetUp();
        if (IsSkipped()) return;
        if (onPath("xdotool").empty()) GTEST_SKIP() << "xdotool is missing (package xdotool)";
        std::string reason;
        archive_ = LoopVolume::create(fs::canonical(dir_.path()) / "archive", {64 * 1024 * 1024, "ext4", ""}, reason);
        if (!archive_) GTEST_SKIP() << reason;
    }
    void TearDown() override {
        if (program_) {
            program_->signal(SIGTERM);
            program_->wait(kProgramPatience);
        }
    }

    // The program's database with the connected disk (sticker 07 photo) and one that is away
    // (03 video, exFAT); the user defaults with the gate passed and the route "Диски".
    void seed() {
        fs::create_directories(dir_ / "data" / "Vandrel");
        SQLiteStore store(dir_ / "data" / "Vandrel" / SQLiteStore::kDatabaseFileName);
        store.migrate();
        DestinationIdentity connected;
        connected.volumeUUID = archive_->blkidUUID();
        connected.expectedMountPoint = archive_->mountPoint().string();
        connected.destinationPath = archive_->mountPoint().string();
        connected.filesystem = "ext4";
        store.registerArchiveVolume(connected);
        store.setVolumeStickerNumber(connected.volumeUUID, "07 photo");
        DestinationIdentity away;
        away.volumeUUID = "0000-AWAY";
        away.expectedMountPoint = "/media/archive/VIDEO 03";
        away.destinationPath = away.expectedMountPoint;
        away.filesystem = "exfat";
        store.registerArchiveVolume(away);
        store.setVolumeStickerNumber(away.volumeUUID, "03 video");
        platform::FileKeyValueStore defaults(dir_ / "config" / "Vandrel" / "defaults.json");
        defaults.set("catalogGateBypassed", true);
        defaults.set("vandrelRoute", "Диски");
    }
    // Starts the program and waits (bounded by its own start) for its main window, of any
    // size (twice the size at twice the scale); the pointer is parked in the window's bottom
    // left corner so that no tooltip covers the screen.
    void launch(std::vector<std::string> environmentExtra = {}) {
        extra_ = std::move(environmentExtra);
        program_ = start({}, "program.log");
        const auto deadline = std::chrono::steady_clock::now() + kProgramPatience;
        while (window_.empty() && std::chrono::steady_clock::now() < deadline && !program_->wait(std::chrono::milliseconds(0))) {
            for (const XWindow& window : xvfb_.windows())
                if (window.name == "Vandrel" && window.width >= 1040) window_ = window.id;
            if (window_.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ASSERT_FALSE(window_.empty()) << readFile(dir_ / "program.log");
        runX({"xdotool", "windowfocus", "--sync", window_});
        runX({"xdotool", "mousemove", "--window", window_, "5", "880"});
    }
    std::vector<std::string> environment() const {
        auto out = XvfbProgramTest::environment();
        out.insert(out.end(), extra_.begin(), extra_.end());
        return out;
    }
    std::unique_ptr<ChildProcess> start(const std::vector<std::string>& switches, const std::string& log) {
        std::vector<std::string> argv{VANDREL_EXECUTABLE};
        argv.insert(argv.end(), switches.begin(), switches.end());
        return std::make_unique<ChildProcess>(argv, ChildProcess::Options{dir_ / log, std::nullopt, environment(), SIGKILL});
    }
    void key(const std::string& keys) { runX({"xdotool", "key", "--clearmodifiers", keys}); }

    std::unique_ptr<LoopVolume> archive_;
    std::unique_ptr<ChildProcess> program_;
    std::string window_;
    std::vector<std::string> extra_;
};

bool drawn(const QImage& image) { return distinctColours(image) > 4; }
// The sidebar column (left) and the content (right) differ; a dialog in the middle covers
// the window's centre.
bool showsLayout(const QImage& image) { return drawn(image) && image.pixel(100, 600) != image.pixel(1000, 600); }
bool showsDialog(const QImage& image) { return showsLayout(image) && image.pixel(700, 450) != image.pixel(700, 820); }

TEST_F(XvfbDisksTest, ConnectedCardAwayDiskAndUnknownDiskBanner) {
    seed();
    launch();
    // Without a session bus the start-up check finds no password store: its alert first.
    ASSERT_TRUE(awaitScreen("disks-xvfb-alert", showsDialog));
    const QImage alert(QString::fromStdString(screenshotPath("disks-xvfb-alert").string()));
    key("Return");
    ASSERT_TRUE(awaitScreen("disks-xvfb-cards", [&](const QImage& image) { return showsLayout(image) && image != alert; }));
    // The occupancy bar of the connected card is read on a worker: give it a moment, then keep
    // what the screen shows.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    screenshot("disks-xvfb-cards");

    // A 600 GB sparse exFAT disk mounted while the program runs: the banner comes above.
    std::string reason;
    auto unknown = LoopVolume::create(fs::canonical(dir_.path()) / "unknown",
                                      {600'000'000'000, "exfat", "mount.exfat-fuse"}, reason);
    if (!unknown) GTEST_SKIP() << reason;
    const QImage before(QString::fromStdString(screenshotPath("disks-xvfb-cards").string()));
    EXPECT_TRUE(awaitScreen("disks-xvfb-unknown-disk",
                            [&](const QImage& image) { return showsLayout(image) && image != before; }))
        << readFile(dir_ / "program.log");

    // "Новый пустой диск" (the banner's first button, at a fixed place in this layout) opens
    // the drive wizard's sheet over the screen.
    const QImage banner(QString::fromStdString(screenshotPath("disks-xvfb-unknown-disk").string()));
    runX({"xdotool", "mousemove", "--window", window_, "327", "240", "click", "1"});
    EXPECT_TRUE(awaitScreen("disks-xvfb-wizard", [&](const QImage& image) { return showsDialog(image) && image != banner; }))
        << readFile(dir_ / "program.log");
}

TEST_F(XvfbDisksTest, TwiceTheScale) {
    seed();
    launch({"QT_SCALE_FACTOR=2"});
    // The alert of the start-up check first (the window's centre lies beyond the display).
    ASSERT_TRUE(awaitScreen("disks-xvfb-scale2-alert", drawn));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    key("Return");
    std::this_thread::sleep_for(std::chrono::seconds(2));
    screenshot("disks-xvfb-scale2");
}

}  // namespace
}  // namespace vandrel::test
