#pragma once
// Helpers of the content hash tests: sparse files, the shared meter's total, open file
// descriptors, and a scheduler that records its grants.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "TransferTestSupport.h"
#include "support/TempDir.h"
#include "transfer/ContentHasher.h"
#include "transfer/VolumeIOScheduler.h"

namespace vandrel::test {

inline const std::string kEmptySha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

inline std::int64_t meterTotal() { return HashReadMeter::shared().snapshot().total; }

inline std::size_t openDescriptorCount() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

// A file of `size` zero bytes that takes no disk space.
inline std::filesystem::path sparseFile(const TempDir& dir, const std::string& name, std::int64_t size) {
    const auto path = dir / name;
    { std::ofstream(path, std::ios::binary); }
    std::filesystem::resize_file(path, static_cast<std::uintmax_t>(size));
    return path;
}

// Records every grant and how many hashed bytes the meter counted under it.
class RecordingScheduler : public VolumeIOScheduler {
public:
    struct Grant {
        std::string volume;
        VolumeIOOperation operation;
        std::optional<double> bufferFill;
        std::int64_t meterAtAcquire = 0;
        std::int64_t meterAtRelease = -1;
    };
    std::vector<Grant> grants;
    int releases = 0;
    std::function<void()> onAcquire;
    std::function<void()> onRelease;

    void acquire(const std::string& volumeUUID, VolumeIOOperation operation, std::optional<double> fill) override {
        VolumeIOScheduler::acquire(volumeUUID, operation, fill);
        grants.push_back({volumeUUID, operation, fill, meterTotal()});
        if (onAcquire) onAcquire();
    }
    void release(const std::string& volumeUUID) override {
        ++releases;
        if (!grants.empty()) grants.back().meterAtRelease = meterTotal();
        VolumeIOScheduler::release(volumeUUID);
        if (onRelease) onRelease();
    }
};

}  // namespace vandrel::test
