/*
 * Folds incoming bytes into a block hash and each finished block's digest into an overall hash, so
 * memory use stays constant whatever the file size.
 */
#include "cloud/ContentHash.h"

#include <algorithm>

namespace vandrel {

void DropboxContentHasher::update(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        // 10 MiB in one call is taken as 4, 4 and 2 MiB; the last 2 stay in block_ until
        // finishHex().
        std::size_t take = std::min(size, kDropboxHashBlockBytes - inBlock_);
        block_.update(bytes, take);
        inBlock_ += take;
        total_ += static_cast<std::int64_t>(take);
        bytes += take;
        size -= take;
        if (inBlock_ == kDropboxHashBlockBytes) {
            Sha256Digest digest = block_.finish();
            overall_.update(digest.data(), digest.size());
            block_ = Sha256();
            inBlock_ = 0;
        }
    }
}

std::string DropboxContentHasher::finishHex() {
    // Exactly 8 MiB leaves no open block here, so no extra digest is added.
    if (inBlock_ > 0) {
        Sha256Digest digest = block_.finish();
        overall_.update(digest.data(), digest.size());
        inBlock_ = 0;
    }
    return overall_.finishHex();
}

std::string dropboxContentHash(std::string_view bytes) {
    DropboxContentHasher hasher;
    hasher.update(bytes);
    return hasher.finishHex();
}

}  // namespace vandrel
