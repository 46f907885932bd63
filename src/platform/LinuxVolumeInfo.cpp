/*
 * Answers questions about mounted volumes by joining the kernel's mount table with udev's records
 * or the device's superblock, and with sysfs for the disk underneath. A query usually takes the
 * table from currentTable(), picks a mount, gets its facts from factsFor(), then reads disk
 * details through the free functions near the end. Facts are cached by mount ID, and
 * currentTable() empties that cache when the table changes, so it has to run before factsFor().
 * mutex_ guards the descriptor, the table and the cache, but is not held while a device is probed.
 */
#include "platform/LinuxVolumeInfo.h"

#include <blkid/blkid.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <cerrno>
#include <climits>
#include <fstream>
#include <sstream>

#include "platform/FileSystemError.h"

namespace vandrel::platform {

namespace {

// Closes the descriptor on each way out of a scope, exceptions included; a negative one means that
// the open failed and there is nothing to close.
struct DescriptorGuard {
    int fd = -1;
    ~DescriptorGuard() {
        if (fd >= 0) (void)::close(fd);
    }
};

// Changes a to z alone and does not depend on the locale: "1a2b-3c4d" becomes "1A2B-3C4D".
std::string upperASCII(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// Strips blanks and line ends from both ends, since sysfs values end in a newline: "1\n" becomes
// "1". Blanks inside stay, and text of nothing but blanks becomes empty.
std::string trimmedLine(std::string text) {
    const auto isSpace = [](unsigned char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; };
    while (!text.empty() && isSpace(static_cast<unsigned char>(text.back()))) text.pop_back();
    std::size_t start = 0;
    while (start < text.size() && isSpace(static_cast<unsigned char>(text[start]))) ++start;
    return text.substr(start);
}

// Nothing when the file cannot be opened; a file that opens but is empty gives an empty string, so
// callers must allow for both.
std::optional<std::string> readSmallFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// "/media/disk" gives "disk" and text without a slash comes back whole. "/" gives an empty string,
// so an unlabelled root volume gets an empty name.
std::string lastComponent(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The real path of an open descriptor (the kernel's name for it).
std::optional<std::string> descriptorPath(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    // readlink does not add a terminating NUL, so the string is built from the returned length.
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    // Descriptors without a path have link targets such as "pipe:[123]", which do not start with a
    // slash.
    if (n <= 0 || target[0] != '/') return std::nullopt;
    return std::string(target, static_cast<std::size_t>(n));
}

// The block device of a mount: its source's device number when the source is a device
// node, else the mount's own major:minor.
std::pair<unsigned, unsigned> blockDeviceNumber(const MountEntry& entry) {
    // Some file systems, btrfs among them, mount under an anonymous device number. A mount listed
    // as 0:42 with source /dev/sda2 gives 8:2 here, taken from st_rdev, the device that the node
    // stands for; st_dev would be the file system holding the node.
    struct stat info {};
    if (entry.source.rfind("/dev/", 0) == 0 && ::stat(entry.source.c_str(), &info) == 0 && S_ISBLK(info.st_mode))
        return {::major(info.st_rdev), ::minor(info.st_rdev)};
    return {entry.major, entry.minor};
}

// For 8:2 this is dev/block/8:2 under the sysfs root, which on a real system is a symbolic link
// into the devices tree.
std::filesystem::path sysfsDevice(const std::filesystem::path& sysfsRoot, unsigned major, unsigned minor) {
    return sysfsRoot / "dev" / "block" / (std::to_string(major) + ":" + std::to_string(minor));
}

// The whole disk's sysfs folder under block device major:minor: a partition's disk is its
// parent; a device-mapper or md device's disk is under its first underlying device
// (followed a few levels at most). Nothing when sysfs does not know the device.
std::optional<std::filesystem::path> wholeDiskFolder(const std::filesystem::path& sysfsRoot, unsigned major,
                                                     unsigned minor) {
    namespace fs = std::filesystem;
    std::error_code error;
    // The link has to be resolved first: the parent folder means the disk just in the real devices
    // tree. There 8:2 may end in block/sda/sda2, whose parent is sda.
    fs::path disk = fs::canonical(sysfsDevice(sysfsRoot, major, minor), error);
    if (error) return std::nullopt;
    for (int level = 0; level < 8; ++level) {
        // Checked on each level, because an underlying device may itself be a partition: dm-0
        // leads to sda3, and the next round steps up to sda.
        if (fs::exists(disk / "partition", error)) disk = disk.parent_path();
        std::vector<fs::path> slaves;
        for (const auto& item : fs::directory_iterator(disk / "slaves", error)) slaves.push_back(item.path());
        // A missing "slaves" folder sets the error and an empty one gives no entries; either way
        // the current folder is the disk.
        if (error || slaves.empty()) break;
        // Directory order is not fixed, so sorting makes the same device win each time when there
        // are several.
        std::sort(slaves.begin(), slaves.end());
        const fs::path next = fs::canonical(slaves.front(), error);
        // An unresolvable link keeps the last disk reached instead of giving up the whole answer.
        if (error) break;
        disk = next;
    }
    return disk;
}

}  // namespace

LinuxVolumeInfo::LinuxVolumeInfo() : LinuxVolumeInfo(Options{}) {}

LinuxVolumeInfo::LinuxVolumeInfo(Options options) : options_(std::move(options)) {}

LinuxVolumeInfo::~LinuxVolumeInfo() {
    if (mountInfoFD_ >= 0) (void)::close(mountInfoFD_);
}

// Returns a shared, constant table: a caller can go on reading it without the lock while another
// thread replaces table_ with a newer one.
LinuxVolumeInfo::Table LinuxVolumeInfo::currentTable() {
    std::lock_guard lock(mutex_);
    if (mountInfoFD_ < 0) {
        mountInfoFD_ = ::open(options_.mountInfo.c_str(), O_RDONLY | O_CLOEXEC);
        // The descriptor stays negative, so this call answers with an empty table and the next one
        // tries to open the file again.
        if (mountInfoFD_ < 0) return std::make_shared<const std::vector<MountEntry>>();
    } else if (table_) {
        // The zero timeout makes this a check that does not wait. The descriptor is kept open
        // between calls because the change notice belongs to the open file; reopening it each time
        // would lose the notice.
        pollfd watch{mountInfoFD_, POLLPRI, 0};
        // The kernel reports a changed table once per change (POLLERR | POLLPRI).
        if (::poll(&watch, 1, 0) <= 0 || (watch.revents & (POLLPRI | POLLERR)) == 0) return table_;
    }
    table_ = std::make_shared<const std::vector<MountEntry>>(readMountInfo(mountInfoFD_));
    // Mount IDs are reused after an unmount, and another disk may come up on the same device
    // node (a disk swapped between two reads of the table): nothing in the table tells the
    // two apart, so every volume is probed again after a change.
    facts_.clear();
    return table_;
}

// Gives the cached facts of a mount or probes for them. The lock is released during the probe, so
// a slow device does not hold up other callers; two threads may then probe the same mount, and the
// later one's result stays.
LinuxVolumeInfo::VolumeFacts LinuxVolumeInfo::factsFor(const MountEntry& entry) {
    std::optional<VolumeFacts> known;
    {
        std::lock_guard lock(mutex_);
        const auto found = facts_.find(entry.mountID);
        // The mount ID alone is not enough: a thread still working from an older table can store
        // facts after the cache was emptied, so the device numbers and the source must match too.
        if (found != facts_.end() && found->second.major == entry.major && found->second.minor == entry.minor &&
            found->second.source == entry.source) {
            if (!found->second.labelStale) return found->second;
            known = found->second;
        }
    }
    VolumeFacts facts = probe(entry);
    // A probe of a volume whose label is being written may find no file system for a moment:
    // the facts known before stay (and are read again next time).
    if (known && facts.uuid.empty()) return *known;
    std::lock_guard lock(mutex_);
    // Facts without a UUID are cached as well, so a virtual file system is not probed again until
    // the table changes. Fresh facts also replace an entry that was marked stale.
    facts_[entry.mountID] = facts;
    return facts;
}

// Collects UUID, type and label, from udev's record when it has a UUID and otherwise from the
// superblock. Failures are not reported: whatever could not be read keeps its earlier value.
LinuxVolumeInfo::VolumeFacts LinuxVolumeInfo::probe(const MountEntry& entry) const {
    VolumeFacts facts;
    facts.major = entry.major;
    facts.minor = entry.minor;
    facts.source = entry.source;
    // The mount table's type is the starting value, replaced below when udev or blkid names one.
    facts.type = entry.filesystemType;

    // The block device: the mount's source when it is a device node, else major:minor.
    std::string device;
    unsigned major = entry.major;
    unsigned minor = entry.minor;
    if (entry.source.rfind("/dev/", 0) == 0) {
        struct stat info {};
        if (::stat(entry.source.c_str(), &info) == 0 && S_ISBLK(info.st_mode)) {
            device = entry.source;
            major = ::major(info.st_rdev);
            minor = ::minor(info.st_rdev);
        }
    }
    if (device.empty()) {
        if (major == 0) return facts;  // a virtual file system: no device, no UUID
        device = "/dev/block/" + std::to_string(major) + ":" + std::to_string(minor);
    }

    // udev's database first.
    const std::string key = "b" + std::to_string(major) + ":" + std::to_string(minor);
    if (const auto record = readSmallFile(options_.udevData / key)) {
        std::istringstream lines(*record);
        std::string line;
        while (std::getline(lines, line)) {
            // The numbers are the prefix lengths: 13 characters up to and including the equals
            // sign, 14 for the label. Matching the equals sign keeps out longer keys such as
            // ID_FS_UUID_ENC.
            if (line.rfind("E:ID_FS_UUID=", 0) == 0) facts.uuid = line.substr(13);
            else if (line.rfind("E:ID_FS_TYPE=", 0) == 0) facts.type = line.substr(13);
            else if (line.rfind("E:ID_FS_LABEL=", 0) == 0) facts.label = line.substr(14);
        }
    }
    if (facts.uuid.empty()) {
        // No udev (a container, a system without it): probe the device's superblock.
        if (blkid_probe probe = blkid_new_probe_from_filename(device.c_str())) {
            blkid_probe_enable_superblocks(probe, 1);
            // Selects which superblock values blkid collects; the lookups below depend on these
            // flags.
            blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_UUID | BLKID_SUBLKS_TYPE | BLKID_SUBLKS_LABEL);
            // Results other than 0 mean that nothing was found, that the signatures contradict
            // each other or that reading failed; the facts then stay as they are.
            if (blkid_do_safeprobe(probe) == 0) {
                // The looked-up text belongs to the probe, so it is copied into the facts before
                // the probe is freed.
                const char* value = nullptr;
                if (blkid_probe_lookup_value(probe, "UUID", &value, nullptr) == 0 && value) facts.uuid = value;
                if (blkid_probe_lookup_value(probe, "TYPE", &value, nullptr) == 0 && value) facts.type = value;
                if (blkid_probe_lookup_value(probe, "LABEL", &value, nullptr) == 0 && value) facts.label = value;
            }
            blkid_free_probe(probe);
        }
    }
    // One upper-case form lets UUIDs be compared as plain strings, as deviceCharacteristics()
    // does.
    facts.uuid = upperASCII(trimmedLine(facts.uuid));
    return facts;
}

// Describes the volume that holds the path. Failing to open or measure the path throws, while an
// unknown mount or a volume without a UUID gives a partly filled result.
VolumeResourceValues LinuxVolumeInfo::resourceValues(const std::filesystem::path& path) {
    // O_PATH needs no read permission on the file itself. Space and real path are both taken from
    // this one descriptor, so they describe the same object even if the path is replaced
    // meanwhile.
    DescriptorGuard handle{::open(path.c_str(), O_PATH | O_CLOEXEC)};
    if (handle.fd < 0) throw FileSystemError(errno, "open", path);
    struct statvfs space {};
    if (::fstatvfs(handle.fd, &space) != 0) throw FileSystemError(errno, "statvfs", path);
    std::optional<std::string> real = descriptorPath(handle.fd);
    if (!real) {
        std::error_code error;
        const auto canonical = std::filesystem::canonical(path, error);
        if (error) throw FileSystemError(error.value(), "realpath", path);
        real = canonical.string();
    }

    VolumeResourceValues values;
    // Set before the mount is looked up, so it is filled in even when the early returns below are
    // taken.
    values.readOnly = (space.f_flag & ST_RDONLY) != 0;
    const Table table = currentTable();
    const auto entry = mountEntryForPath(*table, *real);
    if (!entry) return values;
    const VolumeFacts facts = factsFor(*entry);
    values.filesystemType = facts.type.empty() ? "unknown" : facts.type;
    if (facts.uuid.empty()) return values;
    values.volumeUUID = facts.uuid;
    values.volumeName = facts.label.empty() ? lastComponent(entry->mountPoint) : facts.label;
    values.volumePath = entry->mountPoint;
    // f_bavail counts the blocks open to unprivileged users, in units of f_frsize: 1000 blocks of
    // 4096 bytes make 4096000.
    values.availableCapacityForImportantUsage =
        static_cast<std::int64_t>(space.f_bavail) * static_cast<std::int64_t>(space.f_frsize);
    values.volumeTotalCapacity = static_cast<std::int64_t>(space.f_blocks) * static_cast<std::int64_t>(space.f_frsize);
    // Has to follow the capacity set above, which it replaces when sysfs knows the size of the
    // device.
    addDiskFacts(*entry, values);
    return values;
}

void LinuxVolumeInfo::addDiskFacts(const MountEntry& entry, VolumeResourceValues& values) const {
    const auto [major, minor] = blockDeviceNumber(entry);
    // Major 0 means that no block device was found behind the mount, so sysfs has nothing to add.
    if (major == 0) return;
    values.volumeIsInternal = blockDeviceIsInternal(options_.sysfsRoot, major, minor);
    // This is the size of the mount's own device, a partition for instance, not of the whole disk.
    // Zero or unreadable keeps the file system's total from statvfs.
    if (const auto bytes = blockDeviceBytes(options_.sysfsRoot, major, minor); bytes && *bytes > 0)
        values.volumeTotalCapacity = bytes;
}

std::vector<MountedVolume> LinuxVolumeInfo::mountedVolumes() {
    const Table table = currentTable();
    std::vector<MountedVolume> volumes;
    for (const auto& entry : visibleMounts(*table)) {
        const VolumeFacts facts = factsFor(entry);
        // Mounts without a UUID, such as proc, are not listed as volumes.
        if (facts.uuid.empty()) continue;
        volumes.push_back({facts.uuid, entry.mountPoint,
                           facts.label.empty() ? lastComponent(entry.mountPoint) : facts.label,
                           facts.type.empty() ? entry.filesystemType : facts.type, entry.readOnlyMount()});
    }
    return volumes;
}

// Marks the facts instead of erasing them, so factsFor() can fall back on them if a probe finds no
// UUID while the label is being written. Mounts with no cached facts need no mark, as they get
// probed anyway.
void LinuxVolumeInfo::labelChanged(const std::string& mountPoint) {
    // currentTable() takes mutex_ itself, so it has to be called before the lock below.
    const Table table = currentTable();
    std::lock_guard lock(mutex_);
    for (const auto& entry : *table)
        if (const auto found = facts_.find(entry.mountID); found != facts_.end() && entry.mountPoint == mountPoint)
            found->second.labelStale = true;
}

// AT_EACCESS checks with the effective user and group instead of the real ones. Any failure, a
// missing path included, reads as not writable.
bool LinuxVolumeInfo::isWritable(const std::filesystem::path& path) {
    return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

// Asks the file system directly, without the mount table or the cache, and throws when the path
// cannot be measured.
std::int64_t LinuxVolumeInfo::freeBytes(const std::filesystem::path& path) {
    struct statvfs space {};
    if (::statvfs(path.c_str(), &space) != 0) throw FileSystemError(errno, "statvfs", path);
    return static_cast<std::int64_t>(space.f_bavail) * static_cast<std::int64_t>(space.f_frsize);
}

// Nothing means that this volume is not mounted there; an empty result means that it is, but sysfs
// told nothing about its disk.
std::optional<DeviceCharacteristics> LinuxVolumeInfo::deviceCharacteristics(const std::string& mountPoint,
                                                                            const std::string& volumeUUID) {
    const Table table = currentTable();
    // The loop keeps overwriting this, so the last visible mount on that path wins.
    std::optional<MountEntry> mounted;
    for (const auto& entry : visibleMounts(*table))
        if (entry.mountPoint == mountPoint) mounted = entry;
    if (!mounted) return std::nullopt;
    const VolumeFacts facts = factsFor(*mounted);
    // Another volume may have been mounted at the same place since the caller learned the UUID.
    // The comparison is exact and facts hold upper case, so the caller's UUID must be upper case
    // too.
    if (facts.uuid.empty() || facts.uuid != volumeUUID) return std::nullopt;
    const auto [major, minor] = blockDeviceNumber(*mounted);
    return blockDeviceCharacteristics(options_.sysfsRoot, major, minor);
}

DeviceCharacteristics blockDeviceCharacteristics(const std::filesystem::path& sysfsRoot, unsigned major,
                                                 unsigned minor) {
    DeviceCharacteristics characteristics;
    const auto found = wholeDiskFolder(sysfsRoot, major, minor);
    if (!found) return characteristics;
    const std::filesystem::path& disk = *found;
    // The folder is a resolved path, so a disk on USB has a part such as "/usb2" in it. For those
    // disks the rotational flag is not used and no medium type is given.
    const bool behindUSB = disk.string().find("/usb") != std::string::npos;
    if (const auto rotational = readSmallFile(disk / "queue" / "rotational"); rotational && !behindUSB) {
        const std::string flag = trimmedLine(*rotational);
        // Any other text leaves the medium type out.
        if (flag == "0") characteristics["Medium Type"] = "Solid State";
        else if (flag == "1") characteristics["Medium Type"] = "Rotational";
    }
    // Model and vendor are independent of each other, and a missing or blank one is left out
    // instead of being stored empty.
    if (const auto model = readSmallFile(disk / "device" / "model")) {
        if (auto name = trimmedLine(*model); !name.empty()) characteristics["Product Name"] = std::move(name);
    }
    if (const auto vendor = readSmallFile(disk / "device" / "vendor")) {
        if (auto name = trimmedLine(*vendor); !name.empty()) characteristics["Vendor Name"] = std::move(name);
    }
    return characteristics;
}

// Judges by the whole disk and the buses above it; nothing means that sysfs does not know the
// device.
std::optional<bool> blockDeviceIsInternal(const std::filesystem::path& sysfsRoot, unsigned major, unsigned minor) {
    const auto disk = wholeDiskFolder(sysfsRoot, major, minor);
    if (!disk) return std::nullopt;
    if (disk->filename().string().rfind("loop", 0) == 0) return false;
    // This flag on the disk is "0" or "1", whereas the file of the same name read on the way up
    // holds a word such as "removable" or "fixed".
    if (const auto removable = readSmallFile(*disk / "removable"); removable && trimmedLine(*removable) == "1")
        return false;
    // The way from the disk up to the bus: "2-1" and "usb2", "fw1", a PCIe port…
    for (std::filesystem::path at = disk->parent_path(); at.has_relative_path() && at.filename() != "devices";
         at = at.parent_path()) {
        // For .../usb2/2-1/.../block/sdb the climb starts at "block" and ends with false at the
        // latest at "usb2"; it stops at the "devices" folder.
        const std::string name = at.filename().string();
        const auto startsWith = [&](std::string_view prefix) { return name.rfind(prefix, 0) == 0; };
        // "fw" must be followed by a digit, so "fw1" counts as a FireWire device but a name like
        // "fwnode" does not.
        if (startsWith("usb") || startsWith("thunderbolt") ||
            (startsWith("fw") && name.size() > 2 && name[2] >= '0' && name[2] <= '9'))
            return false;
        if (const auto removable = readSmallFile(at / "removable"); removable && trimmedLine(*removable) == "removable")
            return false;
    }
    // No sign of an external connection was found, so the disk counts as internal.
    return true;
}

// Reads the size of exactly this device, without going to the whole disk. Text that is not wholly
// a number, a negative count or one too large to multiply gives nothing.
std::optional<std::int64_t> blockDeviceBytes(const std::filesystem::path& sysfsRoot, unsigned major, unsigned minor) {
    const auto text = readSmallFile(sysfsDevice(sysfsRoot, major, minor) / "size");
    if (!text) return std::nullopt;
    std::int64_t sectors = 0;
    const std::string digits = trimmedLine(*text);
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), sectors);
    if (error != std::errc() || end != digits.data() + digits.size() || sectors < 0 ||
        sectors > std::numeric_limits<std::int64_t>::max() / 512)
        return std::nullopt;
    // A size of "2048" gives 1048576 bytes.
    return sectors * 512;  // sysfs counts 512-byte sectors whatever the device's own size
}

// One instance for the whole process, built on first use, so its callers share one mount table and
// one cache of facts.
VolumeInfo& VolumeInfo::system() {
    static LinuxVolumeInfo instance;
    return instance;
}

std::set<std::string> mountedVolumeUUIDs(VolumeInfo& volumes) {
    std::set<std::string> uuids;
    for (const auto& volume : volumes.mountedVolumes())
        if (!volume.volumeUUID.empty()) uuids.insert(volume.volumeUUID);
    return uuids;
}

// A UUID mounted in several places keeps the mount point listed last.
std::map<std::string, std::string> mountedVolumePaths(VolumeInfo& volumes) {
    std::map<std::string, std::string> paths;
    for (const auto& volume : volumes.mountedVolumes())
        if (!volume.volumeUUID.empty()) paths[volume.volumeUUID] = volume.mountPoint;
    return paths;
}

}  // namespace vandrel::platform
