#pragma once
// Resident-memory readings of this process for the benchmarks (/proc/self/status, the allocator).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <malloc.h>
#include <string>
#include <utility>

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

// What the resident memory is made of at one moment, in KiB: anonymous pages (the heap and
// the scripting engine's), file-backed pages (the program's and its libraries' code and
// data, fonts: counted once touched and never given back while mapped), and the bytes the
// allocator has handed out and not taken back (what is live; the rest of the heap's resident
// part is freed memory the allocator keeps).
struct ResidentParts {
    std::int64_t anonKiB = 0, fileKiB = 0, heapInUseKiB = 0;
};

inline ResidentParts residentParts() {
    const struct mallinfo2 heap = mallinfo2();
    return {statusKiB("RssAnon:"), statusKiB("RssFile:"), std::int64_t((heap.uordblks + heap.hblkhd) / 1024)};
}

// One line per run of what its resident memory was made of at its end, in MiB.
inline void printResidentParts(std::initializer_list<std::pair<const char*, const ResidentParts*>> runs) {
    std::printf("run       at the end, MiB: anonymous  file-backed  heap in use\n");
    for (const auto& [name, p] : runs)
        std::printf("%-9s %27.1f  %11.1f  %11.1f\n", name, double(p->anonKiB) / 1024.0, double(p->fileKiB) / 1024.0,
                    double(p->heapInUseKiB) / 1024.0);
}

}  // namespace vandrel::benchsupport
