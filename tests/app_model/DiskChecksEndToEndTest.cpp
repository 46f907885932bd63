// Disk checks end to end: the real engine downloading from the fake cloud onto simulated
// disks, driven by the model's commands. A start confirmed after a new disk's check, a full
// scan started while a large clip downloads, and a disk replaced by a new one that holds
// half of the old disk's archived files.
#include <set>

#include "ArchiveEndToEndTestSupport.h"

namespace vandrel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class DiskChecksEndToEndTest : public ArchiveEndToEndTest {
protected:
    void SetUp() override {
        ArchiveEndToEndTest::SetUp();
        store_->saveTrackSettings(MediaTrack::video, true, false, false);  // continuous, not resumed by the check
    }
    // The model after its start-up check.
    std::unique_ptr<AppModel> checkedModel() {
        storeToken("fake-access-token");
        auto model = makeModel();
        runCheck(*model);
        EXPECT_TRUE(model->dropboxConnected());
        return model;
    }
    std::optional<std::string> jobState(const std::string& job = "job-shoot") {
        return value("SELECT state FROM jobs WHERE id='" + job + "'");
    }
    bool storedPause(MediaTrack track) { return gateway_->core()->store().loadTrackSettings(track).paused; }
    // `done` for runUntil, with the continuous clock moved on by 100 ms at every 20th look
    // (the pause's polls sleep on it).
    std::function<bool()> movingTheClock(std::function<bool()> done) {
        return [this, done, looks = 0]() mutable {
            if (++looks % 20 == 0) timers_->advance(100ms);
            return done();
        };
    }
};

// A new disk's check on an idle track, outside continuous mode (a first day): the check
// pauses the track and leaves it paused; the queue committed afterwards is queued, so the
// archive screen offers the start, and the start confirmation's command lifts the pause and
// runs the queue to its end (a start alone is refused by the engine while the track is
// paused).
TEST_F(DiskChecksEndToEndTest, TheStartConfirmedAfterADiskCheckLiftsThePauseTheCheckLeft) {
    store_->saveTrackSettings(MediaTrack::video, false, false, false);
    auto model = checkedModel();
    ASSERT_FALSE(model->isContinuousQueue(MediaTrack::video));

    model->startFullLocalArchiveScan(MediaTrack::video, false, true);  // as a disk's assignment does
    ASSERT_TRUE(runUntil(*model, movingTheClock([&] { return !model->localArchiveScanRunning(); })));
    EXPECT_EQ(model->activityTitle(), "Сканирование завершено · очередь на паузе");
    ASSERT_TRUE(storedPause(MediaTrack::video));

    // The queue committed after the check: its job is queued, the track still paused.
    RawConnection(databaseFile()).exec("UPDATE jobs SET state='queued' WHERE id='job-shoot';");
    QCoro::waitFor(model->refreshQueue(true, false));
    settle(*model);
    ASSERT_EQ(model->trackQueuePhase(MediaTrack::video), TrackQueuePhase::ready);

    model->continueQueue(MediaTrack::video);  // «Начать» in the start confirmation
    settleLongWork(*model);
    EXPECT_EQ(model->errorMessage(), std::nullopt);
    EXPECT_EQ(jobState(), "verified");
    EXPECT_EQ(model->activityTitle(), "Очередь завершена");
    EXPECT_FALSE(storedPause(MediaTrack::video));
    EXPECT_EQ(model->pauseStatusMessage(), std::nullopt);
    EXPECT_EQ(clipCopies(), std::vector<std::string>{server_.fileContent(kClip)});
}

// A full scan asked for while a 300 MiB clip downloads in ranges (each a durable checkpoint)
// with its second range held half sent: the pause is recorded at once, but the scan waits
// until the range in flight is finished and the run has ended there; then it scans, and the
// resume flag (the track was transferring) continues the queue. The clip is downloaded once:
// one verified file, one copy, nothing below the checkpoint asked for again.
class LargeClipScanTest : public DiskChecksEndToEndTest {
protected:
    LargeClipScanTest() { clipBytes_ = 300LL * 1'048'576; }
    void SetUp() override {
        DiskChecksEndToEndTest::SetUp();
        store_->saveBandwidthLimit(10'000);  // ranged, and never waiting on the limit
    }
};

TEST_F(LargeClipScanTest, AScanDuringTheDownloadWaitsForTheCheckpointAndTheRunContinuesAfterIt) {
    auto model = checkedModel();
    ASSERT_NO_FATAL_FAILURE(startWithSecondRangeHeld(*model));

    model->startFullLocalArchiveScan(MediaTrack::video, false, false);
    for (int round = 0; round < 5; ++round) {  // polls go by while the range is held
        timers_->advance(100ms);
        settle(*model);
    }
    EXPECT_EQ(jobState(), "pause_requested");
    EXPECT_EQ(model->pauseStatusMessage(), "Очередь ставится на паузу для проверки диска…");
    EXPECT_EQ(rows("SELECT count(*) FROM local_archive_scans WHERE id LIKE 'local-scan:%'"), (Rows{{"0"}}));

    server_.releaseStalls();
    // Read as the scan ends, before the continued run (it needs the event loop) can start.
    std::int64_t durable = -1;
    std::size_t before = 0;
    ASSERT_TRUE(runUntil(*model, movingTheClock([&] {
        if (model->localArchiveScanRunning()) return false;
        if (durable < 0) {
            durable = clipDurableBytes();
            before = server_.requestCount("files/download");
        }
        return true;
    })));
    EXPECT_EQ(durable, 2 * kLimitedRangeBytes);  // the range in flight finished, no new one started
    EXPECT_EQ(before, 2u);
    ASSERT_TRUE(model->localArchiveLastSummary()) << model->localArchiveScanError().value_or("");
    EXPECT_EQ(rows("SELECT state FROM local_archive_scans WHERE id LIKE 'local-scan:%'"), (Rows{{"completed"}}));

    settleLongWork(*model);  // the continued run
    EXPECT_EQ(jobState(), "verified");
    EXPECT_EQ(model->activityTitle(), "Очередь завершена");
    EXPECT_FALSE(storedPause(MediaTrack::video));
    EXPECT_EQ(rows("SELECT id FROM files WHERE verification_state='verified'"), (Rows{{server_.fileID(kClip)}}));
    EXPECT_EQ(clipCopies(), std::vector<std::string>{server_.fileContent(kClip)});
    const auto downloads = server_.requestsFor("files/download");
    ASSERT_GT(downloads.size(), before);
    for (std::size_t i = before; i < downloads.size(); ++i)
        EXPECT_GE(downloads[i].firstRequestedByte(), durable) << "request " << i;
}

// The old disk "ARCHIVE" holds the shoot (the clip and three stills) downloaded by the
// engine; a new disk holds copies of two of them. A second job, started on the old disk
// (durable bytes there), waits in the queue.
class DiskReplacementEndToEndTest : public DiskChecksEndToEndTest {
protected:
    void SetUp() override {
        DiskChecksEndToEndTest::SetUp();
        RawConnection db(databaseFile());
        for (int i = 1; i <= 3; ++i) addCloudFile(db, "job-shoot", "project-shoot", still(i), i + 1);
    }
    static std::string still(int i) { return "/Shoot/IMG_000" + std::to_string(i + 1) + ".JPG"; }
    // A generated cloud file of 64 KiB in the job, as the fixture's clip is.
    void addCloudFile(RawConnection& db, const std::string& job, const std::string& project, const std::string& path,
                      long long order) {
        server_.addGeneratedFile(path, 65'536, nextSeed_++);  // each file its own bytes
        const std::string id = server_.fileID(path);
        seedFile(db, {.id = id, .projectID = project, .displayPath = path, .size = 65'536});
        seedJobFile(db, job, id, 1, order);
        Statement file(db.handle(),
                       "UPDATE files SET dropbox_id=id,rev=?2,content_hash=?3,canonical_path=lower(display_path),"
                       "local_relative_path=substr(display_path,2) WHERE id=?1;");
        file.bindText(1, id).bindText(2, server_.fileRev(path)).bindText(3, server_.fileContentHash(path));
        file.run();
    }
    // Every file below the folder, by path relative to it, with its bytes.
    static std::map<std::string, std::string> filesBelow(const fs::path& folder) {
        std::map<std::string, std::string> out;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.is_regular_file()) out[fs::relative(entry.path(), folder).string()] = readFile(entry.path());
        return out;
    }
    // The cloud files the downloads after the first `from` asked for, by id.
    std::multiset<std::string> downloadedIDs(std::size_t from) const {
        std::multiset<std::string> ids;
        const auto downloads = server_.requestsFor("files/download");
        for (std::size_t i = from; i < downloads.size(); ++i) {
            const std::string arg = downloads[i].header("dropbox-api-arg").value_or("");
            for (const std::string& path : {kClip, still(1), still(2), still(3), kNext1, kNext2})
                if (arg.find(server_.fileID(path)) != std::string::npos) ids.insert(server_.fileID(path));
        }
        return ids;
    }

    std::uint64_t nextSeed_ = 100;
    const std::string kNewDisk = "E2E00000-0000-4000-8000-0000000D15C2";
    const std::string kNext1 = "/Next/IMG_0100.JPG";
    const std::string kNext2 = "/Next/IMG_0101.JPG";
};

TEST_F(DiskReplacementEndToEndTest, ChecksARefusedCommitAndTheAppliedReplacementRedownloadOnlyWhatIsMissing) {
    auto model = checkedModel();
    model->startQueue(MediaTrack::video);
    settleLongWork(*model);
    ASSERT_EQ(jobState(), "verified") << model->activityTitle();
    const fs::path oldFolder = media_ / "ARCHIVE" / "RAW VIDEO";
    const auto archived = filesBelow(oldFolder);
    ASSERT_EQ(archived.size(), 4u);

    // The second job: started on the old disk, where its first file has durable bytes.
    {
        RawConnection db(databaseFile());
        JobSeed next;
        next.id = "job-next";
        next.projectID = "project-next";
        next.queuePosition = 2;
        next.volumeSnapshot = kDisk;
        next.rootSnapshot = video_.destinationPath;
        seedQueueJob(db, next, {});
        addCloudFile(db, "job-next", "project-next", kNext1, 1);
        addCloudFile(db, "job-next", "project-next", kNext2, 2);
        seedTelemetry(db, server_.fileID(kNext1), 1'000);
    }
    QCoro::waitFor(model->refreshQueue(true, false));
    settle(*model);

    // The new disk, holding the clip and the first still where the old disk has them.
    const fs::path newFolder = media_ / "ARCHIVE2" / "RAW VIDEO";
    volumes_.add({kNewDisk, media_ / "ARCHIVE2", "", "ext4", false, std::nullopt, {{"Medium Type", "Solid State"}}});
    std::size_t copied = 0;
    for (const auto& [relative, bytes] : archived) {
        if (relative.find("IMG_0001.MOV") == std::string::npos && relative.find("IMG_0002.JPG") == std::string::npos)
            continue;
        writeFile(newFolder / relative, bytes);
        ++copied;
    }
    ASSERT_EQ(copied, 2u);
    const DestinationIdentity identity = DestinationCoordinator(volumes_).makeIdentity(newFolder, false, 0).identity;
    ASSERT_TRUE(QCoro::waitFor(model->saveArchiveDestination(identity, newFolder.string(), MediaTrack::video)));
    ASSERT_TRUE(model->pendingDestinationRetarget());
    EXPECT_EQ(model->pendingDestinationRetarget()->oldVolumeUUID, kDisk);

    // The quick check by names and sizes, then the full check by content hashes.
    model->startReplacementCheck(MediaTrack::video, kDisk, true);
    ASSERT_TRUE(runUntil(*model, [&] { return !model->localArchiveScanRunning(); }));
    EXPECT_EQ(model->activityTitle(), "Новый диск сверен — нужно ваше подтверждение");
    EXPECT_EQ(model->activityDetail(), "Похоже, уже на новом диске: 2 из 6 файлов (по имени и размеру). Контрольные "
                                       "суммы проверятся по ходу очереди.");
    model->startReplacementCheck(MediaTrack::video, kDisk, false);
    ASSERT_TRUE(runUntil(*model, [&] { return !model->localArchiveScanRunning(); }));
    EXPECT_EQ(model->activityTitle(), "Новый диск сверен — нужно ваше подтверждение");
    EXPECT_EQ(model->activityDetail(), "Уже на новом диске: 2 из 6 файлов. Докачать: 4.");
    EXPECT_TRUE(storedPause(MediaTrack::video));

    // The commit with the safety tests refuses the started job and keeps the pending change.
    model->commitDiskReplacement();
    settle(*model);
    // The first job in queue order with durable bytes: the shoot's (its finished clip keeps
    // them, and the store counts every included file's), ahead of the started one.
    EXPECT_EQ(model->errorMessage(), "Не удалось завершить замену диска: «project-shoot» содержит незавершённые "
                                     "записанные байты. Эту задачу нельзя переносить между дисками автоматически.");
    EXPECT_EQ(model->activityTitle(), "Замена диска не применена");
    ASSERT_TRUE(model->pendingDestinationRetarget());
    EXPECT_EQ(rows("SELECT DISTINCT destination_volume_uuid_snapshot FROM jobs"), (Rows{{kDisk}}));

    // Applied (a restart accepted): both jobs move, the continuous track continues and
    // fetches only what the new disk lacks.
    const std::size_t before = server_.requestCount("files/download");
    model->setErrorMessage(std::nullopt);
    std::vector<std::pair<std::string, std::string>> shown;  // (title, detail) as written
    QObject::connect(model.get(), &AppModel::activityDetailChanged, model.get(),
                     [&] { shown.emplace_back(model->activityTitle(), model->activityDetail()); });
    model->applyDiskReplacement(MediaTrack::video, kDisk);
    settleLongWork(*model);
    EXPECT_EQ(model->errorMessage(), std::nullopt);
    const auto replaced = std::find_if(shown.begin(), shown.end(),
                                       [](const auto& s) { return s.first.starts_with("Диск заменён: теперь основной — «"); });
    ASSERT_NE(replaced, shown.end());
    EXPECT_EQ(replaced->second, "Проектов перенесено: 2. Уже на новом диске: 2 файлов. Докачается из Dropbox: 2. "
                                "«ARCHIVE» отправлен в архив дисков.");  // its sticker went to the new disk
    EXPECT_FALSE(model->pendingDestinationRetarget());
    EXPECT_EQ(rows("SELECT id, state, destination_volume_uuid_snapshot FROM jobs ORDER BY id"),
              (Rows{{"job-next", "verified", kNewDisk}, {"job-shoot", "verified", kNewDisk}}));
    EXPECT_EQ(model->activityTitle(), "Очередь завершена");
    EXPECT_EQ(downloadedIDs(before), (std::multiset<std::string>{server_.fileID(still(2)), server_.fileID(still(3)),
                                                                 server_.fileID(kNext1), server_.fileID(kNext2)}));
    const auto onNewDisk = filesBelow(newFolder);
    EXPECT_EQ(onNewDisk.size(), 6u);
    for (const auto& [relative, bytes] : archived)
        EXPECT_EQ(onNewDisk.count(relative) ? onNewDisk.at(relative) : "", bytes) << relative;
    EXPECT_EQ(filesBelow(oldFolder), archived);  // the old disk is left as it was
}

}  // namespace
}  // namespace vandrel::test
