// Archiving killed with SIGKILL at random moments (and once right after a file took its
// final name) and started again each time: every file ends verified exactly once, nothing
// needs the manager, no byte below a durable checkpoint is fetched twice, no partial file
// stays behind and the database is sound.
#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <random>
#include <thread>

#include "EngineTestSupport.h"
#include "destinations/DestinationCoordinator.h"
#include "model/ArchivePaths.h"
#include "support/FakeCloudServer.h"
#include "support/KillTestSupport.h"

namespace vandrel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::int64_t kLargeSize = std::int64_t{300} * 1'048'576;
constexpr int kSmallFiles = 20;
const std::string kVolume = "VOL-K";

class VandrelCoreArchiveKillTest : public StoreTest {
protected:
    void SetUp() override {
        mount_ = fs::canonical(dir_.path()) / "media" / "VOL-K";
        volumes_.add({kVolume, mount_, "", "ext4", false, std::nullopt, {}});
        fs::create_directories(mount_ / "RAW VIDEO");
        identity_ = DestinationCoordinator(volumes_).makeIdentity(mount_ / "RAW VIDEO", false, 0).identity;
        {
            auto store = openStore();
            store->inImmediateTransaction(
                [&](SQLiteStore::Tx& tx) { store->upsertDestinationRow(tx, "destination:video", identity_); });
        }
        RawConnection db(databaseFile());
        seedVolume(db, kVolume, std::nullopt);
        db.exec("UPDATE track_settings SET continuous_enabled=1,auto_resume_enabled=1,paused=0 "
                "WHERE media_track='video';");
        addJob(db, "job:large", "Large", 1, {{"/Large/large.mov", server_.addGeneratedFile("/Large/large.mov", kLargeSize, 3)}});
        std::vector<std::pair<std::string, std::string>> small;
        for (int i = 0; i < kSmallFiles; ++i) {
            const std::string path = "/Small/s" + std::to_string(i) + ".mov";
            small.emplace_back(path, server_.addFile(path, std::string(40'000 + 997 * i, static_cast<char>('a' + i))));
        }
        addJob(db, "job:small", "Small", 2, small);
        auto store = openStore();
        for (const char* job : {"job:large", "job:small"}) {
            for (const PendingTransfer& p :
                 store->nextPendingTransferBatch(job, {}, 100, std::numeric_limits<std::int64_t>::max()))
                finals_.push_back(
                    expectedArchiveFileURL(identity_.destinationPath, p.projectName, p.sourceLabel, p.relativePath));
        }
        ASSERT_EQ(finals_.size(), static_cast<std::size_t>(kSmallFiles + 1));
    }

    // A job of the video track with the cloud files (path, id) in order.
    void addJob(RawConnection& db, const std::string& jobID, const std::string& project, long long position,
                const std::vector<std::pair<std::string, std::string>>& files) {
        std::vector<SeedFile> seeds;
        for (const auto& [path, id] : files)
            seeds.push_back({.id = id, .size = static_cast<long long>(server_.fileContent(path).size())});
        if (project == "Large") seeds[0].size = kLargeSize;
        seedQueueJob(db,
                     {.id = jobID, .projectID = project, .queuePosition = position, .volumeSnapshot = kVolume,
                      .rootSnapshot = identity_.destinationPath},
                     seeds);
        for (const auto& [path, id] : files) {
            Statement file(db.handle(),
                           "UPDATE files SET dropbox_id=id,rev=?2,content_hash=?3,display_path=?4,"
                           "canonical_path=lower(?4),local_relative_path=substr(?4,2) WHERE id=?1;");
            file.bindText(1, id).bindText(2, server_.fileRev(path)).bindText(3, server_.fileContentHash(path));
            file.bindText(4, path);
            file.run();
            ids_.push_back(id);
        }
    }

    // Each run writes its own log; logText() is the newest one's.
    ChildProcess startChild() {
        ++runs_;
        return ChildProcess({VANDREL_ARCHIVE_CHILD, databaseFile().string(), server_.baseURL(), kVolume,
                             mount_.string(), "/usr/bin/ffprobe"},
                            logFile());
    }
    fs::path logFile() const { return dir_.path() / ("child-" + std::to_string(runs_) + ".log"); }
    std::string logText() const { return fs::exists(logFile()) ? readFile(logFile()) : std::string(); }
    // Waits until the running child has started up; false when it ended first.
    bool waitForStartUp(ChildProcess& child) {
        while (logText().find("started\n") == std::string::npos) {
            if (child.wait(std::chrono::milliseconds(2))) return false;
        }
        return true;
    }
    std::size_t finalFilesPresent() const {
        std::size_t present = 0;
        for (const fs::path& final : finals_) present += fs::exists(final) ? 1 : 0;
        return present;
    }
    // The durable offset of each file with checkpoints, as the database holds it now.
    std::map<std::string, std::int64_t> durableOffsets() const {
        std::map<std::string, std::int64_t> out;
        for (const auto& r : rows("SELECT file_id,MAX(\"offset\") FROM chunks WHERE state='queued' GROUP BY file_id;"))
            out[*r[0]] = std::stoll(*r[1]);
        return out;
    }
    // How far the work has come: durable bytes, files verified.
    std::int64_t progress() const {
        std::int64_t sum = 0;
        for (const auto& [file, durable] : durableOffsets()) sum += durable;
        return sum + std::stoll(*value("SELECT count(*) FROM files WHERE verification_state='verified';"));
    }
    // Kills the running child, waits for it and notes what was durable at that moment.
    void killAndNote(ChildProcess& child) {
        child.kill();
        child.wait(30s);
        ++kills_;
        notes_.push_back({server_.requestCount(), durableOffsets()});
    }

    struct KillNote {
        std::size_t requestsBefore;  // requests logged before the restart
        std::map<std::string, std::int64_t> durable;
    };

    FakeCloudServer server_;
    platform::SimulatedVolumes volumes_;
    fs::path mount_;
    DestinationIdentity identity_;
    std::vector<fs::path> finals_;
    std::vector<std::string> ids_;
    std::vector<KillNote> notes_;
    int kills_ = 0;
    int runs_ = 0;
};

// The first byte a download request asks for ("Range: bytes=<first>-<last>").
std::int64_t firstRequestedByte(const FakeCloudServer::LoggedRequest& request) {
    const std::string range = request.header("range").value_or("bytes=0-");
    return std::stoll(range.substr(range.find('=') + 1));
}

TEST_F(VandrelCoreArchiveKillTest, KilledAtRandomMomentsEveryFileEndsVerifiedOnce) {
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("random seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<long> moment(0, 1500);

    // Six kills at random moments of the work (start-up has a kill test of its own): each
    // run goes on until something new became durable, then for a random while.
    for (int attempt = 0; attempt < 6; ++attempt) {
        const std::int64_t before = progress();
        ChildProcess child = startChild();
        ASSERT_TRUE(waitForStartUp(child)) << logText();
        while (progress() == before) ASSERT_FALSE(child.wait(20ms)) << logText();
        ASSERT_FALSE(child.wait(std::chrono::milliseconds(moment(random)))) << logText();
        killAndNote(child);
    }
    // One kill right after a file took its final name, before its commit could follow.
    {
        const std::size_t before = finalFilesPresent();
        ChildProcess child = startChild();
        const auto deadline = std::chrono::steady_clock::now() + 240s;
        while (finalFilesPresent() == before && std::chrono::steady_clock::now() < deadline) {
            ASSERT_FALSE(child.wait(std::chrono::milliseconds(0))) << logText();
            std::this_thread::sleep_for(200us);
        }
        ASSERT_GT(finalFilesPresent(), before) << "no move seen";
        killAndNote(child);
    }
    RecordProperty("kills", kills_);

    // Then to its end.
    {
        ChildProcess child = startChild();
        const auto status = child.wait(240s);
        ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << logText();
    }

    EXPECT_EQ(integrityCheck(databaseFile()), "ok");
    EXPECT_EQ(value("SELECT count(*) FROM files WHERE verification_state='verified';"),
              std::to_string(kSmallFiles + 1));
    EXPECT_EQ(value("SELECT count(*) FROM jobs WHERE state='verified';"), "2");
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
    EXPECT_EQ(fs::file_size(finals_.front()), static_cast<std::uintmax_t>(kLargeSize));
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
                    EXPECT_GE(firstRequestedByte(requests[i]), durable) << file << " " << argument;
                }
            }
        }
    }
}

}  // namespace
}  // namespace vandrel::test
