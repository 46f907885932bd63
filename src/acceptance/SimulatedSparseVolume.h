#pragma once
// The two test volumes of the simulated dual-volume acceptance, and where they come from.
//
// A SimulatedSparseVolume is a plain value: the image, its private mount point and the
// volume UUID read right after the first attach. It owns nothing; removing the root
// folder after a detach removes everything.
//
// AcceptanceVolumeFactory makes, detaches and re-attaches them. LoopImageVolumes is the
// real one: a sparse ext4 image of the given size in the root folder, mounted on a loop
// device at root/"mount-" + name (nosuid, nodev); detach unmounts, re-attach mounts again
// and checks the UUID, release unmounts lazily when an ordinary unmount is refused (the
// volume is busy). Other factories (folders standing in for volumes) serve tests.
#include <filesystem>
#include <optional>
#include <string>

#include "platform/VolumeInfo.h"

namespace vandrel {

struct SimulatedSparseVolume {
    std::filesystem::path imageURL;  // root / (name + ".img")
    std::filesystem::path mountURL;  // root / ("mount-" + name)
    std::string volumeUUID;          // as the file layer reports it

    bool operator==(const SimulatedSparseVolume&) const = default;
};

class AcceptanceVolumeFactory {
public:
    virtual ~AcceptanceVolumeFactory() = default;
    // A new volume, attached; nullopt when the factory made none without an error.
    // Errors: the file system's, DualVolumeAcceptanceError::diskImageCommand; a volume
    // that was mounted before the error is detached again before it is thrown.
    virtual std::optional<SimulatedSparseVolume> create(const std::string& name, const std::filesystem::path& root,
                                                        int sizeMegabytes) = 0;
    // Errors: DualVolumeAcceptanceError::diskImageCommand (a volume not attached included).
    virtual void detach(const SimulatedSparseVolume& volume) = 0;
    // The clean-up's detach at the end of a run: a volume something still uses is taken away
    // all the same where the factory can (nothing mounts that image again). By default the
    // same as detach; the same errors.
    virtual void release(const SimulatedSparseVolume& volume) { detach(volume); }
    // The volume attached again at its mount point; nullopt when it did not come back.
    // Errors: diskImageCommand; simulatedInvariant "volume UUID changed" (left attached).
    virtual std::optional<SimulatedSparseVolume> reattach(const SimulatedSparseVolume& volume) = 0;
    // The file layer through which the volumes are seen (UUIDs, free space).
    virtual platform::VolumeInfo& volumes() = 0;
};

// The UUID of the volume mounted exactly at `mountURL`: the file layer's error unchanged;
// DualVolumeAcceptanceError::diskImageCommand "Volume UUID отсутствует" when no volume
// with a UUID is mounted there.
std::string readSimulatedVolumeUUID(platform::VolumeInfo& volumes, const std::filesystem::path& mountURL);

class LoopImageVolumes final : public AcceptanceVolumeFactory {
public:
    explicit LoopImageVolumes(platform::VolumeInfo& volumes = platform::VolumeInfo::system()) : volumes_(volumes) {}

    // Before anything is made: diskImageCommand naming what is missing (root, the loop
    // device, mkfs.ext4, mount, umount).
    std::optional<SimulatedSparseVolume> create(const std::string& name, const std::filesystem::path& root,
                                                int sizeMegabytes) override;
    void detach(const SimulatedSparseVolume& volume) override;
    void release(const SimulatedSparseVolume& volume) override;
    std::optional<SimulatedSparseVolume> reattach(const SimulatedSparseVolume& volume) override;
    platform::VolumeInfo& volumes() override { return volumes_; }

private:
    platform::VolumeInfo& volumes_;
};

}  // namespace vandrel
