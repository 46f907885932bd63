#pragma once
// The cloud client as a source that can also stream: ranged reads as CloudRangeTransport,
// plus one long streaming download per segment (DropboxStreamingDownload.h) for the
// engine's streaming path. A transfer given this source streams whenever no bandwidth
// limit is set; given a plain CloudRangeTransport it always reads range by range.
#include <memory>
#include <set>
#include <string>

#include "cloud/DropboxStreamingDownload.h"
#include "transfer/CloudRangeTransport.h"

namespace vandrel {

class CloudStreamingRangeTransport final : public CloudRangeTransport, public StreamingRangeTransport {
public:
    // `streaming` sets the budget, memory-pressure source, clock and limits of the streams
    // (defaults: the process-wide ones); `allowedContentRoutes` is the client's allowlist.
    explicit CloudStreamingRangeTransport(std::shared_ptr<DropboxClient> client, DropboxStreamingOptions streaming = {},
                                          std::set<std::string> allowedContentRoutes =
                                              DropboxClient::allowedContentRoutes());

    using CloudRangeTransport::fetchRange;

    // The route check, the client's token (one retry with a refreshed token after a 401)
    // and the download (openDropboxStream). `cancel` abandons the opening and the download,
    // as does the client's own cancel token.
    StreamingRangeSource openStream(const RemoteFileIdentity& file, std::int64_t offset, std::int64_t length,
                                    std::int64_t pipeCapacity, std::int64_t blockSize, const StreamingRangeTransport::Progress& progress,
                                    const CancelToken& cancel) override;

private:
    DropboxStreamingOptions streaming_;
    std::set<std::string> allowedContentRoutes_;
};

}  // namespace vandrel
