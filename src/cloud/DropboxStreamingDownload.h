#pragma once
// The streaming download of one byte range of a cloud file: a single request whose body,
// regrouped into fixed-size blocks, flows into a bounded pipe that the transfer engine's
// disk writer drains while the network is still delivering.
//
// Each download runs one libcurl transfer on a thread of its own. The response head is
// judged before any body byte is accepted: status 206, a "Content-Range" for exactly the
// requested range, a "Dropbox-API-Result" that decodes as an entry (the file identity the
// response confirms) and the "ETag". The body callback blocks while the pipe is full, so
// the download stops reading the network until the writer makes room; that time does not
// count as idle. The download fails when the server sends nothing for 30 s while the pipe
// has room, and after 7 days in all.
//
// The pipe's capacity is leased from the streaming memory budget before the request is
// sent; when the budget is full the opening waits for room (cancellable). The lease goes
// back exactly once: when waitForCompletion returns, when the source is cancelled, or when
// the last copy of the source is dropped.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "cloud/DropboxClient.h"
#include "model/TransferContracts.h"
#include "support/Cancel.h"
#include "support/Clock.h"
#include "support/MemoryPressure.h"
#include "support/StreamingMemory.h"

namespace vandrel {

// What the first response confirmed.
struct DropboxStreamHeaders {
    RemoteFileIdentity identity;
    std::optional<std::string> etag;
};

struct DropboxStreamingOptions {
    std::shared_ptr<StreamingRAMBudget> budget;            // default: StreamingRAMBudget::shared()
    std::shared_ptr<MemoryPressureSource> memoryPressure;  // default: MemoryPressureSource::system()
    std::shared_ptr<Clock> clock;                          // idle and overall limits; default: system clock
    std::chrono::milliseconds idleTimeout{30'000};
    std::chrono::seconds resourceTimeout{604'800};
    // Abandons the opening (also while it waits for the memory budget) and the download.
    // The client's own cancel token does the same.
    CancelToken cancel;
};

inline constexpr std::int64_t kMinimumStreamBlockBytes = 65'536;

// Opens the streaming download of [offset, offset + length) of `file` (addressed by its id,
// in its namespace) with `token`, unchanged. `pipeBytes` is the RAM to lease and the pipe's
// capacity; blocks are max(blockBytes, 64 KiB). `progress` receives the running count of
// body bytes (reports are coalesced; the last one, after a complete body, is the length).
// Blocks until the response head has been judged; the route check and token refresh are
// the caller's (see openDropboxStream).
//
// Errors of the opening: StreamingRAMBudgetError (a lease larger than the whole budget),
// CancelledError (cancelled while waiting for the budget), UrlError (transport; badServerResponse,
// dataLengthExceedsMaximum for a missing or wrong "Content-Range", cannotParseResponse for a
// missing "Dropbox-API-Result", timedOut), DropboxAPIError (a status other than 206, 401
// included, with the summary and error tag of its body, read up to 64 KiB), JsonError (a result header that is no entry). Errors of the body (the pipe's
// reader and waitForCompletion): UrlError dataLengthExceedsMaximum for one byte too many or too
// few, the transport's UrlError, CancelledError or UrlError cancelled after cancel. They are
// never wrapped in DropboxNetworkError.
StreamingRangeSource startStreamingDownload(DropboxClient& client, const std::string& token,
                                            const RemoteFileIdentity& file, std::int64_t offset, std::int64_t length,
                                            std::int64_t pipeBytes, std::int64_t blockBytes,
                                            StreamingRangeTransport::Progress progress,
                                            const DropboxStreamingOptions& options = {});

// The cloud client's streaming read for the transfer engine: checks "files/download"
// against the read-only allowlist of content routes (DropboxEndpointPolicyError, nothing
// sent, no token asked for), takes the client's token and opens the download; after a
// DropboxAPIError 401 it opens once more with a token from the client's refreshed-token
// provider when it has one (not for a missing scope). Every other error is thrown unchanged.
StreamingRangeSource openDropboxStream(DropboxClient& client, const RemoteFileIdentity& file, std::int64_t offset,
                                       std::int64_t length, std::int64_t pipeCapacity, std::int64_t blockSize,
                                       StreamingRangeTransport::Progress progress,
                                       const DropboxStreamingOptions& options = {},
                                       const std::set<std::string>& allowedContentRoutes =
                                           DropboxClient::allowedContentRoutes());

}  // namespace vandrel
