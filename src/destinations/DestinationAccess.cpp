/*
 * Counts the folder accesses currently held in the process. Each object's flag says whether it
 * still owns one count; a move hands that over, so the count drops once per access.
 */
#include "destinations/DestinationAccess.h"

#include <atomic>
#include <utility>

namespace vandrel {

namespace {
std::atomic<std::int64_t> live{0};
}

DestinationAccess::DestinationAccess(std::filesystem::path folder) : folder_(std::move(folder)), active_(true) {
    live.fetch_add(1);
}

DestinationAccess::~DestinationAccess() { stop(); }

DestinationAccess::DestinationAccess(DestinationAccess&& other) noexcept
    : folder_(std::move(other.folder_)), active_(std::exchange(other.active_, false)) {}

DestinationAccess& DestinationAccess::operator=(DestinationAccess&& other) noexcept {
    if (this != &other) {
        // Gives up this object's own count first; overwriting the flag would leave it raised
        // forever.
        stop();
        folder_ = std::move(other.folder_);
        active_ = std::exchange(other.active_, false);
    }
    return *this;
}

void DestinationAccess::stop() noexcept {
    // The flag is not atomic: one object must not be stopped from two threads at once.
    if (std::exchange(active_, false)) live.fetch_sub(1);
}

std::int64_t DestinationAccess::liveCount() noexcept { return live.load(); }

}  // namespace vandrel
