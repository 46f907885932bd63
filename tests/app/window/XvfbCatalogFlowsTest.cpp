// The catalog screens in the real program on a private X server, paired with the fake
// catalog server as a user does it: the sign-in gate of a new installation, "Подключить к
// каталогу…", the approval in the "browser", the catalog screen, and signing out (with its
// confirmation) back to the gate; then, over an ext4 loop disk of this computer's archive,
// a company disk's card opened into the server's folder tree, and a search whose hit is
// revealed in the loop disk's local tree. Screenshots of every state go to the build tree.
// Skipped with the reason where XvfbCatalogProgramTest or a loop device is missing.
#include "XvfbCatalogProgramTest.h"

namespace vandrel::test {
namespace {

using XvfbCatalogFlowsTest = XvfbCatalogProgramTest;

TEST_F(XvfbCatalogFlowsTest, PairingThroughTheGateAndSigningOutBackToIt) {
    seedDefaults({{"vandrelRoute", "Каталог"}});
    const std::string window = launch();
    ASSERT_FALSE(window.empty());
    parkPointer(window);
    ASSERT_TRUE(pairThroughTheGate(window, "catalog-flow-pairing", "Выйти из аккаунта"))
        << readFile(dir_ / "program.log");
    // The header names the connection and the account the server gave.
    EXPECT_TRUE(awaitText("catalog-flow-paired", "аккаунт studio@example.com"));

    // "Выйти из аккаунта…", its confirmation, "Выйти": the device is revoked at the server and
    // the gate is back.
    ASSERT_TRUE(clickText(window, "Выйти из аккаунта", "catalog-flow-paired"));
    ASSERT_TRUE(awaitText("catalog-flow-signout-confirm", "Выйти из аккаунта каталога на этом компьютере"));
    ASSERT_TRUE(clickText(window, "Выйти", "catalog-flow-signout-confirm", true));
    EXPECT_TRUE(awaitTrue([&] { return device_.revoked(); })) << readFile(dir_ / "program.log");
    EXPECT_TRUE(awaitText("catalog-flow-gate-again", "Подключить к каталогу")) << readFile(dir_ / "program.log");
}

TEST_F(XvfbCatalogFlowsTest, SharedTreeAndAHitRevealedOnALoopDisk) {
    std::string reason;
    LoopVolume* disk = archiveDisk("07 photo",
                                   {"Shoots/2026-05 Wedding Ivanov/clip-0042.mov",
                                    "Shoots/2026-05 Wedding Ivanov/clip-0043.mov",
                                    "Shoots/2026-04 Portrait Petrova/photo-0001.jpg"},
                                   reason);
    if (!disk) GTEST_SKIP() << reason;
    // The server knows the loop disk and a company disk of another computer.
    answerCatalog(json::array({companyDisk(disk->blkidUUID(), "07 photo", kArchiveDiskName,
                                           {"2026-05 Wedding Ivanov", "2026-04 Portrait Petrova"}),
                               companyDisk("5A1C-0E12", "12 video", "Studio Shared", {"2025-09 Concert Hall"})}));
    catalog_.setAnswer(CatalogAPIRoute::tree,
                       {200, {}, json{{"entries", json::array({{{"kind", "folder"}, {"name", "2025-09 Concert Hall"},
                                                                {"fileCount", 120}, {"totalBytes", 5368709120}},
                                                               {{"kind", "file"}, {"name", "inventory.txt"},
                                                                {"fileCount", 1}, {"totalBytes", 2048}}})}}
                                       .dump()});
    seedDefaults({{"vandrelRoute", "Каталог"}});
    const std::string window = launch();
    ASSERT_FALSE(window.empty());
    parkPointer(window);
    ASSERT_TRUE(pairThroughTheGate(window, "catalog-flow-disks", "Studio Shared")) << readFile(dir_ / "program.log");

    // The company disk's card opens into the server's folder tree.
    ASSERT_TRUE(clickText(window, "Studio Shared", "catalog-flow-disks-paired"));
    parkPointer(window);
    EXPECT_TRUE(awaitText("catalog-flow-shared-tree", "inventory.txt")) << readFile(dir_ / "program.log");
    EXPECT_GT(requestsOf(CatalogAPIRoute::tree), 0u);

    // A search over every disk; its hit on the loop disk, clicked, is revealed in the disk's
    // local tree (its folder opened, the query emptied).
    ASSERT_TRUE(clickText(window, "Найти папку", "catalog-flow-shared-tree"));
    type("clip-0042");
    const std::optional<QPoint> hit = awaitText("catalog-flow-search", "clip-0042.mov");
    ASSERT_TRUE(hit) << readFile(dir_ / "program.log");
    const QImage results(QString::fromStdString(screenshotPath("catalog-flow-search").string()));
    ASSERT_TRUE(actUntilChanged([&] { click(window, hit->x(), hit->y()); }, "catalog-flow-revealed", results));
    parkPointer(window);
    // The list is back (the query emptied) with the hit's folder open: its sibling shows,
    // which the results did not; the hit's row is marked, its sibling's is not.
    const std::optional<QPoint> sibling = awaitText("catalog-flow-revealed", "clip-0043.mov");
    ASSERT_TRUE(sibling) << readFile(dir_ / "program.log");
    const std::optional<QPoint> revealed = findText("catalog-flow-revealed", "clip-0042.mov");
    ASSERT_TRUE(revealed);
    const QImage tree(QString::fromStdString(screenshotPath("catalog-flow-revealed").string()));
    EXPECT_NE(tree.pixel(revealed->x() + 200, revealed->y()), tree.pixel(sibling->x() + 200, sibling->y()));
}

}  // namespace
}  // namespace vandrel::test
