// An archive disk that loses power right after the transfer engine recorded a step keeps
// everything that step claims: the bytes below a recorded checkpoint, the whole partial
// file once it is staged for verification, the final file once it is recorded as verified.
// The disk is a real ext4 file system on a loop device; the power cut is the file system's
// shutdown without flushing its log, after which only what was synchronised survives a
// remount.
#include <fcntl.h>
#include <linux/ioctl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>

#include <gtest/gtest.h>

#include "InMemoryTransferJournal.h"
#include "ScriptedRangeSource.h"
#include "TransferTestSupport.h"
#include "support/LoopVolume.h"
#include "support/TempDir.h"
#include "transfer/RangeTransferEngine.h"

namespace vandrel::test {
namespace {

namespace fs = std::filesystem;

// ext4's shutdown request (linux/ext4.h is not installed as a user header) and its mode
// that neither flushes the log nor writes cached data: a power cut.
constexpr unsigned long kExt4Shutdown = _IOR('X', 125, std::uint32_t);
constexpr std::uint32_t kShutdownWithoutLogFlush = 0x2;

struct PowerCut : std::runtime_error {
    PowerCut() : std::runtime_error("power cut") {}
};

// Empty when the file system at `mountPoint` went down; the failure otherwise.
std::string cutPower(const fs::path& mountPoint) {
    const int fd = ::open(mountPoint.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    std::uint32_t mode = kShutdownWithoutLogFlush;
    const int result = ::ioctl(fd, kExt4Shutdown, &mode);
    const int error = errno;
    ::close(fd);
    return result == 0 ? std::string() : std::strerror(error);
}

// Cuts the disk's power right after the record `cutAfter` accepts, and stops the transfer.
class PowerCutJournal final : public InMemoryTransferJournal {
public:
    std::function<bool(const JournalChunkRow* row, const std::string* event)> cutAfter;
    std::function<void()> cut;
    bool didCut = false;

    void recordChunk(const RemoteFileIdentity& file, const std::string& partialPath, std::int64_t chunkIndex,
                     std::int64_t offset, std::int64_t length, TransferState state, std::int64_t retries,
                     const std::optional<std::string>& lastError) override {
        failAfterCut();
        InMemoryTransferJournal::recordChunk(file, partialPath, chunkIndex, offset, length, state, retries, lastError);
        const auto last = chunkHistory().back();
        if (cutAfter(&last, nullptr)) cutNow();
    }
    void recordTransferEvent(const std::string& fileID, const std::string& event, std::int64_t bytes,
                             const std::optional<std::string>& reason) override {
        failAfterCut();
        InMemoryTransferJournal::recordTransferEvent(fileID, event, bytes, reason);
        if (cutAfter(nullptr, &event)) cutNow();
    }

private:
    // Nothing is recorded once the power is gone: the process died with the disk.
    void failAfterCut() const {
        if (didCut) throw PowerCut();
    }
    void cutNow() {
        didCut = true;
        cut();
        throw PowerCut();
    }
};

class PowerCutTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string reason;
        volume_ = LoopVolume::create(fs::canonical(dir_.path()), {}, reason);
        if (!volume_) GTEST_SKIP() << reason;
        const std::string failure = cutPower(volume_->mountPoint());
        if (!failure.empty()) GTEST_SKIP() << "ext4 cannot be shut down here: " << failure;
        powerOn();
    }

    void powerOn() {
        volume_->unmount();
        volume_->mountAt(volume_->mountPoint());
    }

    TempDir dir_;
    std::unique_ptr<LoopVolume> volume_;
};

TEST_F(PowerCutTest, WhatARecordClaimsSurvivesAPowerCutRightAfterIt) {
    struct Case {
        const char* name;
        std::int64_t size;
        bool deferVerification;
        std::optional<std::int64_t> checkpointAt;  // cut after this checkpoint, or after `event`
        const char* event;
    };
    const Case cases[] = {
        {"the only range of a new partial", 700 * 1024 + 3, true, 700 * 1024 + 3, nullptr},
        {"the second of four ranges", 3 * kMiB + 5, true, 2 * kMiB, nullptr},
        {"staged for verification", 3 * kMiB + 5, true, std::nullopt, transfer_event::kDownloadStagedForVerification},
        {"verified at once", kMiB + 7, false, std::nullopt, transfer_event::kDiskHashVerified},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path root = volume_->mountPoint() / "Archive";
        const fs::path folder = root / "2024-05-01 Свадьба" / "Камера A";
        const fs::path partialPath = folder / "a.jpg.partial";
        const fs::path finalPath = folder / "a.jpg";
        const std::string content = pseudoRandomBytes(static_cast<std::size_t>(c.size));
        const RemoteFileIdentity file = identityOf(content);
        ScriptedRangeSource source(content, file);
        PowerCutJournal journal;
        std::string cutFailure;
        journal.cut = [&] { cutFailure = cutPower(volume_->mountPoint()); };
        journal.cutAfter = [&](const JournalChunkRow* row, const std::string* event) {
            if (c.checkpointAt)
                return row != nullptr && row->state == TransferState::queued && row->offset == *c.checkpointAt;
            return event != nullptr && *event == c.event;
        };
        RangeTransferEngine::Parts parts;
        parts.networkChunkSize = kMiB;
        parts.transport = &source;
        parts.journal = &journal;
        parts.playabilityProbe = [](const fs::path&) {};
        RangeTransferEngine engine(parts);

        EXPECT_ANY_THROW(engine.transfer(file, partialPath, finalPath, root, c.deferVerification, {}));
        ASSERT_TRUE(journal.didCut);
        ASSERT_EQ(cutFailure, "");
        powerOn();

        if (c.checkpointAt) {
            // The partial holds at least the recorded bytes, and those are the file's.
            ASSERT_TRUE(fs::exists(partialPath));
            const std::string kept = readFile(partialPath);
            ASSERT_GE(static_cast<std::int64_t>(kept.size()), *c.checkpointAt);
            EXPECT_EQ(kept.substr(0, static_cast<std::size_t>(*c.checkpointAt)),
                      content.substr(0, static_cast<std::size_t>(*c.checkpointAt)));
        } else {
            const fs::path kept = c.deferVerification ? partialPath : finalPath;
            ASSERT_TRUE(fs::exists(kept)) << kept;
            EXPECT_EQ(readFile(kept), content) << kept;
            if (!c.deferVerification) {
                EXPECT_FALSE(fs::exists(partialPath));
            }
        }
        fs::remove_all(root);
    }
}

}  // namespace
}  // namespace vandrel::test
