// The range transfer engine's streaming path: the rest of the file as one or two long
// streams through bounded pipes (StreamingRemainder.h), written and checkpointed by the
// streaming disk writer (StreamingDiskWriter.h).
#include "transfer/RangeTransferEngine.h"
#include "transfer/StreamingRemainder.h"

namespace vandrel {

std::int64_t RangeTransferEngine::streamRemainder(const RemoteFileIdentity& file, StreamingRangeTransport& transport,
                                                  platform::PosixFile& partial, const std::filesystem::path& partialURL,
                                                  std::int64_t resumeOffset, const DestinationCheck& destinationCheck) {
    StreamingEngineContext context;
    context.journal = parts_.journal;
    context.control = parts_.control;
    context.diskScheduler = parts_.diskScheduler;
    context.volumeUUID = parts_.volumeUUID;
    context.networkPrefetchWorkers = parts_.networkPrefetchWorkers;
    context.clock = parts_.clock;
    context.cancel = parts_.cancel;
    PosixPartialFileHandle handle(partial);
    return vandrel::streamRemainder(context, file, transport, handle, partialURL.string(), resumeOffset,
                                    destinationCheck);
}

}  // namespace vandrel
