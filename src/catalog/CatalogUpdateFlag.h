#pragma once
// The process-wide update-installation flag. While it is set the application is about to
// be replaced by an update: catalog sync, retirements, file-index uploads and probe fetches
// start nothing, so that no catalog write is cut off by the installer. False when the
// process starts; readers act on the value they read (a flag set just after that read does
// not stop an operation already past its check).
#include <utility>

namespace vandrel {

bool isUpdateInstalling() noexcept;
void setUpdateInstalling(bool installing) noexcept;

// Sets the flag and runs `launch` (the installer's start). When `launch` throws, the flag
// is cleared again and the error passed on; after a successful launch it stays set.
template <class Launch> decltype(auto) launchWithUpdateInstallingFlag(Launch&& launch) {
    setUpdateInstalling(true);
    try {
        return std::forward<Launch>(launch)();
    } catch (...) {
        setUpdateInstalling(false);
        throw;
    }
}

} // namespace vandrel
