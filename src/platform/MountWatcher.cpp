/*
 * Keeps a record of the known mounts by ID and turns differences from the kernel's current table
 * into callbacks. The constructor opens the table, fills the record and then starts the thread;
 * after that run() alone changes the record. At each wake-up run() reads the table again through
 * the same descriptor, first reports and drops what has gone, then adds and reports what is new.
 * The destructor wakes the thread through an eventfd and joins it before closing the descriptors.
 */
#include "platform/MountWatcher.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <utility>

#include "platform/FileSystemError.h"
#include "platform/MountTable.h"

namespace vandrel::platform {

namespace {

// `known` is auto because its type, WatchedMount, is private to MountWatcher and cannot be named
// here.
bool sameMount(const auto& known, const MountEntry& entry) {
    return known.major == entry.major && known.minor == entry.minor && known.source == entry.source &&
           known.mountPoint == entry.mountPoint;
}

// The UUIDs of the volumes mounted now, by mount point.
std::map<std::string, std::string> uuidsByMountPoint(VolumeInfo& volumes) {
    std::map<std::string, std::string> uuids;
    try {
        for (const auto& volume : volumes.mountedVolumes()) uuids[volume.mountPoint] = volume.volumeUUID;
    } catch (const std::exception&) {
        // Reported without UUIDs.
    }
    return uuids;
}

std::string uuidAt(const std::map<std::string, std::string>& uuids, const std::string& mountPoint) {
    const auto uuid = uuids.find(mountPoint);
    return uuid != uuids.end() ? uuid->second : "";
}

}  // namespace

MountWatcher::MountWatcher(Callbacks callbacks, VolumeInfo& volumes, const std::filesystem::path& mountInfo)
    : callbacks_(std::move(callbacks)), volumes_(volumes) {
    tableFD_ = ::open(mountInfo.c_str(), O_RDONLY | O_CLOEXEC);
    if (tableFD_ < 0) throw FileSystemError(errno, "open", mountInfo);
    wakeFD_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFD_ < 0) {
        // close() may overwrite errno, so it is saved first. The destructor does not run when a
        // constructor throws, hence the close by hand.
        const int error = errno;
        ::close(tableFD_);
        throw FileSystemError(error, "eventfd", mountInfo);
    }
    // The baseline: what is mounted now is not news, but its UUIDs are needed for its
    // unmount.
    const auto uuids = uuidsByMountPoint(volumes_);
    for (const auto& entry : readMountInfo(tableFD_))
        known_.emplace(entry.mountID, WatchedMount{entry.major, entry.minor, entry.source, entry.mountPoint,
                                                   uuidAt(uuids, entry.mountPoint)});
    // Started last, because the thread uses known_ and both descriptors without a lock.
    thread_ = std::jthread([this](std::stop_token stop) { run(std::move(stop)); });
}

MountWatcher::~MountWatcher() {
    thread_.request_stop();
    // A stop request alone does not end a poll() without a timeout; making the eventfd readable
    // does.
    const std::uint64_t one = 1;
    (void)!::write(wakeFD_, &one, sizeof one);
    // The thread must be gone before its descriptors are closed, or it could poll numbers that
    // have since been reused.
    if (thread_.joinable()) thread_.join();
    ::close(wakeFD_);
    ::close(tableFD_);
}

void MountWatcher::run(std::stop_token stop) {
    while (!stop.stop_requested()) {
        pollfd waits[2] = {{tableFD_, POLLPRI, 0}, {wakeFD_, POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (stop.stop_requested() || (waits[1].revents & POLLIN) != 0) return;
        if ((waits[0].revents & (POLLPRI | POLLERR)) == 0) continue;

        const auto table = readMountInfo(tableFD_);
        // The pointers lead into `table`, which stays unchanged for the rest of this pass.
        std::map<int, const MountEntry*> current;
        for (const auto& entry : table) current.emplace(entry.mountID, &entry);

        for (auto it = known_.begin(); it != known_.end();) {
            const auto now = current.find(it->first);
            // If ID 40 was /dev/sdb1 on /media/a and is now /dev/sdc1 on /media/b, the old record
            // is reported and erased here, and the loop below then finds ID 40 unknown and reports
            // it as mounted.
            if (now != current.end() && sameMount(it->second, *now->second)) {
                ++it;
                continue;
            }
            if (callbacks_.unmounted) callbacks_.unmounted({it->second.mountPoint, it->second.volumeUUID});
            it = known_.erase(it);
        }
        std::map<std::string, std::string> uuids;
        bool uuidsRead = false;
        for (const auto& entry : table) {
            if (known_.contains(entry.mountID)) continue;
            // The volumes are queried at most once per change, and not at all when nothing was
            // added.
            if (!uuidsRead) {
                uuids = uuidsByMountPoint(volumes_);
                uuidsRead = true;
            }
            const WatchedMount mount{entry.major, entry.minor, entry.source, entry.mountPoint,
                                     uuidAt(uuids, entry.mountPoint)};
            known_.emplace(entry.mountID, mount);
            if (callbacks_.mounted) callbacks_.mounted({mount.mountPoint, mount.volumeUUID});
        }
    }
}

}  // namespace vandrel::platform
