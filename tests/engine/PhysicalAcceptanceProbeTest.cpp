// The physical acceptance's file-system steps in a temporary destination folder: the
// browser-download guard, the probe's checkpoint and fingerprints, and every way the
// continuation is refused.
#include <gtest/gtest.h>

#include "engine/PhysicalAcceptanceProbe.h"
#include "platform/FileSystemError.h"
#include "support/Codec.h"
#include "support/Crypto.h"
#include "support/TempDir.h"

namespace vandrel::test {
namespace {

namespace fs = std::filesystem;
using Kind = PhysicalAcceptanceError::Kind;

// Drives the probe over real files in a temporary folder. Each step returns a status that the next
// one takes: prepare writes one block and describes it, awaitDisk marks the disk as away, and
// verify checks the disk and the block, adds a second block and leaves the final file. Tests
// change the files or the status between two steps and look at which refusal follows. The clock is
// fixed, so whole statuses can be compared.
constexpr std::int64_t kBlock = 1'048'576;
const SystemTime kNow = fromSecondsSince1970(1'800'000'000);

class PhysicalAcceptanceProbeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Resolved first because the tests compare path strings, and the temporary folder may
        // itself be reached through a link.
        folder_ = fs::canonical(dir_.path()) / "RAW VIDEO";
        fs::create_directories(folder_);
        identity_.volumeUUID = "5E3C-AAAA";
        identity_.expectedMountPoint = "/media/u/ARCHIVE";
        identity_.destinationPath = folder_.string();
    }
    fs::path work() const { return folder_ / ".vandrel-hardware-acceptance"; }
    // Directory iteration has no defined order, so the names are sorted before they are compared
    // with a list.
    std::vector<std::string> workEntries() const {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(work())) out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    // Prepares from scratch on each call, so a case does not inherit the files its predecessor
    // damaged.
    PhysicalAcceptanceStatus waiting() { return probe_.awaitDisk(probe_.prepare(folder_, identity_)); }
    // Returns the kind of the refusal that the step throws. An exception of another type passes
    // through and fails the test. If nothing is thrown, the failure is recorded and the returned
    // kind is one that no caller here expects, so the caller's comparison fails too.
    template <class F>
    static Kind refusal(F&& step) {
        try {
            step();
        } catch (const PhysicalAcceptanceError& error) {
            return error.kind();
        }
        ADD_FAILURE() << "not refused";
        return Kind::activeChromeDownload;
    }

    TempDir dir_;
    fs::path folder_;
    DestinationIdentity identity_;
    FileSystemAcceptanceProbe probe_{[] { return kNow; }};
};

TEST_F(PhysicalAcceptanceProbeTest, ABrowserDownloadAtTheTopOfTheFolderBlocksThePreparation) {
    // A match needs the suffix with its dot at the very end of a top-level name, in any letter
    // case, and a folder counts as well as a file.
    const std::vector<std::tuple<std::string, bool, bool>> cases = {
        // entry, a folder, blocks
        {"clip.mov.crdownload", false, true},
        {"CLIP.MOV.CRDOWNLOAD", false, true},
        {".hidden.CrDownload", false, true},
        {"Загрузка.crdownload", true, true},
        {"clip.crdownload.txt", false, false},
        {"crdownload", false, false},
        {"sub/clip.mov.crdownload", false, false},
    };
    for (const auto& [entry, isFolder, blocks] : cases) {
        SCOPED_TRACE(entry);
        // Starts each case with an empty folder, or a blocking entry from an earlier case would be
        // found again.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        if (isFolder) {
            fs::create_directories(folder_ / entry);
        } else {
            writeFile(folder_ / entry, "x");
        }
        if (!blocks) {
            EXPECT_EQ(findActiveChromeDownload(folder_), std::nullopt);
            continue;
        }
        EXPECT_EQ(findActiveChromeDownload(folder_), entry);
        try {
            probe_.prepare(folder_, identity_);
            ADD_FAILURE() << "prepared";
        } catch (const PhysicalAcceptanceError& error) {
            EXPECT_EQ(error.kind(), Kind::activeChromeDownload);
            EXPECT_EQ(std::string(error.what()),
                      "Нельзя извлекать архивный диск: активна загрузка Chrome " + entry + ". Дождитесь её окончания.");
        }
        // The refusal comes before the work folder is made, so a blocked preparation leaves
        // nothing behind.
        EXPECT_FALSE(fs::exists(work()));
    }
    // A link named like a download is an entry too; what it points at is not looked at.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    fs::create_symlink(dir_.path() / "nowhere", folder_ / "a.crdownload");
    EXPECT_EQ(findActiveChromeDownload(folder_), "a.crdownload");
    // A folder that cannot be listed is an error, not an answer that no download is running.
    EXPECT_THROW(findActiveChromeDownload(folder_ / "missing"), FileSystemError);
}

TEST_F(PhysicalAcceptanceProbeTest, APreparedProbeHoldsOneDurableBlockAndTheExpectedFingerprints) {
    // Leftovers of an earlier run. A final file that survived preparation would make awaitDisk
    // refuse the new run.
    writeFile(work() / "disk-recovery-probe.bin.verified", "old final");
    writeFile(work() / "disk-recovery-probe.bin.partial", "old partial");
    const PhysicalAcceptanceStatus status = probe_.prepare(folder_, identity_);

    // The complete probe is 2,097,152 bytes: 1,048,576 of 'A', then as many of 'B'.
    std::string complete(2 * kBlock, 'A');
    std::fill(complete.begin() + kBlock, complete.end(), 'B');
    // The fingerprint is a hash of a hash: the second pass takes the raw digest bytes, not their
    // hex text.
    const Sha256Digest inner = sha256(complete);
    const std::string expectedFinal = sha256Hex(std::string_view(reinterpret_cast<const char*>(inner.data()), inner.size()));
    const Sha256Digest checkpointInner = sha256(std::string(kBlock, 'A'));

    // Compared as a whole, so fields not set here, such as the detach time, must still have their
    // defaults.
    PhysicalAcceptanceStatus expected;
    expected.phase = PhysicalAcceptancePhase::readyToDetach;
    expected.expectedVolumeUUID = "5E3C-AAAA";
    expected.expectedMountPoint = "/media/u/ARCHIVE";
    expected.destinationPath = folder_.string();
    expected.partialPath = (work() / "disk-recovery-probe.bin.partial").string();
    expected.finalPath = (work() / "disk-recovery-probe.bin.verified").string();
    expected.durableOffset = kBlock;
    expected.checkpointHash =
        sha256Hex(std::string_view(reinterpret_cast<const char*>(checkpointInner.data()), checkpointInner.size()));
    expected.expectedFinalHash = expectedFinal;
    expected.message = "Контрольная точка сохранена. Теперь безопасно извлеките архивный диск через файловый менеджер.";
    expected.updatedAt = kNow;
    EXPECT_EQ(status, expected);
    EXPECT_EQ(workEntries(), (std::vector<std::string>{"disk-recovery-probe.bin.partial"}));
    EXPECT_EQ(readFile(status.partialPath), std::string(kBlock, 'A'));
}

TEST_F(PhysicalAcceptanceProbeTest, AWorkFolderThatIsALinkIsNotFollowed) {
    const fs::path elsewhere = dir_.path() / "elsewhere";
    fs::create_directories(elsewhere);
    fs::create_symlink(elsewhere, work());
    EXPECT_THROW(probe_.prepare(folder_, identity_), FileSystemError);
    // Shows that nothing was written through the link before the refusal.
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST_F(PhysicalAcceptanceProbeTest, TheDetachIsRecordedOnlyFromReadyAndOnlyWithoutAFinalProbe) {
    const PhysicalAcceptanceStatus ready = probe_.prepare(folder_, identity_);
    const PhysicalAcceptanceStatus detached = probe_.awaitDisk(ready);
    EXPECT_EQ(detached.phase, PhysicalAcceptancePhase::waitingForDisk);
    EXPECT_EQ(detached.detachedAt, kNow);
    EXPECT_EQ(detached.message, "Ждём архивный диск — финальный файл не создан. Подключите тот же диск.");
    EXPECT_EQ(probe_.awaitDisk(detached), detached);
    const PhysicalAcceptanceStatus passed = probe_.verify(detached, "5E3C-AAAA");
    // The final file exists by now, yet this is no early appearance: a passed status comes back
    // unchanged.
    EXPECT_EQ(probe_.awaitDisk(passed), passed);

    const PhysicalAcceptanceStatus again = probe_.prepare(folder_, identity_);
    writeFile(again.finalPath, "early");
    EXPECT_EQ(refusal([&] { probe_.awaitDisk(again); }), Kind::finalAppearedEarly);
}

TEST_F(PhysicalAcceptanceProbeTest, TheContinuationIsRefusedForEveryChangeWhileTheDiskWasAway) {
    // Each change happens between awaitDisk and verify; the third column is the UUID of the disk
    // that comes back.
    const std::vector<std::tuple<const char*, std::function<void(const PhysicalAcceptanceStatus&)>, std::string, Kind>>
        cases = {
            {"another disk", [](const PhysicalAcceptanceStatus&) {}, "5E3C-BBBB", Kind::wrongVolume},
            {"a final probe early", [](const PhysicalAcceptanceStatus& s) { writeFile(s.finalPath, "x"); }, "5E3C-AAAA",
             Kind::finalAppearedEarly},
            {"truncated", [](const PhysicalAcceptanceStatus& s) { fs::resize_file(s.partialPath, kBlock - 1); },
             "5E3C-AAAA", Kind::checkpointMissing},
            {"extended", [](const PhysicalAcceptanceStatus& s) { fs::resize_file(s.partialPath, kBlock + 1); },
             "5E3C-AAAA", Kind::checkpointMissing},
            {"a link to a copy",
             [](const PhysicalAcceptanceStatus& s) {
                 // The link leads to the same bytes at the same length, so the refusal can come
                 // only from its being a link.
                 fs::rename(s.partialPath, s.partialPath + ".copy");
                 fs::create_symlink(s.partialPath + ".copy", s.partialPath);
             },
             "5E3C-AAAA", Kind::checkpointMissing},
            {"a changed byte",
             [](const PhysicalAcceptanceStatus& s) {
                 std::string bytes = readFile(s.partialPath);
                 // The length stays at 1,048,576, so only the checkpoint hash can notice this
                 // byte.
                 bytes[4242] = 'Z';
                 writeFile(s.partialPath, bytes);
             },
             "5E3C-AAAA", Kind::checkpointHashMismatch},
        };
    for (const auto& [name, change, uuid, kind] : cases) {
        SCOPED_TRACE(name);
        const PhysicalAcceptanceStatus status = waiting();
        change(status);
        EXPECT_EQ(refusal([&] { probe_.verify(status, uuid); }), kind);
        // Still one block long: the wrong disk was refused before anything was appended.
        if (kind == Kind::wrongVolume) EXPECT_EQ(fs::file_size(status.partialPath), static_cast<std::uintmax_t>(kBlock));
    }
    const PhysicalAcceptanceStatus status = waiting();
    fs::remove(status.partialPath);
    EXPECT_EQ(refusal([&] { probe_.verify(status, "5E3C-AAAA"); }), Kind::checkpointMissing);
}

TEST_F(PhysicalAcceptanceProbeTest, AFailedFinalFingerprintNeedsANewPreparation) {
    PhysicalAcceptanceStatus status = waiting();
    status.expectedFinalHash = std::string(64, '0');
    EXPECT_EQ(refusal([&] { probe_.verify(status, "5E3C-AAAA"); }), Kind::finalHashMismatch);
    // The second block was appended before the final hash was compared, so the partial file has
    // grown from 1,048,576 to 2,097,152 bytes.
    EXPECT_EQ(fs::file_size(status.partialPath), static_cast<std::uintmax_t>(2 * kBlock));
    // The file is now longer than the recorded offset, so repeating the step with the same status
    // fails at the checkpoint.
    EXPECT_EQ(refusal([&] { probe_.verify(status, "5E3C-AAAA"); }), Kind::checkpointMissing);

    // A new preparation cuts the partial file back to one block, and the same steps then pass.
    const PhysicalAcceptanceStatus passed = probe_.verify(waiting(), "5E3C-AAAA");
    EXPECT_EQ(passed.phase, PhysicalAcceptancePhase::passed);
    EXPECT_EQ(passed.reattachedAt, kNow);
    EXPECT_EQ(passed.message,
              "Проверка архивного диска пройдена: UUID совпал, продолжение началось с контрольной точки, отпечаток "
              "подтверждён.");
    // The partial name is gone once the final one exists.
    EXPECT_EQ(workEntries(), (std::vector<std::string>{"disk-recovery-probe.bin.verified"}));
    EXPECT_EQ(fs::file_size(passed.finalPath), static_cast<std::uintmax_t>(2 * kBlock));
}

}  // namespace
}  // namespace vandrel::test
