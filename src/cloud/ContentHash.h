#pragma once
// The cloud service's content hash: the file is cut into 4 MiB blocks, each block is
// hashed with SHA-256, and the SHA-256 of the concatenated block digests, in lower-case
// hex, is the file's hash. An empty file hashes the empty concatenation.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/Crypto.h"

namespace vandrel {

inline constexpr std::size_t kDropboxHashBlockBytes = 4 * 1024 * 1024;

// Incremental form: feed the bytes in any pieces, then take the hex digest once.
class DropboxContentHasher {
public:
    void update(const void* data, std::size_t size);
    void update(std::string_view data) { update(data.data(), data.size()); }
    std::string finishHex();
    std::int64_t bytesHashed() const noexcept { return total_; }

private:
    Sha256 block_;
    Sha256 overall_;
    std::size_t inBlock_ = 0;
    std::int64_t total_ = 0;
};

std::string dropboxContentHash(std::string_view bytes);

}  // namespace vandrel
