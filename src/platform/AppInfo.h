#pragma once
// What the program knows about itself: name, version, build and identifiers compiled in.
#include <string>

namespace vandrel::platform {

struct AppInfo {
    std::string name;              // "Vandrel"
    std::string version;           // short version, e.g. "0.1.0"
    std::string build;             // build number
    std::string bundleIdentifier;  // "com.quorvex.vandrel"

    static const AppInfo& current();
};

}  // namespace vandrel::platform
