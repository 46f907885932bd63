#pragma once
// Test volumes for the simulated dual-volume scenario made of folders (SimulatedVolumes):
// create adds a plugged volume at root/"mount-" + name, detach unplugs it, re-attach
// plugs it back. A factory can be told to make no volume, not to bring one back, or to
// fail once it brought one back.
#include <set>
#include <string>

#include "acceptance/DualVolumeRecords.h"
#include "acceptance/SimulatedSparseVolume.h"
#include "platform/SimulatedVolumes.h"
#include "support/Codec.h"

namespace vandrel::test {

class FolderVolumeFactory final : public AcceptanceVolumeFactory {
public:
    static constexpr std::int64_t kFreeBytes = 90 * 1'048'576;

    bool createsNothing = false;
    // The file layer the scenario sees the volumes through; absent: the simulation itself.
    platform::VolumeInfo* seenThrough = nullptr;
    bool reattachesNothing = false;
    // The re-attach plugs the volume back and then fails (as a mount whose check throws).
    bool reattachFailsAfterAttaching = false;

    std::optional<SimulatedSparseVolume> create(const std::string& name, const std::filesystem::path& root,
                                                int) override {
        if (createsNothing) return std::nullopt;
        SimulatedSparseVolume volume{root / (name + ".img"), root / ("mount-" + name), uuidString()};
        // A fixed free-space figure, as on a private volume nothing else writes to.
        simulated_.add({volume.volumeUUID, volume.mountURL, name, "ext4", false, kFreeBytes, {}});
        attached_.insert(volume.volumeUUID);
        return volume;
    }
    void detach(const SimulatedSparseVolume& volume) override {
        if (!attached_.erase(volume.volumeUUID)) throw DualVolumeAcceptanceError::diskImageCommand("not mounted");
        simulated_.unplug(volume.volumeUUID);
    }
    std::optional<SimulatedSparseVolume> reattach(const SimulatedSparseVolume& volume) override {
        if (reattachesNothing) return std::nullopt;
        simulated_.replug(volume.volumeUUID);
        attached_.insert(volume.volumeUUID);
        if (reattachFailsAfterAttaching) throw DualVolumeAcceptanceError::simulatedInvariant("volume UUID changed");
        return volume;
    }
    platform::VolumeInfo& volumes() override { return seenThrough ? *seenThrough : simulated_; }

    platform::SimulatedVolumes& simulated() { return simulated_; }
    // Volumes attached now.
    std::size_t attachedCount() const { return attached_.size(); }

private:
    platform::SimulatedVolumes simulated_;
    std::set<std::string> attached_;
};

}  // namespace vandrel::test
