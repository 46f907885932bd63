// A name the archive disk cannot hold (cloud names are limited in characters, the disk's
// in bytes) stops only its own files: they are recorded as needing the manager, with a
// reason naming the refused name, and the run goes on with the rest of the track in the
// same run. Wherever the name is first refused decides nothing: at the look for the
// file's place, at the folder's creation (a year or undated folder not made yet), at the
// look for a final or partial file, at the partial's opening. A name the disk holds is never
// refused for its partial file's name. Run on a real ext4 disk on a loop device (root) and
// on a simulated volume over a folder of the same 255-byte limit.
#include <unistd.h>

#include <set>

#include <gtest/gtest.h>

#include "QueueRunnerTestSupport.h"
#include "model/ArchivePaths.h"
#include "platform/LinuxVolumeInfo.h"
#include "platform/MountRoots.h"
#include "support/LoopVolume.h"

namespace vandrel::test {
namespace {

namespace fs = std::filesystem;

enum class Disk { ext4Loop, simulated };

std::string repeated(const std::string& letter, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += letter;
    return out;
}

class OverlongNameRunTest : public QueueRunnerTest, public testing::WithParamInterface<Disk> {
protected:
    void SetUp() override {
        QueueRunnerTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        fs::path volumeRoot = media_ / "VOL-R";
        if (GetParam() == Disk::ext4Loop) {
            std::string reason;
            fs::create_directories(dir_.path() / "disk");
            // Room for the capacity gate's margin of a project that has not started.
            loop_ = LoopVolume::create(fs::canonical(dir_.path() / "disk"), {.sizeBytes = 512 * 1024 * 1024}, reason);
            if (!loop_) GTEST_SKIP() << reason;
            volumeRoot = loop_->mountPoint();
            fs::create_directories(volumeRoot / "RAW VIDEO");
            identity_ = DestinationCoordinator(linux_).makeIdentity(volumeRoot / "RAW VIDEO", false, 0).identity;
            store_->inImmediateTransaction(
                [&](SQLiteStore::Tx& tx) { store_->upsertDestinationRow(tx, "destination:video", identity_); });
            seedVolume(*db_, identity_.volumeUUID, std::nullopt, "Loop");
        }
        if (::pathconf(volumeRoot.c_str(), _PC_NAME_MAX) != 255)
            GTEST_SKIP() << "the folder under the volume does not limit names to 255 bytes";
        // The company's layout: the track folder directly inside the volume's root folder,
        // every project in a year folder or the undated one.
        platform::setMountRoots({volumeRoot.parent_path().string()});
        ASSERT_TRUE(isArchiveTrackRoot(identity_.destinationPath));
    }
    void TearDown() override {
        platform::setMountRoots(platform::defaultMountRoots());
        QueueRunnerTest::TearDown();
    }
    platform::VolumeInfo* engineVolumes() { return loop_ ? static_cast<platform::VolumeInfo*>(&linux_) : nullptr; }

    // The job's file rows (name, state), in queue order.
    Rows fileStates(const std::string& jobID) const {
        return rows("SELECT substr(f.display_path,length(jf.job_id)+3),f.verification_state FROM job_files jf "
                    "JOIN files f ON f.id=jf.file_id WHERE jf.job_id='" + jobID + "' ORDER BY jf.queue_order;");
    }

    std::unique_ptr<LoopVolume> loop_;
    platform::LinuxVolumeInfo linux_;
};

TEST_P(OverlongNameRunTest, ANameTheDiskRefusesStopsOnlyItsFilesAndTheTrackGoesOn) {
    const std::string title140 = repeated("Ж", 140);             // 280 bytes
    const std::string fileName = repeated("ф", 130) + ".MOV";    // 264 bytes
    struct Shape {
        const char* name;
        std::string title;
        std::vector<std::string> files;    // of the project, in queue order
        std::string refusedFile;           // empty: every file of the project
        std::string refusedName;           // as the reason names it
    };
    const std::vector<Shape> shapes = {
        {"undated title", title140, {"A001.MOV", "A002.MOV"}, "", title140},
        {"dated title", "2020-01-01 " + title140, {"A001.MOV", "A002.MOV"}, "", "2020-01-01 " + title140},
        {"file name in an undated project", "Съёмка без даты", {"A001.MOV", "A002.MOV", fileName}, fileName,
         fileName},
        {"file name in a dated project", "2021-05-05 Свадьба", {"A001.MOV", "A002.MOV", fileName}, fileName,
         fileName},
    };
    authorise();
    startCore(engineVolumes());
    core_->setContinuousQueue(true, MediaTrack::video);

    long long position = 0;
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        const Shape& shape = shapes[i];
        SCOPED_TRACE(shape.name);
        // The refused project first in the queue, another project of the track behind it.
        const std::string refusedJob = "job:refused" + std::to_string(i);
        const std::string otherJob = "job:other" + std::to_string(i);
        std::vector<std::pair<std::string, std::int64_t>> files;
        std::vector<std::string> refusedIDs;
        for (std::size_t n = 0; n < shape.files.size(); ++n) {
            const std::string path = "/" + refusedJob + "/" + shape.files[n];
            const std::string content = "frames " + std::to_string(i) + "/" + std::to_string(n);
            const std::string id = server_.addFile(path, content);
            if (shape.refusedFile.empty() || shape.files[n] == shape.refusedFile) refusedIDs.push_back(id);
            files.emplace_back(path, static_cast<std::int64_t>(content.size()));
        }
        queueJob(refusedJob, files, MediaTrack::video, ++position);
        db_->exec("UPDATE projects SET title='" + shape.title + "' WHERE id='" + refusedJob + "';");
        smallFileJob(otherJob, 3, MediaTrack::video, ++position);
        db_->exec("UPDATE projects SET title='2022-02-02 Другой проект " + std::to_string(i) + "' WHERE id='" +
                  otherJob + "';");

        ASSERT_NO_THROW(core_->runQueue(true, MediaTrack::video));

        EXPECT_EQ(value("SELECT state FROM jobs WHERE id='" + otherJob + "';"), "verified");
        Rows expected;
        for (const std::string& name : shape.files) {
            const bool refused = shape.refusedFile.empty() || name == shape.refusedFile;
            expected.push_back(row({name.c_str(), refused ? "failed_needs_attention" : "verified"}));
        }
        EXPECT_EQ(fileStates(refusedJob), expected);
        EXPECT_EQ(value("SELECT state FROM jobs WHERE id='" + refusedJob + "';"), "failed_needs_attention");
        const std::string reason = "Имя «" + shape.refusedName +
                                   "» слишком длинное для файловой системы архивного диска: " +
                                   std::to_string(shape.refusedName.size()) +
                                   " байт, допустимо не больше 255. Файл пропущен.";
        EXPECT_EQ(rows("SELECT DISTINCT h.reason FROM job_history h JOIN files f ON f.id=h.file_id "
                       "WHERE h.job_id='" + refusedJob + "' AND h.event='failed_needs_attention';"),
                  (Rows{row({reason.c_str()})}));
        // Nothing of a refused file was fetched.
        for (const auto& request : server_.requestsFor("files/download"))
            for (const std::string& id : refusedIDs)
                EXPECT_EQ(request.header("dropbox-api-arg").value_or("").find(id), std::string::npos);
    }
    EXPECT_TRUE(core_->transferInProgress().empty());
}

// A name the disk holds is archived even when the name plus ".partial" would not fit: its
// partial file gets a name that fits. Nothing is left under a partial name.
TEST_P(OverlongNameRunTest, ANameTheDiskHoldsIsArchivedWhateverItsLengthWithPartial) {
    const std::vector<std::string> names = {
        repeated("ф", 119) + ".CR2",        // 242 bytes: its partial 250
        repeated("ф", 123) + ".MOV",        // 250 bytes: its partial would be 258
        "x" + repeated("ж", 124) + "y.CR2", // 254 bytes
        repeated("b", 251) + ".CR2",        // 255 bytes
    };
    authorise();
    startCore(engineVolumes());
    core_->setContinuousQueue(true, MediaTrack::video);
    const std::string job = "job:long";
    std::vector<std::pair<std::string, std::int64_t>> files;
    for (const std::string& name : names) {
        const std::string content = "frames of " + name.substr(0, 8);
        server_.addFile("/" + job + "/" + name, content);
        files.emplace_back("/" + job + "/" + name, static_cast<std::int64_t>(content.size()));
    }
    queueJob(job, files, MediaTrack::video, 1);
    db_->exec("UPDATE projects SET title='2021-06-06 Выпускной' WHERE id='" + job + "';");

    ASSERT_NO_THROW(core_->runQueue(true, MediaTrack::video));

    Rows expected;
    for (const std::string& name : names) expected.push_back(row({name.c_str(), "verified"}));
    EXPECT_EQ(fileStates(job), expected);
    EXPECT_EQ(value("SELECT state FROM jobs WHERE id='" + job + "';"), "verified");
    std::set<std::string> onDisk;
    for (const auto& entry : fs::recursive_directory_iterator(identity_.destinationPath))
        if (entry.is_regular_file() && entry.path().filename().string().front() != '.')
            onDisk.insert(entry.path().filename().string());
    EXPECT_EQ(onDisk, std::set<std::string>(names.begin(), names.end()));
}

INSTANTIATE_TEST_SUITE_P(Disks, OverlongNameRunTest, testing::Values(Disk::ext4Loop, Disk::simulated),
                         [](const auto& info) { return info.param == Disk::ext4Loop ? "Ext4Loop" : "Simulated"; });

}  // namespace
}  // namespace vandrel::test
