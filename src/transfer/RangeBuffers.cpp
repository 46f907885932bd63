/*
 * Asks Linux to back the aligned 2 MiB stretches inside a large buffer with huge pages.
 */
#include "transfer/RangeBuffers.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace vandrel {

void adviseHugePages(Bytes& buffer) {
    constexpr std::uintptr_t kHugePage = 2u << 20;
    if (buffer.capacity() < 2 * kHugePage) return;
    const auto begin = reinterpret_cast<std::uintptr_t>(buffer.data());
    // The start rounds up and the end rounds down, so the advice stays within the buffer's own
    // memory.
    const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t last = (begin + buffer.capacity()) & ~(kHugePage - 1);
    if (last > first) (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace vandrel
