#pragma once
// Supplies cloud access tokens to the user-mode dual-volume acceptance. The model creates
// one without a cached token while it is built and keeps it for its life; the acceptance
// wizard's commands are what fill and use it.
#include <optional>
#include <string>

namespace vandrel {

class DualVolumeAcceptanceCredentialProvider {
public:
    DualVolumeAcceptanceCredentialProvider() = default;
    bool hasCachedToken() const { return cachedToken_.has_value(); }

private:
    std::optional<std::string> cachedToken_;
};

}  // namespace vandrel
