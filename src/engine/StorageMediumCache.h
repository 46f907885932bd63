#pragma once
// The engine's cached storage-medium detection: the medium of each destination volume is
// detected once per engine life (by UUID, whatever mount point later calls give) and the
// first answer for a volume is reported once as the application event
// "storage_medium_detected" ("volume=<UUID> medium=<raw> lanes=<n>").
//
// The event is written off the caller's thread and best effort; the cache holds the
// store weakly, so an event whose store is gone by then is dropped. The queue runner
// calls detect before every transfer step: every call after the first for a volume is
// one map lookup under the cache's lock.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "destinations/StorageMedium.h"
#include "store/SQLiteStore.h"

namespace vandrel {

class StorageMediumCache {
public:
    static constexpr std::string_view kEvent = "storage_medium_detected";
    // Runs one event task; the default starts a thread that the cache joins when it ends.
    using TaskRunner = std::function<void(std::function<void()>)>;

    explicit StorageMediumCache(std::weak_ptr<SQLiteStore> store,
                                platform::VolumeInfo& volumes = platform::VolumeInfo::system(),
                                TaskRunner runner = {});
    ~StorageMediumCache();
    StorageMediumCache(const StorageMediumCache&) = delete;
    StorageMediumCache& operator=(const StorageMediumCache&) = delete;

    // The cached medium of the identity's volume, detected at its expectedMountPoint on
    // first use (unknown is cached too). Never throws.
    StorageMedium detectStorageMedium(const DestinationIdentity& identity);

    // volume UUID → medium, as detected so far.
    std::map<std::string, StorageMedium> volumeMedium() const;

private:
    std::weak_ptr<SQLiteStore> store_;
    platform::VolumeInfo& volumes_;
    TaskRunner runner_;
    mutable std::mutex mutex_;
    std::map<std::string, StorageMedium> volumeMedium_;
    std::vector<std::jthread> eventThreads_;  // the default runner's threads
};

}  // namespace vandrel
