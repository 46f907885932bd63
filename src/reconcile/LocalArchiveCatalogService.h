#pragma once
// LocalArchiveCatalogService keeps the archive disks and the database in agreement: it
// recognises a cloud file that already lies on its disk by size and content hash (never
// by name and size alone), so that it is never downloaded twice.
//
// One instance serves one engine operation and is dropped after it: its fields are set at
// construction and never change, it keeps nothing between operations (what it learns lives
// in the database) and it has no lock of its own. Two instances may run side by side
// against the same store; the store serialises their statements. Operations block the
// calling thread: store work runs as the store's own calls, and the content hash of a disk
// file is computed on the caller's thread while no lock is held, asking `shouldStopHashing`
// before every 4 MiB block.
//
// Every failure ends an operation by throwing: LocalArchiveCatalogError from the root
// check, StoreError from the store, CancelledError when `shouldStopHashing` stops a hash,
// FileSystemError when the file layer cannot read what the operation needs. What was
// written before the failure stays.
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "model/TransferContracts.h"
#include "platform/FileAttributes.h"
#include "platform/VolumeInfo.h"
#include "reconcile/LocalArchiveCatalogError.h"
#include "store/SQLiteStore.h"
#include "transfer/ContentHasher.h"

namespace vandrel {

// Where the proving copy of a matched cloud file lies: at the path where the file is
// expected, or elsewhere on the same volume. Kinds of local_cloud_matches, with the local
// status each gives the file.
inline constexpr std::string_view kExpectedPathMatchKind = "expected_path";
inline constexpr std::string_view kSameVolumeContentHashMatchKind = "same_volume_content_hash";
inline constexpr std::string_view kAlreadyPresentVerifiedStatus = "already_present_verified";
inline constexpr std::string_view kAlreadyPresentElsewhereVerifiedStatus = "already_present_elsewhere_verified";

// Files ending so are leftovers of transfers, never archive files.
bool isTransferLeftover(std::string_view path);

class LocalArchiveCatalogService {
public:
    // The UUIDs of the volumes mounted at the moment of the call; callable from any thread.
    using MountedVolumeUUIDs = std::function<std::set<std::string>()>;

    // At most this many fallback candidates (same size, another name) are hashed; with more
    // of them lacking a valid stored hash, only stored hashes are compared.
    static constexpr int kMaximumHashedFallbackCandidates = 3;

    // `store`: the engine's read-write store. `files` and `volumes`: the file layer (item
    // attributes; volume values of a path). `mountedVolumeUUIDs`: normally
    // systemMountedVolumeUUIDs(). `shouldStopHashing`: true stops a running hash; empty
    // never stops. All must outlive the service.
    LocalArchiveCatalogService(SQLiteStore& store, const platform::FileAttributeReader& files,
                               platform::VolumeInfo& volumes, MountedVolumeUUIDs mountedVolumeUUIDs,
                               HashStopPredicate shouldStopHashing);
    virtual ~LocalArchiveCatalogService() = default;
    LocalArchiveCatalogService(const LocalArchiveCatalogService&) = delete;
    LocalArchiveCatalogService& operator=(const LocalArchiveCatalogService&) = delete;

    // platform::mountedVolumeUUIDs of the running system, as a provider.
    static MountedVolumeUUIDs systemMountedVolumeUUIDs();

    // The check that revalidation, the quick check and the full scan run on their root,
    // once, in this order: the root must exist (destinationMissing with the path); its
    // attributes and volume values are read (a failed read is thrown unchanged); it must be
    // a folder itself, not a link to one (scanUnavailable with the path); its volume UUID
    // must equal `expectedVolumeUUID` exactly, letter case included (wrongVolume with the
    // UUID found, or none).
    void checkDestinationRoot(const std::filesystem::path& root, const std::string& expectedVolumeUUID) const;

    // Whether a copy of the transfer's cloud file lies on its destination volume; when one
    // does, the file is recorded verified from it (so it is never downloaded) and true is
    // returned, after the job states of the volume were refreshed when `refreshJobStates`.
    //
    // Candidates are the present indexed files of the volume with the cloud file's size:
    // those named like `expectedURL`'s last component (ASCII case ignored; the one at
    // `expectedURL` first), else, only when there is none, those of any name. Candidates
    // with a stored hash still valid for their indexed size and time are tried first
    // (reading no file); a candidate without one is hashed only when it is named, or when
    // at most three fallback candidates lack one. A candidate whose file is no longer a
    // regular file of its indexed size and modification time (exact) is skipped. Each
    // computed hash is stored for its file (a failure to store it is ignored), match or
    // not. The first match ends the search: kind "expected_path" when it lies at
    // `expectedURL` (standard forms canonically equal), else "same_volume_content_hash".
    // The match is one transaction, the job-state refresh a second one: when the refresh
    // fails the match stays recorded and the failure is thrown.
    virtual bool hashAndMatchCandidates(const PendingTransfer& transfer, const std::filesystem::path& expectedURL,
                                        bool refreshJobStates);

protected:
    SQLiteStore& store() const { return store_; }
    const platform::FileAttributeReader& files() const { return files_; }
    platform::VolumeInfo& volumes() const { return volumes_; }
    const MountedVolumeUUIDs& mountedVolumeUUIDs() const { return mountedVolumeUUIDs_; }
    const HashStopPredicate& shouldStopHashing() const { return shouldStopHashing_; }

private:
    SQLiteStore& store_;
    const platform::FileAttributeReader& files_;
    platform::VolumeInfo& volumes_;
    const MountedVolumeUUIDs mountedVolumeUUIDs_;
    const HashStopPredicate shouldStopHashing_;
};

}  // namespace vandrel
