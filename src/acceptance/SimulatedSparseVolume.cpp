/*
 * Creates, mounts, identifies and unmounts ext4 loop-image volumes under a root folder chosen by
 * the caller. The UUID recorded at creation is the value a later reattach must find again. Tool
 * failures from the platform layer become diskImageCommand errors, while a mount point that cannot
 * be made is reported as a file system error. The factory keeps no list of its volumes: detach,
 * release and reattach work from the paths in the value they are given.
 */
#include "acceptance/SimulatedSparseVolume.h"

#include "acceptance/DualVolumeRecords.h"
#include "platform/FileSystemError.h"
#include "platform/LoopImage.h"

namespace vandrel {

namespace fs = std::filesystem;

namespace {

constexpr const char* kFilesystem = "ext4";

// Runs one loop-image step with its tool failures as diskImageCommand.
template <typename Step>
void imageStep(Step&& step) {
    // Translates LoopImageError alone; an exception of another type leaves the step unchanged.
    try {
        step();
    } catch (const platform::LoopImageError& error) {
        throw DualVolumeAcceptanceError::diskImageCommand(error.what());
    }
}

void makeMountPoint(const fs::path& mountURL) {
    std::error_code error;
    // A folder that already exists is not an error here, so reattach can call this on the mount
    // point left by create.
    fs::create_directories(mountURL, error);
    if (error) throw FileSystemError(error.value(), "mkdir", mountURL);
}

}  // namespace

std::string readSimulatedVolumeUUID(platform::VolumeInfo& volumes, const fs::path& mountURL) {
    const platform::VolumeResourceValues values = volumes.resourceValues(mountURL);
    // A folder with nothing mounted on it belongs to the volume around it; the path comparison
    // keeps that volume's UUID from being taken for the image's. The comparison is by path text,
    // so "/a/b/" does not equal "/a/b".
    if (!values.volumeUUID || values.volumeUUID->empty() || !values.volumePath ||
        fs::path(*values.volumePath) != mountURL)
        throw DualVolumeAcceptanceError::diskImageCommand("Volume UUID отсутствует");
    return *values.volumeUUID;
}

std::optional<SimulatedSparseVolume> LoopImageVolumes::create(const std::string& name, const fs::path& root,
                                                              int sizeMegabytes) {
    // Checked before the mount point is made, so a refusal leaves nothing behind in the root
    // folder.
    if (const auto missing = platform::loopImageFacilityMissing(kFilesystem))
        throw DualVolumeAcceptanceError::diskImageCommand("ext4 loop volumes need " + *missing);
    SimulatedSparseVolume volume;
    volume.imageURL = root / (name + ".img");
    volume.mountURL = root / ("mount-" + name);
    makeMountPoint(volume.mountURL);
    imageStep([&] {
        // Widened before multiplying: 4096 megabytes is 4294967296 bytes, more than a 32-bit int
        // holds.
        platform::createLoopImage(volume.imageURL, std::int64_t{sizeMegabytes} * 1024 * 1024, kFilesystem, name);
        platform::mountLoopImage(volume.imageURL, volume.mountURL);
    });
    try {
        volume.volumeUUID = readSimulatedVolumeUUID(volumes_, volume.mountURL);
    } catch (...) {
        // The caller never gets this volume, so nothing else would unmount it.
        try {
            platform::unmountLoopImage(volume.mountURL);
        } catch (...) {
        }
        // The inner handler has ended by now, so this rethrows the UUID error and not a failed
        // unmount.
        throw;
    }
    return volume;
}

void LoopImageVolumes::detach(const SimulatedSparseVolume& volume) {
    imageStep([&] { platform::unmountLoopImage(volume.mountURL); });
}

void LoopImageVolumes::release(const SimulatedSparseVolume& volume) {
    imageStep([&] { platform::releaseLoopImage(volume.mountURL); });
}

std::optional<SimulatedSparseVolume> LoopImageVolumes::reattach(const SimulatedSparseVolume& volume) {
    makeMountPoint(volume.mountURL);
    imageStep([&] { platform::mountLoopImage(volume.imageURL, volume.mountURL); });
    if (readSimulatedVolumeUUID(volumes_, volume.mountURL) != volume.volumeUUID)
        throw DualVolumeAcceptanceError::simulatedInvariant("volume UUID changed");
    return volume;
}

}  // namespace vandrel
