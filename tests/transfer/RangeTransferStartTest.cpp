// The start of a transfer: how the partial file on disk is reconciled with the journal
// before any byte is requested.
#include <sys/stat.h>

#include <regex>

#include <gtest/gtest.h>

#include "RangeEngineTestSupport.h"
#include "platform/FileSystemError.h"
#include "transfer/GlobalBandwidthLimiter.h"

namespace vandrel::test {
namespace {

using transfer_event::kPartialCheckpointRelocated;
using transfer_event::kPartialCheckpointRestarted;
using transfer_event::kPartialTailTruncated;
using transfer_event::kRevisionConflictQuarantined;

// Paces nothing: booked time passes at once.
class InstantTiming final : public ThrottleTiming {
public:
    std::uint64_t nowNanoseconds() override { return now_; }
    // Moves the clock by the requested wait without blocking, so a caller that reads
    // nowNanoseconds() again afterwards sees the wait as already served. The cancel token has
    // nothing to interrupt here.
    void sleep(std::uint64_t nanoseconds, const CancelToken&) override { now_ += nanoseconds; }

private:
    std::uint64_t now_ = 1;
};

class RangeTransferStartTest : public RangeEngineTest {};

TEST_F(RangeTransferStartTest, FreshFileIsCheckedForItsFullSizeCreatesItsFolderAndStartsAtZero) {
    EXPECT_EQ(run(), finalPath);

    // Nothing is on disk yet, so the first space check must ask for the whole file. Later checks
    // also append to this list, which is why just the front entry is compared.
    ASSERT_FALSE(checks.empty());
    EXPECT_EQ(checks.front(), file.size);
    // Four offsets, one MiB apart, mean that the test file is longer than 3 MiB and at most 4 MiB.
    // The other tests rely on this when they expect resumes at 1, 2 or 3 MiB.
    EXPECT_EQ(source.requestOffsets(), (std::vector<std::int64_t>{0, kMiB, 2 * kMiB, 3 * kMiB}));
    EXPECT_EQ(readFile(finalPath), content);
    EXPECT_FALSE(std::filesystem::exists(partialPath));
    for (const char* event : {kPartialCheckpointRelocated, kRevisionConflictQuarantined, kPartialTailTruncated,
                              kPartialCheckpointRestarted}) {
        EXPECT_TRUE(journal.events(event).empty()) << event;
    }
}

TEST_F(RangeTransferStartTest, BytesBeyondTheCheckpointAreCutOffAndTheTransferResumesThere) {
    journal.seedCheckpoint(file, partialPath.string(), kMiB);
    // The 100 extra bytes stand for data that reached the disk but was never covered by a
    // checkpoint, so they must not count as progress.
    leavePartial(partialPath, prefix(kMiB + 100));

    EXPECT_EQ(run(), finalPath);

    // The recorded offset is the checkpoint that the file was cut back to (1048576), not the
    // 1048676 bytes found on disk.
    EXPECT_EQ(journal.events(kPartialTailTruncated),
              (std::vector<JournalEvent>{{file.id, kPartialTailTruncated, kMiB,
                                          "physical bytes exceeded durable checkpoint"}}));
    EXPECT_EQ(source.requestOffsets(), (std::vector<std::int64_t>{kMiB, 2 * kMiB, 3 * kMiB}));
    EXPECT_EQ(readFile(finalPath), content);
}

TEST_F(RangeTransferStartTest, FileShorterThanItsCheckpointRestartsFromByteZero) {
    journal.seedCheckpoint(file, partialPath.string(), kMiB);
    leavePartial(partialPath, prefix(5));

    RangeTransferEngine engine(parts());
    EXPECT_EQ(engine.transfer(file, partialPath, finalPath, std::nullopt, false, check()), finalPath);

    // Here the event carries the physical length, 5, because that is the odd value; the checkpoint
    // it fell short of appears in the message.
    EXPECT_EQ(journal.events(kPartialCheckpointRestarted),
              (std::vector<JournalEvent>{
                  {file.id, kPartialCheckpointRestarted, 5,
                   "physical bytes 5 were below durable checkpoint 1048576; current file restarted from byte zero"}}));
    // The reset must come before everything else in the journal, even the restart event. While the
    // old rows stand, the journal claims 1 MiB that the disk does not hold.
    const auto calls = journal.calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "resetCheckpoint");
    EXPECT_EQ(source.requestOffsets().front(), 0);
    EXPECT_EQ(readFile(finalPath), content);
}

TEST_F(RangeTransferStartTest, FileAsLongAsItsCheckpointResumesWithoutAnyStartEvent) {
    journal.seedCheckpoint(file, partialPath.string(), 2 * kMiB);
    leavePartial(partialPath, prefix(2 * kMiB));

    RangeTransferEngine engine(parts());
    // With verification deferred the engine stops once all bytes are written and returns the
    // partial path, so the content is checked under the partial name below.
    EXPECT_EQ(run(engine, /*deferVerification=*/true), partialPath);

    EXPECT_EQ(source.requestOffsets(), (std::vector<std::int64_t>{2 * kMiB, 3 * kMiB}));
    // A first event of chunk_completed proves that no truncation, restart, relocation or
    // quarantine was recorded before the download went on.
    EXPECT_EQ(journal.events().front().event, transfer_event::kChunkCompleted);
    EXPECT_EQ(readFile(partialPath), content);
}

// A partial already on the disk holds its bytes there: the first check asks only for the rest
// (a tail beyond the checkpoint is rewritten in place, a longer file restarts from zero).
TEST_F(RangeTransferStartTest, FirstCheckAsksOnlyForWhatThePartialLacks) {
    // Each row gives the durable offset, the physical length of the partial, and the bytes that
    // the first check must ask for. The amount follows the physical length, not the checkpoint:
    // with a checkpoint of 1048576 and 1048676 bytes on disk, it is the size minus 1048676, though
    // fetching restarts at 1048576. In the last row the partial is 7 bytes too long and the
    // request stops at 0 instead of going negative.
    const struct {
        std::int64_t checkpoint, length, asked;
    } cases[] = {
        {2 * kMiB, 2 * kMiB, file.size - 2 * kMiB},
        {kMiB, kMiB + 100, file.size - kMiB - 100},
        {kMiB, 5, file.size - 5},
        {0, file.size + 7, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        checks.clear();
        // The previous pass left a finished file at finalPath. It has to go, together with its
        // folder, so that each case starts with nothing but its own partial.
        std::filesystem::remove_all(root);
        journal.seedCheckpoint(file, partialPath.string(), c.checkpoint);
        leavePartial(partialPath, c.length <= file.size ? prefix(c.length) : content + std::string(7, 'x'));
        RangeTransferEngine engine(parts());
        EXPECT_EQ(engine.transfer(file, partialPath, finalPath, std::nullopt, false, check()), finalPath);
        ASSERT_FALSE(checks.empty());
        EXPECT_EQ(checks.front(), c.asked);
    }
}

// ---- Relocation ----------------------------------------------------------------------------

class RelocationTest : public RangeEngineTest {
protected:
    // The same file under the project's old folder name.
    std::filesystem::path oldFolder() const { return root / "2024" / "2024-05-01 Свадьба (старое)" / "Камера A"; }
};

// The journal expects the partial under the new folder name, but the file lies under the old one.
// It is recognised by its file name and by a length equal to the durable offset, and the transfer
// then moves to that folder instead of moving the file.
TEST_F(RelocationTest, PartialLeftUnderAnOldFolderNameIsResumedWhereItLies) {
    const std::filesystem::path found = oldFolder() / "a.mov.partial";
    journal.seedCheckpoint(file, partialPath.string(), kMiB);
    leavePartial(found, prefix(kMiB));

    // The result is the final name beside the partial that was found, not the finalPath that was
    // asked for, so callers have to use the returned path.
    EXPECT_EQ(run(), oldFolder() / "a.mov");

    EXPECT_EQ(journal.events(kPartialCheckpointRelocated),
              (std::vector<JournalEvent>{{file.id, kPartialCheckpointRelocated, kMiB,
                                          "Destination folder was renamed; resumed the existing partial in place."}}));
    EXPECT_EQ(source.requestOffsets().front(), kMiB);
    EXPECT_EQ(readFile(oldFolder() / "a.mov"), content);
    EXPECT_FALSE(std::filesystem::exists(folder)) << "nothing is created under the new name";
    // Rows seeded at the new path must have been moved too. A row left behind would split the
    // checkpoint between two paths, and the next start would look up the wrong one.
    for (const auto& row : journal.rows()) EXPECT_EQ(row.partialPath, found.string());
}

TEST_F(RelocationTest, JournalWithoutRelocationStillDrivesTheWholeTransfer) {
    InMemoryTransferJournal minimal;  // durable offset, identity, reset, rows, events only
    const std::filesystem::path found = oldFolder() / "a.mov.partial";
    minimal.seedCheckpoint(file, partialPath.string(), kMiB);
    leavePartial(found, prefix(kMiB));

    RangeTransferEngine::Parts p = parts();
    // This journal replaces the fixture's fuller one and has no way to move rows to another path.
    // The engine has to treat relocation as an optional ability.
    p.journal = &minimal;
    RangeTransferEngine engine(p);
    EXPECT_EQ(run(engine), oldFolder() / "a.mov");

    // The rows stayed at the old path, so the found file had no checkpoint of its own and
    // was downloaded again from byte zero.
    EXPECT_EQ(minimal.row(file.id, 0)->partialPath, found.string()) ;
    // Starting at 0 instead of 1 MiB is the cost of the missing relocation: the result is still
    // correct, but the first range is fetched again.
    EXPECT_EQ(source.requestOffsets().front(), 0);
    EXPECT_EQ(readFile(oldFolder() / "a.mov"), content);
}

TEST_F(RelocationTest, FinalFileBesideTheFoundPartialStopsTheTransferUntouched) {
    const std::filesystem::path found = oldFolder() / "a.mov.partial";
    journal.seedCheckpoint(file, partialPath.string(), kMiB);
    leavePartial(found, prefix(kMiB));
    // The partial is usable in itself, but finishing it would have to replace this file, so the
    // conflict must stop the transfer before any work is done.
    writeFile(oldFolder() / "a.mov", "already here");

    auto error = thrownBy<TransferEngineError>([&] { run(); });

    EXPECT_EQ(error.kind(), TransferEngineError::Kind::existingFinalConflict);
    EXPECT_EQ(error.detail(), (oldFolder() / "a.mov").string());
    // No events and no calls mean that the conflict is detected before the relocation is written,
    // so the journal still describes the state from before the attempt.
    EXPECT_TRUE(journal.events().empty());
    EXPECT_TRUE(journal.calls().empty());
    EXPECT_TRUE(source.requests().empty());
    EXPECT_EQ(readFile(found), prefix(kMiB));
    EXPECT_EQ(readFile(oldFolder() / "a.mov"), "already here");
}

// Both files have the right name and exactly the checkpointed length, so nothing tells them apart.
// Guessing could continue the wrong one, so the engine reports both and leaves the choice open.
TEST_F(RelocationTest, TwoCandidatesAreAmbiguousAndNothingIsChosen) {
    const std::filesystem::path first = root / "2024" / "A" / "a.mov.partial";
    const std::filesystem::path second = root / "2024" / "B" / "a.mov.partial";
    journal.seedCheckpoint(file, partialPath.string(), kMiB);
    leavePartial(first, prefix(kMiB));
    leavePartial(second, prefix(kMiB));

    auto error = thrownBy<TransferEngineError>([&] { run(); });

    EXPECT_EQ(error.kind(), TransferEngineError::Kind::ambiguousPartialRecovery);
    // The comparison depends on order, so the error has to list folder A before folder B.
    EXPECT_EQ(error.items(), (std::vector<std::string>{first.string(), second.string()}));
    EXPECT_TRUE(journal.calls().empty());
    EXPECT_TRUE(source.requests().empty());
}

// A candidate must match the durable offset exactly; one byte more is enough to rule it out. The
// engine then works at the expected path, finds less there than the 1 MiB checkpoint, and restarts
// from zero.
TEST_F(RelocationTest, CandidateOfAnotherLengthIsIgnored) {
    journal.seedCheckpoint(file, partialPath.string(), kMiB);
    leavePartial(oldFolder() / "a.mov.partial", prefix(kMiB + 1));

    EXPECT_EQ(run(), finalPath);
    EXPECT_TRUE(journal.events(kPartialCheckpointRelocated).empty());
    EXPECT_EQ(journal.events(kPartialCheckpointRestarted).size(), 1u);
    // The rejected candidate is neither truncated nor removed, since nothing shows that it belongs
    // to this checkpoint.
    EXPECT_EQ(readFile(oldFolder() / "a.mov.partial"), prefix(kMiB + 1));
}

// ---- Quarantine of another revision's bytes --------------------------------------------------

struct QuarantineCase {
    const char* name;
    std::string storedRev;
    // The part after the partial's own name and a dot, so a.mov.partial becomes
    // a.mov.partial.conflict-0123456789ab for the revision 0123456789ab.
    std::string expectedExtension;
    // When true, a file already occupies the expected conflict name before the transfer starts.
    bool nameTaken;
};

class QuarantineTest : public RangeEngineTest, public ::testing::WithParamInterface<QuarantineCase> {};

TEST_P(QuarantineTest, OldBytesAreSetAsideUnderAFreeConflictNameAndTheDownloadStartsOver) {
    const QuarantineCase& c = GetParam();
    RemoteFileIdentity older = file;
    older.rev = c.storedRev;
    journal.seedCheckpoint(older, partialPath.string(), kMiB);
    // A fill of 'o' makes the old revision's bytes distinguishable from the current content, so
    // the checks below can tell which data ended up in which file.
    const std::string oldBytes = std::string(static_cast<std::size_t>(kMiB), 'o');
    leavePartial(partialPath, oldBytes);
    const std::filesystem::path conflict = partialPath.string() + "." + c.expectedExtension;
    if (c.nameTaken) writeFile(conflict, "taken");

    EXPECT_EQ(run(), finalPath);

    EXPECT_EQ(journal.events(kRevisionConflictQuarantined),
              (std::vector<JournalEvent>{{file.id, kRevisionConflictQuarantined, 0, "checkpoint identity changed"}}));
    EXPECT_EQ(source.requestOffsets().front(), 0);
    EXPECT_EQ(readFile(finalPath), content);
    // A free name is used as it is. A taken one must keep its own content, and the old bytes go to
    // a longer name with a further suffix.
    if (!c.nameTaken) {
        EXPECT_EQ(readFile(conflict), oldBytes);
    } else {
        EXPECT_EQ(readFile(conflict), "taken");
        std::vector<std::filesystem::path> aside;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            // The call rfind(prefix, 0) == 0 tests whether the name starts with the prefix. The
            // dot added to the prefix keeps the taken file itself out of the list.
            if (entry.path().filename().string().rfind(conflict.filename().string() + ".", 0) == 0)
                aside.push_back(entry.path());
        }
        ASSERT_EQ(aside.size(), 1u);
        // The suffix is random, so only its form can be checked: an upper-case version 4 UUID,
        // with 4 opening the third group and 8, 9, A or B opening the fourth.
        EXPECT_TRUE(std::regex_match(aside[0].extension().string(),
                                     std::regex(R"(\.[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12})")));
        EXPECT_EQ(readFile(aside[0]), oldBytes);
    }
}

// The expected names show how a revision becomes part of a file name. Slash and colon are dropped
// while hyphen and underscore stay, so abc/12:ef-3_x gives abc12ef-3_x. At most 32 characters are
// kept, so the 43-character revision is cut to 32 times 'a'.
INSTANTIATE_TEST_SUITE_P(
    Revisions, QuarantineTest,
    ::testing::Values(QuarantineCase{"slash_and_colon", "abc/12:ef-3_x", "conflict-abc12ef-3_x", false},
                      QuarantineCase{"long", std::string(40, 'a') + "bcd", "conflict-" + std::string(32, 'a'), false},
                      QuarantineCase{"name_taken", "0123456789ab", "conflict-0123456789ab", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RangeTransferStartTest, CheckpointsOfAnotherSizeHashOrIdAlsoQuarantineButPathAndNamespaceDoNot) {
    struct Case {
        const char* name;
        std::function<void(RemoteFileIdentity&)> change;
        bool quarantined;
    };
    // Size and content hash describe the bytes, so a difference there makes the partial unusable.
    // Path and namespace only say where the file lives; a move in the cloud must not throw away
    // downloaded data. The hash case swaps the first character between 'a' and 'b', which
    // guarantees a different value.
    const std::vector<Case> cases = {
        {"size", [](RemoteFileIdentity& f) { f.size += 1; }, true},
        {"hash", [](RemoteFileIdentity& f) { f.contentHash[0] = f.contentHash[0] == 'a' ? 'b' : 'a'; }, true},
        {"path", [](RemoteFileIdentity& f) { f.path = "/elsewhere.mov"; }, false},
        {"namespace", [](RemoteFileIdentity& f) { f.namespaceID = "12345"; }, false},
    };
    for (const auto& c : cases) {
        FullInMemoryJournal fresh;
        RemoteFileIdentity stored = file;
        c.change(stored);
        fresh.seedCheckpoint(stored, partialPath.string(), kMiB);
        // The bytes on disk are the right ones in every case, so the outcome depends solely on the
        // identity stored with the checkpoint.
        leavePartial(partialPath, prefix(kMiB));
        RangeTransferEngine::Parts p = parts();
        p.journal = &fresh;
        RangeTransferEngine engine(p);
        EXPECT_EQ(run(engine, true), partialPath) << c.name;
        EXPECT_EQ(fresh.events(kRevisionConflictQuarantined).size(), c.quarantined ? 1u : 0u) << c.name;
        // Clears the partial and any file set aside, so that the next case does not meet them.
        std::filesystem::remove_all(folder);
    }
}

TEST_F(RangeTransferStartTest, QuarantineWithoutAPartialFileStillRecordsAndResets) {
    RemoteFileIdentity older = file;
    older.rev = "0000000000aa";
    journal.seedCheckpoint(older, partialPath.string(), kMiB);

    EXPECT_EQ(run(), finalPath);
    EXPECT_EQ(journal.events(kRevisionConflictQuarantined).size(), 1u);
    // The event is written before the reset, so the reason is on record before the checkpoint
    // disappears. A restart after a short file uses the opposite order.
    EXPECT_EQ(journal.calls().front(), "event revision_conflict_quarantined");
    EXPECT_EQ(journal.calls().at(1), "resetCheckpoint");
}

// ---- Checkpoints that cannot be right --------------------------------------------------------

TEST_F(RangeTransferStartTest, CheckpointBeyondTheFileSizeIsAnInvalidPartial) {
    // The partial has size + 1 bytes as well, so disk and checkpoint agree with each other. Only
    // the comparison with the file size can reveal that both are impossible.
    journal.seedCheckpoint(file, partialPath.string(), file.size + 1);
    leavePartial(partialPath, content + "x");

    auto error = thrownBy<TransferEngineError>([&] { run(); });

    EXPECT_EQ(error.kind(), TransferEngineError::Kind::invalidPartial);
    EXPECT_EQ(std::string(error.what()), "Незавершённый файл не соответствует durable checkpoint.");
    EXPECT_TRUE(source.requests().empty());
    // The engine refuses without truncating or deleting, so the bytes stay available for
    // inspection.
    EXPECT_EQ(readFile(partialPath), content + "x");
}

TEST_F(RangeTransferStartTest, CompleteDurablePartialGoesStraightToFinishing) {
    journal.seedCheckpoint(file, partialPath.string(), file.size, 3);
    leavePartial(partialPath, content);

    EXPECT_EQ(run(), finalPath);

    EXPECT_TRUE(source.requests().empty());
    // The bytes belong to chunks 0 to 3. The marker for the verification stage takes the next
    // index, 4, and its offset equals the file size because no byte is left to fetch.
    const auto marker = journal.row(file.id, 4);
    ASSERT_TRUE(marker.has_value());
    EXPECT_EQ(marker->state, TransferState::verifying);
    EXPECT_EQ(marker->offset, file.size);
    EXPECT_EQ(journal.events(transfer_event::kDiskHashVerified).size(), 1u);
    EXPECT_EQ(readFile(finalPath), content);
}

TEST_F(RangeTransferStartTest, RefusedDestinationChangesNothingOnDiskOrInTheJournal) {
    // Makes the very first destination check throw. With a checkpoint but no partial on disk, a
    // start that went on would have to reset the journal, so the empty call list below shows that
    // the check comes first.
    failCheckAtCall = 1;
    journal.seedCheckpoint(file, partialPath.string(), kMiB);

    EXPECT_THROW(run(), DestinationFull);

    EXPECT_EQ(checks, (std::vector<std::int64_t>{file.size}));
    // The root itself is still missing, which proves that folders are created after the space
    // check and not before it.
    EXPECT_FALSE(std::filesystem::exists(root));
    EXPECT_TRUE(journal.calls().empty());
}

// ---- Paths are confined to the destination ---------------------------------------------------

TEST_F(RangeTransferStartTest, PathsOutsideTheDestinationAreRefusedBeforeAnythingHappens) {
    struct Case {
        const char* name;
        std::filesystem::path partial;
        std::filesystem::path final;
        int errnoValue;
    };
    // The first case begins with the root but leaves it through "..", so comparing path prefixes
    // as text would not catch it. The last one names the root itself, which is not a file below
    // it. Partial and final path are both checked: final_outside has a valid partial.
    const std::vector<Case> cases = {
        {"climbs_out", root / ".." / "elsewhere" / "a.mov.partial", root / ".." / "elsewhere" / "a.mov", EXDEV},
        {"beside", dir.path() / "Other" / "a.mov.partial", dir.path() / "Other" / "a.mov", EXDEV},
        {"final_outside", partialPath, dir.path() / "a.mov", EXDEV},
        {"root_itself", root, finalPath, EXDEV},
    };
    for (const auto& c : cases) {
        RangeTransferEngine engine(parts());
        auto error = thrownBy<FileSystemError>(
            [&] { engine.transfer(file, c.partial, c.final, root, false, check()); });
        EXPECT_EQ(error.code(), c.errnoValue) << c.name;
    }
    // With no root given there is nothing to resolve a relative path against, so it is rejected as
    // an invalid argument (EINVAL) and not as a path outside the destination (EXDEV).
    RangeTransferEngine engine(parts());
    auto relative = thrownBy<FileSystemError>(
        [&] { engine.transfer(file, "a.mov.partial", "a.mov", std::nullopt, false, check()); });
    EXPECT_EQ(relative.code(), EINVAL);

    // An empty list shows that the paths are refused even before the space check is called.
    EXPECT_TRUE(checks.empty());
    EXPECT_FALSE(std::filesystem::exists(root));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "elsewhere"));
    EXPECT_TRUE(source.requests().empty());
}

TEST_F(RangeTransferStartTest, SymbolicLinkInsideTheDestinationIsNeverFollowed) {
    const std::filesystem::path outside = dir.path() / "outside";
    std::filesystem::create_directories(outside);
    std::filesystem::create_directories(root);
    // By its text the path lies below the root, but this link in the middle would lead every write
    // to another folder. The paths must therefore be checked on disk as well, component by
    // component.
    std::filesystem::create_directory_symlink(outside, root / "2024");

    auto error = thrownBy<FileSystemError>([&] { run(); });

    EXPECT_EQ(error.code(), ELOOP);
    // Not even the project folder may have been created through the link.
    EXPECT_TRUE(std::filesystem::is_empty(outside));
    EXPECT_TRUE(source.requests().empty());
}

TEST_F(RangeTransferStartTest, SymbolicLinkAtThePartialPathIsNotWrittenThrough) {
    const std::filesystem::path target = dir.path() / "target";
    writeFile(target, "keep");
    std::filesystem::create_directories(folder);
    // Here the link is the last component. Opening the partial for writing in the usual way would
    // follow it and overwrite the target.
    std::filesystem::create_symlink(target, partialPath);

    auto error = thrownBy<FileSystemError>([&] { run(); });

    EXPECT_EQ(error.code(), ELOOP);
    EXPECT_EQ(readFile(target), "keep");
}

// ---- The choice between streaming and ranges ------------------------------------------------

// A source that also offers streaming; the engine below records whether it streamed.
class StreamingCapableSource final : public StreamingRangeTransport {
public:
    explicit StreamingCapableSource(ScriptedRangeSource& inner) : inner_(inner) {}
    RangePayload fetchRange(const RemoteFileIdentity& file, std::int64_t offset, std::int64_t length,
                            const CancelToken& cancel) override {
        // Forwards to the scripted source, so range requests made through this wrapper are still
        // recorded there and can be counted.
        return inner_.fetchRange(file, offset, length, cancel);
    }
    StreamingRangeSource openStream(const RemoteFileIdentity&, std::int64_t, std::int64_t, std::int64_t, std::int64_t,
                                    const Progress&, const CancelToken&) override {
        // The stream is never opened because RecordingStreamEngine overrides the step that would
        // use it; reaching this line would fail the test.
        throw std::logic_error("not used");
    }

private:
    ScriptedRangeSource& inner_;
};

class RecordingStreamEngine final : public RangeTransferEngine {
public:
    RecordingStreamEngine(Parts parts, std::string content) : RangeTransferEngine(std::move(parts)), content_(content) {}
    // Holds one resume offset per streaming call, so an empty list means that the engine took the
    // range path.
    std::vector<std::int64_t> streamedFrom;

protected:
    // Replaces the real streaming with a single write of everything from resumeOffset to the end.
    // It returns the file size as the position reached, so the engine goes on to verify and finish
    // as after a real stream.
    std::int64_t streamRemainder(const RemoteFileIdentity& file, StreamingRangeTransport&, platform::PosixFile& partial,
                                 const std::filesystem::path&, std::int64_t resumeOffset, const DestinationCheck&) override {
        streamedFrom.push_back(resumeOffset);
        partial.writeAll(resumeOffset, content_.data() + resumeOffset,
                         static_cast<std::size_t>(file.size - resumeOffset));
        return file.size;
    }

private:
    std::string content_;
};

TEST_F(RangeTransferStartTest, StreamingIsChosenOnlyWithoutABandwidthLimit) {
    struct Case {
        const char* name;
        bool limiter;
        std::optional<double> limit;
        bool streams;
    };
    // The limit decides, not the limiter: a limiter with no limit set still allows streaming, and
    // a limit of 50 forces ranges.
    const std::vector<Case> cases = {
        {"no_limiter", false, std::nullopt, true},
        {"limiter_without_limit", true, std::nullopt, true},
        {"limit_set", true, 50.0, false},
    };
    StreamingCapableSource streaming(source);
    for (const auto& c : cases) {
        std::filesystem::remove_all(root);
        FullInMemoryJournal fresh;
        GlobalBandwidthLimiter limiter(c.limit, std::make_shared<InstantTiming>());
        RangeTransferEngine::Parts p = parts(4 * kMiB);
        p.transport = &streaming;
        p.journal = &fresh;
        if (c.limiter) p.bandwidthLimiter = &limiter;
        // The source is shared by all cases and its request list keeps growing, so each case is
        // measured against the count before it.
        const std::size_t requestsBefore = source.requests().size();
        RecordingStreamEngine engine(p, content);

        EXPECT_EQ(engine.transfer(file, partialPath, finalPath, root, false, check()), finalPath) << c.name;

        EXPECT_EQ(engine.streamedFrom, c.streams ? std::vector<std::int64_t>{0} : std::vector<std::int64_t>{}) << c.name;
        EXPECT_EQ(source.requests().size() > requestsBefore, !c.streams) << c.name;
        EXPECT_EQ(readFile(finalPath), content) << c.name;
    }
}

// The transport can stream, but the checkpoint already covers the whole file, so the engine must
// go to finishing without opening a stream for zero bytes.
TEST_F(RangeTransferStartTest, CompleteFileIsNeverStreamed) {
    StreamingCapableSource streaming(source);
    journal.seedCheckpoint(file, partialPath.string(), file.size, 3);
    leavePartial(partialPath, content);
    RangeTransferEngine::Parts p = parts();
    p.transport = &streaming;
    RecordingStreamEngine engine(p, content);

    EXPECT_EQ(run(engine), finalPath);
    EXPECT_TRUE(engine.streamedFrom.empty());
}

}  // namespace
}  // namespace vandrel::test
