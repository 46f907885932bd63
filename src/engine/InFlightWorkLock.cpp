// The in-flight work lock beside the database.
#include "engine/InFlightWorkLock.h"

namespace vandrel {

std::filesystem::path InFlightWorkLock::lockPathFor(const std::filesystem::path& databasePath) {
    std::filesystem::path path = databasePath;
    // Operator += joins the suffix without a separator, so "data/app.db" gives the sibling
    // "data/app.db.inflight-lock"; /= would look inside a folder named after the database.
    path += ".inflight-lock";
    return path;
}

std::optional<InFlightWorkLock> InFlightWorkLock::tryAcquire(const std::filesystem::path& databasePath) {
    std::optional<platform::ExclusiveFileLock> lock = platform::ExclusiveFileLock::tryAcquire(lockPathFor(databasePath));
    if (!lock) return std::nullopt;
    // The acquired lock moves into the result, whose lifetime now governs it.
    return InFlightWorkLock(std::move(*lock));
}

}  // namespace vandrel
