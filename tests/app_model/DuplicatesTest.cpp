// Duplicate project folders: the list, and keeping one copy while the others go to the
// Trash one by one, over the real engine with real folders and a real Trash.
#include "AppModelTestSupport.h"
#include "platform/FileSystemError.h"
#include "store/StoreError.h"

namespace vandrel::test {
namespace {

namespace fs = std::filesystem;

class DuplicatesTest : public AppModelTest {
protected:
    void SetUp() override {
        AppModelTest::SetUp();
        env_.set("XDG_DATA_HOME", (dir_.path() / "home-data").string());
    }
    // A model whose index holds "Shoot" on the disks A to D, every copy the same two hashed
    // files, each file on disk too.
    std::unique_ptr<AppModel> modelWithFourCopies() {
        auto model = makeModel();
        model->core->core()->store().migrate();
        RawConnection db(databaseFile());
        for (const char* disk : {"A", "B", "C", "D"}) {
            const std::string root = (dir_.path() / "disk" / disk).string();
            seedVolume(db, std::string("V") + disk, std::nullopt, disk);
            for (const char* file : {"a.mov", "b.mov"}) {
                const std::string relative = std::string("Shoot/") + file;
                writeFile(fs::path(root) / relative, std::string(10, file[0]));
                seedArchiveFile(db, std::string("V") + disk, root, relative, 10, 1.0, std::string(64, file[0]));
            }
        }
        return model;
    }
    std::string copyPath(const char* disk) const { return (dir_.path() / "disk" / disk / "Shoot").string(); }
    std::vector<std::string> trashCalls() const {
        std::vector<std::string> out;
        for (const auto& call : gateway_->calls())
            if (call.rfind("trashDuplicateFolder", 0) == 0 || call == "findDuplicateProjectFolders")
                out.push_back(call);
        return out;
    }
    static void settle0() {
        for (int round = 0; round < 5; ++round) QCoreApplication::processEvents();
    }
    ScopedEnv env_;
};

TEST_F(DuplicatesTest, KeepingOneCopyTrashesTheOthersInOrder) {
    auto model = modelWithFourCopies();
    model->refreshDuplicateFolderGroups();
    settle(*model);
    ASSERT_EQ(model->duplicateFolderGroups().size(), 1u);
    const DuplicateFolderGroup group = model->duplicateFolderGroups()[0];
    ASSERT_EQ(group.copies.size(), 4u);

    model->resolveDuplicateFolders(group.name, group.copies, copyPath("B"));
    EXPECT_TRUE(model->duplicateResolutionPending());
    settle(*model);
    EXPECT_FALSE(model->duplicateResolutionPending());
    for (const char* disk : {"A", "C", "D"}) EXPECT_FALSE(fs::exists(copyPath(disk))) << disk;
    EXPECT_TRUE(fs::exists(copyPath("B") + "/a.mov"));
    EXPECT_TRUE(model->duplicateFolderGroups().empty());
    EXPECT_EQ(model->activityTitle(), "Дубли отправлены в Корзину");
    EXPECT_EQ(model->activityDetail(), "Оставлена копия: " + copyPath("B") +
                                           ". Остальные копии «Shoot» перемещены в Корзину — их можно восстановить "
                                           "оттуда.");
    EXPECT_EQ(model->errorMessage(), std::nullopt);
}

TEST_F(DuplicatesTest, AFailedMoveEndsTheRunAndLeavesTheRest) {
    const struct {
        const char* what;
        std::string failing;
        std::vector<bool> present;  // A (kept), B, C, D afterwards
        std::vector<std::string> calls;
    } cases[] = {
        {"the second of three moves", "trashDuplicateFolder:" + copyPath("C"),
         {true, false, true, true},
         {"trashDuplicateFolder:" + copyPath("B"), "trashDuplicateFolder:" + copyPath("C")}},
        {"the reload after the moves", "findDuplicateProjectFolders",
         {true, false, false, false},
         {"trashDuplicateFolder:" + copyPath("B"), "trashDuplicateFolder:" + copyPath("C"),
          "trashDuplicateFolder:" + copyPath("D"), "findDuplicateProjectFolders"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto model = modelWithFourCopies();
        model->refreshDuplicateFolderGroups();
        settle(*model);
        ASSERT_EQ(model->duplicateFolderGroups().size(), 1u);
        const DuplicateFolderGroup before = model->duplicateFolderGroups()[0];
        const auto seen = gateway_->calls().size();
        gateway_->fail(c.failing, std::make_exception_ptr(FileSystemError(EROFS, "rename", copyPath("C"))));
        model->resolveDuplicateFolders(before.name, before.copies, copyPath("A"));
        settle(*model);
        const auto all = gateway_->calls();
        std::vector<std::string> calls;
        for (std::size_t i = seen; i < all.size(); ++i)
            if (all[i].rfind("recordApplicationEvent", 0) != 0) calls.push_back(all[i]);
        EXPECT_EQ(calls, c.calls);
        const char* disks[] = {"A", "B", "C", "D"};
        for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(fs::exists(copyPath(disks[i])), c.present[i]) << disks[i];
        EXPECT_EQ(model->errorMessage(),
                  "Не удалось убрать дубль: " + std::string(FileSystemError(EROFS, "rename", copyPath("C")).what()));
        EXPECT_FALSE(model->duplicateResolutionPending());
        EXPECT_EQ(model->duplicateFolderGroups(), std::vector<DuplicateFolderGroup>{before});  // not reloaded
        EXPECT_NE(model->activityTitle(), "Дубли отправлены в Корзину");
        // Start over with the disks restored for the next case.
        model.reset();
        settle0();
        fs::remove_all(dir_.path() / "disk");
        fs::remove_all(dir_.path() / "home-data");
        fs::remove(databaseFile());
        fs::remove(databaseFile().string() + "-wal");
        fs::remove(databaseFile().string() + "-shm");
    }
}

// A model destroyed while a copy moves to the Trash: the moves end there, and the copies
// after it stay on their disks.
TEST_F(DuplicatesTest, AModelGoneDuringAMoveEndsTheMoves) {
    auto model = modelWithFourCopies();
    model->refreshDuplicateFolderGroups();
    settle(*model);
    ASSERT_EQ(model->duplicateFolderGroups().size(), 1u);
    const DuplicateFolderGroup group = model->duplicateFolderGroups()[0];
    auto gateway = gateway_;
    gateway->hold("trashDuplicateFolder");
    model->resolveDuplicateFolders(group.name, group.copies, copyPath("A"));
    destroyDuringHeldCall(model, "trashDuplicateFolder");
    std::vector<std::string> moves;
    for (const auto& call : gateway->calls())
        if (call.rfind("trashDuplicateFolder", 0) == 0) moves.push_back(call);
    EXPECT_EQ(moves, std::vector<std::string>{"trashDuplicateFolder:" + copyPath("B")});
    for (const char* disk : {"A", "C", "D"}) EXPECT_TRUE(fs::exists(copyPath(disk))) << disk;
    EXPECT_FALSE(fs::exists(copyPath("B")));
}

DuplicateFolderCopy copyOf(std::string path, std::int64_t files, std::int64_t hashed,
                           std::map<std::string, std::int64_t> heldBy) {
    DuplicateFolderCopy c;
    c.path = std::move(path);
    c.fileCount = files;
    c.hashedFiles = hashed;
    c.coveredByOthers = files;
    c.coveredByCopy = std::move(heldBy);
    return c;
}

TEST_F(DuplicatesTest, UnsafeOrRepeatedRequestsDoNothing) {
    const std::string a = "/m/A/Shoot", b = "/m/B/Shoot", c = "/m/C/Shoot";
    const struct {
        const char* what;
        std::vector<DuplicateFolderCopy> copies;
        std::string keep;
        bool pendingAlready;
    } cases[] = {
        {"kept path not a copy", {copyOf(a, 2, 2, {{b, 2}}), copyOf(b, 2, 2, {{a, 2}})}, "/m/A/Shoot/", false},
        {"another copy empty", {copyOf(a, 2, 2, {{b, 0}}), copyOf(b, 0, 0, {{a, 0}})}, a, false},
        {"another copy with an unhashed file", {copyOf(a, 2, 2, {{b, 2}}), copyOf(b, 2, 1, {{a, 2}})}, a, false},
        {"a file held in no other copy", {copyOf(a, 2, 2, {{b, 1}}), copyOf(b, 2, 2, {{a, 1}})}, a, false},
        // Every file of C lies on B, which goes to the Trash too: keeping A alone loses it.
        {"covered only by another trashed copy",
         {copyOf(a, 1, 1, {{b, 1}, {c, 1}}), copyOf(b, 2, 2, {{a, 1}, {c, 2}}), copyOf(c, 2, 2, {{a, 1}, {b, 2}})},
         a, false},
        {"one already running", {copyOf(a, 2, 2, {{b, 2}}), copyOf(b, 2, 2, {{a, 2}})}, a, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        auto model = makeModel();
        model->setDuplicateResolutionPending(k.pendingAlready);
        model->resolveDuplicateFolders("Shoot", k.copies, k.keep);
        settle(*model);
        EXPECT_EQ(trashCalls(), std::vector<std::string>{});
        EXPECT_EQ(model->duplicateResolutionPending(), k.pendingAlready);
        EXPECT_EQ(model->errorMessage(), std::nullopt);
        EXPECT_EQ(model->activityTitle(), "Запуск программы…");
    }
    auto engineless = makeModel({"--ui-smoke"}, true);
    engineless->resolveDuplicateFolders("Shoot", {copyOf(a, 2, 2, {{b, 2}}), copyOf(b, 2, 2, {{a, 2}})}, a);
    EXPECT_FALSE(engineless->duplicateResolutionPending());
}

TEST_F(DuplicatesTest, RefreshKeepsTheListDuringScansAndOnFailure) {
    DuplicateFolderGroup shown;
    shown.name = "Old";
    const struct {
        const char* what;
        bool scan, quickCheck, fails;
        std::optional<std::string> error;
        bool reads;
    } cases[] = {
        {"full scan", true, false, false, std::nullopt, false},
        {"quick check", false, true, false, std::nullopt, false},
        {"read fails", false, false, true,
         "Не удалось сравнить дубли: " + std::string(StoreError::execute("no such table").what()), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto model = makeModel();
        model->setDuplicateFolderGroups({shown});
        model->setLocalArchiveScanRunning(c.scan);
        model->setLocalArchiveQuickCheckRunning(c.quickCheck);
        if (c.fails)
            gateway_->fail("findDuplicateProjectFolders", std::make_exception_ptr(StoreError::execute("no such table")));
        model->refreshDuplicateFolderGroups();
        settle(*model);
        EXPECT_EQ(trashCalls(), c.reads ? std::vector<std::string>{"findDuplicateProjectFolders"}
                                        : std::vector<std::string>{});
        EXPECT_EQ(model->duplicateFolderGroups(), std::vector<DuplicateFolderGroup>{shown});
        EXPECT_EQ(model->errorMessage(), c.error);
    }
}

}  // namespace
}  // namespace vandrel::test
