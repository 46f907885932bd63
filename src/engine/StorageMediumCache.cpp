/*
 * Answers which storage medium a volume has, detecting it once and remembering the result by
 * volume UUID. One mutex guards the map and the event threads, and it stays held during detection,
 * so simultaneous first calls yield one detection and one event.
 */
#include "engine/StorageMediumCache.h"

#include "engine/ApplicationEvents.h"

namespace vandrel {

StorageMediumCache::StorageMediumCache(std::weak_ptr<SQLiteStore> store, platform::VolumeInfo& volumes,
                                       TaskRunner runner)
    : store_(std::move(store)), volumes_(volumes), runner_(std::move(runner)) {}

StorageMediumCache::~StorageMediumCache() {
    std::vector<std::jthread> threads;
    {
        std::lock_guard lock(mutex_);
        // Taken out under the lock but joined after it is released, as `threads` outlives the
        // inner scope.
        threads.swap(eventThreads_);
    }
    // jthreads join here.
}

StorageMedium StorageMediumCache::detectStorageMedium(const DestinationIdentity& identity) {
    std::lock_guard lock(mutex_);
    if (const auto found = volumeMedium_.find(identity.volumeUUID); found != volumeMedium_.end())
        return found->second;
    StorageMedium medium = StorageMedium::unknown;
    try {
        medium = storageMediumOfVolume(volumes_, identity);
    } catch (...) {
        // A failed detection is stored as unknown too, so later calls do not retry it.
        medium = StorageMedium::unknown;
    }
    volumeMedium_.emplace(identity.volumeUUID, medium);

    const std::string detail = "volume=" + identity.volumeUUID + " medium=" + std::string(rawValue(medium)) +
                               " lanes=" + std::to_string(laneCount(medium));
    // The task owns copies of the weak pointer and text and does not touch the cache.
    auto task = [store = store_, detail] {
        if (const auto live = store.lock()) recordApplicationEventBestEffort(*live, kEvent, detail);
    };
    if (runner_) {
        runner_(std::move(task));
    } else {
        eventThreads_.emplace_back(std::move(task));
    }
    return medium;
}

std::map<std::string, StorageMedium> StorageMediumCache::volumeMedium() const {
    std::lock_guard lock(mutex_);
    return volumeMedium_;
}

}  // namespace vandrel
