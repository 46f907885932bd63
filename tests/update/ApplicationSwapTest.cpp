// The installation lock and the swap with its rollback copy, on real folders: the lock's
// stale-file rules, confirmed and unconfirmed swaps, recovery, and a process killed after
// every file-system step (and at random moments) of swap, restore and recovery, after which
// exactly the old or the new folder is installed and the next run restores and cleans up.
#include "update/ApplicationSwap.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "update/UnpackFolder.h"
#include "update/UpdateInstallationLock.h"
#include "update/UpdateInstallerError.h"
#include "update/UpdateTestSupport.h"
#include "support/TempDir.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;
using Kind = UpdateInstallerError::Kind;
using test::finishedProcess;
using test::installerError;

// A folder tree as relative path -> kind and content ("f:" file, "d" folder, "l:" link
// target, "x:" executable file).
using Tree = std::map<std::string, std::string>;

// A missing root gives an empty tree and a plain file gives a single "." entry, so the result can
// be compared with == whatever stands at the path. An absent folder therefore equals neither the
// old nor the new tree.
Tree readTree(const fs::path& root) {
    Tree tree;
    if (!fs::exists(fs::symlink_status(root))) return tree;
    if (fs::is_regular_file(fs::symlink_status(root))) {
        tree["."] = "f:" + test::readFile(root);
        return tree;
    }
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = fs::relative(it->path(), root).string();
        // The owner's execute bit becomes part of the value, so a tree in which bin/vandrel lost
        // its mode compares unequal even when all bytes match.
        const auto status = it->symlink_status();
        if (fs::is_symlink(status))
            tree[name] = "l:" + fs::read_symlink(it->path()).string();
        else if (fs::is_directory(status))
            tree[name] = "d";
        else
            tree[name] = ((status.permissions() & fs::perms::owner_exec) != fs::perms::none ? "x:" : "f:") +
                         test::readFile(it->path());
    }
    return tree;
}

// Expects a root without an earlier tree: create_symlink throws when lib/table already exists, so
// tests clear the folder before they call this again. The table file is written before the link
// because that also creates lib.
void makeTree(const fs::path& root, const std::string& version) {
    test::writeFile(root / "bin" / "vandrel", "#!/bin/sh\necho " + version + "\n");
    fs::permissions(root / "bin" / "vandrel", fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    test::writeFile(root / "Info.json", "{\"version\":\"" + version + "\"}");
    test::writeFile(root / "lib" / "data" / "table.txt", "table of " + version);
    fs::create_symlink("data/table.txt", root / "lib" / "table");
    // Makes the two versions differ in their names and not only in content. A restore that merged
    // old files over the new folder would leave this file behind and fail the comparison with the
    // old tree.
    if (version == "new") test::writeFile(root / "lib" / "only-new.txt", "new");
}

// ---- The lock -------------------------------------------------------------------------------

TEST(UpdateInstallationLockTest, HoldsThePidAndRefusesASecondInstallerUntilReleased) {
    test::TempDir dir;
    const fs::path path = dir / ".Vandrel update.lock";
    {
        UpdateInstallationLock lock(path);
        EXPECT_EQ(test::readFile(path), std::to_string(::getpid()));
        EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
        // The pid in the file belongs to this very process, which is alive, so a second lock is
        // refused even inside one process.
        EXPECT_EQ(installerError([&] { UpdateInstallationLock second(path); }), Kind::updaterAlreadyRunning);
        EXPECT_EQ(test::readFile(path), std::to_string(::getpid())) << "a refusal leaves the file alone";
    }
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 0) << "no temporary left";
    EXPECT_NO_THROW(UpdateInstallationLock again(path));
    try {
        // The parent folder does not exist, so the file cannot be created and the error is ENOENT,
        // number 2 in the message. It has another kind than a refusal, so callers can tell a
        // broken path from a competing installer.
        UpdateInstallationLock missingFolder(dir / "missing" / "x.lock");
        ADD_FAILURE();
    } catch (const UpdateInstallerError& error) {
        EXPECT_EQ(error.kind(), Kind::replacementFailed);
        EXPECT_STREQ(error.what(), "Не удалось заменить приложение: lock error 2");
    }
}

TEST(UpdateInstallationLockTest, OnlyAFinishedOwnersFileIsTakenOver) {
    test::TempDir dir;
    const fs::path path = dir / "update.lock";
    const std::string finished = std::to_string(finishedProcess());
    struct Case {
        std::string content;
        bool takenOver;
    };
    // Only one decimal pid, with white space allowed around it, can name a finished owner. If the
    // finished pid were 4711, then "  4711 \n" would be taken over, while "4711x" would be
    // refused. Content that names no process gives no proof that the owner is gone, so it counts
    // as held.
    const Case cases[] = {
        {finished, true},
        {"  " + finished + " \n", true},
        {"\t" + finished + "\r\n", true},
        {"", false},
        {"   \n", false},
        {"abc", false},
        {finished + "x", false},
        {"12 34", false},
        {"99999999999", false},  // beyond 32 bits
        {std::to_string(::getpid()), false},  // alive
        {"1", false},                          // alive, and not ours to probe (EPERM) when not root
        {"0", false},                          // probes our own process group
        {"\xff\xfe", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("\"" + c.content + "\"");
        test::writeFile(path, c.content);
        if (c.takenOver) {
            {
                // The lock that takes over writes its own pid in place of the dead one and removes
                // the file at the end of this scope, just as if it had created the file.
                UpdateInstallationLock lock(path);
                EXPECT_EQ(test::readFile(path), std::to_string(::getpid()));
            }
            EXPECT_FALSE(fs::exists(path));
        } else {
            EXPECT_EQ(installerError([&] { UpdateInstallationLock lock(path); }), Kind::updaterAlreadyRunning);
            EXPECT_EQ(test::readFile(path), c.content) << "left untouched";
        }
    }
}

TEST(UpdateInstallationLockTest, AFinishedPidWhoseFileIsStillLockedIsNotTakenOver) {
    // The recorded process is gone but another holder keeps the file locked (for example
    // an installer that took the file over a moment ago): it is not stale.
    test::TempDir dir;
    const fs::path path = dir / "update.lock";
    test::writeFile(path, std::to_string(finishedProcess()));
    // flock belongs to the open file description, so this separate descriptor conflicts with the
    // one the lock opens although both are in the same process. Read access is enough for flock.
    const int held = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(installerError([&] { UpdateInstallationLock lock(path); }), Kind::updaterAlreadyRunning);
    EXPECT_TRUE(fs::exists(path));
    ::close(held);
    // Closing the descriptor dropped the flock. The content is unchanged, so the same file now
    // counts as stale and is taken over.
    EXPECT_NO_THROW(UpdateInstallationLock lock(path));
}

// ---- The swap -------------------------------------------------------------------------------

class ApplicationSwapTest : public ::testing::Test {
protected:
    // Members are initialised in this order and each path is built from one above it, so the order
    // must stay. held is also destroyed before dir, while its folder still exists.
    test::TempDir dir;
    fs::path current = dir / "Vandrel";
    UnpackFolder held{dir.path()};  // the running installer's own unpack folder, locked
    fs::path unpack = held.path();
    // Lies below dir like the installed folder, so both are on one file system and a folder can be
    // moved between them by rename.
    fs::path candidate = unpack / "Vandrel";
    fs::path rollback = dir / ".Vandrel rollback";
    fs::path lockFile = dir / ".Vandrel update.lock";
    Tree oldTree;
    Tree newTree;

    void SetUp() override {
        makeTree(current, "old");
        makeTree(candidate, "new");
        oldTree = readTree(current);
        newTree = readTree(candidate);
        // Many checks below accept either tree or tell them apart; with equal trees they would
        // pass without proving anything.
        ASSERT_NE(oldTree, newTree);
    }

    // answer is what the confirmation callback returns. With false the call throws after restoring
    // the old folder, so callers wrap it in installerError or catch the exception. An empty step
    // hook means that no steps are reported.
    void swap(bool answer, const SwapStepHook& step = {}) {
        replaceApplicationWithRollback(current, candidate, rollback, lockFile, [answer] { return answer; }, step);
    }

    // Empties the unpack folder, which stays held.
    void emptyUnpack() const {
        for (const auto& entry : fs::directory_iterator(unpack)) fs::remove_all(entry.path());
    }

    // Names in the installed folder's parent other than the installed folder and the unpack folder.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            const std::string name = entry.path().filename().string();
            // Everything else is listed, including the rollback, the lock file, copies and
            // discards, so an empty result stands for a complete clean-up.
            if (entry.path() != current && entry.path() != unpack) names.push_back(name);
        }
        return names;
    }
};

TEST_F(ApplicationSwapTest, ConfirmedSwapInstallsTheNewFolderAndKeepsNoRollback) {
    int confirmations = 0;
    // The callback looks at the middle of the swap: both folders are whole and the lock is held.
    // The rollback may go only after it returns true, since until then it is the way back.
    replaceApplicationWithRollback(current, candidate, rollback, lockFile, [&] {
        ++confirmations;
        EXPECT_EQ(readTree(current), newTree) << "the new folder is installed when it is asked to confirm";
        EXPECT_EQ(readTree(rollback), oldTree);
        EXPECT_TRUE(fs::exists(lockFile));
        return true;
    });
    EXPECT_EQ(confirmations, 1);
    EXPECT_EQ(readTree(current), newTree);
    EXPECT_EQ(leftovers(), std::vector<std::string>{}) << "no rollback, lock, copy or discard";
}

TEST_F(ApplicationSwapTest, UnconfirmedOrFailedConfirmationRestoresTheOldFolder) {
    struct Case {
        const char* name;
        std::function<bool()> confirm;
        std::string message;
    };
    const Case cases[] = {
        {"not confirmed", [] { return false; },
         "Не удалось заменить приложение: новая версия не подтвердила успешный запуск"},
        {"confirmation failed", []() -> bool { throw UpdateInstallerError::replacementFailed("spawn"); },
         "Не удалось заменить приложение: spawn"},
    };
    // The second case runs on what the first one left. That works because a failed swap puts the
    // old folder back and returns the candidate to the unpack folder.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            replaceApplicationWithRollback(current, candidate, rollback, lockFile, c.confirm);
            ADD_FAILURE() << "succeeded";
        } catch (const UpdateInstallerError& error) {
            // A plain false gets the fixed text about the missing confirmation, while an exception
            // from the callback keeps its own reason, here "spawn", and is passed on after the
            // restore.
            EXPECT_EQ(error.what(), c.message);
        }
        EXPECT_EQ(readTree(current), oldTree);
        EXPECT_EQ(readTree(candidate), newTree) << "the new folder went back where it came from";
        EXPECT_EQ(leftovers(), std::vector<std::string>{});
    }
}

TEST_F(ApplicationSwapTest, RefusalsBeforeTheSwapTouchNothing) {
    {
        // Checked while both folders are present, so the lock is the one possible reason for the
        // refusal. It is released at the end of the scope, before the next refusals.
        UpdateInstallationLock other(lockFile);
        EXPECT_EQ(installerError([&] { swap(true); }), Kind::updaterAlreadyRunning);
        EXPECT_EQ(readTree(current), oldTree);
    }
    emptyUnpack();
    // A missing candidate is reported with the same kind as a missing installed folder further
    // down. The leftovers check afterwards also shows that the lock file taken for this attempt is
    // gone.
    EXPECT_EQ(installerError([&] { swap(true); }), Kind::currentApplicationMissing);
    EXPECT_EQ(readTree(current), oldTree);
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
    fs::remove_all(current);
    makeTree(candidate, "new");
    EXPECT_EQ(installerError([&] { swap(true); }), Kind::currentApplicationMissing);
    EXPECT_EQ(readTree(candidate), newTree);
}

TEST_F(ApplicationSwapTest, ALeftOverRollbackCopyWinsOverWhateverIsInstalled) {
    // Into an empty place.
    fs::rename(current, rollback);
    recoverInterruptedReplacement(current, rollback);
    EXPECT_EQ(readTree(current), oldTree);
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
    // Over an installed folder, with left-over copies, discards and unpack folders no
    // installer holds cleaned up too (the running installer's own stays); and at the start
    // of the next installation.
    for (bool duringInstallation : {false, true}) {
        // The old folder is copied to the rollback path before it is removed and replaced, so both
        // paths hold a whole folder, as after a swap that was cut off before its confirmation.
        copyTreeLinkingFiles(current, rollback);
        fs::remove_all(current);
        makeTree(current, "new");
        makeTree(dir / ".Vandrel copy-LEFT", "copy");
        makeTree(dir / ".Vandrel discard-LEFT", "discard");
        makeTree(dir / ".vandrel-update-LEFT" / "Vandrel", "unpacked by a helper that was killed");
        if (duringInstallation) {
            // The installation has to recover first: the rollback brings back the old folder, then
            // the candidate is swapped in, is not confirmed, and the old folder returns. Without
            // that first recovery the "new" folder made above would count as the current one and
            // come back instead.
            EXPECT_EQ(installerError([&] { swap(false); }), Kind::replacementFailed);
        } else {
            recoverInterruptedReplacement(current, rollback);
        }
        EXPECT_EQ(readTree(current), oldTree);
        EXPECT_EQ(leftovers(), std::vector<std::string>{});
    }
}

TEST_F(ApplicationSwapTest, PlainFilesSwapLikeFolders) {
    fs::remove_all(current);
    emptyUnpack();
    // A confirmed round leaves "new" installed and uses up the candidate, so both files are
    // written again in each round.
    for (bool answer : {true, false}) {
        test::writeFile(current, "old");
        test::writeFile(candidate, "new");
        // installerError gives no value when nothing is thrown, which is what the confirmed round
        // expects.
        EXPECT_EQ(installerError([&] { swap(answer); }),
                  answer ? std::nullopt : std::optional<Kind>(Kind::replacementFailed));
        EXPECT_EQ(test::readFile(current), answer ? "new" : "old");
        EXPECT_FALSE(fs::exists(rollback));
    }
}

// ---- Killed at every step -------------------------------------------------------------------

// Runs `work` in a child process that is killed (SIGKILL, no clean-up of any kind) at the
// `killAt`-th step it reports; returns the steps it reported. killAt < 0: never.
std::vector<std::string> runKilledAt(int killAt, const std::function<void(const SwapStepHook&)>& work) {
    int pipeFds[2];
    EXPECT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        int seen = 0;
        // An unconfirmed swap throws even when it works as intended, so exceptions end here. The
        // child then leaves through _exit, which skips the fixture's destructors; they would
        // delete the folder that the parent still has to examine.
        try {
            work([&](std::string_view step) {
                std::string line(step);
                line += '\n';
                (void)!::write(pipeFds[1], line.data(), line.size());
                // The name is written before the kill, so the fatal step is in the returned list
                // too. With killAt 2 the list has three entries. SIGKILL runs no destructors, so
                // the lock file and half-done folders stay as they are.
                if (seen++ == killAt) ::kill(::getpid(), SIGKILL);
            });
        } catch (...) {
        }
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string text;
    char buffer[256];
    // read returns 0 once no write end is open. That is why the parent has closed its own copy
    // above; the child's closes when it dies. Reading before waitpid also keeps the child from
    // blocking on a full pipe.
    for (ssize_t got; (got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, std::size_t(got));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    std::vector<std::string> steps;
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        steps.push_back(text.substr(start, end - start));
    return steps;
}

TEST_F(ApplicationSwapTest, KilledAfterAnyStepLeavesAWholeFolderAndTheNextRunRestoresIt) {
    for (bool answer : {true, false}) {
        // A run without a kill lists the steps; the loop below then repeats the swap once for each
        // of them and kills it there.
        const auto allSteps = runKilledAt(-1, [&](const SwapStepHook& step) { swap(answer, step); });
        // Guards against a loop that would pass because hardly any step was reported.
        ASSERT_GE(allSteps.size(), 5u);
        // Reset for the killed runs.
        for (std::size_t killAt = 0; killAt < allSteps.size(); ++killAt) {
            SCOPED_TRACE(std::string(answer ? "confirmed" : "unconfirmed") + ", killed after " + allSteps[killAt]);
            fs::remove_all(current);
            emptyUnpack();
            for (const auto& name : leftovers()) fs::remove_all(dir / name);
            makeTree(current, "old");
            makeTree(candidate, "new");

            runKilledAt(int(killAt), [&](const SwapStepHook& step) { swap(answer, step); });
            const Tree installed = readTree(current);
            // Checked before any recovery: even straight after the kill the installed path must
            // hold one complete version, not a gap or a mixture.
            EXPECT_TRUE(installed == oldTree || installed == newTree);
            EXPECT_EQ(fs::exists(dir / "Vandrel" / "bin" / "vandrel"), true);
            // Has to be read before the recovery, which uses up the rollback.
            const bool rollbackDiscarded = !fs::exists(rollback);

            // The next installer takes over the dead one's lock and recovers.
            {
                // runKilledAt has already reaped the child with waitpid. This matters because a
                // zombie still answers a probe for its pid and would look like a live owner.
                UpdateInstallationLock lock(lockFile);
                recoverInterruptedReplacement(current, rollback);
            }
            // The new version stays only when all three hold. A confirmed run killed while the
            // rollback still exists goes back to the old version. A run killed before a rollback
            // was made also has none, but then the old tree is installed.
            const bool acknowledged = answer && rollbackDiscarded && installed == newTree;
            EXPECT_EQ(readTree(current), acknowledged ? newTree : oldTree);
            EXPECT_EQ(leftovers(), std::vector<std::string>{});
        }
    }
}

TEST_F(ApplicationSwapTest, RecoveryKilledAfterAnyStepIsFinishedByTheNextRecovery) {
    auto setUpInterrupted = [&] {
        fs::remove_all(current);
        fs::remove_all(rollback);
        for (const auto& name : leftovers()) fs::remove_all(dir / name);
        makeTree(rollback, "old");
        makeTree(current, "new");
    };
    setUpInterrupted();
    const auto allSteps = runKilledAt(-1, [&](const SwapStepHook& step) { recoverInterruptedReplacement(current, rollback, step); });
    // The exact number pins the recovery's steps, so that a step added or dropped there is noticed
    // here. killAt then runs from 0 to 3.
    ASSERT_EQ(allSteps.size(), 4u);
    for (std::size_t killAt = 0; killAt < allSteps.size(); ++killAt) {
        SCOPED_TRACE(allSteps[killAt]);
        setUpInterrupted();
        runKilledAt(int(killAt), [&](const SwapStepHook& step) { recoverInterruptedReplacement(current, rollback, step); });
        const Tree installed = readTree(current);
        EXPECT_TRUE(installed == oldTree || installed == newTree);
        // Must work from wherever the kill left the folders, including a point at which the old
        // tree was already back; repeating the recovery may then change nothing.
        recoverInterruptedReplacement(current, rollback);
        EXPECT_EQ(readTree(current), oldTree);
        EXPECT_EQ(leftovers(), std::vector<std::string>{});
    }
}

TEST_F(ApplicationSwapTest, KilledAtRandomMomentsLeavesAWholeFolder) {
    // The fixed seed gives the same row of delays in every run of the test; where in the swap each
    // kill lands still depends on scheduling.
    std::mt19937 random(20261213);
    for (int run = 0; run < 60; ++run) {
        SCOPED_TRACE(run);
        fs::remove_all(current);
        emptyUnpack();
        for (const auto& name : leftovers()) fs::remove_all(dir / name);
        makeTree(current, "old");
        makeTree(candidate, "new");
        const bool answer = run % 2 == 0;
        const pid_t child = ::fork();
        if (child == 0) {
            try {
                swap(answer);
            } catch (...) {
            }
            ::_exit(0);
        }
        // Waits 0 to 2999 microseconds, so the kill can come before the swap starts, during it or
        // after the child has ended. In the last case the child is not yet reaped, so its pid
        // cannot have passed to another process.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        const Tree installed = readTree(current);
        EXPECT_TRUE(installed == oldTree || installed == newTree);
        {
            UpdateInstallationLock lock(lockFile);
            recoverInterruptedReplacement(current, rollback);
        }
        const Tree after = readTree(current);
        // Weaker than the check in the step test because the moment of the kill is unknown: a
        // confirmed run may end with either version, an unconfirmed one only with the old.
        EXPECT_TRUE(after == oldTree || (answer && after == newTree));
        EXPECT_EQ(leftovers(), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace vandrel
