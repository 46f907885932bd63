// Finishing a transfer: the end marker, the size check, and either staging for deferred
// verification or hash, probe and a final move that never replaces anything.
#include <cctype>

#include <gtest/gtest.h>

#include "RangeEngineTestSupport.h"
#include "platform/FileSystemError.h"
#include "transfer/TransferControl.h"
#include "transfer/VolumeIOScheduler.h"

namespace vandrel::test {
namespace {

// The scheduler tests hand this to the engine as its volume and ask isHeld() about the same
// string, so both sides must use one constant.
const std::string kVolume = "7E57AB1E-0000-4000-8000-000000000002";

// Tests that need only the usual parts call run() directly. The others copy parts(), change the
// copy and build their own engine from it, which leaves the fixture's own parts as they were.
class FinishingTest : public RangeEngineTest {
protected:
    // A partial file that is complete and durable, as a finished earlier attempt leaves it.
    void leaveCompletePartial(const RemoteFileIdentity& identity) {
        // The durable offset equals the file size, so nothing is left to fetch. The row takes
        // index 3 as the last data chunk would, which is why the tests look for the end marker at
        // index 4.
        journal.seedCheckpoint(identity, partialPath.string(), identity.size, 3);
        leavePartial(partialPath, content);
    }
};

// With deferral the caller gets the partial path back instead of the final one, and the file keeps
// its partial name.
TEST_F(FinishingTest, DeferredVerificationStagesThePartialWithOneEventAndNoHashOrProbe) {
    EXPECT_EQ(run(/*deferVerification=*/true), partialPath);

    EXPECT_EQ(readFile(partialPath), content);
    EXPECT_FALSE(std::filesystem::exists(finalPath));
    EXPECT_TRUE(probed.empty());
    EXPECT_EQ(journal.events(transfer_event::kDownloadStagedForVerification).size(), 1u);
    EXPECT_TRUE(journal.events(transfer_event::kDiskHashVerified).empty());
}

TEST_F(FinishingTest, ImmediateVerificationHashesProbesThenMovesAndRecords) {
    EXPECT_EQ(run(), finalPath);

    EXPECT_EQ(readFile(finalPath), content);
    EXPECT_FALSE(std::filesystem::exists(partialPath));
    // The probe is given the partial path, which shows that it ran before the move.
    EXPECT_EQ(probed, (std::vector<std::filesystem::path>{partialPath}));
    EXPECT_EQ(journal.events(transfer_event::kDiskHashVerified),
              (std::vector<JournalEvent>{{file.id, transfer_event::kDiskHashVerified, file.size, "post_download_disk_hash"}}));
    EXPECT_EQ(checks.back(), 0) << "the destination is checked once more before the move, for no further bytes";
    // The end marker is a row of length 0 in state verifying, one index after the data chunks.
    // ASSERT is needed because the optional is dereferenced below.
    const auto marker = journal.row(file.id, 4);
    ASSERT_TRUE(marker.has_value());
    EXPECT_EQ(marker->state, TransferState::verifying);
    EXPECT_EQ(marker->length, 0);
}

TEST_F(FinishingTest, ExistingFinalFileIsNeverReplacedEvenWhenIdentical) {
    // The bytes equal the remote file's, so the conflict rests on the name being taken and not on
    // a difference in content.
    writeFile(finalPath, content);

    auto error = thrownBy<TransferEngineError>([&] { run(); });

    EXPECT_EQ(error.kind(), TransferEngineError::Kind::existingFinalConflict);
    EXPECT_EQ(error.detail(), finalPath.string());
    EXPECT_EQ(std::string(error.what()), "По ожидаемому пути уже есть другой файл. Он не перезаписан: " + finalPath.string());
    EXPECT_EQ(readFile(partialPath), content) << "the partial is neither moved nor deleted";
    // The refused run must not leave a journal entry that says the file was verified.
    EXPECT_TRUE(journal.events(transfer_event::kDiskHashVerified).empty());
}

TEST_F(FinishingTest, RefusalOfTheLastDestinationCheckLeavesThePartialWhereItIs) {
    // With the whole file already on disk, the destination check is called just twice, so its
    // second call is the one before the move.
    leaveCompletePartial(file);  // straight to the finishing steps
    RangeTransferEngine engine(parts());
    const DestinationCheck lastRefused = [this](std::int64_t bytes) {
        checks.push_back(bytes);
        // The size is read after the push, so the first call sees 1 and passes, and the second
        // sees 2 and throws.
        if (checks.size() == 2) throw std::runtime_error("disk gone");
    };
    auto error = thrownBy<std::runtime_error>(
        [&] { engine.transfer(file, partialPath, finalPath, root, false, lastRefused); });
    // The check's own exception reaches the caller with its type and text unchanged.
    EXPECT_STREQ(error.what(), "disk gone");
    // The complete partial already holds every byte: neither check asks for more.
    EXPECT_EQ(checks, (std::vector<std::int64_t>{0, 0}));
    EXPECT_EQ(readFile(partialPath), content);
    EXPECT_FALSE(std::filesystem::exists(finalPath));
    EXPECT_TRUE(journal.events(transfer_event::kDiskHashVerified).empty());
}

TEST_F(FinishingTest, UnplayableVideoIsStillMovedAndReported) {
    // This error kind is a verdict on the video. The bytes have already matched their hash, so the
    // engine reports the problem and still delivers the file.
    probe = [](const std::filesystem::path&) { throw TransferEngineError::ffprobeFailed("moov atom not found"); };

    EXPECT_EQ(run(), finalPath);

    EXPECT_EQ(readFile(finalPath), content);
    const auto events = journal.events();
    // Stops the test when there are fewer than two events, since size() - 2 is unsigned and would
    // wrap round to a huge index.
    ASSERT_GE(events.size(), 2u);
    // The order matters: the hash result is recorded first and the playback problem last, with the
    // probe's message appended to its reason.
    EXPECT_EQ(events[events.size() - 2].event, transfer_event::kDiskHashVerified);
    EXPECT_EQ(events.back(), (JournalEvent{file.id, transfer_event::kSourceUnplayable, file.size,
                                           "Dropbox content_hash совпал; видео не открывается: moov atom not found"}));
}

TEST_F(FinishingTest, OtherProbeErrorStopsBeforeTheMoveAndGivesTheVolumeBack) {
    VolumeIOScheduler scheduler;
    // A probe program that could not be started says nothing about the video, so this error ends
    // the transfer, unlike ffprobeFailed.
    probe = [](const std::filesystem::path& file) { throw FileSystemError(ENOENT, "posix_spawn", file); };
    RangeTransferEngine::Parts p = parts();
    // Scheduler and volume are both set so that the probe runs during a held turn, which the
    // exception then has to unwind.
    p.diskScheduler = &scheduler;
    p.volumeUUID = kVolume;
    RangeTransferEngine engine(p);

    EXPECT_THROW(run(engine), FileSystemError);

    EXPECT_FALSE(std::filesystem::exists(finalPath));
    EXPECT_EQ(readFile(partialPath), content);
    // A turn left held after the throw would keep the volume from its next user.
    EXPECT_FALSE(scheduler.isHeld(kVolume));
}

TEST_F(FinishingTest, ProbeRunsUnderAVerifierTurnOnlyWithSchedulerAndVolume) {
    VolumeIOScheduler scheduler;
    // Gets one entry per probe call, so it also shows that each of the two runs probed once.
    std::vector<bool> heldDuringProbe;
    probe = [&](const std::filesystem::path&) {
        heldDuringProbe.push_back(scheduler.isHeld(kVolume));
        if (scheduler.isHeld(kVolume)) {
            EXPECT_EQ(scheduler.lastGrantedOperation(kVolume), VolumeIOOperation::verifier);
        }
    };
    RangeTransferEngine::Parts p = parts();
    // The first engine has a scheduler but no volume to ask a turn for, so its probe runs without
    // one.
    p.diskScheduler = &scheduler;
    {
        RangeTransferEngine noVolume(p);
        EXPECT_EQ(run(noVolume), finalPath);
    }
    // Removes the first run's final file, which would otherwise end the second run with
    // existingFinalConflict. The fresh journal likewise keeps the first run's rows out of the
    // second.
    std::filesystem::remove_all(root);
    FullInMemoryJournal fresh;
    p.journal = &fresh;
    p.volumeUUID = kVolume;
    RangeTransferEngine engine(p);
    EXPECT_EQ(run(engine), finalPath);

    EXPECT_EQ(heldDuringProbe, (std::vector<bool>{false, true}));
    EXPECT_FALSE(scheduler.isHeld(kVolume));
}

TEST_F(FinishingTest, HashDifferingOnlyInLetterCaseIsAMismatchAndNothingReachesTheFinalName) {
    RemoteFileIdentity upper = file;
    // The cast to unsigned char is required because toupper is undefined for negative values.
    // Digits stay as they are and only the letters a to f change.
    for (char& c : upper.contentHash) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // run() transfers the fixture's file, so it must carry the same upper-case hash as the seeded
    // checkpoint. Otherwise the two identities would differ before the hash comparison is reached.
    file = upper;
    leaveCompletePartial(upper);

    auto error = thrownBy<TransferEngineError>([&] { run(); });

    EXPECT_EQ(error.kind(), TransferEngineError::Kind::hashMismatch);
    EXPECT_FALSE(std::filesystem::exists(finalPath));
    EXPECT_EQ(readFile(partialPath), content);
    EXPECT_TRUE(probed.empty()) << "no probe before the hash has matched";
}

// Fills the file with one byte too many, as a faulty writer would.
class OverlongWriterEngine final : public RangeTransferEngine {
public:
    OverlongWriterEngine(Parts parts, std::string bytes) : RangeTransferEngine(std::move(parts)), bytes_(std::move(bytes)) {}

protected:
    // Takes the place of the download. For a 10-byte file it writes 11 bytes from offset 0 and
    // still returns 10, so the surplus can be found only by measuring the file on disk.
    std::int64_t streamRemainder(const RemoteFileIdentity& file, StreamingRangeTransport&, platform::PosixFile& partial,
                                 const std::filesystem::path&, std::int64_t, const DestinationCheck&) override {
        partial.writeAll(0, bytes_.data(), bytes_.size());
        return file.size;
    }

private:
    std::string bytes_;
};

// Exists because streamRemainder() takes a streaming transport. Both methods throw, so a real
// fetch would show up as a different error from the one expected.
class StreamingStub final : public StreamingRangeTransport {
public:
    RangePayload fetchRange(const RemoteFileIdentity&, std::int64_t, std::int64_t, const CancelToken&) override {
        throw std::logic_error("not used");
    }
    StreamingRangeSource openStream(const RemoteFileIdentity&, std::int64_t, std::int64_t, std::int64_t, std::int64_t,
                                    const Progress&, const CancelToken&) override {
        throw std::logic_error("not used");
    }
};

TEST_F(FinishingTest, PartialOneByteLongerThanTheFileIsInvalidAndStaysWithItsEndMarker) {
    StreamingStub stub;
    RangeTransferEngine::Parts p = parts();
    p.transport = &stub;
    OverlongWriterEngine engine(p, content + "!");

    auto error = thrownBy<TransferEngineError>([&] { run(engine); });

    EXPECT_EQ(error.kind(), TransferEngineError::Kind::invalidPartial);
    // The surplus byte is still there: the engine rejects the file without cutting it to size.
    EXPECT_EQ(sizeOf(partialPath), file.size + 1);
    // The marker is present although the size check failed, so it is written before that check.
    EXPECT_EQ(journal.row(file.id, 4)->state, TransferState::verifying);
    EXPECT_FALSE(std::filesystem::exists(finalPath));
}

TEST_F(FinishingTest, PauseAtTheEndOfTheDataLeavesTheCompleteFileForTheNextAttempt) {
    leaveCompletePartial(file);
    TransferControl control;
    // The request is made before the run starts, so it is already standing when the engine reaches
    // the end of the data.
    control.requestPause();
    RangeTransferEngine::Parts p = parts();
    p.control = &control;
    RangeTransferEngine engine(p);

    EXPECT_THROW(run(engine), TransferControlError);

    // Requested and paused are separate states. The engine stops by throwing, but it neither
    // clears the request nor declares the transfer paused.
    EXPECT_TRUE(control.pauseRequested());
    EXPECT_FALSE(control.paused());
    EXPECT_FALSE(journal.row(file.id, 4).has_value()) << "nothing is recorded";
    EXPECT_EQ(readFile(partialPath), content);
    EXPECT_FALSE(std::filesystem::exists(finalPath));
}

TEST_F(FinishingTest, FailingVerifiedEventReachesTheCallerAfterTheMove) {
    // Only the event call fails. The other journal calls still work, so the run gets as far as its
    // finishing steps.
    journal.beforeCall = [](const std::string& op, const JournalChunkRow*) {
        if (op == "recordTransferEvent") throw std::runtime_error("journal unavailable");
    };
    leaveCompletePartial(file);

    EXPECT_THROW(run(), std::runtime_error);
    // The move comes before the event, so an exception from the transfer does not prove that the
    // final file is absent.
    EXPECT_EQ(readFile(finalPath), content);
}

}  // namespace
}  // namespace vandrel::test
