// A staged file verified and committed, case by case, on a real database, simulated
// volumes and a script standing in for ffprobe: what the outcome is, what the database
// says afterwards, what lies on the disk and which transfer events were written.
#include <functional>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "destinations/DestinationCoordinator.h"
#include "model/ArchivePaths.h"
#include "platform/FileSystemError.h"
#include "transfer/ContentHasher.h"

namespace vandrel {
// Outcomes in failure messages (found by argument-dependent lookup).
[[maybe_unused]] static void PrintTo(const DeferredVerificationOutcome& outcome, std::ostream* out) {
    // The numeric value of the kind picks the word, so the words have to stand in the order in
    // which Kind declares its values, and a new kind needs its word added here.
    constexpr const char* kinds[] = {"verified", "retryRequired", "blocked"};
    *out << kinds[static_cast<int>(outcome.kind())] << "(" << outcome.finalURL().string() << outcome.reason() << ")";
}
}  // namespace vandrel

namespace vandrel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Kind = DeferredVerificationOutcome::Kind;

// These 55 bytes supply both the size and the content hash stored for the cloud file, so a partial
// passes when it holds exactly this text.
const std::string kClip = "the bytes of one archived clip, as the cloud holds them";
constexpr std::int64_t kReserve = 1000;
// Stands for a path with nothing at it, which keeps a missing file apart from "", the content of a
// partial that was truncated to zero bytes.
const std::string kNone = "<none>";

// SetUp leaves one file with its download started; a test then puts content on the disk, calls
// stage() and calls verify(). The members are public because the lambdas of the case tables work
// on the fixture from outside the class.
class VerificationFixture : public VandrelCoreTest {
public:
    using EngineTest::media_;
    using EngineTest::volumes_;
    void SetUp() override {
        VandrelCoreTest::SetUp();
        db_ = std::make_unique<RawConnection>(databaseFile());
        volumes_.add({"VOL-V", media_ / "VOL-V", "", "ext4", false, std::nullopt, {}});
        fs::create_directories(media_ / "VOL-V" / "RAW VIDEO");
        // The identity is made from the volume and folder set up just above and carries the
        // reserve of 1000 bytes. Its destinationPath is the root for the seeded job and for the
        // staged paths below.
        identity_ =
            DestinationCoordinator(volumes_).makeIdentity(media_ / "VOL-V" / "RAW VIDEO", false, kReserve).identity;
        store_->inImmediateTransaction(
            [&](SQLiteStore::Tx& tx) { store_->upsertDestinationRow(tx, "destination:video", identity_); });
        seedVolume(*db_, "VOL-V", std::nullopt);
        seedQueueJob(*db_,
                     {.id = "job:v", .projectID = "Shoot", .volumeSnapshot = "VOL-V",
                      .rootSnapshot = identity_.destinationPath},
                     {{.id = "file:v", .size = static_cast<long long>(kClip.size())}});
        // There is no WHERE clause because the database holds a single file. The hash bound here
        // is that of kClip, matching the size seeded above, so content of another length and
        // content of equal length fail for different reasons.
        Statement file(db_->handle(),
                       "UPDATE files SET dropbox_id=id,rev='rev1',content_hash=?1,display_path='/Shoot/clip.mov',"
                       "canonical_path='/shoot/clip.mov',local_relative_path='Shoot/clip.mov';");
        file.bindText(1, inMemoryContentHash(kClip));
        file.run();

        probe_ = dir_.path() / "ffprobe";
        setProbe("exit 0");
        // The core is given the path of the probe and not its content, so a case can rewrite or
        // delete the script after the core has been built.
        VandrelCoreParts withProbe = parts();
        withProbe.ffprobePath = probe_;
        core_ = std::make_unique<VandrelCore>(std::move(withProbe));

        const auto next = store_->nextPendingTransfer(MediaTrack::video);
        // A failed ASSERT returns from SetUp, so next is not dereferenced when the store has no
        // transfer to offer.
        ASSERT_TRUE(next);
        store_->markDownloadStarted(*next);
        const fs::path final =
            expectedArchiveFileURL(identity_.destinationPath, next->projectName, next->sourceLabel, next->relativePath);
        // The partial lies beside the final file, with ".partial" added to the whole name:
        // clip.mov.partial next to clip.mov. The move on commit therefore stays within one folder.
        staged_ = StagedTransfer{*next, fs::path(final.string() + ".partial"), final, clock_->now(), 0};
    }

    // The ffprobe stand-in runs `body`.
    void setProbe(const std::string& body) {
        writeFile(probe_, "#!/bin/sh\n" + body + "\n");
        // The execute permission is needed to start the script. Without it a case would end as a
        // probe that could not be run instead of with the exit code of its body.
        fs::permissions(probe_, fs::perms::owner_all);
    }
    // Stages the file for verification (after `attempts` failed verifications) with the
    // partial holding `partial` (nothing when absent).
    void stage(const std::optional<std::string>& partial, std::int64_t attempts = 0) {
        // An absent partial leaves the disk as it is, so a case can have put something else at
        // that path beforehand, such as a link.
        if (partial) writeFile(staged_.partialURL, *partial);
        staged_.verificationAttempts = store_->stageForVerification(staged_);
        // The row and staged_ must hold the same count, since verification gets the struct while
        // its result is read back from the row. With attempts at 1 the next failure is the second
        // one, which gives up with a count of 2.
        Statement set(db_->handle(), "UPDATE pending_verifications SET attempts=?1;");
        set.bindInt(1, attempts);
        set.run();
        staged_.verificationAttempts = attempts;
    }
    // The reason expected: the text of the destination's resolution failure.
    void arrangeResolutionFailure() {
        try {
            // Call this after the volume has been made unusable, so that it meets the same failure
            // as verify(). If the destination resolves after all, arrangedReason_ keeps its
            // placeholder and the comparison of reasons fails.
            DestinationCoordinator(volumes_).resolveDestination(identity_);
        } catch (const std::exception& error) {
            arrangedReason_ = error.what();
        }
    }
    DeferredVerificationOutcome verify() { return core_->verifyAndCommitStaged(staged_); }

    static std::string contentOf(const fs::path& path) {
        // The link test has to come first: exists() and the read follow links, so a link to a file
        // holding kClip would otherwise pass for a real partial.
        if (fs::is_symlink(path)) return "<link>";
        return fs::exists(path) ? readFile(path) : kNone;
    }
    // files (state, local status), pending verification (state, attempts), job state.
    Row databaseState() const {
        // The join without a condition gives one row because there is one file and one job. The
        // LEFT JOIN keeps that row once the pending verification is deleted, with "none" and "" in
        // place of its columns. Attempts are compared as text.
        return rows("SELECT f.verification_state,f.local_status,COALESCE(pv.state,'none'),COALESCE(pv.attempts,''),"
                    "j.state FROM files f JOIN jobs j LEFT JOIN pending_verifications pv ON pv.file_id=f.id;")
            .at(0);
    }
    std::vector<std::pair<std::string, std::string>> transferEvents() const {
        std::vector<std::pair<std::string, std::string>> out;
        // Transfer events are filed under this fixed job id, apart from the history of job:v.
        // Ordering by id gives the order of writing, which the comparison with the expected list
        // depends on.
        for (const auto& r : rows("SELECT event,reason FROM job_history WHERE job_id='native-transfer' ORDER BY id;"))
            out.emplace_back(*r[0], r[1].value_or("NULL"));
        return out;
    }

    std::unique_ptr<RawConnection> db_;
    DestinationIdentity identity_;
    fs::path probe_;
    std::unique_ptr<VandrelCore> core_;
    StagedTransfer staged_;
    std::string arrangedReason_ = "<not arranged>";
};

// ---- The table ---------------------------------------------------------------------------

using Events = std::vector<std::pair<std::string, std::string>>;

// One row of the table. Arrangement and reason are functions because the rows are built before a
// fixture exists, while the expected texts contain paths that are known once SetUp has run.
struct Case {
    const char* name;
    // Prepares the disk and stages the file.
    std::function<void(VerificationFixture&)> arrange;
    Kind kind;
    // The reason (empty for verified).
    std::function<std::string(const VerificationFixture&)> reason;
    Row database;  // as databaseState()
    std::string partial;  // content, kNone or "<link>"; "" is an empty file
    std::string final;
    Events events;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

std::string text(const std::exception& error) { return error.what(); }
Events verifiedEvent() { return {{"disk_hash_verified", "post_download_disk_hash"}}; }

// A commit deletes the pending verification, hence "none" and an empty count.
const Row kCommitted = row({"verified", "downloaded_and_verified", "none", "", "verified"});
// The first failure raises the count from 0 to 1 and puts the job back in the queue for a new
// download.
const Row kRetry = row({"needs_download", "verification_retry_required", "retry_required", "1", "queued"});
// Reached from a count of 1: the second failure makes it 2 and the job is not queued again.
const Row kFailed = row({"failed_needs_attention", "integrity_failed", "failed", "2", "failed_needs_attention"});
// Trouble with the disk is not counted as a failed verification, so the attempts stay at 0 and the
// pending row remains for a later pass.
const Row kPendingForDisk = row({"verifying", "needs_download", "pending", "0", "waiting_for_disk"});

std::vector<Case> cases() {
    // 54 bytes against the 55 recorded, so this content is refused for its size as an invalid
    // partial.
    const std::string shorter = kClip.substr(0, kClip.size() - 1);
    // The same 55 bytes in length, so the size agrees and the content hash is what refuses it.
    const std::string other(kClip.size(), 'x');
    return {
        {"PartialCommitted", [](VerificationFixture& f) { f.stage(kClip); }, Kind::verified,
         [](const VerificationFixture&) { return std::string(); }, kCommitted, kNone, kClip, verifiedEvent()},
        {"FinalWithoutPartialCommittedInPlace",
         [](VerificationFixture& f) {
             f.stage(kClip);
             // No disk_hash_verified event is expected when the final file is already in place,
             // neither here nor in EqualFinalFileAdopted.
             fs::rename(f.staged_.partialURL, f.staged_.finalURL);  // moved, then the process died
         },
         Kind::verified, [](const VerificationFixture&) { return std::string(); }, kCommitted, kNone, kClip, {}},
        {"NothingOnTheDiskFirstAttempt", [](VerificationFixture& f) { f.stage(std::nullopt); }, Kind::retryRequired,
         [](const VerificationFixture& f) { return text(FileSystemError(ENOENT, "lstat", f.staged_.partialURL)); },
         kRetry, kNone, kNone, {}},
        {"NothingOnTheDiskSecondAttempt", [](VerificationFixture& f) { f.stage(std::nullopt, 1); }, Kind::blocked,
         [](const VerificationFixture& f) { return text(FileSystemError(ENOENT, "lstat", f.staged_.partialURL)); },
         kFailed, kNone, kNone, {}},
        {"OneByteShortTruncated", [shorter](VerificationFixture& f) { f.stage(shorter); }, Kind::retryRequired,
         [](const VerificationFixture&) { return TransferEngineError::invalidPartial().text(); }, kRetry, "", kNone,
         {}},
        {"OneByteShortAgainFails", [shorter](VerificationFixture& f) { f.stage(shorter, 1); }, Kind::blocked,
         [](const VerificationFixture&) { return TransferEngineError::invalidPartial().text(); }, kFailed, shorter,
         kNone, {}},
        {"OtherBytesTruncated", [other](VerificationFixture& f) { f.stage(other); }, Kind::retryRequired,
         [](const VerificationFixture&) { return TransferEngineError::hashMismatch().text(); }, kRetry, "", kNone, {}},
        {"RejectedVideoCommittedAndRecorded",
         [](VerificationFixture& f) {
             // A probe that runs and rejects the video does not stop the commit, because the hash
             // matches the cloud's. Its output goes into a second event, including the newline
             // that echo adds.
             f.setProbe("echo 'moov atom not found'; exit 1");
             f.stage(kClip);
         },
         Kind::verified, [](const VerificationFixture&) { return std::string(); }, kCommitted, kNone, kClip,
         {{"disk_hash_verified", "post_download_disk_hash"},
          {"source_unplayable", "Dropbox content_hash совпал; видео не открывается: moov atom not found\n"}}},
        {"FfprobeMissingIsAVerificationFailure",
         [](VerificationFixture& f) {
             // Unlike a rejection by the probe, a probe that cannot be started counts as a failed
             // attempt. The partial is emptied although its bytes were right.
             fs::remove(f.probe_);
             f.stage(kClip);
         },
         Kind::retryRequired,
         [](const VerificationFixture& f) { return text(FileSystemError(ENOENT, "posix_spawn", f.probe_)); }, kRetry,
         "", kNone, {}},
        {"DifferentFinalFileIsAConflict",
         [other](VerificationFixture& f) {
             // The final file has the right length but other bytes. It must survive untouched,
             // while the partial is emptied and the attempt is counted.
             writeFile(f.staged_.finalURL, other);
             f.stage(kClip);
         },
         Kind::retryRequired,
         [](const VerificationFixture& f) {
             return TransferEngineError::existingFinalConflict(f.staged_.finalURL.string()).text();
         },
         kRetry, "", other, {}},
        {"EqualFinalFileAdopted",
         [](VerificationFixture& f) {
             // A final file with the right content is adopted as it lies, and the partial, now
             // superfluous, is expected to be gone.
             writeFile(f.staged_.finalURL, kClip);
             f.stage(kClip);
         },
         Kind::verified, [](const VerificationFixture&) { return std::string(); }, kCommitted, kNone, kClip, {}},
        {"ReadOnlyVolumeDefers",
         [](VerificationFixture& f) {
             f.stage(kClip);
             f.volumes_.setReadOnly("VOL-V", true);
             // This comes last because the expected text has to be taken from the volume in its
             // read-only state.
             f.arrangeResolutionFailure();
         },
         Kind::blocked, [](const VerificationFixture& f) { return f.arrangedReason_; }, kPendingForDisk, kClip, kNone,
         {}},
        {"BelowTheSafetyReserveDefers",
         [](VerificationFixture& f) {
             f.stage(kClip);
             // One byte under the limit, 999 free against a reserve of 1000. The partial keeps its
             // content and no attempt is used up.
             f.volumes_.setFreeBytes("VOL-V", kReserve - 1);
         },
         Kind::blocked,
         [](const VerificationFixture&) { return TransferEngineError::insufficientSpace(kReserve - 1, kReserve).text(); },
         kPendingForDisk, kClip, kNone, {}},
        {"UnresolvableDestinationDefers",
         [](VerificationFixture& f) {
             f.stage(kClip);
             // Unplugging takes the folder away with the disk, so the partial reads as absent here
             // although verification has not deleted it.
             f.volumes_.unplug("VOL-V");
             f.arrangeResolutionFailure();
         },
         Kind::blocked, [](const VerificationFixture& f) { return f.arrangedReason_; }, kPendingForDisk, kNone, kNone,
         {}},
        {"FailedTruncationDefersAndKeepsTheAttempts",
         [](VerificationFixture& f) {
             // A partial that is a link to a file elsewhere: its size is not the cloud's,
             // and the file it names is never opened for the truncation.
             writeFile(f.media_ / "elsewhere.mov", kClip);
             fs::create_directories(f.staged_.partialURL.parent_path());
             fs::create_symlink(f.media_ / "elsewhere.mov", f.staged_.partialURL);
             // Staging without content leaves the link in place; writing through it would change
             // the file it points to.
             f.stage(std::nullopt);
         },
         Kind::blocked,
         [](const VerificationFixture& f) { return text(FileSystemError(ELOOP, "open", f.staged_.partialURL)); },
         kPendingForDisk, "<link>", kNone, {}},
        {"StagedPathsOutsideTheDestinationAreRefused",
         [](VerificationFixture& f) {
             // Both paths are changed before staging, so the stored row and the struct agree. The
             // attempt is counted, but the partial keeps its bytes: a file outside the destination
             // is not truncated.
             f.staged_.finalURL = f.media_ / "elsewhere" / "clip.mov";
             f.staged_.partialURL = f.media_ / "elsewhere" / "clip.mov.partial";
             f.stage(kClip);
         },
         Kind::retryRequired,
         [](const VerificationFixture& f) {
             return text(FileSystemError(EXDEV, "confine to destination", f.staged_.partialURL));
         },
         kRetry, kClip, kNone, {}},
    };
}

class StagedVerificationTable : public VerificationFixture, public ::testing::WithParamInterface<Case> {};

TEST_P(StagedVerificationTable, EndsAsExpected) {
    const Case& c = GetParam();
    c.arrange(*this);
    const DeferredVerificationOutcome outcome = verify();
    EXPECT_EQ(outcome.kind(), c.kind);
    if (c.kind == Kind::verified) {
        EXPECT_EQ(outcome.finalURL(), staged_.finalURL);
    } else {
        // The reason is computed after verification and compared for outcomes other than verified;
        // the empty reasons in the verified rows just fill the field.
        EXPECT_EQ(outcome.reason(), c.reason(*this));
    }
    EXPECT_EQ(databaseState(), c.database) << describe({databaseState()});
    // The paths are read from staged_ after the arrangement, so a case that redirected them is
    // checked at the redirected places.
    EXPECT_EQ(contentOf(staged_.partialURL), c.partial);
    EXPECT_EQ(contentOf(staged_.finalURL), c.final);
    EXPECT_EQ(transferEvents(), c.events);
    if (c.kind == Kind::verified) {
        // Holds for each verified case, whether the partial was moved or a final file was found
        // already in place.
        EXPECT_EQ(rows("SELECT json_extract(details_json,'$.reason') FROM audit_log "
                       "WHERE event_type='existing_local_file_verified';"),
                  (Rows{row({"downloaded_and_verified_postfactum"})}));
        EXPECT_EQ(value("SELECT count(*) FROM local_archive_files WHERE present=1 AND absolute_path='" +
                        staged_.finalURL.string() + "';"),
                  "1");
    } else if (c.database == kPendingForDisk) {
        // The reason returned to the caller must also be the one stored, since the pending row
        // outlives this call.
        EXPECT_EQ(value("SELECT last_error FROM pending_verifications;"), c.reason(*this));
        EXPECT_EQ(value("SELECT event FROM job_history WHERE job_id='job:v' ORDER BY id DESC LIMIT 1;"),
                  "verification_waiting_for_disk");
    }
    // Each access to the destination has to be released by the time verification returns, whatever
    // the outcome.
    EXPECT_EQ(DestinationAccess::liveCount(), 0);
}

// The names become part of the test names, so they must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, StagedVerificationTable, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Sequences ---------------------------------------------------------------------------

using VandrelCoreVerificationTest = VerificationFixture;

// The disk unplugged, or turned read-only, while ffprobe looks at the file: the volume check
// after the probe defers the verification with its attempts (the partial file is kept),
// and the file is verified once the disk is usable again.
struct DiskLostCase {
    const char* name;
    std::function<void(VerificationFixture&)> lose;
    std::function<void(VerificationFixture&)> restore;
    std::function<std::string(const VerificationFixture&)> reason;
};
void PrintTo(const DiskLostCase& c, std::ostream* out) { *out << c.name; }

class DiskLostDuringVerification : public VerificationFixture, public ::testing::WithParamInterface<DiskLostCase> {};

TEST_P(DiskLostDuringVerification, WaitsForTheDiskAndFinishesLater) {
    const DiskLostCase& c = GetParam();
    const fs::path started = dir_.path() / "probe-started";
    const fs::path go = dir_.path() / "probe-go";
    // The script reports that it has started and then waits for the second file, which holds
    // verification inside the probe while the disk is taken away. Neither signal file lies on the
    // affected volume.
    setProbe("touch '" + started.string() + "'\nwhile [ ! -e '" + go.string() + "' ]; do sleep 0.01; done\nexit 0");
    stage(kClip);
    // Verification blocks until the probe ends, so it needs a thread of its own while this one
    // changes the volume.
    auto running = std::async(std::launch::async, [&] { return verify(); });
    while (!fs::exists(started)) std::this_thread::sleep_for(5ms);
    c.lose(*this);
    // Written after the loss, so the check that follows the probe is certain to see the changed
    // volume.
    writeFile(go, "");
    const DeferredVerificationOutcome outcome = running.get();
    EXPECT_EQ(outcome, DeferredVerificationOutcome::blocked(c.reason(*this)));
    EXPECT_EQ(databaseState(), kPendingForDisk);

    // The go file stays, so the probe of the second verification ends without waiting.
    fs::remove(started);
    c.restore(*this);
    EXPECT_EQ(contentOf(staged_.partialURL), kClip);
    EXPECT_EQ(verify(), DeferredVerificationOutcome::verified(staged_.finalURL));
    EXPECT_EQ(databaseState(), kCommitted);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, DiskLostDuringVerification,
    ::testing::Values(
        // The folder is gone with its disk.
        DiskLostCase{"Unplugged", [](VerificationFixture& f) { f.volumes_.unplug("VOL-V"); },
                     [](VerificationFixture& f) { f.volumes_.replug("VOL-V"); },
                     [](const VerificationFixture& f) {
                         // An unplugged disk fails while the path is being resolved, whereas the
                         // read-only one still resolves and is refused as unavailable.
                         return std::string(FileSystemError(ENOENT, "realpath", f.identity_.destinationPath).what());
                     }},
        // The folder is still there, on a disk that can no longer be written.
        DiskLostCase{"TurnedReadOnly", [](VerificationFixture& f) { f.volumes_.setReadOnly("VOL-V", true); },
                     [](VerificationFixture& f) { f.volumes_.setReadOnly("VOL-V", false); },
                     [](const VerificationFixture&) { return TransferEngineError::diskUnavailable().text(); }}),
    [](const auto& info) { return std::string(info.param.name); });

// A commit that fails after the move is no verification failure: the verification stays
// pending with its attempts and the next pass commits the file where it lies.
TEST_F(VandrelCoreVerificationTest, ACommitThatFailsAfterTheMoveIsFinishedByTheNextPass) {
    // The trigger aborts the update that would mark the file verified, and its message becomes the
    // text of the SQLite error. The move has already happened by then, so the file is found at its
    // final path.
    db_->exec("CREATE TRIGGER refuse_commit BEFORE UPDATE OF verification_state ON files "
              "WHEN NEW.verification_state='verified' BEGIN SELECT RAISE(ABORT,'disk I/O error'); END;");
    stage(kClip);
    const DeferredVerificationOutcome outcome = verify();
    EXPECT_EQ(outcome.kind(), Kind::blocked);
    EXPECT_EQ(outcome.reason(), "Ошибка SQLite: disk I/O error");
    EXPECT_EQ(databaseState(), kPendingForDisk);
    EXPECT_EQ(contentOf(staged_.partialURL), kNone);
    EXPECT_EQ(contentOf(staged_.finalURL), kClip);

    db_->exec("DROP TRIGGER refuse_commit;");
    EXPECT_EQ(verify(), DeferredVerificationOutcome::verified(staged_.finalURL));
    EXPECT_EQ(databaseState(), kCommitted);
    EXPECT_EQ(transferEvents(), verifiedEvent());  // written once, before the failed commit
    // The aborted commit left no "verified" entry of its own in the job's history.
    EXPECT_EQ(value("SELECT count(*) FROM job_history WHERE job_id='job:v' AND event='verified';"), "1");
}

// A first failure sends the file back for a new download; the second verification of it
// gives up: at most two verifications end in a failure.
TEST_F(VandrelCoreVerificationTest, TheSecondFailedVerificationGivesUp) {
    const std::string other(kClip.size(), 'x');
    stage(other);
    EXPECT_EQ(verify().kind(), Kind::retryRequired);
    // Downloaded again with the same bytes.
    store_->markDownloadStarted(staged_.transfer);
    // The first failure emptied the partial, so the whole content is written again.
    writeFile(staged_.partialURL, other);
    staged_.verificationAttempts = store_->stageForVerification(staged_);
    // Staging again carries the earlier count forward instead of starting from 0; otherwise the
    // limit of two would not be reached.
    EXPECT_EQ(staged_.verificationAttempts, 1);
    EXPECT_EQ(verify(), DeferredVerificationOutcome::blocked(TransferEngineError::hashMismatch().text()));
    EXPECT_EQ(databaseState(), kFailed);
    // Giving up leaves the partial with its bytes, while the first failure truncates it.
    EXPECT_EQ(contentOf(staged_.partialURL), other);
}

}  // namespace
}  // namespace vandrel::test
