/*
 * Builds small folder trees on the real file system, prunes them and compares both the list of
 * removed paths and what is left. The return value of pruneEmptyFolderTree tells whether the
 * folder it was started on went too: at depth 0 that folder stays, at depth 1 it can be removed.
 * The last test puts a dead mount into the tree to show that an entry which cannot be read
 * protects the folders above it and nothing else.
 */
#include "engine/EmptyFolderPruning.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

#include "support/TempDir.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;

// Builds a tree from "folder/" (a folder), "file" (a file) and "link@" (a link) entries.
void build(const fs::path& root, const std::vector<std::string>& items) {
    for (const auto& item : items) {
        // Missing parents are created on the way, so "a/b/c/" alone makes three folders.
        if (item.ends_with("/")) fs::create_directories(root / item.substr(0, item.size() - 1));
        else if (item.ends_with("@")) {
            const fs::path link = root / item.substr(0, item.size() - 1);
            fs::create_directories(link.parent_path());
            // The link leads to a directory, so the case also shows that a link is neither
            // followed nor taken for an empty folder.
            fs::create_symlink("/tmp", link);
        }
        else test::writeFile(root / item, "x");
    }
}

std::vector<std::string> remaining(const fs::path& root) {
    std::vector<std::string> out;
    // The iterator does not follow links to directories by default, so "P/link" is listed without
    // the contents of its target.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
        out.push_back(it->path().lexically_relative(root).string());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(EmptyFolderPruning, RemovesFoldersOfNoValueChildrenFirst) {
    struct Case {
        const char* name;
        std::vector<std::string> tree;
        std::vector<std::string> removed;  // relative, in removal order
        std::vector<std::string> left;
    };
    // Depth counts from the start folder at 0. In "a/b/c/" the folder c is at depth 3 and goes,
    // followed by b and a, each empty by then. In "a/b/c/d/" the folder d is at depth 4, is not
    // examined, and so keeps c, b and a.
    const std::vector<Case> cases{
        {"only .DS_Store and .localized", {"P/.DS_Store", "P/.localized"}, {"P"}, {}},
        {"a symbolic link keeps its folder", {"P/link@"}, {}, {"P", "P/link"}},
        {"a file of value keeps its folders", {"2024/P/clip.mov", "2024/Q/"}, {"2024/Q"},
         {"2024", "2024/P", "2024/P/clip.mov"}},
        {"a year folder goes after its empty projects", {"2024/A/", "2024/B/.DS_Store"}, {"2024/A", "2024/B", "2024"}, {}},
        {"depth 3 is examined", {"a/b/c/"}, {"a/b/c", "a/b", "a"}, {}},
        {"depth 4 is not, and keeps its ancestors", {"a/b/c/d/"}, {}, {"a", "a/b", "a/b/c", "a/b/c/d"}},
        {"a hidden file of value counts", {"P/.partial"}, {}, {"P", "P/.partial"}},
        // A download check's work folder, empty while the check is about to write into it.
        {"a hidden folder is left alone", {".vandrel-acceptance/run/"}, {}, {".vandrel-acceptance", ".vandrel-acceptance/run"}},
        {"a hidden folder keeps its parent", {"P/.cache/", "Q/"}, {"Q"}, {"P", "P/.cache"}},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        // Removed paths are compared as strings, so the root must have its links resolved.
        const fs::path root = fs::canonical(dir.path());
        build(root, c.tree);
        std::vector<std::string> removed;
        EXPECT_FALSE(pruneEmptyFolderTree(root, 0, 3, removed)) << c.name;  // the start stays
        std::vector<std::string> expected;
        for (const auto& r : c.removed) expected.push_back((root / r).string());
        // The order is compared too: children come before parents, and siblings by name, as with
        // 2024/A before 2024/B. A plain directory listing would not guarantee that.
        EXPECT_EQ(removed, expected) << c.name;
        EXPECT_EQ(remaining(root), c.left) << c.name;
        EXPECT_TRUE(fs::is_directory(root)) << c.name;
    }
}

TEST(EmptyFolderPruning, AFolderBelowTheStartIsRemovedThroughItsParent) {
    test::TempDir dir;
    const fs::path root = fs::canonical(dir.path());
    build(root, {"P/Q/"});
    std::vector<std::string> removed;
    // Started at depth 1, so P itself may go once Q is gone, and the result is true.
    EXPECT_TRUE(pruneEmptyFolderTree(root / "P", 1, 3, removed));
    EXPECT_EQ(removed, (std::vector<std::string>{(root / "P/Q").string(), (root / "P").string()}));
    // A missing folder gives false and no exception.
    EXPECT_FALSE(pruneEmptyFolderTree(root / "missing", 1, 3, removed));
}

// An entry whose attributes cannot be read: a file-system mount whose server is gone
// answers every look with "not connected". Root only; skipped where it cannot be mounted.
TEST(EmptyFolderPruning, AnUnreadableEntryKeepsOnlyItsFolder) {
    test::TempDir dir;
    const fs::path root = fs::canonical(dir.path());
    build(root, {"P/empty/", "P/dead/", "Q/"});
    const fs::path dead = root / "P/dead";
    const int device = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (device < 0) GTEST_SKIP() << "no /dev/fuse: " << std::strerror(errno);
    // The kernel ties the mount to the open /dev/fuse descriptor by its number. The root mode is
    // octal, and 40000 marks a directory.
    const std::string options = "fd=" + std::to_string(device) + ",rootmode=40000,user_id=0,group_id=0";
    const int mounted = ::mount("vandrel-test", dead.c_str(), "fuse", MS_NOSUID | MS_NODEV, options.c_str());
    // Saved at once, because the close below may overwrite errno.
    const int mountError = errno;
    (void)::close(device);  // no server: every look at the mount fails
    if (mounted != 0) GTEST_SKIP() << "cannot mount a file system here: " << std::strerror(mountError);
    // Detaches the mount on every way out, including a failed ASSERT. Declared after dir, it runs
    // before the temporary folder is deleted, which a mount inside would hinder.
    struct Unmount {
        fs::path at;
        ~Unmount() { (void)::umount2(at.c_str(), MNT_DETACH); }
    } unmount{dead};
    std::error_code unreadable;
    (void)fs::symlink_status(dead, unreadable);
    // Makes sure the mount really fails to answer; otherwise the checks below would say nothing
    // about unreadable entries.
    ASSERT_TRUE(unreadable) << "the dead mount answered";

    std::vector<std::string> removed;
    EXPECT_FALSE(pruneEmptyFolderTree(root, 0, 3, removed));
    // P/empty goes although its sibling cannot be read, and so does Q. P stays, because what lies
    // in P/dead is unknown.
    EXPECT_EQ(removed, (std::vector<std::string>{(root / "P/empty").string(), (root / "Q").string()}));
    EXPECT_TRUE(fs::is_directory(root / "P"));
}

}  // namespace
}  // namespace vandrel
