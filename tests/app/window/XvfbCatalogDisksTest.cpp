// The disks screen in the real program on a private X server, paired with the fake catalog
// server through the sign-in gate: beside the card of an ext4 loop disk of this computer's
// archive (connected), the company disks that only the server's answer names. The cards are
// found by their names on the display, scrolling the list by the mouse wheel where they lie
// below it. Screenshots go to the build tree. Skipped with the reason where
// XvfbCatalogProgramTest or a loop device is missing.
#include "XvfbCatalogProgramTest.h"

namespace vandrel::test {
namespace {

class XvfbCatalogDisksTest : public XvfbCatalogProgramTest {
protected:
    // Grabs into `name` until `phrase` stands on the display, turning the wheel over the
    // list (at most `turns` times) while the display shows it nowhere; whether it came.
    bool scrollToText(const std::string& window, const std::string& phrase, const std::string& name, int turns = 12) {
        for (int turn = 0;; ++turn) {
            std::optional<QPoint> found;
            awaitScreen(name, [&](const QImage& image) {
                found = findText(name, phrase);
                return distinctColours(image) > 4;
            });
            if (found) return true;
            if (turn == turns) return false;
            const QImage before(QString::fromStdString(screenshotPath(name).string()));
            runX({"xdotool", "mousemove", "--window", window, "900", "600"});
            // A list that no longer moves ends here.
            if (!actUntilChanged([&] { runX({"xdotool", "click", "5"}); }, name, before)) return false;
            parkPointer(window);
        }
    }
};

TEST_F(XvfbCatalogDisksTest, CompanyDisksFromTheServerBesideAConnectedLoopDisk) {
    std::string reason;
    LoopVolume* disk = archiveDisk("07 photo", {"Shoots/2026-05 Wedding Ivanov/clip-0042.mov"}, reason);
    if (!disk) GTEST_SKIP() << reason;
    answerCatalog(json::array({companyDisk(disk->blkidUUID(), "07 photo", kArchiveDiskName, {"2026-05 Wedding Ivanov"}),
                               companyDisk("5A1C-0E12", "12 video", "Studio Shared", {"2025-09 Concert Hall"}),
                               companyDisk("5A1C-0E15", "15 photo", "Studio Backup", {"2024-12 Gala Dinner"})}));
    seedDefaults({{"vandrelRoute", "Диски"}});
    const std::string window = launch();
    ASSERT_FALSE(window.empty());
    parkPointer(window);
    ASSERT_TRUE(pairThroughTheGate(window, "disks-catalog-pairing", "Диски компании")) << readFile(dir_ / "program.log");
    // The connected loop disk's card, then both company disks the server named.
    EXPECT_TRUE(scrollToText(window, kArchiveDiskName, "disks-catalog-connected")) << readFile(dir_ / "program.log");
    EXPECT_TRUE(scrollToText(window, "Studio Shared", "disks-catalog-company")) << readFile(dir_ / "program.log");
    EXPECT_TRUE(scrollToText(window, "Studio Backup", "disks-catalog-company-more")) << readFile(dir_ / "program.log");
}

}  // namespace
}  // namespace vandrel::test
