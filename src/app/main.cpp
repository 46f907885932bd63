#include <cstdio>

#include "platform/AppInfo.h"

int main() {
    const auto& info = vandrel::platform::AppInfo::current();
    std::printf("%s %s (%s)\n", info.name.c_str(), info.version.c_str(), info.build.c_str());
    return 0;
}
