#pragma once
// Volumes that act on cue while a caller looks at them.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/SimulatedVolumes.h"

namespace vandrel::test {

// A volume layer (the simulated volumes, or loop volumes' real one), with a hook called
// before every look-up of an item's volume and a rule that hides the UUID of chosen items.
class HookedVolumes final : public platform::VolumeInfo {
public:
    explicit HookedVolumes(platform::VolumeInfo& inner) : inner_(inner) {}

    std::function<void(const std::filesystem::path&)> beforeLookup;
    std::function<bool(const std::filesystem::path&)> hidesUUID;

    platform::VolumeResourceValues resourceValues(const std::filesystem::path& path) override {
        if (beforeLookup) beforeLookup(path);
        platform::VolumeResourceValues values = inner_.resourceValues(path);
        if (hidesUUID && hidesUUID(path)) values.volumeUUID.reset();
        return values;
    }
    std::vector<platform::MountedVolume> mountedVolumes() override { return inner_.mountedVolumes(); }
    bool isWritable(const std::filesystem::path& path) override { return inner_.isWritable(path); }
    std::int64_t freeBytes(const std::filesystem::path& path) override { return inner_.freeBytes(path); }
    std::optional<platform::DeviceCharacteristics> deviceCharacteristics(const std::string& mountPoint,
                                                                         const std::string& volumeUUID) override {
        return inner_.deviceCharacteristics(mountPoint, volumeUUID);
    }

private:
    platform::VolumeInfo& inner_;
};

}  // namespace vandrel::test
