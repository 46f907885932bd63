// A track paused while its run is in each phase (hashing a file already on the disk in the
// preflight, a large download, a batch refilling its window, a verification): the run ends
// at a durable checkpoint and starts nothing more; resumed, it goes on from the checkpoints
// and ends with every file verified once and the same disk tree as a run never paused.
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "QueueRunnerTestSupport.h"
#include "model/ArchivePaths.h"

namespace vandrel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Just above the large-file threshold: a step of its own.
constexpr std::int64_t kLarge = VandrelCore::kLargeFileThreshold + 1;
constexpr std::int64_t kHashed = std::int64_t{96} * 1'048'576;

class QueuePausePhaseTest;

struct PausePhase {
    const char* name;
    std::function<void(QueuePausePhaseTest&)> queue;    // the job(s) of the case
    std::function<bool(QueuePausePhaseTest&)> reached;  // the run is in the phase now
};

void PrintTo(const PausePhase& phase, std::ostream* out) { *out << phase.name; }

class QueuePausePhaseTest : public QueueRunnerTest, public testing::WithParamInterface<PausePhase> {
public:
    using QueueRunnerTest::count;
    using QueueRunnerTest::queueJob;
    using QueueRunnerTest::server_;
    using QueueRunnerTest::smallFileJob;
    VandrelCore& core() { return *core_; }

    // The expected place of a queued file of `jobID` on the video folder.
    fs::path finalOf(const std::string& jobID, const std::string& cloudPath) const {
        return expectedArchiveFileURL(identity_.destinationPath, jobID, "shared", cloudPath.substr(1));
    }

protected:
    // Regular files below the volume (relative path -> size).
    std::map<std::string, std::uintmax_t> diskTree() const {
        std::map<std::string, std::uintmax_t> tree;
        const fs::path root = media_ / "VOL-R";
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            if (entry.is_regular_file()) tree[fs::relative(entry.path(), root).string()] = entry.file_size();
        }
        return tree;
    }
};

const PausePhase kPhases[] = {
    {"PreflightHashing",
     [](QueuePausePhaseTest& test) {
         test.server_.addGeneratedFile("/job:h/present.mov", kHashed, 11);
         test.server_.addFile("/job:h/new.mov", std::string(5000, 'n'));
         test.queueJob("job:h", {{"/job:h/present.mov", kHashed}, {"/job:h/new.mov", 5000}});
         // The first file lies on the disk already: the preflight hashes it.
         const fs::path present = test.finalOf("job:h", "/job:h/present.mov");
         fs::create_directories(present.parent_path());
         std::ofstream out(present, std::ios::binary);
         std::string piece(1 << 20, '\0');
         for (std::int64_t offset = 0; offset < kHashed; offset += static_cast<std::int64_t>(piece.size())) {
             generatedBytes(11, offset, piece.data(), piece.size());
             out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
         }
     },
     [](QueuePausePhaseTest& test) {
         const auto progress = test.core().projectPreflight();
         return progress && progress->currentFileBytes > 0;
     }},
    {"LargeDownload",
     [](QueuePausePhaseTest& test) {
         test.server_.addGeneratedFile("/job:l/large.mov", kLarge, 12);
         test.queueJob("job:l", {{"/job:l/large.mov", kLarge}});
     },
     [](QueuePausePhaseTest& test) {
         return test.count(
                    "SELECT count(*) FROM chunks WHERE state='queued' AND \"offset\">0;") > 0;
     }},
    {"BatchRefill",
     [](QueuePausePhaseTest& test) {
         test.smallFileJob("job:b", 12);
         test.server_.injectFault("files/download", FakeCloudServer::Fault::slowDrip(6000), 12);
     },
     [](QueuePausePhaseTest& test) {
         return test.server_.requestCount("files/download") > 4;  // refilled
     }},
    {"Verification",
     [](QueuePausePhaseTest& test) {
         test.server_.addGeneratedFile("/job:v/large.mov", kLarge, 13);
         test.server_.addFile("/job:v/after.mov", std::string(5000, 'a'));
         test.queueJob("job:v", {{"/job:v/large.mov", kLarge}, {"/job:v/after.mov", 5000}});
     },
     [](QueuePausePhaseTest& test) {
         return test.count(
                    "SELECT count(*) FROM pending_verifications WHERE state='pending';") > 0;
     }},
};

TEST_P(QueuePausePhaseTest, APauseStopsAtADurableCheckpointAndResumeEndsTheSame) {
    GetParam().queue(*this);
    authorise();
    startCore();
    core_->setContinuousQueue(true, MediaTrack::video);
    const std::map<std::string, std::uintmax_t> before = diskTree();

    auto run = std::async(std::launch::async, [&] { core_->runQueue(true, MediaTrack::video); });
    const auto deadline = std::chrono::steady_clock::now() + 180s;
    while (!GetParam().reached(*this)) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the phase was never reached";
        ASSERT_EQ(run.wait_for(1ms), std::future_status::timeout) << "the run ended before the phase";
    }
    core_->setTrackPaused(true, MediaTrack::video);
    ASSERT_EQ(run.wait_for(180s), std::future_status::ready) << "the paused run did not end";
    run.get();
    EXPECT_TRUE(core_->transferInProgress().empty());

    // Stopped: nothing more is fetched while paused, and what the database holds as durable
    // lies in the partial files.
    const std::size_t fetched = server_.requestCount("files/download");
    const std::map<std::string, std::int64_t> durable = durableOffsets(databaseFile());
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(server_.requestCount("files/download"), fetched);
    for (const auto& r : rows("SELECT c.file_id,MAX(c.\"offset\"),c.partial_path FROM chunks c WHERE c.state='queued' "
                              "GROUP BY c.file_id;")) {
        std::error_code error;
        const auto size = fs::file_size(*r[2], error);
        if (!error) {
            EXPECT_GE(static_cast<std::int64_t>(size), std::stoll(*r[1])) << *r[0];
        }
    }

    core_->setTrackPaused(false, MediaTrack::video);
    core_->runQueue(true, MediaTrack::video);
    EXPECT_EQ(count("SELECT count(*) FROM files WHERE verification_state<>'verified';"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM (SELECT file_id FROM job_history WHERE event='verified' "
                    "GROUP BY file_id HAVING count(*)<>1);"),
              0);
    // The disk tree of a run never paused: what was there, and every queued file in its place.
    std::map<std::string, std::uintmax_t> expected = before;
    for (const auto& r : rows("SELECT j.job_id,f.display_path,f.size FROM files f JOIN job_files j ON j.file_id=f.id;"))
        expected[fs::relative(finalOf(*r[0], *r[1]), media_ / "VOL-R").string()] = std::stoull(*r[2]);
    EXPECT_EQ(diskTree(), expected);
    // Resumed from the checkpoints: no download asks again for bytes below them.
    std::map<std::string, std::string> ofFile;  // "\"<id>\"" -> id
    for (const auto& r : rows("SELECT id FROM files;")) ofFile["\"" + *r[0] + "\""] = *r[0];
    const auto requests = server_.requestsFor("files/download");
    for (std::size_t i = fetched; i < requests.size(); ++i) {
        const std::string argument = requests[i].header("dropbox-api-arg").value_or("");
        for (const auto& [quoted, id] : ofFile) {
            const auto found = durable.find(id);
            if (argument.find(quoted) != std::string::npos && found != durable.end()) {
                EXPECT_GE(requests[i].firstRequestedByte(), found->second) << id;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Phases, QueuePausePhaseTest, testing::ValuesIn(kPhases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vandrel::test
