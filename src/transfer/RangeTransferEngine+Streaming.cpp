// The range transfer engine's streaming path: the rest of the file as one or two long
// streams through bounded pipes (StreamingRemainder.h), written and checkpointed by the
// streaming disk writer (StreamingDiskWriter.h).
#include "transfer/RangeTransferEngine.h"
#include "transfer/StreamingRemainder.h"

namespace vandrel {
namespace {

// The engine's partial file as the streaming writer uses it.
class EnginePartialFile final : public PartialFileHandle {
public:
    explicit EnginePartialFile(platform::PosixFile& file) : file_(file) {}
    void writeAt(std::int64_t offset, const char* data, std::size_t size) override { file_.writeAll(offset, data, size); }
    void synchronize() override { file_.synchronize(); }
    void truncate(std::int64_t size) override { file_.truncate(size); }
    void startWriteback(std::int64_t offset, std::int64_t length) override {
        startFileWriteback(file_.descriptor(), offset, length);
    }

private:
    platform::PosixFile& file_;
};

}  // namespace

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
    EnginePartialFile handle(partial);
    return vandrel::streamRemainder(context, file, transport, handle, partialURL.string(), resumeOffset,
                                    destinationCheck);
}

}  // namespace vandrel
