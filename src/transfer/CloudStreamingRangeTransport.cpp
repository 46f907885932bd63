/*
 * Adds a streaming download to the ranged transport, passing the same client and its own copy of
 * the route allowlist to openDropboxStream.
 */
#include "transfer/CloudStreamingRangeTransport.h"

namespace vandrel {

// The base is initialised first and gets a copy of the routes; moving them there would leave this
// class's list empty.
CloudStreamingRangeTransport::CloudStreamingRangeTransport(std::shared_ptr<DropboxClient> client,
                                                           DropboxStreamingOptions streaming,
                                                           std::set<std::string> allowedContentRoutes)
    : CloudRangeTransport(std::move(client), allowedContentRoutes),
      streaming_(std::move(streaming)),
      allowedContentRoutes_(std::move(allowedContentRoutes)) {}

StreamingRangeSource CloudStreamingRangeTransport::openStream(const RemoteFileIdentity& file, std::int64_t offset,
                                                              std::int64_t length, std::int64_t pipeCapacity,
                                                              std::int64_t blockSize, const StreamingRangeTransport::Progress& progress,
                                                              const CancelToken& cancel) {
    DropboxStreamingOptions options = streaming_;
    // Changes only this call's copy of the options; a token that can never be stopped leaves the
    // configured one in force.
    if (cancel.stopToken().stop_possible()) options.cancel = cancel;
    return openDropboxStream(client(), file, offset, length, pipeCapacity, blockSize, progress, options,
                             allowedContentRoutes_);
}

}  // namespace vandrel
