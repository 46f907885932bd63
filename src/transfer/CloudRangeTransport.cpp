#include "transfer/CloudRangeTransport.h"

#include <stdexcept>
#include <stop_token>
#include <utility>

#include "cloud/HttpSession.h"
#include "support/Unicode.h"
#include "support/Numbers.h"

namespace vandrel {

namespace {

// Thrown from the body sink to stop a transfer early; never leaves this file.
struct BodyOverflow {};
struct ErrorBodyComplete {};

// An error answer is kept up to this size for its error summary.
constexpr std::size_t kErrorBodyLimit = 1 << 20;

// Receives one ranged answer: a 206 body straight into a buffer of the range's size, any
// other answer's body (the error) as text.
class RangeBodySink final : public HttpBodySink {
public:
    RangeBodySink(std::int64_t length, Bytes buffer)
        : length_(static_cast<std::size_t>(length)), data_(std::move(buffer)) {}

    void onResponse(const HttpResponse& response) override {
        head_ = response;
        status_ = response.status;
        if (status_ == 206 && data_.capacity() < length_) {
            Bytes().swap(data_);
            data_.reserve(length_);
            adviseHugePages(data_);
        }
    }
    void onBody(const char* bytes, std::size_t size) override {
        if (status_ == 206) {
            if (size > length_ - data_.size()) throw BodyOverflow{};
            data_.insert(data_.end(), reinterpret_cast<const std::uint8_t*>(bytes),
                         reinterpret_cast<const std::uint8_t*>(bytes) + size);
        } else {
            errorBody_.append(bytes, std::min(size, kErrorBodyLimit - errorBody_.size()));
            if (errorBody_.size() >= kErrorBodyLimit) throw ErrorBodyComplete{};
        }
    }

    const HttpResponse& head() const { return head_; }
    Bytes& data() { return data_; }
    std::string& errorBody() { return errorBody_; }

private:
    std::size_t length_;
    HttpResponse head_;
    int status_ = 0;
    Bytes data_;
    std::string errorBody_;
};

}  // namespace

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
    const std::string route = kDownloadRoute;
    if (!allowedContentRoutes_.count(route)) throw DropboxEndpointPolicyError::blocked(route);

    DropboxClient& client = *client_;
    // The client's own cancellation and the caller's both stop the request.
    std::stop_source combined;
    std::stop_callback fromClient(client.cancelToken().stopToken(), [&combined] { combined.request_stop(); });
    std::stop_callback fromCaller(cancel.stopToken(), [&combined] { combined.request_stop(); });

    struct Answer {
        HttpResponse response;
        Bytes body;
    };
    Answer answer = client.withToken([&](const std::string& token) {
        HttpRequest request = client.makeDownloadRequest(file.id, offset, length, file.namespaceID, token);
        RangeBodySink sink(length, takeBuffer());
        HttpTransferOptions transfer;
        transfer.cancel = CancelToken(combined.get_token());
        transfer.tickInterval = std::chrono::milliseconds(250);
        std::int64_t reported = 0;
        transfer.onTick = [&](std::int64_t received) {
            if (received > reported) {
                reported = received;
                if (progress) progress(received);
            }
        };

        HttpResult result;
        try {
            result.response = client.session()->stream(request, sink, transfer);
        } catch (const BodyOverflow&) {
            throw UrlError(urlerror::dataLengthExceedsMaximum);
        } catch (const ErrorBodyComplete&) {
            // Enough of an error answer for its summary.
            result.response = sink.head();
        } catch (const UrlError& error) {
            throw DropboxNetworkError(route, error.code(), error.what());
        }
        if (result.response.status != 206) {
            recycle(std::move(sink.data()));
            result.body = std::move(sink.errorBody());
            DropboxClient::validateResponse(result, route, 206);
        }
        if (progress) progress(static_cast<std::int64_t>(sink.data().size()));
        return Answer{std::move(result.response), std::move(sink.data())};
    });

    // The exact range, exactly its bytes. (A failed range's buffer is simply freed.)
    const std::string prefix =
        "bytes " + numbers::formatInt(offset) + "-" + numbers::formatInt(offset + length - 1) + "/";
    const std::optional<std::string> contentRange = answer.response.header("Content-Range");
    if (!contentRange || contentRange->rfind(prefix, 0) != 0 ||
        static_cast<std::int64_t>(answer.body.size()) != length) {
        throw UrlError(urlerror::dataLengthExceedsMaximum);
    }

    // The file as the answer describes it.
    const std::optional<std::string> result = answer.response.header("Dropbox-API-Result");
    if (!result || !unicode::isValidUtf8(*result)) throw UrlError(urlerror::cannotParseResponse);
    const DropboxEntry entry = DropboxClient::decodeEntry(*result);

    RangePayload payload;
    payload.identity.id = entry.id.value_or("");
    payload.identity.rev = entry.rev.value_or("");
    payload.identity.size = entry.size.value_or(0);
    payload.identity.contentHash = entry.contentHash.value_or("");
    payload.identity.path = entry.pathDisplay.value_or(file.path);
    payload.identity.namespaceID = file.namespaceID;
    payload.etag = answer.response.header("ETag");
    payload.data = std::move(answer.body);
    return payload;
}

}  // namespace vandrel

namespace vandrel {

void CloudRangeTransport::recycle(Bytes&& buffer) {
    buffer.clear();
    std::lock_guard lock(spareMutex_);
    if (buffer.capacity() > spare_.capacity()) spare_ = std::move(buffer);
}

Bytes CloudRangeTransport::takeBuffer() {
    std::lock_guard lock(spareMutex_);
    return std::move(spare_);
}

}  // namespace vandrel
