#pragma once
// The access to a resolved destination folder, held while the folder is read or written.
// Linux has no security scope to start or stop: the access is a balanced no-op whose live
// count shows that every resolution was ended (0 when nothing is held).
#include <cstdint>
#include <filesystem>

namespace vandrel {

class DestinationAccess {
public:
    explicit DestinationAccess(std::filesystem::path folder);
    ~DestinationAccess();
    DestinationAccess(DestinationAccess&& other) noexcept;
    DestinationAccess& operator=(DestinationAccess&& other) noexcept;
    DestinationAccess(const DestinationAccess&) = delete;
    DestinationAccess& operator=(const DestinationAccess&) = delete;

    const std::filesystem::path& folder() const noexcept { return folder_; }
    // Ends the access early; later calls and the destructor do nothing more.
    void stop() noexcept;

    // Accesses started and not yet stopped, process-wide.
    static std::int64_t liveCount() noexcept;

private:
    std::filesystem::path folder_;
    bool active_ = false;
};

}  // namespace vandrel
