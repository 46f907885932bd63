// Walking an archive disk's folder tree: only regular files, nothing followed out of the
// root, nothing hostile waited on or read.
#include "platform/DirectoryWalker.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/FileAttributes.h"
#include "platform/FileSystemError.h"
#include "support/TempDir.h"

namespace vandrel::test {
namespace {

namespace fs = std::filesystem;

// Returns the paths found relative to root, sorted because a folder lists its entries in no fixed
// order. The + 1 drops the slash after the root, so root must be given without a trailing one.
std::vector<std::string> walk(const fs::path& root) {
    std::vector<std::string> out;
    platform::walkRegularFiles(root, [&](const platform::WalkedFile& file) {
        out.push_back(file.absolutePath.substr(root.string().size() + 1));
    });
    std::sort(out.begin(), out.end());
    return out;
}

TEST(DirectoryWalkerTest, OnlyRegularFilesBelowTheRoot) {
    TempDir dir;
    const fs::path root = dir / "disk";
    writeFile(root / "P" / "a.mov", "aaa");
    writeFile(root / "top", "t");
    writeFile(root / ".hidden", "h");
    writeFile(root / "P" / ".cache" / "x", "x");
    // The byte 0xFE cannot occur in UTF-8. This file is absent from the expected list, so names
    // that are not valid text are left out.
    writeFile(root / "P" / "bad\xfe.mov", "z");
    writeFile(root / "P" / "it's 100%_x", "q");
    fs::create_symlink(root / "P" / "a.mov", root / "P" / "link.mov");
    fs::create_symlink(root / "P" / "missing", root / "P" / "dangling");
    // Following this link would lead the walk round in circles, and the next one would lead it out
    // of the root.
    fs::create_directory_symlink(root, root / "P" / "loop");
    fs::create_directory_symlink("/etc", root / "etc");
    // Opening a FIFO for reading blocks until a writer comes, so a walk that opened it could hang
    // here.
    ASSERT_EQ(::mkfifo((root / "P" / "fifo").c_str(), 0644), 0);
    // .hidden and .cache/x are missing as well: a name with a leading dot is passed over, and for
    // a folder so is what lies below it.
    EXPECT_EQ(walk(root), (std::vector<std::string>{"P/a.mov", "P/it's 100%_x", "top"}));

    std::vector<platform::WalkedFile> files;
    platform::walkRegularFiles(root / "P", [&](const platform::WalkedFile& f) { files.push_back(f); });
    ASSERT_EQ(files.size(), 2u);
    // a.mov holds 3 bytes and the other file 1, so the size alone finds it.
    const auto a = std::find_if(files.begin(), files.end(), [](const auto& f) { return f.size == 3; });
    ASSERT_NE(a, files.end());
    EXPECT_EQ(a->absolutePath, (root / "P" / "a.mov").string());
    struct stat info {};
    ASSERT_EQ(::lstat(a->absolutePath.c_str(), &info), 0);
    EXPECT_EQ(a->modificationTime, platform::secondsSince1970(info.st_mtim));
}

TEST(DirectoryWalkerTest, ARootThatIsALinkOrNoFolderFails) {
    TempDir dir;
    writeFile(dir / "real" / "f", "f");
    fs::create_directory_symlink(dir / "real", dir / "link");
    writeFile(dir / "file", "x");
    // The link leads to a real folder and is still refused, so the root itself must not be reached
    // through a link.
    for (const fs::path& root : {dir / "link", dir / "file", dir / "missing"}) {
        SCOPED_TRACE(root.string());
        EXPECT_THROW(walk(root), FileSystemError);
    }
}

TEST(DirectoryWalkerTest, FilesGoneDuringTheWalkArePassedOver) {
    TempDir dir;
    const fs::path root = dir / "disk";
    for (char c = 'a'; c <= 'z'; ++c) writeFile(root / std::string(1, c), "x");
    std::vector<std::string> seen;
    platform::walkRegularFiles(root, [&](const platform::WalkedFile& file) {
        // The first callback removes the other 25 files, whichever file came first. The walk may
        // have read their names already; it must skip them without an error and without reporting
        // them, so one file is seen.
        if (seen.empty()) {
            for (const auto& entry : fs::directory_iterator(root))
                if (entry.path().string() != file.absolutePath) fs::remove(entry.path());
        }
        seen.push_back(file.absolutePath);
    });
    EXPECT_EQ(seen.size(), 1u);
}

TEST(DirectoryWalkerTest, CancellationStopsTheWalk) {
    TempDir dir;
    writeFile(dir / "disk" / "f", "f");
    std::stop_source source;
    // The stop is requested before the walk starts, so the result does not depend on timing.
    source.request_stop();
    EXPECT_THROW(platform::walkRegularFiles(dir / "disk", [](const platform::WalkedFile&) {}, source.get_token()),
                 CancelledError);
}

// Injected failures of the folder named "failing": which are passed over and which fail
// the walk (a failing or pulled disk must never look like a folder that ended).
ino_t failingInode = 0;
// Both hold errno values, and 0 injects nothing. walkWith sets them before each walk.
int injectedOpenError = 0;
int injectedReadError = 0;
// The open handle recognised as the failing folder, or nullptr until it is met. It must be cleared
// between walks, because a closed handle's address can be reused for another folder.
DIR* failingFolder = nullptr;

int openFailingFolder(int parent, const char* name, int flags) {
    if (std::string(name) == "failing" && injectedOpenError != 0) {
        errno = injectedOpenError;
        return -1;
    }
    return ::openat(parent, name, flags);
}

// A DIR* carries no name, so unlike the open above this cannot go by "failing" and asks for the
// inode behind the handle.
dirent* readFailingFolder(DIR* folder) {
    if (failingFolder == nullptr) {
        // The folder is known by its inode.
        struct stat info {};
        if (::fstat(::dirfd(folder), &info) == 0 && info.st_ino == failingInode) failingFolder = folder;
    }
    if (folder == failingFolder && injectedReadError != 0) {
        // readdir returns nullptr both at the end of a folder and on an error; a changed errno is
        // what tells them apart.
        errno = injectedReadError;
        return nullptr;
    }
    return ::readdir(folder);
}

TEST(DirectoryWalkerTest, AFolderThatFailsWhileOpenedOrListedFailsTheWalk) {
    TempDir dir;
    const fs::path root = dir / "disk";
    writeFile(root / "a", "a");
    writeFile(root / "failing" / "b", "b");
    writeFile(root / "z" / "c", "c");
    struct stat info {};
    ASSERT_EQ(::stat((root / "failing").c_str(), &info), 0);
    failingInode = info.st_ino;
    const platform::FolderReads reads{openFailingFolder, readFailingFolder};
    // Sets all the injection state anew, so one case cannot leak into the next.
    const auto walkWith = [&](int openError, int readError) {
        injectedOpenError = openError;
        injectedReadError = readError;
        failingFolder = nullptr;
        std::vector<std::string> out;
        platform::walkRegularFiles(
            root, [&](const platform::WalkedFile& file) { out.push_back(file.absolutePath.substr(root.string().size() + 1)); },
            {}, reads);
        std::sort(out.begin(), out.end());
        return out;
    };

    struct Case {
        const char* name;
        int openError;
        int readError;
        std::optional<std::vector<std::string>> files;  // nullopt: the walk fails with that error
    };
    // An open that fails because the folder is closed to this process, gone or replaced loses that
    // folder only: "z/c" is still reported. EIO, ENODEV and EMFILE do not mean that the folder has
    // nothing to offer, so they end the walk, as does an error in the middle of a listing.
    const std::vector<Case> cases = {
        {"no failure", 0, 0, std::vector<std::string>{"a", "failing/b", "z/c"}},
        {"permission", EACCES, 0, std::vector<std::string>{"a", "z/c"}},
        {"gone", ENOENT, 0, std::vector<std::string>{"a", "z/c"}},
        {"swapped for a link", ELOOP, 0, std::vector<std::string>{"a", "z/c"}},
        {"swapped for a file", ENOTDIR, 0, std::vector<std::string>{"a", "z/c"}},
        {"open: I/O error", EIO, 0, std::nullopt},
        {"open: disk pulled", ENODEV, 0, std::nullopt},
        {"open: out of descriptors", EMFILE, 0, std::nullopt},
        {"listing: I/O error", 0, EIO, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.files) {
            EXPECT_EQ(walkWith(c.openError, c.readError), *c.files);
            continue;
        }
        try {
            walkWith(c.openError, c.readError);
            ADD_FAILURE() << "the walk passed for complete";
        } catch (const FileSystemError& error) {
            // A failing case sets just one of the two codes, and the error must carry that one
            // together with the folder's path.
            EXPECT_EQ(error.code(), c.openError != 0 ? c.openError : c.readError);
            EXPECT_EQ(error.path(), root / "failing");
        }
    }
}

// A folder this process may not read is passed over. Root reads every folder, so as root the
// walk runs in a child that gave up its privileges.
TEST(DirectoryWalkerTest, UnreadableFoldersArePassedOver) {
    TempDir dir;
    const fs::path root = dir / "disk";
    writeFile(root / "open" / "f", "f");
    writeFile(root / "closed" / "secret", "s");
    writeFile(root / "z", "z");
    // The child below runs as another user and must be able to pass through the temporary folder
    // to reach the disk.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    // The mode is put back after the walk, since an ordinary user could not empty a folder of mode
    // 0 during cleanup.
    ASSERT_EQ(::chmod((root / "closed").c_str(), 0), 0);
    const std::vector<std::string> expected = {"open/f", "z"};
    if (::geteuid() != 0) {
        EXPECT_EQ(walk(root), expected);
        ::chmod((root / "closed").c_str(), 0755);
        return;
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // Groups are dropped before the user, because after setuid the process may no longer change
    // them. The child answers by exit status, as assertions recorded in it would be lost with it.
    // _exit skips destructors, so the child does not delete the folder the parent still uses.
    if (child == 0) {
        // nobody:nogroup; any failure or a wrong result is the exit status.
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        if (::access((root / "closed").c_str(), R_OK) == 0) ::_exit(4);  // still privileged
        // An exception must not leave this branch, or the child would carry on with the test run
        // as a second copy of it.
        try {
            ::_exit(walk(root) == expected ? 0 : 1);
        } catch (...) {
            ::_exit(2);
        }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::chmod((root / "closed").c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status));
    // 3 and 4 mean that the environment did not allow the check, so the test is skipped; 1 (wrong
    // list) and 2 (exception) fail below.
    if (WEXITSTATUS(status) == 3 || WEXITSTATUS(status) == 4)
        GTEST_SKIP() << "cannot give up root's privileges here, so no folder is unreadable";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace vandrel::test
