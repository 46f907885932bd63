#pragma once
// Tells when file systems are mounted and unmounted, with mount point and volume UUID.
//
// The kernel raises POLLPRI on /proc/self/mountinfo at every change of the mount table; the
// watcher's thread waits for it, reads the table again and compares it with the last one
// by mount ID (a reused ID on another device or place counts as an unmount and a mount).
// It needs neither udev nor D-Bus, so it sees every mount, also in containers and CI.
// Mounts present when the watcher starts are its baseline and are not reported.
//
// A mount's UUID is the volume layer's (mountedVolumes) when the mount appears, or at the
// start for the baseline (empty for a file system without one, such as tmpfs), and is
// remembered for its unmount. Callbacks run on the watcher's own thread, one at a time,
// unmounts of a change before its mounts; they must neither throw nor destroy the
// watcher. Destroying it stops the thread and waits for a running callback.
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "platform/VolumeInfo.h"

namespace vandrel::platform {

struct MountEvent {
    std::string mountPoint;
    std::string volumeUUID;  // upper case; empty when the file system has none
    bool operator==(const MountEvent&) const = default;
};

class MountWatcher {
public:
    struct Callbacks {
        std::function<void(const MountEvent&)> mounted;
        std::function<void(const MountEvent&)> unmounted;
    };

    // Starts watching `mountInfo` (the process's mount table by default). Throws
    // FileSystemError when the table cannot be opened.
    MountWatcher(Callbacks callbacks, VolumeInfo& volumes,
                 const std::filesystem::path& mountInfo = "/proc/self/mountinfo");
    ~MountWatcher();
    MountWatcher(const MountWatcher&) = delete;
    MountWatcher& operator=(const MountWatcher&) = delete;

private:
    struct WatchedMount {
        unsigned major = 0;
        unsigned minor = 0;
        std::string source;
        std::string mountPoint;
        std::string volumeUUID;
    };

    void run(std::stop_token stop);

    Callbacks callbacks_;
    VolumeInfo& volumes_;
    int tableFD_ = -1;
    int wakeFD_ = -1;  // eventfd that ends the thread's wait
    std::map<int, WatchedMount> known_;  // by mount ID; the thread's after the start
    std::jthread thread_;
};

}  // namespace vandrel::platform
