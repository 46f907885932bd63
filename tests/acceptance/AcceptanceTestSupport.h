/*
 * Sets up a complete run in a temporary directory and lets tests disturb it. SetUp registers a
 * volume, creates the destination folder on it and makes the folder's identity; fixture() then
 * puts a file into the fake cloud and describes it as a transfer to that identity. run() carries
 * the transfer out through hooked_, so a test can change what the disk looks like in the middle of
 * a run. acceptanceTree() lists what the run left behind.
 */
#pragma once
// A download acceptance run against the loopback fake cloud onto a simulated archive disk.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "HookedVolumes.h"
#include "acceptance/DownloadAcceptance.h"
#include "destinations/DestinationCoordinator.h"
#include "support/FakeCloudServer.h"
#include "support/TempDir.h"
#include "transfer/RangeEngineTestSupport.h"

namespace vandrel::test {

class DownloadAcceptanceTest : public ::testing::Test {
protected:
    static constexpr const char* kUUID = "5E3C-AAAA";

    void SetUp() override {
        media_ = std::filesystem::canonical(dir_.path()) / "media";
        volumes_.add({kUUID, media_ / "ARCHIVE", "", "ext4", false, std::nullopt, {}});
        folder_ = media_ / "ARCHIVE" / "RAW VIDEO";
        std::filesystem::create_directories(folder_);
        identity_ = DestinationCoordinator(volumes_).makeIdentity(folder_, false).identity;
        identity_.safetyReserveBytes = 0;
    }

    // A generated cloud file and the transfer of it to the archive disk.
    PendingTransfer fixture(const std::string& path, std::int64_t size, std::uint64_t seed = 0) {
        // Id, revision and content hash are taken from the server, so the transfer agrees with
        // what will be served. A test that needs a mismatch edits the returned copy.
        PendingTransfer transfer;
        transfer.jobID = "acceptance";
        transfer.file.id = cloud_.addGeneratedFile(path, size, seed);
        transfer.file.rev = cloud_.fileRev(path);
        transfer.file.size = size;
        transfer.file.contentHash = cloud_.fileContentHash(path);
        transfer.file.path = path;
        transfer.destination = identity_;
        return transfer;
    }

    AcceptanceReport run(const PendingTransfer& transfer, TransferJournal* journal = nullptr,
                         const std::optional<std::string>& runName = std::nullopt) {
        DestinationCoordinator coordinator(hooked_);
        DownloadAcceptanceParts parts;
        parts.client.endpoints = DropboxEndpoints::allAt(cloud_.baseURL());
        // The report's generatedAt comes from this clock, which lets tests expect a fixed time.
        parts.clock = clock_;
        return runDownloadAcceptance(transfer, "fake-access-token", coordinator, journal, runName, parts);
    }

    std::filesystem::path acceptanceFolder() const { return folder_ / ".vandrel-acceptance"; }
    // Every entry below the acceptance folder, relative to it, in path order.
    std::vector<std::string> acceptanceTree() const {
        std::vector<std::string> out;
        if (!std::filesystem::exists(acceptanceFolder())) return out;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(acceptanceFolder()))
            out.push_back(std::filesystem::relative(entry.path(), acceptanceFolder()).string());
        // Directory iteration has no fixed order; sorting also puts a run's folder ahead of its
        // files.
        std::sort(out.begin(), out.end());
        return out;
    }

    TempDir dir_;
    std::filesystem::path media_;
    std::filesystem::path folder_;
    platform::SimulatedVolumes volumes_;
    // Wraps volumes_, so it must be declared after it. Unplugging through volumes_ shows here too.
    HookedVolumes hooked_{volumes_};
    DestinationIdentity identity_;
    FakeCloudServer cloud_;
    std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
};

}  // namespace vandrel::test
