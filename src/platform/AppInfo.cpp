/*
 * Builds the compiled-in identity once, on the first call of current(), leaving the signing key
 * absent when its build value is empty.
 */
#include "platform/AppInfo.h"

namespace vandrel::platform {

const AppInfo& AppInfo::current() {
    static const AppInfo info = [] {
        AppInfo made{"Vandrel", VANDREL_VERSION, VANDREL_BUILD, VANDREL_BUNDLE_IDENTIFIER, std::nullopt};
        const std::string key = VANDREL_UPDATE_SIGNING_PUBLIC_KEY;
        if (!key.empty()) made.updateSigningPublicKeyBase64 = key;
        return made;
    }();
    return info;
}

}  // namespace vandrel::platform
