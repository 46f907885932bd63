#pragma once
// A CoreGateway over a real engine that records the operations called and fails a named one
// on cue (every call of it until cleared), with the error given. A name is an operation
// ("loadTrackJobsByVolume") or one call of it ("loadTrackJobsByVolume:photo").
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "app_model/CoreGateway.h"

namespace vandrel::test {

class ScriptedCoreGateway final : public CoreGateway {
public:
    using CoreGateway::CoreGateway;

    void fail(const std::string& operation, std::exception_ptr error);
    void clearFailures();
    std::vector<std::string> calls() const;
    // Holds every call from now on (recorded, not yet run) until release(): a test can then act
    // while the model's calls are surely still running.
    void hold();
    void release();

    void recordApplicationEvent(const std::string& event, const std::optional<std::string>& reason) override;
    DropboxAccountIdentity fetchDropboxAccount() override;
    std::vector<QueueVolumeBinding> loadTrackJobsByVolume(MediaTrack track) override;
    std::vector<ArchiveCatalogEntry> loadArchiveFolderListing(const std::string& volumeUUID,
                                                              const std::string& rootPath,
                                                              const std::string& folderPath) override;
    bool isQueueOrderPinned(MediaTrack track) override;
    std::vector<ArchiveCatalogRoot> loadArchiveVolumeRoots(const std::string& volumeUUID) override;
    std::int64_t failedJobs() override;
    void retryFailedJobs() override;
    void uploadFileIndexes() override;
    bool isPhysicalAcceptanceDiskBack(const PhysicalAcceptanceStatus& status) override;
    PhysicalAcceptanceStatus completePhysicalAcceptance() override;
    TrackSettingsSnapshot loadTrackSettings(MediaTrack track) override;
    std::vector<QueueSnapshot> loadQueueSnapshots() override;
    void persistPendingETAEstimates() override;
    void setAutoResume(bool enabled) override;
    void saveDestinationYearGrouping(bool enabled) override;

    // The answers failedJobs gives next, in order, before it asks the engine again.
    void scriptFailedJobs(std::vector<std::int64_t> counts);

private:
    // Records the call "operation" (with its argument, when given, as "operation:argument")
    // and throws the error set for the operation.
    void enter(const std::string& operation, const std::string& argument = {});

    mutable std::mutex mutex_;
    std::map<std::string, std::exception_ptr> failures_;
    std::vector<std::string> calls_;
    std::vector<std::int64_t> failedJobCounts_;
    std::condition_variable released_;
    bool holding_ = false;
};

}  // namespace vandrel::test
