/*
 * Answers volume questions for ordinary folders by matching canonical paths against a list of
 * entries. A query resolves its path first, then looks for the plugged entry whose mount folder
 * holds it, and takes figures the entry leaves unset from the real file system. Unplugging and
 * replugging rename folders on disk and flip the entry's flag, so a UUID stays registered while
 * its volume is away. The mutex guards the list, and pointers from find() and volumeOf() point
 * into it, so they may be used only while it is held.
 */
#include "platform/SimulatedVolumes.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "platform/FileSystemError.h"

namespace vandrel::platform {

namespace fs = std::filesystem;

namespace {

// Compares whole path components, not just text: with root "/t/a", "/t/a/x" is below it, but
// "/t/ab" is not, since the character after the prefix is "b". The root "/" needs its own case
// because its slash is already part of the prefix.
bool isAtOrBelow(const std::string& path, const std::string& root) {
    if (path.size() < root.size() || path.compare(0, root.size(), root) != 0) return false;
    return path.size() == root.size() || path[root.size()] == '/' || root == "/";
}

struct statvfs realSpace(const fs::path& path) {
    struct statvfs space {};
    if (::statvfs(path.c_str(), &space) != 0) throw FileSystemError(errno, "statvfs", path);
    return space;
}

std::int64_t realFreeBytes(const fs::path& path) {
    const struct statvfs space = realSpace(path);
    // f_bavail is what unprivileged processes may use, counted in units of f_frsize: 1000 blocks
    // of 4096 give 4096000 bytes. Both are widened before multiplying, so the product is formed in
    // 64 bits.
    return static_cast<std::int64_t>(space.f_bavail) * static_cast<std::int64_t>(space.f_frsize);
}

std::int64_t realTotalBytes(const fs::path& path) {
    const struct statvfs space = realSpace(path);
    return static_cast<std::int64_t>(space.f_blocks) * static_cast<std::int64_t>(space.f_frsize);
}

}  // namespace

void SimulatedVolumes::add(SimulatedVolume volume) {
    // canonical() needs an existing path, so the folder is made first. The stored path must be
    // canonical because volumeOf() compares it as text with resolved paths.
    fs::create_directories(volume.mountPoint);
    volume.mountPoint = fs::canonical(volume.mountPoint);
    if (volume.volumeName.empty()) volume.volumeName = volume.mountPoint.filename().string();
    std::lock_guard lock(mutex_);
    // Unplugged entries count as well, so a UUID cannot be reused while its volume is away.
    if (find(volume.volumeUUID) != nullptr) throw std::invalid_argument("simulated volume added twice");
    volumes_.push_back({std::move(volume), true});
}

// Derived from the current mount point, so "/t/disk" with UUID "AB" goes to
// "/t/.simulated-volume-AB". Being a sibling, it is normally reached by a plain rename without
// copying files.
fs::path SimulatedVolumes::asideFolder(const Entry& entry) {
    return entry.volume.mountPoint.parent_path() / (".simulated-volume-" + entry.volume.volumeUUID);
}

void SimulatedVolumes::unplug(const std::string& volumeUUID) {
    std::lock_guard lock(mutex_);
    Entry* entry = find(volumeUUID);
    if (entry == nullptr || !entry->plugged) return;
    // The rename has to come first: it frees the path at which the empty mount folder is then
    // created.
    fs::rename(entry->volume.mountPoint, asideFolder(*entry));
    fs::create_directory(entry->volume.mountPoint);
    entry->plugged = false;
}

void SimulatedVolumes::replug(const std::string& volumeUUID, std::optional<fs::path> mountPoint) {
    std::lock_guard lock(mutex_);
    Entry* entry = find(volumeUUID);
    if (entry == nullptr || entry->plugged) return;
    // Worked out before mountPoint changes, since the files lie beside the old mount point, not
    // the new one.
    const fs::path aside = asideFolder(*entry);
    fs::path target = mountPoint.value_or(entry->volume.mountPoint);
    fs::create_directories(target.parent_path());
    // Only an empty folder gives way. A target with files in it makes the rename throw, and the
    // entry stays unplugged with its old mount point.
    if (fs::is_directory(target) && fs::is_empty(target)) fs::remove(target);
    fs::rename(aside, target);
    entry->volume.mountPoint = fs::canonical(target);
    entry->plugged = true;
}

void SimulatedVolumes::setReadOnly(const std::string& volumeUUID, bool readOnly) {
    std::lock_guard lock(mutex_);
    if (Entry* entry = find(volumeUUID)) entry->volume.readOnly = readOnly;
}

void SimulatedVolumes::rename(const std::string& volumeUUID, const std::string& name) {
    std::lock_guard lock(mutex_);
    // Only the reported name changes; the mount folder keeps its own, and an unplugged volume can
    // be renamed too.
    if (Entry* entry = find(volumeUUID)) entry->volume.volumeName = name;
}

void SimulatedVolumes::setFreeBytes(const std::string& volumeUUID, std::optional<std::int64_t> freeBytes) {
    std::lock_guard lock(mutex_);
    if (Entry* entry = find(volumeUUID)) entry->volume.freeBytes = freeBytes;
}

SimulatedVolumes::Entry* SimulatedVolumes::find(const std::string& volumeUUID) {
    for (auto& entry : volumes_)
        if (entry.volume.volumeUUID == volumeUUID) return &entry;
    return nullptr;
}

const SimulatedVolumes::Entry* SimulatedVolumes::volumeOf(const std::string& realPath) const {
    const Entry* best = nullptr;
    for (const auto& entry : volumes_) {
        if (!entry.plugged || !isAtOrBelow(realPath, entry.volume.mountPoint.string())) continue;
        // The longest mount point wins, so nested volumes work: "/t/a/b/f" lies below both "/t/a"
        // and "/t/a/b", and the second, with 6 characters against 4, is chosen.
        if (best == nullptr || entry.volume.mountPoint.string().size() > best->volume.mountPoint.string().size())
            best = &entry;
    }
    return best;
}

VolumeResourceValues SimulatedVolumes::resourceValues(const fs::path& path) {
    std::error_code error;
    const fs::path real = fs::canonical(path, error);
    if (error) throw FileSystemError(error.value(), "realpath", path);
    VolumeResourceValues values;
    values.readOnly = false;
    std::lock_guard lock(mutex_);
    const Entry* entry = volumeOf(real.string());
    // Outside the plugged volumes the result says writable and leaves the other fields at their
    // defaults.
    if (entry == nullptr) return values;
    const SimulatedVolume& volume = entry->volume;
    values.volumeUUID = volume.volumeUUID;
    values.volumeName = volume.volumeName;
    values.readOnly = volume.readOnly;
    values.volumePath = volume.mountPoint.string();
    // Tests whether a figure was set, not its value, so a simulated 0 is reported as a full disk.
    values.availableCapacityForImportantUsage = volume.freeBytes ? *volume.freeBytes : realFreeBytes(real);
    values.filesystemType = volume.filesystemType;
    values.volumeIsInternal = volume.internal;
    values.volumeTotalCapacity = volume.totalBytes ? *volume.totalBytes : realTotalBytes(real);
    return values;
}

std::vector<MountedVolume> SimulatedVolumes::mountedVolumes() {
    std::lock_guard lock(mutex_);
    std::vector<MountedVolume> out;
    for (const auto& entry : volumes_)
        if (entry.plugged)
            out.push_back({entry.volume.volumeUUID, entry.volume.mountPoint.string(), entry.volume.volumeName,
                           entry.volume.filesystemType, entry.volume.readOnly});
    return out;
}

bool SimulatedVolumes::isWritable(const fs::path& path) {
    {
        std::error_code error;
        const fs::path real = fs::canonical(path, error);
        std::lock_guard lock(mutex_);
        // A path that cannot be resolved skips the read-only check and leaves the answer to
        // faccessat.
        if (!error)
            if (const Entry* entry = volumeOf(real.string()); entry != nullptr && entry->volume.readOnly)
                return false;
    }
    // AT_EACCESS checks with the effective user and group, as opening the file would.
    return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

std::int64_t SimulatedVolumes::freeBytes(const fs::path& path) {
    std::error_code error;
    const fs::path real = fs::canonical(path, error);
    if (error) throw FileSystemError(error.value(), "realpath", path);
    {
        std::lock_guard lock(mutex_);
        if (const Entry* entry = volumeOf(real.string()); entry != nullptr && entry->volume.freeBytes)
            return *entry->volume.freeBytes;
    }
    return realFreeBytes(real);
}

std::optional<DeviceCharacteristics> SimulatedVolumes::deviceCharacteristics(const std::string& mountPoint,
                                                                             const std::string& volumeUUID) {
    std::lock_guard lock(mutex_);
    // Both must match, and the mount point as exact text, so a caller should pass the path that
    // mountedVolumes() reports.
    for (const auto& entry : volumes_)
        if (entry.plugged && entry.volume.mountPoint.string() == mountPoint && entry.volume.volumeUUID == volumeUUID)
            return entry.volume.characteristics;
    return std::nullopt;
}

}  // namespace vandrel::platform
