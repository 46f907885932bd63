#pragma once
// A cap on the bytes per second the processes put in it read from one block device (a
// loop device under a test's volume), so that reading a file of the volume takes a time the
// test knows to be long whatever the machine's speed: a control group of its own under the
// block I/O controller (cgroup v2's io.max, or v1's blkio.throttle.read_bps_device). Reads
// served from the page cache are not slowed: the test drops the file's cached pages first
// (unmounting the volume does). The group is removed in the destructor, its processes
// handed back to the parent group.
//
// Needs root and the controller; DeviceReadLimit::create answers nullptr with the reason
// otherwise, which the test passes to GTEST_SKIP.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace vandrel::test {

class DeviceReadLimit {
public:
    // A group reading at most `bytesPerSecond` from the block device file `device`
    // (e.g. /dev/loop3); nullptr with `skipReason` set when the facility is missing.
    static std::unique_ptr<DeviceReadLimit> create(const std::filesystem::path& device, std::int64_t bytesPerSecond,
                                                   std::string& skipReason);
    ~DeviceReadLimit();
    DeviceReadLimit(const DeviceReadLimit&) = delete;
    DeviceReadLimit& operator=(const DeviceReadLimit&) = delete;

    // Moves the process `pid` (every thread of it, and the children it starts later) into
    // the group; throws std::runtime_error when the kernel refuses.
    void add(pid_t pid) const;

    // Changes the cap; reads already waiting under the old one are paced by the new one.
    // Throws std::runtime_error when the kernel refuses.
    void setRate(std::int64_t bytesPerSecond) const;

private:
    DeviceReadLimit() = default;
    // The kernel's refusal as text, empty on success.
    std::string writeRate(std::int64_t bytesPerSecond) const;

    std::filesystem::path group_;   // the group's folder
    std::filesystem::path parent_;  // where its processes go back
    std::string device_;            // "major:minor"
    bool unified_ = false;          // cgroup v2's io.max, else v1's blkio
};

}  // namespace vandrel::test
