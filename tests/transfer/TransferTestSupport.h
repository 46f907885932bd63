#pragma once
// Small helpers shared by the transfer tests.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace vandrel::test {

inline constexpr std::int64_t kMiB = 1'048'576;

// Polls `condition` until it holds or `limit` passes; true when it held.
inline bool waitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// The first `size` bytes of a splitmix64 stream from seed 0, each 64-bit word in
// little-endian order (the reference hashes were computed from the same stream).
inline std::string pseudoRandomBytes(std::size_t size) {
    std::string out;
    out.reserve(size + 8);
    std::uint64_t x = 0;
    while (out.size() < size) {
        x += 0x9E3779B97F4A7C15ULL;
        std::uint64_t z = x;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        z ^= z >> 31;
        for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((z >> (8 * i)) & 0xFF));
    }
    out.resize(size);
    return out;
}

}  // namespace vandrel::test
