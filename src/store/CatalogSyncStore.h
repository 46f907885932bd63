#pragma once
// CatalogSyncStore: the operations of SQLiteStore on disk replacement, company catalog sync,
// fingerprints and client reservations.
// SQLiteStore inherits them; callers spell them store.name(...) and SQLiteStore::name.
// They share the store's one connection and lock (store/StoreCore.h): every public
// operation takes the lock for its whole run, and the bodies below assume it is held.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/CatalogSyncRecords.h"
#include "model/InventoryRecords.h"
#include "model/MediaTrack.h"
#include "model/SourceConfiguration.h"
#include "store/ArchiveFilesPageRecords.h"
#include "store/CatalogSyncConstants.h"
#include "store/StoreCore.h"
#include "store/StoreError.h"
#include "store/VolumeReplacementRecords.h"
#include "support/Time.h"

namespace vandrel {

class CatalogSyncStore : public virtual StoreCore, public CatalogSyncConstants {
public:
    // ==== Disk replacement, company catalog sync, fingerprints and reservations ==
    // (SQLiteStore+VolumeReplacement.cpp, +CatalogSync.cpp, +CatalogManifests.cpp,
    // +CatalogKnownVolumes.cpp, +ArchiveFingerprints.cpp, +Reservations.cpp)
    // Operations that take a Tx& are bodies: they run inside the caller's transaction and
    // open none. Values reach SQL only by binding; id lists travel as JSON arrays.

    // ---- Volume replacement (SQLiteStore+VolumeReplacement.cpp) ------------------------
    // Moves a track from its old disk onto the new profile's disk once a completed full
    // scan of the new disk ("local-scan:" scans only; a disk's pseudo-scan of verified
    // downloads never counts) proves the copy. Refusals, in this order, write nothing:
    // MultiDestinationError retargetRequiresManagerConfirmation, destinationNotConfigured
    // (profile of another track or without identity), replacementSameVolume,
    // replacementScanRequired, then - unless `restartAccepted` - for the first job in queue
    // order with durable bytes replacementDurableCheckpoint, or with a verified file not
    // proven on the new disk replacementVerifiedFilesMissing. Jobs skipped for now stay.
    // Everything else - the profile save, sticker, verified files, jobs, archived
    // locations, the replacement record and its audit row - is one transaction: any failure
    // leaves all of it as it was (a second identical replacement fails on UNIQUE).
    ArchiveVolumeReplacementResult replaceArchiveVolume(MediaTrack track, const std::string& oldVolumeUUID,
                                                        const DestinationProfile& newProfile, bool managerConfirmed,
                                                        bool restartAccepted);
    // The body: fills verifiedOnNewVolumeFiles and redownloadFiles of `result`.
    void applyVolumeReplacement(Tx& tx, const VolumeReplacementPlan& plan, ArchiveVolumeReplacementResult& result);
    // Old volumes of completed replacements.
    std::set<std::string> loadReplacedVolumeUUIDs();
    // Replaced disks the catalog still lists as active: (old volume, greatest new volume).
    std::vector<std::pair<std::string, std::optional<std::string>>> loadPendingCatalogRetirements();
    // Verified files matched on this volume and on no other.
    std::int64_t countFilesOnlyOnVolume(const std::string& volumeUUID);
    // (column 0, column 1) of the first row of a constant SELECT; (0, 0) without a row.
    std::pair<std::int32_t, std::int64_t> queryIntPair(std::string_view sql);
    // ---- Forgetting replaced volumes (SQLiteStore+VolumeReplacement.cpp) ------------------
    // The volume's indexed files, present or not, and their total size.
    std::pair<std::int64_t, std::int64_t> measureVolumeIndex(const std::string& volumeUUID);
    // The volume's indexed files (and their total size) whose content hash lies on no present
    // file of another volume; a file without a hash never does.
    std::pair<std::int64_t, std::int64_t> countFilesNotFoundElsewhere(const std::string& volumeUUID);

    // ---- Catalog sync settings, outbox and history (SQLiteStore+CatalogSync.cpp) ------
    // Outbox states: pending -> sending (claim) -> acked | blocked (final) or back to
    // pending (release, retry, disable). A "sending" row whose claim is older than
    // kCatalogClaimLease (its sender died: quitting ends the process at once) goes back to
    // pending as a failed attempt would: attempts + 1 and that attempt's back-off. A claim
    // holds an item only when its own update changed the row, so two processes on one
    // database never send the same item. None of these opens a transaction; acknowledge is
    // a body.
    // StoreError::execute with kCatalogSettingsMissingMessage or kCatalogServerURLInvalidMessage
    // (CatalogSyncConstants) when the row is missing or
    // its address is not an acceptable catalog server address. Enabled only when 1.
    CatalogSyncSettings loadCatalogSyncSettings();
    // Refuses an untrusted address with CatalogSyncError::untrustedServer, writing nothing.
    void enableCatalogSync(const std::string& serverURL, const std::string& deviceID);
    // Every item caught "sending" goes back to "pending".
    void disableCatalogSync(const std::string& reason);
    // False when the key is already queued. A payload over 8 MiB, not UTF-8, or a digest
    // that is not 64 characters: StoreError::execute(kCatalogManifestInvalidMessage),
    // before any SQL runs.
    bool enqueueCatalogManifest(const std::string& idempotencyKey, const std::string& volumeUUID,
                                const std::string& payload, const std::string& payloadSHA256);
    // The payload of the volume's last acknowledged manifest: the acked outbox row whose
    // digest the volume's sync checkpoint holds; nullopt when the volume has none.
    std::optional<std::string> loadLastAcknowledgedCatalogPayload(const std::string& volumeUUID);
    // The oldest due item (created_at, then key), now "sending".
    std::optional<CatalogSyncOutboxItem> claimNextCatalogOutboxItem(SystemTime now);
    // Gives a claimed item back as it was before the claim (only while still "sending").
    void updateSendingCatalogOutboxItem(const CatalogSyncOutboxItem& item);
    // Delay 5 * 2^(attempt-1) s, or the server's hint when larger, at most 3600 s.
    void scheduleCatalogRetry(const CatalogSyncOutboxItem& item, const std::string& errorCode,
                              double retryAfterSeconds, SystemTime now);
    void resolveCatalogVersionConflict(const CatalogSyncOutboxItem& item, std::int64_t actualVersion);
    void blockCatalogOutboxItem(const CatalogSyncOutboxItem& item, const std::string& errorCode);
    void acknowledgeCatalogOutboxItem(Tx& tx, const CatalogSyncOutboxItem& item, std::int64_t newVersion);
    // Newest first; the limit is clamped to 1...500.
    std::vector<CatalogSyncHistoryEntry> loadCatalogSyncHistory(std::int64_t limit);

    // ---- Catalog manifests (SQLiteStore+CatalogManifests.cpp; rule: CatalogProjectFolder.h)
    // One manifest per volume that is not replaced and holds something, by volume UUID:
    // its completed projects, then its scanned project folders (a folder named like a
    // completed project's title is left out). Reads only.
    std::vector<CatalogSyncManifest> buildCatalogManifests();
    // The volume's scanned project folders, by folder path (ru_RU, case ignored).
    std::vector<CatalogSyncProject> loadArchiveFolderGroups(const std::string& volumeUUID);

    // ---- Catalog known volumes (SQLiteStore+CatalogKnownVolumes.cpp) -------------------
    // Replaces the snapshot of the catalog's disks and projects with `volumes`, gives local
    // disks without a sticker the catalog's one and releases local numbers the catalog
    // gives another disk (audited). A UUID listed twice fails (the caller rolls back).
    void replaceCatalogKnownVolumes(Tx& tx, const std::vector<SharedCatalogVolume>& volumes);
    void releaseStickersClaimedByCatalog(Tx& tx);

    // ---- Archive fingerprints and file-index pages (SQLiteStore+ArchiveFingerprints.cpp)
    // "<present files>|<newest last_seen_at>".
    std::optional<std::string> archiveIndexFingerprint();
    // "<files>|<bytes>|<path lengths>|<newest modification time>|<hashed files>" over the
    // volume's present files; nothing when it has none.
    std::optional<std::string> archiveVolumeFingerprint(const std::string& volumeUUID);
    // (present files, present files with a content hash).
    std::pair<std::int64_t, std::int64_t> archiveVolumeHashCoverage(const std::string& volumeUUID);
    // Present files by relative path (byte order); negative offset or limit count as 0.
    std::vector<CatalogFilePayload> loadArchiveFilesPage(const std::string& volumeUUID, std::int64_t offset,
                                                         std::int64_t limit);
    // The same pages without counting the rows before: the page of at most `limit` present
    // files that follows `after` (the first page without it), in the order above with ties
    // of relative path by absolute path (the order the OFFSET pages walk). Reading page after
    // page from the previous page's `last` gives exactly the OFFSET pages of a volume that
    // does not change in between (ArchiveFilesPager).
    ArchiveFilesPage loadArchiveFilesPageAfter(const std::string& volumeUUID,
                                               const std::optional<ArchiveFilesPageKey>& after, std::int64_t limit);
    std::optional<std::string> catalogFilesUploadedFingerprint(const std::string& volumeUUID);
    void markCatalogFilesUploaded(const std::string& volumeUUID, const std::string& fingerprint);

    // ---- Catalog uploads of the engine (SQLiteStore+CatalogUploads.cpp) ----------------
    // Whether the catalog lists the volume as active with projects (not retired, project
    // count above 0). Reads only.
    bool catalogListsActiveVolume(const std::string& volumeUUID);
    // The catalog's row of the volume is marked retired now (one statement, autocommit).
    void markCatalogVolumeRetired(const std::string& volumeUUID);

    // ---- Client reservations (SQLiteStore+Reservations.cpp) ---------------------------
    // Nothing here touches the cloud. A folder's normalised path is "/" + its NFC,
    // lower-cased components joined by "/" ("" without components). Times written are
    // ISO 8601 UTC ("2026-05-17T09:30:00Z") unless stated; readers take both forms.
    // Undated first, then by date.
    std::vector<RetentionReservation> loadReservations();
    std::vector<ProtectedDropboxFolder> loadReservationFolders(const std::string& reservationID);
    // The outermost chosen folders; none: StoreError::execute(kReservationNeedsFolderMessage)
    // and nothing written. Two folders that normalise alike fail on UNIQUE and nothing is
    // created. Returns the new lower-case id. Own transaction.
    std::string createReservation(const ClientReservationDraft& draft);
    void insertReservation(Tx& tx, const std::string& id, const ClientReservationDraft& draft,
                           const std::vector<DropboxSourceFolder>& folders, SystemTime now);
    // No end date stores NULL: the reservation stays undated.
    void updateReservation(Tx& tx, const std::string& reservationID, const std::string& clientLabel,
                           const std::string& projectLabel, const std::string& note, SystemTime accessStartedAt,
                           ClientReservationDurationPreset preset, const std::optional<SystemTime>& retainUntil);
    void deleteReservation(Tx& tx, const std::string& reservationID);
    // From the later of the stored date and now (undated counts as now) by at least 1 day.
    void extendReservation(Tx& tx, const std::string& reservationID, std::int64_t days);
    void keepReservationForNow(Tx& tx, const std::string& reservationID);
    void markReservationClientFinished(Tx& tx, const std::string& reservationID);
    // "active" at the saved path, "moved" elsewhere, "missing" when not found. An unknown
    // folder id: StoreError::execute(kProtectedFolderMissingMessage), nothing written.
    void recordReservationFolderObservation(const std::string& folderID,
                                            const std::optional<DropboxSourceFolder>& observed, SystemTime checkedAt);
    void updateReservationFolderState(Tx& tx, const std::string& folderID,
                                      const std::optional<std::string>& observedPathLower,
                                      const std::optional<std::string>& observedPathDisplay,
                                      ProtectedFolderState state, SystemTime checkedAt);
    std::string reservationFolderSavedPath(const std::string& folderID);
    // kProtectedReason when the cloud id or the path (at or below a saved or observed
    // folder) is protected by any recorded folder; nothing otherwise.
    std::optional<std::string> protectionReason(const std::optional<std::string>& cloudID, const std::string& path);

protected:
    CatalogSyncStore() = default;

    // The attempt after `attempts` (at most kCatalogMaxAttempts) and the time text before
    // which it is not made: 5 s doubled per attempt, the server's hint when longer, at most
    // kCatalogMaxRetryDelaySeconds.
    static std::pair<std::int64_t, std::string> nextCatalogAttempt(std::int64_t attempts, double retryAfterSeconds,
                                                                   SystemTime now);

    // Bodies (the lock is held by the caller); other topics reach them through the whole
    // store.
    // ==== Disk replacement, company catalog and reservations (bodies; lock held) 
    std::set<std::string> loadReplacedVolumeUUIDsLocked();
    std::vector<CatalogSyncProject> loadArchiveFolderGroupsLocked(const std::string& volumeUUID);
    std::vector<ProtectedDropboxFolder> loadReservationFoldersLocked(const std::string& reservationID);
    std::string reservationFolderSavedPathLocked(const std::string& folderID);
};

}  // namespace vandrel
