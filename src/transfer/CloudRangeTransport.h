#pragma once
// The cloud client as the range transfer engine's source of bytes: one ranged content
// request per range through the read-only client, checked before its bytes are handed on.
//
// fetchRange, in order: the route "files/download" must be in the allowlist of content
// routes (otherwise DropboxEndpointPolicyError::blocked and nothing is sent, not even a
// token asked for); then the client's downloadRange for the bytes offset ... offset +
// length - 1, addressed by the file's id, with the namespace root when the identity has one
// (its errors, the one refreshed retry and its progress reports are the client's, unchanged);
// the answer must carry a "Content-Range" beginning "bytes <offset>-<last>/" and exactly
// `length` body bytes (UrlError dataLengthExceedsMaximum otherwise), and a UTF-8
// "Dropbox-API-Result" (UrlError cannotParseResponse otherwise) that decodes as a
// DropboxEntry (JsonError otherwise). The payload carries the body, the "ETag" and the
// identity the answer reports (absent values as empty texts and size 0, which the engine's
// identity check ignores; the path falls back to the requested one). The reported identity
// is not compared here.
//
// The body is received straight into one buffer of the range's size (and one byte more, so
// that an over-long body is seen and stops the request), so a range costs its own length in
// memory once. The engine hands each buffer back once its bytes are on disk, and the next
// range is received into it: memory that is already mapped, instead of a fresh mapping of up
// to 64 MiB whose every page would fault in again.
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "cloud/DropboxClient.h"
#include "model/TransferContracts.h"
#include "transfer/RangeBuffers.h"

namespace vandrel {

class CloudRangeTransport : public ProgressReportingRangeTransport, public RangeBufferRecycler {
public:
    static constexpr const char* kDownloadRoute = "files/download";

    // `allowedContentRoutes` is the client's allowlist; tests narrow it.
    explicit CloudRangeTransport(std::shared_ptr<DropboxClient> client,
                                 std::set<std::string> allowedContentRoutes = DropboxClient::allowedContentRoutes());

    RangePayload fetchRange(const RemoteFileIdentity& file, std::int64_t offset, std::int64_t length,
                            const CancelToken& cancel) override;
    RangePayload fetchRange(const RemoteFileIdentity& file, std::int64_t offset, std::int64_t length,
                            const Progress& progress, const CancelToken& cancel) override;

    // Keeps the buffer (emptied) for the next range; one buffer at most.
    void recycle(Bytes&& buffer) override;

    DropboxClient& client() { return *client_; }

private:
    // The spare buffer when it is large enough for `length` + 1 bytes, else a new one.
    Bytes takeBuffer(std::int64_t length);

    std::shared_ptr<DropboxClient> client_;
    std::set<std::string> allowedContentRoutes_;
    std::mutex spareMutex_;
    Bytes spare_;
};

}  // namespace vandrel
