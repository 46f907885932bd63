#pragma once
// Resident-memory readings of this process for the benchmarks (/proc/self/status).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace vandrel::benchsupport {

// A "Vm...:" value of /proc/self/status in KiB; -1 when absent.
inline std::int64_t statusKiB(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0) return std::atoll(line.c_str() + std::strlen(key));
    }
    return -1;
}

// Lets VmHWM start again from the current resident size.
inline bool resetPeakResident() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    return static_cast<bool>(clear);
}

}  // namespace vandrel::benchsupport
