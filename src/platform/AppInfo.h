#pragma once
// What the program knows about itself: name, version, build and identifiers compiled in,
// and the public key that update manifests must be signed with (the CMake option
// VANDREL_UPDATE_SIGNING_PUBLIC_KEY, base64 of the raw 32-byte Ed25519 key; a build
// without it has none and refuses every update).
#include <optional>
#include <string>

namespace vandrel::platform {

struct AppInfo {
    std::string name;              // "Vandrel"
    std::string version;           // short version, e.g. "0.1.0"
    std::string build;             // build number
    std::string bundleIdentifier;  // "com.quorvex.vandrel.prototype"
    std::optional<std::string> updateSigningPublicKeyBase64;  // not checked here

    static const AppInfo& current();
};

}  // namespace vandrel::platform
