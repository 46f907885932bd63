// One file to its disk against the fake cloud server: staged download, missing disk,
// existing final files, the capacity gate, retries on the continuous clock, the network
// down, a cancelled attempt and a path the destination refuses.
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "cloud/DropboxErrors.h"
#include "destinations/DestinationCoordinator.h"
#include "model/ArchivePaths.h"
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

// A path the destination's rules refuse (a link on the way) needs the manager: waiting for
// the disk would never cure it.
TEST_F(VandrelCoreTransferTest, APathTheDestinationRefusesNeedsTheManager) {
    fs::create_directories(media_ / "elsewhere");
    const fs::path projectFolder = finalPath_.parent_path();
    fs::create_directories(projectFolder.parent_path());
    fs::create_directory_symlink(media_ / "elsewhere", projectFolder);
    EXPECT_ANY_THROW(transfer());
    EXPECT_EQ(value("SELECT state FROM jobs;"), "failed_needs_attention");
    EXPECT_TRUE(fs::is_empty(media_ / "elsewhere"));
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

}  // namespace
}  // namespace vandrel::test
