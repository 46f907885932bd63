// One file to its disk against the fake cloud server: staged download, missing disk,
// a copy elsewhere on the disk, existing final files, the capacity gate and a stale size, retries on the continuous clock, the network
// down, a cancelled attempt, a path the destination refuses, a 409 cured by an
// exact-content successor, the number of streams, the disk unplugged during a download,
// and large files downloaded side by side.
#include <future>
#include <limits>
#include <thread>

#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "cloud/DropboxErrors.h"
#include "destinations/DestinationCoordinator.h"
#include "model/ArchivePaths.h"
#include "platform/FileAttributes.h"
#include "support/FakeCloudServer.h"
#include "transfer/ContentHasher.h"

namespace vandrel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kContent = "archived clip bytes of one small file";

class VandrelCoreTransferTest : public VandrelCoreTest {
protected:
    void SetUp() override {
        VandrelCoreTest::SetUp();
        db_ = std::make_unique<RawConnection>(databaseFile());
        cloudOrigin_ = server_.baseURL();
        server_.addFile("/Shoot/clip.mov", kContent);

        volumes_.add({"VOL-T", media_ / "VOL-T", "", "ext4", false, std::nullopt, {}});
        fs::create_directories(media_ / "VOL-T" / "RAW VIDEO");
        identity_ = DestinationCoordinator(volumes_).makeIdentity(media_ / "VOL-T" / "RAW VIDEO", false, 0).identity;
        store_->inImmediateTransaction(
            [&](SQLiteStore::Tx& tx) { store_->upsertDestinationRow(tx, "destination:video", identity_); });
        seedVolume(*db_, "VOL-T", std::nullopt);
        // The file's row id is its cloud id, as the inventory writes it.
        const std::string id = server_.fileID("/Shoot/clip.mov");
        seedQueueJob(*db_,
                     {.id = "job:s", .projectID = "Shoot", .volumeSnapshot = "VOL-T",
                      .rootSnapshot = identity_.destinationPath},
                     {{.id = id, .size = static_cast<long long>(kContent.size())}});
        Statement file(db_->handle(),
                       "UPDATE files SET dropbox_id=id,rev=?2,content_hash=?3,display_path='/Shoot/clip.mov',"
                       "canonical_path='/shoot/clip.mov',local_relative_path='Shoot/clip.mov' WHERE id=?1;");
        file.bindText(1, id).bindText(2, server_.fileRev("/Shoot/clip.mov"));
        file.bindText(3, server_.fileContentHash("/Shoot/clip.mov"));
        file.run();

        core_ = makeCore();
        core_->replaceDropboxToken({"fakeappkey1", "fake-access-token", "refresh", std::nullopt, clock_->now() + 24h});
        core_->startNetworkMonitor();
        const auto next = store_->nextPendingTransfer(MediaTrack::video);
        ASSERT_TRUE(next);
        pending_ = *next;
        finalPath_ = expectedArchiveFileURL(identity_.destinationPath, pending_.projectName, pending_.sourceLabel,
                                            pending_.relativePath);
    }

    std::optional<StagedTransfer> transfer(std::optional<std::int64_t> workers = std::nullopt,
                                           const CancelToken& cancel = {}) {
        return core_->transferWithCheckpoints(pending_, core_->transferControl(MediaTrack::video), workers, cancel);
    }
    // A job of its own with one generated cloud file of `size` bytes; its transfer.
    PendingTransfer addGeneratedJob(const std::string& jobID, const std::string& project, std::int64_t size,
                                    std::uint64_t seed) {
        const std::string cloudPath = "/" + project + "/" + project + ".mov";
        const std::string id = server_.addGeneratedFile(cloudPath, size, seed);
        seedQueueJob(*db_,
                     {.id = jobID, .projectID = project, .queuePosition = 2, .volumeSnapshot = "VOL-T",
                      .rootSnapshot = identity_.destinationPath},
                     {{.id = id, .size = static_cast<long long>(size)}});
        Statement file(db_->handle(),
                       "UPDATE files SET dropbox_id=id,rev=?2,content_hash=?3,display_path=?4,canonical_path=lower(?4),"
                       "local_relative_path=?5 WHERE id=?1;");
        file.bindText(1, id).bindText(2, server_.fileRev(cloudPath)).bindText(3, server_.fileContentHash(cloudPath));
        file.bindText(4, cloudPath).bindText(5, project + "/" + project + ".mov");
        file.run();
        const auto batch = store_->nextPendingTransferBatch(jobID, {}, 1, std::numeric_limits<std::int64_t>::max());
        EXPECT_EQ(batch.size(), 1u);
        return batch.at(0);
    }
    // The transfer of `transfer` forgotten: no partial, no checkpoints, the job queued again.
    void forgetTransfer(const StagedTransfer& staged) {
        fs::remove(staged.partialURL);
        db_->exec("DELETE FROM chunks; DELETE FROM pending_verifications; UPDATE jobs SET state='queued'; "
                  "UPDATE files SET verification_state='discovered';");
    }
    std::vector<std::string> historyEvents() const {
        std::vector<std::string> out;
        for (const auto& r : rows("SELECT event FROM job_history WHERE job_id='job:s' ORDER BY id;")) out.push_back(*r[0]);
        return out;
    }

    FakeCloudServer server_;
    std::unique_ptr<RawConnection> db_;
    DestinationIdentity identity_;
    std::unique_ptr<VandrelCore> core_;
    PendingTransfer pending_;
    fs::path finalPath_;
};

TEST_F(VandrelCoreTransferTest, ADownloadIsStagedBesideItsFinalPath) {
    const auto staged = transfer();
    ASSERT_TRUE(staged);
    EXPECT_EQ(staged->finalURL, finalPath_);
    EXPECT_EQ(staged->partialURL, fs::path(finalPath_.string() + ".partial"));
    EXPECT_EQ(readFile(staged->partialURL), kContent);
    EXPECT_FALSE(fs::exists(finalPath_));
    EXPECT_EQ(staged->verificationAttempts, 0);
    EXPECT_EQ(value("SELECT verification_state FROM files;"), "verifying");
    EXPECT_EQ(value("SELECT state FROM pending_verifications;"), "pending");
}

TEST_F(VandrelCoreTransferTest, AMissingDiskHoldsTheJobAndChangesNoFile) {
    volumes_.unplug("VOL-T");
    EXPECT_THROW(transfer(), DestinationSnapshotUnavailableError);
    EXPECT_EQ(rows("SELECT state FROM jobs;"), (Rows{row({"waiting_for_new_disk"})}));
    EXPECT_EQ(value("SELECT reason FROM job_history WHERE job_id='job:s' ORDER BY id DESC LIMIT 1;"),
              "Ожидает диск с сохранённым UUID для видео.");
    EXPECT_EQ(value("SELECT verification_state FROM files;"), "discovered");
    EXPECT_EQ(server_.requestCount("files/download"), 0u);
}

TEST_F(VandrelCoreTransferTest, ACopyElsewhereOnTheDiskIsAcceptedWithoutADownload) {
    const fs::path copy = media_ / "VOL-T" / "older" / "clip.mov";
    writeFile(copy, kContent);
    seedArchiveFile(*db_, "VOL-T", (media_ / "VOL-T").string(), "older/clip.mov", static_cast<long long>(kContent.size()),
                    platform::FileAttributeReader::system().attributesOfItem(copy).modificationTime, std::nullopt, true);
    EXPECT_FALSE(transfer());
    EXPECT_EQ(server_.requestCount("files/download"), 0u);
    EXPECT_EQ(rows("SELECT verification_state,duplicate_of_path FROM files;"),
              (Rows{row({"verified", copy.string().c_str()})}));
    EXPECT_EQ(value("SELECT local_path FROM local_cloud_matches;"), copy.string());
    EXPECT_FALSE(fs::exists(finalPath_));
    EXPECT_EQ(value("SELECT state FROM jobs;"), "verified");
}

TEST_F(VandrelCoreTransferTest, AnEqualFinalFileIsVerifiedWithoutADownload) {
    writeFile(finalPath_, kContent);
    EXPECT_FALSE(transfer());
    EXPECT_EQ(server_.requestCount("files/download"), 0u);
    EXPECT_EQ(rows("SELECT verification_state,local_status,duplicate_of_path FROM files;"),
              (Rows{row({"verified", "already_present_verified", "NULL"})}));
    EXPECT_EQ(value("SELECT json_extract(details_json,'$.reason') FROM audit_log "
                    "WHERE event_type='existing_local_file_verified';"),
              "Уже есть на диске · проверено");
    EXPECT_EQ(value("SELECT count(*) FROM local_archive_files WHERE absolute_path='" + finalPath_.string() + "';"),
              "1");
}

TEST_F(VandrelCoreTransferTest, ADifferentFinalFileIsLeftAloneAndNeedsTheManager) {
    const std::string other(kContent.size(), 'x');
    for (bool folder : {false, true}) {
        SCOPED_TRACE(folder ? "a folder" : "other bytes");
        fs::remove_all(finalPath_);
        if (folder) {
            fs::create_directories(finalPath_);
        } else {
            writeFile(finalPath_, other);
        }
        try {
            transfer();
            ADD_FAILURE() << "accepted";
        } catch (const TransferEngineError& error) {
            EXPECT_EQ(error.kind(), TransferEngineError::Kind::existingFinalConflict);
        }
        if (!folder) {
            EXPECT_EQ(readFile(finalPath_), other);
        }
        EXPECT_EQ(rows("SELECT f.local_status,f.included,j.state FROM files f, jobs j;"),
                  (Rows{row({"conflict_review", "1", "failed_needs_attention"})}));
        EXPECT_EQ(server_.requestCount("files/download"), 0u);
        db_->exec("UPDATE jobs SET state='queued';");
    }
}

TEST_F(VandrelCoreTransferTest, TheCapacityGatePassesAtEqualityAndHoldsOneByteShort) {
    const auto snapshot = store_->loadJobCapacitySnapshot("job:s");
    ASSERT_TRUE(snapshot && snapshot->remainingBytes && !snapshot->hasStarted);
    const std::int64_t required = *snapshot->remainingBytes + std::max<std::int64_t>(snapshot->temporaryOverheadBytes, 0) +
                                  std::max<std::int64_t>(snapshot->safetyMarginBytes, 0);
    volumes_.setFreeBytes("VOL-T", required - 1);
    EXPECT_THROW(transfer(), MultiDestinationError);
    EXPECT_EQ(value("SELECT state FROM jobs;"), "insufficient_space");
    EXPECT_EQ(value("SELECT reason FROM job_history WHERE job_id='job:s' ORDER BY id DESC LIMIT 1;"),
              "Проект не начат: не хватает 1 байт с учётом временных данных и safety margin.");
    EXPECT_EQ(server_.requestCount("files/download"), 0u);

    db_->exec("UPDATE jobs SET state='queued';");
    // Free space covers the gate; the safety reserve of the volume check is the disk's own.
    volumes_.setFreeBytes("VOL-T", std::max(required, identity_.safetyReserveBytes + 1'000'000));
    EXPECT_TRUE(transfer());
}

// A job whose size was never taken (or was taken before the inventory changed) is not
// started on a guess: it waits for a new inventory, and nothing downloads.
TEST_F(VandrelCoreTransferTest, AProjectOfUnknownSizeIsHeldBeforeItStarts) {
    db_->exec("UPDATE jobs SET size_snapshot_at=NULL;");
    try {
        transfer();
        ADD_FAILURE() << "started";
    } catch (const MultiDestinationError& error) {
        EXPECT_EQ(error.kind(), MultiDestinationError::Kind::staleProjectSize);
    }
    EXPECT_EQ(rows("SELECT state,recovery_decision FROM jobs;"),
              (Rows{row({"insufficient_space", "Размер проекта неизвестен или устарел. Обновите read-only inventory."})}));
    EXPECT_EQ(server_.requestCount("files/download"), 0u);
    EXPECT_EQ(value("SELECT verification_state FROM files;"), "discovered");
}

// Three retries on the continuous clock, each recorded; the fourth failure waits for the network.
TEST_F(VandrelCoreTransferTest, ATransientFailureIsRetriedThreeTimesThenWaitsForTheNetwork) {
    server_.injectFault("files/download", FakeCloudServer::Fault::tooManyRequests("2.5"), 4);
    EXPECT_THROW(transfer(), DropboxAPIError);
    EXPECT_EQ(historyEvents(), (std::vector<std::string>{"started", "retry_backoff", "started", "retry_backoff",
                                                         "started", "retry_backoff", "started",
                                                         "waiting_for_network"}));
    EXPECT_EQ(clock_->continuousNow(), 7500ms);  // three waits of 2.5 s, unrounded
    EXPECT_EQ(value("SELECT state FROM jobs;"), "waiting_for_network");
}

TEST_F(VandrelCoreTransferTest, ARetryDelayIsRecordedInWholeSecondsRoundedUp) {
    server_.injectFault("files/download", FakeCloudServer::Fault::tooManyRequests("2.5"), 1);
    clock_->setBlockingSleeps(true);
    auto running = std::async(std::launch::async, [&] { return transfer(); });
    while (clock_->sleepCount() == 0) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(value("SELECT strftime('%s',retry_at)-strftime('%s',updated_at) FROM track_retry_state;"), "3");
    EXPECT_EQ(value("SELECT state FROM jobs;"), "retry_backoff");
    clock_->advance(2500ms);
    EXPECT_TRUE(running.get());
}

TEST_F(VandrelCoreTransferTest, WithTheNetworkDownATransientFailureWaitsAtOnce) {
    monitor_->report(platform::NetworkPathStatus::unsatisfied);
    server_.injectFault("files/download", FakeCloudServer::Fault::serverError(503), 1);
    EXPECT_THROW(transfer(), DropboxAPIError);
    EXPECT_EQ(clock_->sleepCount(), 0);
    EXPECT_EQ(value("SELECT state FROM jobs;"), "waiting_for_network");
}

// The retry wait ends early: a pause found after it, or the wait cancelled.
TEST_F(VandrelCoreTransferTest, ARetryWaitEndsInAPauseOrACancellation) {
    for (bool cancelled : {false, true}) {
        SCOPED_TRACE(cancelled ? "cancelled" : "paused");
        server_.injectFault("files/download", FakeCloudServer::Fault::serverError(503), 1);
        clock_->setBlockingSleeps(true);
        std::stop_source stop;
        const int sleepsBefore = clock_->sleepCount();
        auto running = std::async(std::launch::async, [&] { return transfer(std::nullopt, CancelToken(stop.get_token())); });
        while (clock_->sleepCount() == sleepsBefore) std::this_thread::sleep_for(1ms);
        if (cancelled) {
            stop.request_stop();
        } else {
            core_->transferControl(MediaTrack::video).requestPause();
            clock_->advance(10s);
        }
        EXPECT_FALSE(running.get());
        EXPECT_EQ(value("SELECT state FROM jobs;"), "paused");
        EXPECT_EQ(value("SELECT reason FROM job_history WHERE job_id='job:s' ORDER BY id DESC LIMIT 1;"),
                  cancelled ? "Автоматическая повторная попытка отменена."
                            : "Пауза сохранена на последнем durable checkpoint.");
        clock_->setBlockingSleeps(false);
        core_->transferControl(MediaTrack::video).resume();
        db_->exec("UPDATE jobs SET state='queued';");
    }
}

// A new revision of the same file is taken and transferred in the same call, without a
// retry; after three adoptions within a day the mismatch needs the manager.
TEST_F(VandrelCoreTransferTest, ANewCloudRevisionIsAdoptedThreeTimesADay) {
    const std::string newer = "the clip, uploaded again with other bytes";
    server_.updateFile("/Shoot/clip.mov", newer);
    const auto staged = transfer();
    ASSERT_TRUE(staged);
    EXPECT_EQ(staged->transfer.file.rev, server_.fileRev("/Shoot/clip.mov"));
    EXPECT_EQ(readFile(staged->partialURL), newer);
    EXPECT_EQ(clock_->sleepCount(), 0);
    EXPECT_EQ(value("SELECT count(*) FROM job_history WHERE event='retry_backoff';"), "0");
    EXPECT_EQ(value("SELECT count(*) FROM job_history WHERE event='remote_revision_adopted' AND file_id IS NOT NULL;"),
              "1");
    EXPECT_EQ(value("SELECT count(*) FROM job_history WHERE job_id='application' "
                    "AND event='remote_revision_adopted';"),
              "1");

    // Two more adoptions today, then a fourth revision (the staged download set aside).
    fs::remove(staged->partialURL);
    db_->exec("DELETE FROM chunks; DELETE FROM pending_verifications; UPDATE jobs SET state='queued';");
    for (int i = 0; i < 2; ++i) {
        Statement adoption(db_->handle(),
                           "INSERT INTO job_history(job_id,file_id,event,timestamp,bytes) "
                           "VALUES('job:s',?1,'remote_revision_adopted',datetime('now'),0);");
        adoption.bindText(1, pending_.file.id);
        adoption.run();
    }
    server_.updateFile("/Shoot/clip.mov", std::string(newer.size(), 'z'));
    pending_.file = staged->transfer.file;
    try {
        transfer();
        ADD_FAILURE() << "accepted";
    } catch (const TransferEngineError& error) {
        EXPECT_EQ(error.kind(), TransferEngineError::Kind::remoteMetadataMismatch);
    }
    EXPECT_EQ(value("SELECT state FROM jobs;"), "failed_needs_attention");
}

// A path the destination's rules refuse (a link on the way, met when the folders are made)
// needs the manager: waiting for the disk would never cure it. It stops this file only, so
// the call ends without an error.
TEST_F(VandrelCoreTransferTest, APathTheDestinationRefusesNeedsTheManager) {
    fs::create_directories(media_ / "elsewhere");
    const fs::path projectFolder = finalPath_.parent_path();
    fs::create_directories(projectFolder.parent_path());
    fs::create_directory_symlink(media_ / "elsewhere", projectFolder);
    EXPECT_FALSE(transfer());
    EXPECT_EQ(value("SELECT state FROM jobs;"), "failed_needs_attention");
    EXPECT_EQ(value("SELECT reason FROM job_history WHERE job_id='job:s' ORDER BY id DESC LIMIT 1;"),
              "Файловая система архивного диска не принимает путь «" + projectFolder.string() + "». Файл пропущен.");
    EXPECT_TRUE(fs::is_empty(media_ / "elsewhere"));
}

// A name longer than the disk's file system allows (cloud names are limited in characters,
// the disk's in bytes) stops this file only: it needs the manager, with a reason naming the
// name, and the call ends without an error so that the run goes on with the next file.
// Nothing is shortened and nothing is downloaded.
TEST_F(VandrelCoreTransferTest, ANameTooLongForTheDiskStopsOnlyItsFile) {
    std::string cyrillic140;
    for (int i = 0; i < 140; ++i) cyrillic140 += "Ж";
    std::string cyrillic200;
    for (int i = 0; i < 200; ++i) cyrillic200 += "ф";
    struct Case {
        const char* name;
        std::string projectName;
        std::string relativePath;
        std::string longName;
    };
    const std::vector<Case> cases = {
        {"project title", cyrillic140, pending_.relativePath, cyrillic140},
        {"file name", pending_.projectName, "Shoot/" + cyrillic200 + ".mov", cyrillic200 + ".mov"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PendingTransfer pending = pending_;
        pending.projectName = c.projectName;
        pending.relativePath = c.relativePath;
        // The folders exist (other files of the project are there): only the name is refused.
        fs::create_directories(finalPath_.parent_path());
        EXPECT_FALSE(core_->transferWithCheckpoints(pending, core_->transferControl(MediaTrack::video), std::nullopt));
        EXPECT_EQ(rows("SELECT j.state FROM jobs j;"), (Rows{row({"failed_needs_attention"})}));
        EXPECT_EQ(value("SELECT reason FROM job_history WHERE job_id='job:s' ORDER BY id DESC LIMIT 1;"),
                  "Имя «" + c.longName + "» слишком длинное для файловой системы архивного диска: " +
                      std::to_string(c.longName.size()) + " байт, допустимо не больше 255. Файл пропущен.");
        EXPECT_EQ(server_.requestCount("files/download"), 0u);
        db_->exec("UPDATE jobs SET state='queued';");
    }
}

// A cancelled attempt is a pause at the last durable checkpoint, never a failure.
TEST_F(VandrelCoreTransferTest, ACancelledAttemptIsAPause) {
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(transfer(std::nullopt, CancelToken(stop.get_token())), CancelledError);
    EXPECT_EQ(rows("SELECT j.state,f.verification_state FROM jobs j, files f;"),
              (Rows{row({"paused", "paused"})}));
    EXPECT_EQ(value("SELECT reason FROM job_history WHERE job_id='job:s' ORDER BY id DESC LIMIT 1;"),
              "Пауза сохранена на последнем durable checkpoint.");
}

// The caller's prefetch workers become one or two streams of a streamed download: below 1
// one, above 2 two, none given two.
TEST_F(VandrelCoreTransferTest, PrefetchWorkersAreClampedToOneOrTwoStreams) {
    const PendingTransfer large = addGeneratedJob("job:large", "Large", 17 * 1'048'576, 7);
    struct Case {
        std::optional<std::int64_t> workers;
        std::size_t streams;
    };
    for (const Case& c : {Case{0, 1}, Case{-3, 1}, Case{1, 1}, Case{2, 2}, Case{5, 2}, Case{std::nullopt, 2}}) {
        SCOPED_TRACE(c.workers ? std::to_string(*c.workers) : "none");
        server_.clearLog();
        const auto staged =
            core_->transferWithCheckpoints(large, core_->transferControl(MediaTrack::video), c.workers);
        ASSERT_TRUE(staged);
        EXPECT_EQ(server_.requestCount("files/download"), c.streams);
        EXPECT_EQ(contentHash(staged->partialURL), server_.fileContentHash("/Large/Large.mov"));
        forgetTransfer(*staged);
    }
}

// A 409 whose cause is a file replaced in the cloud by one with exactly the same content:
// the job moves onto the successor and the call ends without a failure.
TEST_F(VandrelCoreTransferTest, A409IsCuredByRebindingTheExactContentSuccessor) {
    // The successor, listed by the latest inventory under the same name; the old file is
    // not listed any more.
    const std::string successor = server_.addFile("/Shoot/clip.mov.new", kContent);
    Statement copy(db_->handle(),
                   "INSERT INTO files(id,project_id,source_id,dropbox_id,canonical_path,display_path,rev,content_hash,"
                   "size,local_relative_path,included,verification_state,media_track) "
                   "SELECT ?1,project_id,source_id,?1,canonical_path,display_path,'rev-new',content_hash,size,"
                   "local_relative_path,1,'discovered',media_track FROM files WHERE id=?2;");
    copy.bindText(1, successor).bindText(2, pending_.file.id);
    copy.run();
    Statement listed(db_->handle(),
                     "INSERT INTO inventory_ingest_sessions(id,configuration_fingerprint,state,started_at,updated_at) "
                     "VALUES('s1','scan-v1:x','completed',datetime('now'),datetime('now'));"
                     "");
    listed.run();
    Statement staging(db_->handle(),
                      "INSERT INTO inventory_staging_files(session_id,identity_key,project_id,project_title,source_id,"
                      "source_label,source_root,dropbox_id,canonical_path,display_path,rev,content_hash,size,"
                      "relative_path,media_track,included) "
                      "SELECT 's1',id,project_id,'Shoot',source_id,'S','/Shoot',dropbox_id,canonical_path,display_path,"
                      "rev,content_hash,size,local_relative_path,'video',1 FROM files WHERE id=?1;");
    staging.bindText(1, successor);
    staging.run();
    server_.injectFault("files/download", FakeCloudServer::Fault::httpStatus(409, "path/conflict/file/"), 1);

    EXPECT_FALSE(transfer());
    EXPECT_EQ(value("SELECT state FROM jobs;"), "queued");
    EXPECT_EQ(rows("SELECT file_id,included FROM job_files ORDER BY included DESC;"),
              (Rows{row({successor.c_str(), "1"}), row({pending_.file.id.c_str(), "0"})}));
}

// The disk unplugged while the file streams: the next checkpoint finds it gone and the job
// waits for its disk.
TEST_F(VandrelCoreTransferTest, ADiskUnpluggedDuringTheDownloadWaitsForTheDisk) {
    const PendingTransfer large = addGeneratedJob("job:large", "Large", 80 * 1'048'576, 11);
    const fs::path partial =
        expectedArchiveFileURL(identity_.destinationPath, large.projectName, large.sourceLabel, large.relativePath)
            .string() +
        ".partial";
    server_.injectFault("files/download", FakeCloudServer::Fault::slowDrip(16 * 1'048'576, 1'048'576), 1);
    std::thread unplug([&] {
        std::error_code error;
        while (!fs::exists(partial, error) || fs::file_size(partial, error) == 0)
            std::this_thread::sleep_for(2ms);
        volumes_.unplug("VOL-T");
    });
    EXPECT_ANY_THROW(core_->transferWithCheckpoints(large, core_->transferControl(MediaTrack::video), 1));
    unplug.join();
    EXPECT_EQ(value("SELECT state FROM jobs WHERE id='job:large';"), "waiting_for_disk");
    EXPECT_EQ(value("SELECT verification_state FROM files WHERE id='" + large.file.id + "';"), "waiting_for_disk");
    EXPECT_EQ(clock_->sleepCount(), 0);
}

// Eight large files streamed side by side: the streaming memory budget makes streams wait
// for room instead of failing them, and every file arrives whole.
TEST_F(VandrelCoreTransferTest, EightConcurrentLargeDownloadsAllFinish) {
    constexpr std::int64_t kSize = std::int64_t{200} * 1'048'576;
    std::vector<PendingTransfer> transfers;
    for (int i = 0; i < 8; ++i)
        transfers.push_back(addGeneratedJob("job:" + std::to_string(i), "Large" + std::to_string(i), kSize, 100 + i));
    std::vector<std::future<std::optional<StagedTransfer>>> calls;
    for (const PendingTransfer& t : transfers) {
        calls.push_back(std::async(std::launch::async, [&, t] {
            return core_->transferWithCheckpoints(t, core_->transferControl(MediaTrack::video), std::nullopt);
        }));
    }
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        const auto staged = calls[i].get();
        ASSERT_TRUE(staged);
        // Whole: the verification that follows compares the content hash.
        EXPECT_EQ(fs::file_size(staged->partialURL), static_cast<std::uintmax_t>(kSize));
        fs::remove(staged->partialURL);
    }
    EXPECT_EQ(value("SELECT count(*) FROM pending_verifications WHERE state='pending';"), "8");
    EXPECT_EQ(value("SELECT count(*) FROM jobs WHERE state='failed_needs_attention';"), "0");
}

}  // namespace
}  // namespace vandrel::test
