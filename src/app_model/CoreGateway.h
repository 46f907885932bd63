#pragma once
// The view model's one path to the engine and its store. Each operation the model awaits is
// one virtual method here; every method blocks and is called on a worker thread (onWorker),
// never on the GUI thread. Reads that only feed displays go to the engine's display store
// (the read-only connection when there is one, else the read-write store), taken afresh
// for each read because a compaction replaces it; writes go to the read-write store, a
// multi-statement write in one immediate transaction.
//
// Errors are the engine's and the store's own (StoreError, cloud errors…), thrown
// unchanged. Tests subclass it (ScriptedCoreGateway) to record calls and fail on cue.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/VandrelCore.h"
#include "model/AcceptanceRecords.h"
#include "model/ArchiveVolume.h"
#include "model/CatalogRecords.h"
#include "model/MediaTrack.h"
#include "model/UpdateRecords.h"

namespace vandrel {

class CoreGateway {
public:
    explicit CoreGateway(std::shared_ptr<VandrelCore> core);
    virtual ~CoreGateway() = default;
    CoreGateway(const CoreGateway&) = delete;
    CoreGateway& operator=(const CoreGateway&) = delete;

    const std::shared_ptr<VandrelCore>& core() const { return core_; }

    // One application event (job "application", the database's current time, the reason or
    // NULL, details {"containsSecrets":false}) in its own immediate transaction on the
    // read-write store: BEGIN IMMEDIATE, insert, COMMIT; a failed insert or COMMIT rolls
    // back. Throws the store's error (a BEGIN refused past the busy time-out included).
    virtual void recordApplicationEvent(const std::string& event, const std::optional<std::string>& reason);
    // VandrelCore::fetchDropboxAccount.
    virtual DropboxAccountIdentity fetchDropboxAccount();
    // The track's unfinished jobs by destination volume and root (display store).
    virtual std::vector<QueueVolumeBinding> loadTrackJobsByVolume(MediaTrack track);
    // The direct children of a folder of the local catalog (display store).
    virtual std::vector<ArchiveCatalogEntry> loadArchiveFolderListing(const std::string& volumeUUID,
                                                                      const std::string& rootPath,
                                                                      const std::string& folderPath);
    // Whether the track's queue order was set by hand (display store).
    virtual bool isQueueOrderPinned(MediaTrack track);
    // The scanned roots of one volume (display store).
    virtual std::vector<ArchiveCatalogRoot> loadArchiveVolumeRoots(const std::string& volumeUUID);
    // VandrelCore::failedJobs, retryFailedJobs and uploadFileIndexes (none of them throws).
    virtual std::int64_t failedJobs();
    virtual void retryFailedJobs();
    virtual void uploadFileIndexes();
    // Whether the disk a physical acceptance waits for is back: a file system with the
    // status's expectedVolumeUUID is mounted at its expectedMountPoint (a mount folder left
    // behind by an unmount does not count), as the engine judges the detach.
    virtual bool isPhysicalAcceptanceDiskBack(const PhysicalAcceptanceStatus& status);
    // VandrelCore::completePhysicalAcceptance.
    virtual PhysicalAcceptanceStatus completePhysicalAcceptance();
    // The track's stored settings (read-write store: a pause just written counts).
    virtual TrackSettingsSnapshot loadTrackSettings(MediaTrack track);
    // The snapshots of both tracks' jobs in queue order (display store).
    virtual std::vector<QueueSnapshot> loadQueueSnapshots();
    // VandrelCore::persistPendingETAEstimates (never throws).
    virtual void persistPendingETAEstimates();
    // VandrelCore::setAutoResume.
    virtual void setAutoResume(bool enabled);
    // The year-folder choice in app_settings (destination_year_grouping).
    virtual void saveDestinationYearGrouping(bool enabled);

protected:
    std::shared_ptr<SQLiteStore> displayStore() const { return core_->displayStore(); }

private:
    std::shared_ptr<VandrelCore> core_;
};

}  // namespace vandrel
