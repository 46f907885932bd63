#pragma once
// A range source for the engine's tests: serves the bytes of one file from memory, reports
// the file's identity and an entity tag, and lets a test change what the n-th call does
// (fail, pause the track, edit the payload). Records every request.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/TransferContracts.h"
#include "transfer/ContentHasher.h"

namespace vandrel::test {

inline RemoteFileIdentity identityOf(const std::string& content, std::string id = "id:file-1",
                                     std::string rev = "015f00000001") {
    RemoteFileIdentity identity;
    identity.id = std::move(id);
    identity.rev = std::move(rev);
    identity.size = static_cast<std::int64_t>(content.size());
    identity.contentHash = inMemoryContentHash(content);
    identity.path = "/Съёмки/2024-05-01 Свадьба/a.mov";
    return identity;
}

class ScriptedRangeSource : public ProgressReportingRangeTransport {
public:
    struct Step {
        std::function<void()> before;                // runs first; may throw or request a pause
        std::function<void(RangePayload&)> edit;     // changes the payload before it is returned
    };

    ScriptedRangeSource(std::string content, RemoteFileIdentity identity, std::optional<std::string> etag = "E1")
        : content_(std::move(content)), identity_(std::move(identity)), etag_(std::move(etag)) {}

    // What the call with this number (0 = the first) does besides serving the bytes.
    std::map<int, Step> script;

    RangePayload fetchRange(const RemoteFileIdentity& file, std::int64_t offset, std::int64_t length,
                            const CancelToken& cancel) override {
        return fetchRange(file, offset, length, Progress(), cancel);
    }

    RangePayload fetchRange(const RemoteFileIdentity&, std::int64_t offset, std::int64_t length,
                            const Progress& progress, const CancelToken&) override {
        int call;
        {
            std::lock_guard lock(mutex_);
            call = static_cast<int>(requests_.size());
            requests_.emplace_back(offset, length);
        }
        auto step = script.find(call);
        if (step != script.end() && step->second.before) step->second.before();
        RangePayload payload;
        const std::string bytes = content_.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
        payload.data.assign(bytes.begin(), bytes.end());
        payload.etag = etag_;
        payload.identity = identity_;
        if (progress) {
            progress(length / 2);
            progress(length);
        }
        if (step != script.end() && step->second.edit) step->second.edit(payload);
        return payload;
    }

    // (offset, length) of every request, in order.
    std::vector<std::pair<std::int64_t, std::int64_t>> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::vector<std::int64_t> requestOffsets() const {
        std::vector<std::int64_t> out;
        for (const auto& [offset, length] : requests()) out.push_back(offset);
        return out;
    }

private:
    std::string content_;
    RemoteFileIdentity identity_;
    std::optional<std::string> etag_;
    mutable std::mutex mutex_;
    std::vector<std::pair<std::int64_t, std::int64_t>> requests_;
};

// The same source without progress reporting.
class PlainRangeSource : public virtual RangeTransport {
public:
    explicit PlainRangeSource(ScriptedRangeSource& inner) : inner_(inner) {}
    RangePayload fetchRange(const RemoteFileIdentity& file, std::int64_t offset, std::int64_t length,
                            const CancelToken& cancel) override {
        ++calls;
        return inner_.fetchRange(file, offset, length, ProgressReportingRangeTransport::Progress(), cancel);
    }
    int calls = 0;

private:
    ScriptedRangeSource& inner_;
};

}  // namespace vandrel::test
