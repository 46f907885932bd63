/*
 * Checks when a change to a folder counts as durable. The order is to change the folder, note it
 * with noteFolderChange, sync through synchronizeDirectory or makeFolderChangeDurable, and then
 * ask isFolderChangeDurable. The table varies what happens around the note, and each case gets
 * fresh folders so that a sync from another case cannot count.
 */
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/FileOps.h"
#include "platform/FileSystemError.h"
#include "platform/FolderSyncLedger.h"
#include "support/TempDir.h"

namespace vandrel::platform {
namespace {

namespace fs = std::filesystem;

// A change counts as durable only after a sync of the very same folder that started after it.
TEST(FolderSyncLedgerTest, AChangeIsDurableOnlyAfterASyncOfItsFolderStartedAfterIt) {
    using Step = std::function<void(const fs::path& folder, const fs::path& other, const FolderChange& change)>;
    struct Case {
        const char* name;
        bool syncBefore;  // the folder synchronised before the change
        Step after;       // after the change
        bool durable;
    };
    const Step nothing = [](const fs::path&, const fs::path&, const FolderChange&) {};
    const std::vector<Case> cases{
        {"no sync", false, nothing, false},
        {"a sync before the change", true, nothing, false},
        {"a sync after the change", false,
         [](const fs::path& f, const fs::path&, const FolderChange&) { synchronizeDirectory(f); }, true},
        {"a sync of another folder", false,
         [](const fs::path&, const fs::path& o, const FolderChange&) { synchronizeDirectory(o); }, false},
        {"a folder put in its place under its path", false,
         [](const fs::path& f, const fs::path& o, const FolderChange&) {
             // The changed folder moves to other/aside and a new one takes its path. Syncing that
             // path reaches the new folder, so a ledger that went by path would wrongly report the
             // change as durable.
             fs::rename(f, o / "aside");
             fs::create_directory(f);
             synchronizeDirectory(f);
         },
         false},
        {"made durable", false,
         [](const fs::path&, const fs::path&, const FolderChange& change) {
             // Asked first, so that the final true is owed to makeFolderChangeDurable.
             EXPECT_FALSE(isFolderChangeDurable(change));
             makeFolderChangeDurable(change);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const fs::path folder = dir / "project", other = dir / "other";
        fs::create_directories(folder);
        fs::create_directories(other);
        if (c.syncBefore) synchronizeDirectory(folder);
        // The new directory entry is the change under test.
        PosixFile::openForUpdate(folder / "a.jpg.partial", true).close();
        // Noted after the change was made: with a note taken earlier, a sync could start between
        // the two, miss the change and still count for it.
        const FolderChange change = noteFolderChange(folder);
        c.after(folder, other, change);
        EXPECT_EQ(isFolderChangeDurable(change), c.durable);
    }
}

TEST(FolderSyncLedgerTest, AFolderThatCannotBeSyncedLeavesTheChangeNotDurable) {
    test::TempDir dir;
    const fs::path folder = dir / "project";
    fs::create_directories(folder);
    const FolderChange change = noteFolderChange(folder);
    // The folder is empty, so remove can delete it. The sync then fails, and a failed attempt must
    // not mark the change as durable. Noting a change needs an existing folder too.
    fs::remove(folder);
    EXPECT_THROW(makeFolderChangeDurable(change), FileSystemError);
    EXPECT_FALSE(isFolderChangeDurable(change));
    EXPECT_THROW(noteFolderChange(folder), FileSystemError);
}

}  // namespace
}  // namespace vandrel::platform
