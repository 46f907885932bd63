// Archiving killed with SIGKILL at random moments (once right after a file took its final
// name, and at points inside a group of verified files) and started again each time: every
// file ends verified exactly once, nothing needs the manager, no byte below a durable
// checkpoint is fetched twice, no partial file stays behind and the database is sound. Once
// file by file on the video track, once by the queue runner working both tracks (on one
// disk) in continuous mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <random>
#include <thread>

#include "ArchiveChildFixture.h"

namespace vandrel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class VandrelCoreArchiveKillTest : public ArchiveChildTest {
protected:
    // Bytes per second of each download request: an attempt ends at most 1.5 s after its
    // first new checkpoint (64 MiB apart), so it makes at most two checkpoints durable and
    // the large files alone outlast several kills, however quick the machine.
    static constexpr std::int64_t kDownloadPace = 32 * 1'048'576;
    // How long a child's work (durable bytes, verified files) may stand still before the
    // child counts as stuck; a child that moves on is waited for however long it takes.
    static constexpr std::chrono::seconds kStall{240};

    void SetUp() override {
        ArchiveChildTest::SetUp();
        server_.injectFault("files/download", FakeCloudServer::Fault::slowDrip(kDownloadPace),
                            std::numeric_limits<int>::max());
    }
    // Kills the child (started with `mode`) at random moments and once right after a move,
    // then lets it end; then checks the outcome.
    void killAndRestartUntilDone(const std::string& mode);
};

// The queue runner of both tracks: 60 small files (the photo track's photos, which are not
// probed) and two of 300 MiB, whose ten checkpoints keep the queue from ending between two
// kills, followed by the small files' verifications (a probe of each video).
class QueueRunnerKillTest : public VandrelCoreArchiveKillTest {
protected:
    ArchiveQueue queue() const override {
        return {.largeFiles = 2, .smallVideoFiles = 20, .smallPhotoFiles = 40, .confirmed = true, .autoResume = false};
    }
};

void VandrelCoreArchiveKillTest::killAndRestartUntilDone(const std::string& mode) {
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("random seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<long> moment(0, 1500);

    // Six kills at random moments of the work (start-up has a kill test of its own): each
    // run goes on until something new became durable, then for a random while. A child that
    // finishes the queue before its kill ends the killing (it must have ended well); the
    // checks below then hold all the same.
    bool finished = false;
    const auto endedWell = [&](const std::optional<int>& status) {
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << logText();
        finished = true;
    };
    for (int attempt = 0; attempt < 6 && !finished; ++attempt) {
        const std::int64_t before = progress();
        ChildProcess child = startChild(mode);
        ASSERT_TRUE(waitForStartUp(child)) << logText();
        std::optional<int> status;
        while (!status && progress() == before) status = child.wait(20ms);
        if (!status) status = child.wait(std::chrono::milliseconds(moment(random)));
        if (status) {
            endedWell(status);
            break;
        }
        killAndNote(child);
    }
    // One kill right after a file took its final name, before its commit could follow (the
    // queue runner may have moved every file by now).
    if (!finished && finalFilesPresent() < finals_.size()) {
        const std::size_t before = finalFilesPresent();
        ChildProcess child = startChild(mode);
        // Given up only when the child's work stands still (kStall), not after a fixed time.
        std::int64_t last = progress();
        auto since = std::chrono::steady_clock::now();
        while (finalFilesPresent() == before && std::chrono::steady_clock::now() - since < kStall) {
            ASSERT_FALSE(child.wait(std::chrono::milliseconds(0))) << logText();
            std::this_thread::sleep_for(200us);
            if (const std::int64_t now = progress(); now != last) {
                last = now;
                since = std::chrono::steady_clock::now();
            }
        }
        ASSERT_GT(finalFilesPresent(), before) << "no move seen";
        killAndNote(child);
    }
    // Kills inside a group of verified files, each where the child's own work brings it: at
    // the second file's savepoint of a verified commit (files moved, their folders
    // synchronised, the commit not written) and at the first such commit (its rows written,
    // not yet durable). A child whose work ends first must have ended well.
    for (const std::string point : {"file-commit:2", "group-commit:1"}) {
        if (finished) break;
        ChildProcess child = startChild(mode, point);
        const std::optional<int> status = waitWhileProgressing(child, [&] { return progress(); }, kStall);
        ASSERT_TRUE(status) << logText();
        if (WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL) {
            noteKill();
        } else {
            endedWell(status);
        }
    }
    RecordProperty("kills", kills_);

    // Then to its end.
    {
        ChildProcess child = startChild(mode);
        const auto status = waitWhileProgressing(child, [&] { return progress(); }, kStall);
        ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << logText();
    }

    EXPECT_EQ(integrityCheck(databaseFile()), "ok");
    EXPECT_EQ(value("SELECT count(*) FROM files WHERE verification_state='verified';"), std::to_string(ids_.size()));
    EXPECT_EQ(value("SELECT count(*) FROM jobs WHERE state<>'verified';"), "0");
    // One verified row per file, nothing that needed the manager or met another final file.
    Rows verifiedOnce;
    for (const std::string& id : ids_) verifiedOnce.push_back(row({id.c_str(), "1"}));
    std::sort(verifiedOnce.begin(), verifiedOnce.end());
    EXPECT_EQ(rows("SELECT file_id,count(*) FROM job_history WHERE event='verified' GROUP BY file_id ORDER BY file_id;"),
              verifiedOnce);
    EXPECT_EQ(value("SELECT count(*) FROM job_history WHERE event LIKE '%failed%' OR reason LIKE '%"
                    "По ожидаемому пути уже есть другой файл%';"),
              "0");
    EXPECT_EQ(value("SELECT count(*) FROM files WHERE local_status='conflict_review';"), "0");
    for (const fs::path& final : finals_) EXPECT_TRUE(fs::is_regular_file(final)) << final;
    EXPECT_EQ(std::count_if(finals_.begin(), finals_.end(),
                            [](const fs::path& final) {
                                std::error_code error;
                                return fs::file_size(final, error) == static_cast<std::uintmax_t>(kLargeSize);
                            }),
              queue().largeFiles);
    for (const auto& entry : fs::recursive_directory_iterator(mount_))
        EXPECT_NE(entry.path().extension(), ".partial") << entry.path();

    // After each kill, no file was fetched again from below its durable checkpoint.
    const std::vector<FakeCloudServer::LoggedRequest> requests = server_.requests();
    std::map<std::string, std::string> revisionOf;
    for (const auto& r : rows("SELECT id,rev FROM files;")) revisionOf[*r[0]] = *r[1];
    for (const KillNote& note : notes_) {
        for (std::size_t i = note.requestsBefore; i < requests.size(); ++i) {
            if (requests[i].route != "files/download") continue;
            const std::string argument = requests[i].header("dropbox-api-arg").value_or("");
            for (const auto& [file, durable] : note.durable) {
                const bool ofFile = argument.find(file) != std::string::npos ||
                                    argument.find("rev:" + revisionOf[file]) != std::string::npos;
                if (ofFile) {
                    EXPECT_GE(requests[i].firstRequestedByte(), durable) << file << " " << argument;
                }
            }
        }
    }
}

TEST_F(VandrelCoreArchiveKillTest, KilledAtRandomMomentsEveryFileEndsVerifiedOnce) { killAndRestartUntilDone(""); }

TEST_F(QueueRunnerKillTest, KilledAtRandomMomentsEveryFileOfBothTracksEndsVerifiedOnce) {
    killAndRestartUntilDone("tracks");
}

}  // namespace
}  // namespace vandrel::test
