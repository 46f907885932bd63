/*
 * Fetches one byte range per call and hands it on only after the answer proves to be that range. A
 * buffer travels from takeBuffer through the client into the payload and returns through recycle;
 * the single spare is the only state that changes between calls, and spareMutex_ guards it.
 */
#include "transfer/CloudRangeTransport.h"

#include <stdexcept>
#include <utility>

#include "support/Numbers.h"

namespace vandrel {

CloudRangeTransport::CloudRangeTransport(std::shared_ptr<DropboxClient> client, std::set<std::string> allowedContentRoutes)
    : client_(std::move(client)), allowedContentRoutes_(std::move(allowedContentRoutes)) {
    if (!client_) throw std::invalid_argument("CloudRangeTransport: a client is required");
}

RangePayload CloudRangeTransport::fetchRange(const RemoteFileIdentity& file, std::int64_t offset, std::int64_t length,
                                             const CancelToken& cancel) {
    return fetchRange(file, offset, length, Progress(), cancel);
}

RangePayload CloudRangeTransport::fetchRange(const RemoteFileIdentity& file, std::int64_t offset, std::int64_t length,
                                             const Progress& progress, const CancelToken& cancel) {
    if (!allowedContentRoutes_.count(kDownloadRoute)) throw DropboxEndpointPolicyError::blocked(kDownloadRoute);

    DropboxClient::RangeDownload answer =
        client_->downloadRange(file.id, offset, length, file.namespaceID, progress, cancel, takeBuffer(length));

    // The exact range, exactly its bytes. (A failed range's buffer is simply freed.)
    const std::string prefix =
        "bytes " + numbers::formatInt(offset) + "-" + numbers::formatInt(offset + length - 1) + "/";
    const std::optional<std::string> contentRange = answer.response.header("Content-Range");
    // For offset 100 and length 50 the header must start with "bytes 100-149/"; the slash keeps
    // "bytes 100-1499/" from matching. The size is compared too, since a correct header can still
    // come with a short body.
    if (!contentRange || contentRange->rfind(prefix, 0) != 0 ||
        static_cast<std::int64_t>(answer.body.size()) != length) {
        throw UrlError(urlerror::dataLengthExceedsMaximum);
    }

    RangePayload payload;
    payload.identity = DropboxClient::downloadIdentity(answer.response, file.namespaceID, file.path);
    payload.etag = answer.response.header("ETag");
    payload.data = std::move(answer.body);
    return payload;
}

void CloudRangeTransport::recycle(Bytes&& buffer) {
    buffer.clear();
    std::lock_guard lock(spareMutex_);
    // The larger buffer wins, so a short final range does not displace one that fits full ranges.
    if (buffer.capacity() > spare_.capacity()) spare_ = std::move(buffer);
}

Bytes CloudRangeTransport::takeBuffer(std::int64_t length) {
    Bytes buffer;
    {
        // The lock covers only the handover; allocation happens outside it, so concurrent fetches
        // do not wait for each other's memory.
        std::lock_guard lock(spareMutex_);
        buffer = std::move(spare_);
    }
    // The client receives up to one byte past the range.
    const auto needed = static_cast<std::size_t>(length) + 1;
    if (buffer.capacity() < needed) {
        // Frees the small buffer before reserving; reserve alone would hold both allocations at
        // once.
        Bytes().swap(buffer);
        buffer.reserve(needed);
        adviseHugePages(buffer);
    }
    return buffer;
}

}  // namespace vandrel
