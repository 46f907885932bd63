#include "catalog/CatalogTransport.h"

#include "model/CatalogServerAddress.h"
#include "model/CatalogSyncError.h"

#include <algorithm>
#include <bit>
#include <charconv>

namespace vandrel {

namespace {

std::string lowerAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// Collects the body up to `limit` bytes and refuses the answer as soon as it would pass it.
class LimitedBodySink final : public HttpBodySink {
public:
    explicit LimitedBodySink(std::int64_t limit)
        : limit_(static_cast<std::size_t>(std::max<std::int64_t>(limit, 0))) {}

    void onResponse(const HttpResponse& response) override {
        auto length = response.header("content-length");
        if (!length)
            return;
        std::uint64_t declared = 0;
        auto [end, error] = std::from_chars(length->data(), length->data() + length->size(), declared);
        if (error == std::errc::result_out_of_range ||
            (error == std::errc() && end == length->data() + length->size() && declared > limit_))
            throw CatalogSyncError::responseTooLarge();
        if (error == std::errc() && end == length->data() + length->size())
            body_.reserve(static_cast<std::size_t>(declared));
    }

    void onBody(const char* data, std::size_t size) override {
        if (size > limit_ - body_.size())
            throw CatalogSyncError::responseTooLarge();
        if (body_.size() + size > body_.capacity())
            grow(body_.size() + size);
        body_.append(data, size);
    }

    std::string take() { return std::move(body_); }

private:
    // Powers of two up to the limit, never beyond it: while growing, the old and the new
    // buffer together stay below twice the limit. (A fresh string takes exactly the
    // capacity it is asked for; reserve on a full one may double past the limit.)
    void grow(std::size_t needed) {
        std::string bigger;
        bigger.reserve(std::min(limit_, std::bit_ceil(needed)));
        bigger.append(body_);
        body_.swap(bigger);
    }

    std::size_t limit_;
    std::string body_;
};

} // namespace

std::shared_ptr<CatalogURLSessionTransport> CatalogURLSessionTransport::makeDefault() {
    return makeDefault(Options{});
}

std::shared_ptr<CatalogURLSessionTransport> CatalogURLSessionTransport::makeDefault(Options options) {
    return std::make_shared<CatalogURLSessionTransport>(std::move(options));
}

CatalogURLSessionTransport::CatalogURLSessionTransport(Options options)
    : options_(std::move(options)),
      session_(std::make_shared<HttpSession>(HttpSession::Options{options_.caFile, 1})) {}

CatalogHTTPResponse CatalogURLSessionTransport::send(const CatalogHTTPRequest& request) {
    requireTrustedCatalogRequestURL(request.url);

    HttpRequest http;
    http.method = request.method;
    http.url = request.url;
    for (const auto& [name, value] : request.headers)
        http.headers.emplace_back(name, value);
    http.body = request.body;
    http.idleTimeout = options_.idleTimeout;
    http.totalTimeout = options_.totalTimeout;

    HttpTransferOptions transfer;
    transfer.cancel = options_.cancel;
    LimitedBodySink sink(request.maximumResponseBytes);
    HttpResponse head = session_->stream(http, sink, transfer);

    CatalogHTTPResponse response;
    response.status = head.status;
    for (const auto& [name, value] : head.headers)
        response.headers.emplace(lowerAscii(name), value); // the first field of a name stays
    response.body = sink.take();
    return response;
}

} // namespace vandrel
