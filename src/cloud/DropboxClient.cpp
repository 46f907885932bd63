/*
 * Sends requests to the Dropbox API and turns the answers into entries, folders, file requests, an
 * account identity or a range of file bytes. The JSON calls share one path: check the route, let
 * withToken supply a token to rpc(), then decode the answer into a local page or record. Listings
 * repeat that path, carrying the cursor of one answer into the next request. Downloads go through
 * a sink that limits how much of a body is held in memory. An unexpected HTTP status becomes a
 * DropboxAPIError, and a UrlError from the transport becomes a DropboxNetworkError.
 */
#include "cloud/DropboxClient.h"

#include "model/TextHelpers.h"

#include <algorithm>
#include <map>

#include "support/Numbers.h"
#include "support/Unicode.h"

namespace vandrel {
namespace {

constexpr const char* kListFolder = "files/list_folder";
constexpr const char* kListFolderContinue = "files/list_folder/continue";
constexpr const char* kGetMetadata = "files/get_metadata";
constexpr const char* kSearch = "files/search_v2";
constexpr const char* kFileRequestsList = "file_requests/list_v2";
constexpr const char* kFileRequestsContinue = "file_requests/list/continue";
constexpr const char* kCurrentAccount = "users/get_current_account";
constexpr const char* kDownload = "files/download";

// Any decoding failure of nlohmann's own becomes JsonError, the decoder's error.
template <class Function>
auto decoding(Function&& function) -> decltype(function()) {
    // Just nlohmann's exceptions are converted; whatever else is thrown inside, such as the
    // JsonError of requireArray, passes through unchanged.
    try {
        return function();
    } catch (const nlohmann::json::exception& error) {
        throw JsonError(error.what());
    }
}

const json& requireArray(const json& object, const char* key) {
    const json& value = jsonutil::require(object, key);
    if (!value.is_array()) throw JsonError(std::string("\"") + key + "\": expected an array");
    return value;
}

void requireObject(const json& value, const char* what) {
    if (!value.is_object()) throw JsonError(std::string(what) + ": expected a JSON object");
}

struct ListPage {
    std::vector<DropboxEntry> entries;
    std::string cursor;
    bool hasMore = false;
};

ListPage decodeListPage(const json& answer) {
    return decoding([&] {
        requireObject(answer, "listing page");
        ListPage page;
        for (const json& item : requireArray(answer, "entries")) page.entries.push_back(item.get<DropboxEntry>());
        // The cursor and has_more are required even on the last page, because streamPages hands
        // both to its page handler before it decides whether to go on.
        page.cursor = jsonutil::requireString(answer, "cursor");
        page.hasMore = jsonutil::requireBool(answer, "has_more");
        return page;
    });
}

struct FileRequestPage {
    std::vector<DropboxFileRequest> requests;
    std::optional<std::string> cursor;
    std::optional<bool> hasMore;
};

FileRequestPage decodeFileRequestPage(const json& answer) {
    return decoding([&] {
        requireObject(answer, "file request page");
        FileRequestPage page;
        for (const json& item : requireArray(answer, "file_requests"))
            page.requests.push_back(item.get<DropboxFileRequest>());
        // Unlike in a folder listing, both paging fields may be missing here; listFileRequests
        // takes a page without has_more or without a cursor as the last one.
        page.cursor = jsonutil::optionalString(answer, "cursor");
        page.hasMore = jsonutil::optionalBool(answer, "has_more");
        return page;
    });
}

// One search match: "metadata" is an entry, or the service's wrapper {".tag", "metadata"};
// anything else gives a match without an entry. A match that is not an object fails.
std::vector<std::optional<DropboxEntry>> decodeSearchPage(const json& answer) {
    return decoding([&] {
        requireObject(answer, "search page");
        std::vector<std::optional<DropboxEntry>> matches;
        for (const json& match : requireArray(answer, "matches")) {
            requireObject(match, "search match");
            std::optional<DropboxEntry> entry;
            auto metadata = match.find("metadata");
            if (metadata != match.end()) {
                // The direct form is tried first, and its failure is the normal way to find out
                // that the match uses the wrapper. When the second attempt fails too, the match
                // stays without an entry instead of failing the whole page.
                try {
                    entry = metadata->get<DropboxEntry>();
                } catch (const std::exception&) {
                    try {
                        requireObject(*metadata, "search match wrapper");
                        entry = jsonutil::require(*metadata, "metadata").get<DropboxEntry>();
                    } catch (const std::exception&) {
                        entry.reset();
                    }
                }
            }
            // The empty value is kept as well, so the result has one element per match;
            // searchFolders skips the empty ones.
            matches.push_back(std::move(entry));
        }
        return matches;
    });
}

std::string pathRootHeader(const std::string& namespaceID) {
    // The header's value is itself JSON. For the id 123 it reads
    // {".tag":"namespace_id","namespace_id":"123"}; the escaping keeps quotes or non-ASCII
    // characters in an id from breaking that text.
    return "{\".tag\":\"namespace_id\",\"namespace_id\":" + asciiJSONString(namespaceID) + "}";
}

// Folders offered for browsing are shown to the user: the user's collation.
bool lessForUser(const std::string& a, const std::string& b) { return text::compareIgnoringCaseLocalized(a, b) < 0; }

void sortByName(std::vector<DropboxSourceFolder>& folders) {
    // The sort is stable, so folders whose names compare equal for the user keep the order in
    // which they came.
    std::stable_sort(folders.begin(), folders.end(),
                     [](const DropboxSourceFolder& a, const DropboxSourceFolder& b) { return lessForUser(a.name, b.name); });
}

}  // namespace

std::string asciiJSONString(std::string_view text) {
    static const char* hex = "0123456789abcdef";
    auto escapeUnit = [](std::string& out, std::uint32_t unit) {
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4) out += hex[(unit >> shift) & 0xF];
    };
    std::string out = "\"";
    for (char32_t cp : unicode::toUtf32(text)) {
        // Each continue goes on with the next character of the surrounding loop, past the general
        // handling below; a break would fall into it and write the character twice.
        switch (cp) {
            case U'"': out += "\\\""; continue;
            case U'\\': out += "\\\\"; continue;
            case U'/': out += "\\/"; continue;
            case U'\b': out += "\\b"; continue;
            case U'\f': out += "\\f"; continue;
            case U'\n': out += "\\n"; continue;
            case U'\r': out += "\\r"; continue;
            case U'\t': out += "\\t"; continue;
            default: break;
        }
        // The upper bound leaves out 0x7F (DEL), a control character, so it is escaped like those
        // below 0x20.
        if (cp >= 0x20 && cp < 0x7F) {
            out += static_cast<char>(cp);
        } else if (cp < 0x10000) {
            escapeUnit(out, static_cast<std::uint32_t>(cp));
        } else {
            std::uint32_t v = static_cast<std::uint32_t>(cp) - 0x10000;
            escapeUnit(out, 0xD800 + (v >> 10));
            escapeUnit(out, 0xDC00 + (v & 0x3FF));
        }
    }
    out += '"';
    return out;
}

// ---- Construction and policy ------------------------------------------------------------

DropboxClient::DropboxClient(TokenProvider tokenProvider, TokenProvider refreshedTokenProvider,
                             DropboxClientOptions options)
    : tokenProvider_(std::move(tokenProvider)),
      refreshedTokenProvider_(std::move(refreshedTokenProvider)),
      options_(std::move(options)),
      session_(options_.session ? options_.session : HttpSession::shared()),
      clock_(options_.clock ? options_.clock : Clock::system()),
      endpoints_(options_.endpoints ? *options_.endpoints : DropboxEndpoints::fromEnvironment()) {}

const std::set<std::string>& DropboxClient::allowedRPCRoutes() {
    static const std::set<std::string> routes = {kListFolder,       kListFolderContinue,   kGetMetadata,   kSearch,
                                                 kFileRequestsList, kFileRequestsContinue, kCurrentAccount};
    return routes;
}

const std::set<std::string>& DropboxClient::allowedContentRoutes() {
    static const std::set<std::string> routes = {kDownload};
    return routes;
}

void DropboxClient::requireRPCRoute(std::string_view route) {
    if (!allowedRPCRoutes().count(std::string(route))) throw DropboxEndpointPolicyError::blocked(std::string(route));
}

// A route set given in the options replaces the built-in one and is not merged with it: a built-in
// route missing from that set is blocked, and a route found in it passes without a look at the
// built-in list.
void DropboxClient::checkRPCRoute(std::string_view route) const {
    if (!options_.allowedRPCRoutes) return requireRPCRoute(route);
    if (!options_.allowedRPCRoutes->count(std::string(route))) {
        throw DropboxEndpointPolicyError::blocked(std::string(route));
    }
}

void DropboxClient::requireContentRoute(std::string_view route) {
    if (!allowedContentRoutes().count(std::string(route)))
        throw DropboxEndpointPolicyError::blocked(std::string(route));
}

bool DropboxClient::routesContainMutation(const std::vector<std::string>& routes) {
    // The words are searched anywhere in the lower-cased route, so "files/copy_v2" is caught by
    // "copy" and "file_requests/create" by "create". A new read route that happens to contain one
    // of these words would be reported as well.
    static const char* const words[] = {"delete", "upload", "move", "copy", "create", "sharing/"};
    for (const auto& route : routes) {
        std::string lower = unicode::lowercased(route);
        for (const char* word : words) {
            if (lower.find(word) != std::string::npos) return true;
        }
    }
    return false;
}

bool DropboxClient::checkReadOnlyEndpointPolicy() {
    std::vector<std::string> all(allowedRPCRoutes().begin(), allowedRPCRoutes().end());
    all.insert(all.end(), allowedContentRoutes().begin(), allowedContentRoutes().end());
    return routesContainMutation(all);
}

// ---- Request core -----------------------------------------------------------------------

HttpResult DropboxClient::send(const HttpRequest& request, const std::string& route) {
    HttpTransferOptions transfer;
    transfer.cancel = options_.cancel;
    transfer.clock = clock_;
    try {
        return session_->perform(request, transfer);
    } catch (const UrlError& error) {
        // The error code is carried over, so isCancellation still recognises a cancelled request
        // after the change of type. The route is added to tell which call failed.
        throw DropboxNetworkError(route, error.code(), error.what());
    }
}

const HttpResponse& DropboxClient::validateResponse(const HttpResult& result, const std::string& route,
                                                     int expectedStatus) {
    // On success the returned reference points into the caller's result and is valid only as long
    // as that object lives.
    const HttpResponse& response = result.response;
    if (response.status == expectedStatus) return response;

    std::optional<std::string> summary;
    std::optional<std::string> errorTag;
    // The error body is read just to enrich the exception. A body that is not JSON, or has another
    // shape, must not hide the HTTP status, so a failure here leaves both fields empty and the
    // DropboxAPIError below is thrown all the same. A body such as
    // {"error_summary":"path/not_found/","error":{".tag":"path"}} gives that summary and the tag
    // "path".
    try {
        json body = jsonutil::parse(result.body);
        if (body.is_object()) {
            auto it = body.find("error_summary");
            if (it != body.end() && it->is_string()) summary = it->get<std::string>();
            auto error = body.find("error");
            if (error != body.end() && error->is_object()) {
                auto tag = error->find(".tag");
                if (tag != error->end() && tag->is_string()) errorTag = tag->get<std::string>();
            }
        }
    } catch (const std::exception&) {
        summary.reset();
        errorTag.reset();
    }
    std::optional<double> retryAfter;
    if (auto header = response.header("Retry-After")) retryAfter = parseRetryAfter(*header);
    std::optional<std::string> requestID = response.header("X-Dropbox-Request-Id");
    throw DropboxAPIError(route, response.status, std::move(summary), std::move(requestID), retryAfter,
                          responseExcerpt(result.body), std::move(errorTag));
}

json DropboxClient::rpc(const std::string& route, const std::optional<json>& body,
                        const std::optional<std::string>& namespaceID, const std::string& token) {
    HttpRequest request;
    request.method = "POST";
    request.url = endpoints_.rpcURL(route);
    request.idleTimeout = options_.rpcIdleTimeout;
    request.headers.emplace_back("Authorization", "Bearer " + token);
    if (namespaceID) request.headers.emplace_back("Dropbox-API-Path-Root", pathRootHeader(*namespaceID));
    // Without a body the Content-Type header is left out too; currentAccount calls a route that
    // takes no arguments and uses this form.
    if (body) {
        request.headers.emplace_back("Content-Type", "application/json");
        request.body = jsonutil::sortedCompact(*body);
    }
    HttpResult result = send(request, route);
    validateResponse(result, route, 200);
    return jsonutil::parse(result.body);
}

DropboxEntry DropboxClient::decodeEntry(std::string_view jsonText) {
    json value = jsonutil::parse(jsonText);
    return decoding([&] { return value.get<DropboxEntry>(); });
}

std::optional<DropboxSourceFolder> DropboxClient::sourceFolder(const DropboxEntry& entry) {
    // Both paths are needed to fill the record, so a folder that lacks one of them is treated like
    // a file and gives no result.
    if (entry.tag != kDropboxTagFolder || !entry.pathDisplay || !entry.pathLower) return std::nullopt;
    DropboxSourceFolder folder;
    // The lower-cased path stands in for a missing id, because searchFolders uses this field as
    // the key for telling folders apart.
    folder.id = entry.id ? *entry.id : *entry.pathLower;
    folder.name = entry.name;
    folder.pathDisplay = *entry.pathDisplay;
    folder.pathLower = *entry.pathLower;
    return folder;
}

// ---- Account ----------------------------------------------------------------------------

DropboxAccountIdentity DropboxClient::currentAccount() {
    // The route is checked before withToken runs, so a blocked route fails without a token being
    // asked for or a request being sent. The other JSON calls keep the same order.
    checkRPCRoute(kCurrentAccount);
    json answer = withToken([&](const std::string& token) { return rpc(kCurrentAccount, std::nullopt, std::nullopt, token); });
    return decoding([&] { return answer.get<DropboxAccountIdentity>(); });
}

// ---- Listing ----------------------------------------------------------------------------

void DropboxClient::streamPages(const std::string& firstRoute, const json& firstBody,
                                const std::optional<std::string>& namespaceID, const PageHandler& onPage,
                                bool mapReset) {
    // Fetches the first page from the given route and the following ones from the continue route,
    // and calls the handler once per page in order, also for a page without entries. Two pages
    // with the cursors c1 and c2 give onPage(..., c1, false) and then onPage(..., c2, true).
    checkRPCRoute(firstRoute);
    json answer;
    try {
        answer = withToken([&](const std::string& token) { return rpc(firstRoute, firstBody, namespaceID, token); });
    } catch (const DropboxAPIError& error) {
        // rfind with position 0 tests for a prefix, so "reset/.." matches and "path/reset" does
        // not. Only the first request is covered, which in the mapReset case is the one carrying
        // the caller's own cursor.
        if (mapReset && error.summary() && error.summary()->rfind("reset", 0) == 0) throw CursorReset();
        throw;
    }
    ListPage page = decodeListPage(answer);
    while (true) {
        // Checked before each page is handed out, so after a cancellation the handler is not given
        // a page that had already arrived.
        options_.cancel.check();
        onPage(page.entries, page.cursor, !page.hasMore);
        if (!page.hasMore) return;
        checkRPCRoute(kListFolderContinue);
        json body = {{"cursor", page.cursor}};
        answer = withToken([&](const std::string& token) { return rpc(kListFolderContinue, body, namespaceID, token); });
        page = decodeListPage(answer);
    }
}

void DropboxClient::listFolderPages(const std::string& path, const std::optional<std::string>& namespaceID,
                                    const std::optional<std::string>& cursor, const PageHandler& onPage) {
    if (cursor) {
        // The path is not sent here: a Dropbox cursor stands for the listing it came from,
        // including its path and options. A handler that stored a page's cursor can therefore
        // continue after that page.
        streamPages(kListFolderContinue, json{{"cursor", *cursor}}, namespaceID, onPage, false);
    } else {
        json body = {{"path", path},
                     {"recursive", true},
                     {"include_deleted", false},
                     {"include_non_downloadable_files", false},
                     {"limit", 500}};
        streamPages(kListFolder, body, namespaceID, onPage, false);
    }
}

void DropboxClient::listFolderChanges(const std::string& cursor, const std::optional<std::string>& namespaceID,
                                      const PageHandler& onPage) {
    // This is the same request as resuming a listing with a cursor. The difference is the last
    // argument: an expired cursor arrives as CursorReset, which the caller can tell apart from
    // other API errors.
    streamPages(kListFolderContinue, json{{"cursor", cursor}}, namespaceID, onPage, true);
}

DropboxFolderPage DropboxClient::listSubfoldersPage(const std::string& path, const std::optional<std::string>& cursor,
                                                    std::int64_t limit, const std::optional<std::string>& namespaceID) {
    std::string route;
    json body;
    if (cursor) {
        route = kListFolderContinue;
        body = {{"cursor", *cursor}};
    } else {
        route = kListFolder;
        // Keeps the limit within 1 to 2000: 0 and negative values become 1, 200 stays, and 5000
        // becomes 2000.
        std::int64_t clamped = limit < 2 ? 1 : limit >= 2000 ? 2000 : limit;
        body = {{"path", path},
                {"recursive", false},
                {"include_deleted", false},
                {"include_non_downloadable_files", false},
                {"limit", clamped}};
    }
    checkRPCRoute(route);
    json answer = withToken([&](const std::string& token) { return rpc(route, body, namespaceID, token); });
    ListPage page = decodeListPage(answer);

    DropboxFolderPage result;
    for (const auto& entry : page.entries) {
        // Files are dropped after the page was fetched, so a page can come back with few or no
        // folders while more follow. hasMore decides whether to go on, not the number of folders.
        if (auto folder = sourceFolder(entry)) result.folders.push_back(std::move(*folder));
    }
    sortByName(result.folders);
    result.hasMore = page.hasMore;
    // The cursor is set only when another page exists, so having one means there is something left
    // to fetch.
    if (page.hasMore) result.cursor = page.cursor;
    return result;
}

std::vector<DropboxSourceFolder> DropboxClient::listSubfolders(const std::string& path) {
    DropboxFolderPage page = listSubfoldersPage(path, std::nullopt, 200, std::nullopt);
    std::vector<DropboxSourceFolder> folders = std::move(page.folders);
    while (page.cursor && page.hasMore) {
        // The cursor is passed by reference from the page that is being replaced. That works
        // because the assignment takes place after the call has returned.
        page = listSubfoldersPage(path, page.cursor, 200, std::nullopt);
        folders.insert(folders.end(), page.folders.begin(), page.folders.end());
    }
    // Each page was sorted on its own, so the joined list needs another pass: the pages [A, M] and
    // [B] give A, M, B before it and A, B, M after it.
    sortByName(folders);
    return folders;
}

DropboxSourceFolder DropboxClient::folderMetadata(const std::string& path, const std::optional<std::string>& namespaceID) {
    checkRPCRoute(kGetMetadata);
    json body = {{"path", path}, {"include_deleted", false}};
    json answer = withToken([&](const std::string& token) { return rpc(kGetMetadata, body, namespaceID, token); });
    DropboxEntry entry = decoding([&] { return answer.get<DropboxEntry>(); });
    if (auto folder = sourceFolder(entry)) return *folder;
    // The service answered with success, but the item is no usable folder. The error takes the
    // form of a 409 answer with a summary, so callers handle it the way they handle a refusal by
    // the service.
    throw DropboxAPIError(kGetMetadata, 409, std::string("path/not_folder"));
}

DropboxEntry DropboxClient::entryMetadata(const std::string& path, const std::optional<std::string>& namespaceID) {
    checkRPCRoute(kGetMetadata);
    json body = {{"path", path}, {"include_deleted", false}};
    json answer = withToken([&](const std::string& token) { return rpc(kGetMetadata, body, namespaceID, token); });
    DropboxEntry entry = decoding([&] { return answer.get<DropboxEntry>(); });
    // The counterpart of folderMetadata: a folder or any other tag ends in the error below, so a
    // returned entry is a file.
    if (entry.tag == kDropboxTagFile) return entry;
    throw DropboxAPIError(kGetMetadata, 409, std::string("path/not_file"));
}

// ---- Search and file requests -----------------------------------------------------------

std::vector<DropboxSourceFolder> DropboxClient::searchFolders(const std::string& query, std::int64_t maxResults,
                                                              const std::optional<std::string>& namespaceID) {
    std::string trimmed = unicode::trimmed(query);
    // A query of nothing but white space gives an empty list without a request.
    if (trimmed.empty()) return {};
    // Keeps the count within 1 to 1000. It limits the matches asked for, files included, so the
    // folder list can be shorter than maxResults.
    std::int64_t clamped = maxResults < 2 ? 1 : maxResults >= 1000 ? 1000 : maxResults;
    checkRPCRoute(kSearch);
    json body = {{"query", trimmed},
                 {"options",
                  {{"path", ""}, {"max_results", clamped}, {"filename_only", false}, {"file_status", "active"}}}};
    json answer = withToken([&](const std::string& token) { return rpc(kSearch, body, namespaceID, token); });

    std::vector<DropboxSourceFolder> folders;
    std::map<std::string, std::size_t> indexByID;
    for (const auto& entry : decodeSearchPage(answer)) {
        if (!entry) continue;
        auto folder = sourceFolder(*entry);
        if (!folder) continue;
        auto known = indexByID.find(folder->id);
        if (known != indexByID.end()) {
            // A folder matched again replaces the earlier record but keeps its place: matches with
            // the ids a, b, a give two folders, the newer a and then b.
            folders[known->second] = std::move(*folder);
        } else {
            // The index is noted before the push, while size() is still the position the folder
            // will get, and before the move, while its id can still be read.
            indexByID.emplace(folder->id, folders.size());
            folders.push_back(std::move(*folder));
        }
    }
    // Sorting has to wait until all matches are in, because indexByID holds positions that it
    // would make wrong. The full path is compared, since folders from different places can share a
    // name.
    std::stable_sort(folders.begin(), folders.end(), [](const DropboxSourceFolder& a, const DropboxSourceFolder& b) {
        return lessForUser(a.pathDisplay, b.pathDisplay);
    });
    return folders;
}

std::vector<DropboxFileRequest> DropboxClient::listFileRequests() {
    checkRPCRoute(kFileRequestsList);
    json first = {{"limit", 1000}};
    json answer = withToken([&](const std::string& token) { return rpc(kFileRequestsList, first, std::nullopt, token); });
    FileRequestPage page = decodeFileRequestPage(answer);
    std::vector<DropboxFileRequest> result = std::move(page.requests);
    // Both conditions are needed: has_more without a cursor gives nothing to ask with, and a
    // cursor without has_more marks the end.
    while (page.hasMore.value_or(false) && page.cursor) {
        checkRPCRoute(kFileRequestsContinue);
        json body = {{"cursor", *page.cursor}};
        answer = withToken([&](const std::string& token) { return rpc(kFileRequestsContinue, body, std::nullopt, token); });
        page = decodeFileRequestPage(answer);
        result.insert(result.end(), page.requests.begin(), page.requests.end());
    }
    return result;
}

// ---- Ranged download --------------------------------------------------------------------

HttpRequest DropboxClient::makeDownloadRequest(const std::string& path, std::int64_t offset, std::int64_t length,
                                               const std::optional<std::string>& namespaceID,
                                               const std::string& token) const {
    // A length of 0 cannot be expressed, since the last byte in a Range header is inclusive: at
    // offset 10 it would give bytes=10-9.
    if (offset < 0 || length < 1) throw std::invalid_argument("downloadRange: empty or negative range");
    HttpRequest request;
    request.method = "POST";
    request.url = endpoints_.contentURL(kDownload);
    request.idleTimeout = options_.downloadIdleTimeout;
    request.headers.emplace_back("Authorization", "Bearer " + token);
    request.headers.emplace_back("Dropbox-API-Arg", "{\"path\":" + asciiJSONString(path) + "}");
    // The end is offset + length - 1: offset 0 and length 4194304 give bytes=0-4194303, and the
    // next range starts at 4194304.
    request.headers.emplace_back("Range", "bytes=" + numbers::formatInt(offset) + "-" +
                                              numbers::formatInt(offset + length - 1));
    if (namespaceID) request.headers.emplace_back("Dropbox-API-Path-Root", pathRootHeader(*namespaceID));
    return request;
}

namespace {

// Thrown from the range sink to end a transfer early; never leaves this file.
struct RangeBodyComplete {};

// An error answer is kept up to this size for its error summary.
constexpr std::size_t kErrorBodyLimit = 1 << 20;

// Receives one ranged answer: a 206 body into the caller's buffer, up to one byte past the
// range; any other answer's body (the error) as text.
class RangeBodySink final : public HttpBodySink {
public:
    // The limit is one byte more than was asked for, so an answer that is too long shows in the
    // size of the body: for a length of 100, up to 101 bytes are kept. Clearing the buffer keeps
    // its capacity, which lets a caller reuse the memory for several ranges.
    RangeBodySink(std::int64_t length, Bytes buffer)
        : limit_(static_cast<std::size_t>(length) + 1), data_(std::move(buffer)) {
        data_.clear();
    }

    void onResponse(const HttpResponse& response) override {
        head_ = response;
        if (response.status == 206 && data_.capacity() < limit_) {
            // The old memory is released before the new is reserved; reserve() alone would hold
            // both blocks for a moment. The data is empty at this point, so nothing is lost.
            Bytes().swap(data_);
            data_.reserve(limit_);
        }
    }
    void onBody(const char* bytes, std::size_t size) override {
        if (head_.status == 206) {
            // The subtraction cannot wrap around, because the size never passes the limit: each
            // piece is cut to the room that is left.
            const std::size_t take = std::min(size, limit_ - data_.size());
            data_.insert(data_.end(), reinterpret_cast<const std::uint8_t*>(bytes),
                         reinterpret_cast<const std::uint8_t*>(bytes) + take);
            // Throwing is how the sink stops the transfer without reading the rest; performRange
            // catches it and goes on as after a normal end.
            if (data_.size() >= limit_) throw RangeBodyComplete{};
        } else {
            errorBody_.append(bytes, std::min(size, kErrorBodyLimit - errorBody_.size()));
            if (errorBody_.size() >= kErrorBodyLimit) throw RangeBodyComplete{};
        }
    }

    DropboxClient::RangeAnswer take() {
        // Moves everything out, so it is called once, after the transfer. One of the two bodies is
        // empty, depending on whether the status was 206.
        return DropboxClient::RangeAnswer{std::move(head_), std::move(data_), std::move(errorBody_)};
    }

private:
    std::size_t limit_;
    HttpResponse head_;
    Bytes data_;
    std::string errorBody_;
};

}  // namespace

DropboxClient::RangeAnswer DropboxClient::performRange(const HttpRequest& request, const std::string& route,
                                                       std::int64_t length, const ProgressCallback& progress,
                                                       const CancelToken& cancel, Bytes buffer) {
    // The client's own cancellation and the caller's both stop the request.
    CombinedCancel stop({options_.cancel, cancel});
    HttpTransferOptions transfer;
    transfer.cancel = stop.token();
    transfer.clock = clock_;
    transfer.tickInterval = std::chrono::milliseconds(250);
    std::int64_t lastReported = 0;
    transfer.onTick = [&](std::int64_t received) {
        // Ticks without new bytes are swallowed, so the reports made during the transfer strictly
        // increase.
        if (received > lastReported) {
            lastReported = received;
            if (progress) progress(received);
        }
    };
    RangeBodySink sink(length, std::move(buffer));
    try {
        session_->stream(request, sink, transfer);
    } catch (const RangeBodyComplete&) {
        // Enough of the answer: one byte past the range, or an error body for its summary.
    } catch (const UrlError& error) {
        throw DropboxNetworkError(route, error.code(), error.what());
    }
    RangeAnswer answer = sink.take();
    // The closing report does not pass the filter above. It covers transfers that end before the
    // first tick, gives the number of bytes kept, and may repeat a number already reported.
    if (progress) progress(static_cast<std::int64_t>(answer.response.status == 206 ? answer.body.size()
                                                                                   : answer.errorBody.size()));
    return answer;
}

DropboxClient::RangeDownload DropboxClient::downloadRange(const std::string& path, std::int64_t offset,
                                                          std::int64_t length,
                                                          const std::optional<std::string>& namespaceID,
                                                          const ProgressCallback& progress, const CancelToken& cancel,
                                                          Bytes buffer) {
    return withToken([&](const std::string& token) {
        HttpRequest request = makeDownloadRequest(path, offset, length, namespaceID, token);
        // The buffer is moved into the first attempt. Should withToken run the function again with
        // another token, the buffer arrives moved-from, and RangeBodySink reserves new memory if
        // the capacity is too small.
        RangeAnswer answer = performRange(request, kDownload, length, progress, cancel, std::move(buffer));
        if (answer.response.status != 206) {
            // This call always throws here, as the status is known not to be 206. A plain 200 with
            // the whole file counts as an error too; the sink has kept its body as error text, up
            // to 1 MiB.
            validateResponse(HttpResult{std::move(answer.response), std::move(answer.errorBody)}, kDownload, 206);
        }
        // The size is not compared with the length here: the body can be shorter, or one byte
        // longer when the answer ran past the range.
        return RangeDownload{std::move(answer.body), std::move(answer.response)};
    });
}

RemoteFileIdentity DropboxClient::downloadIdentity(const HttpResponse& response,
                                                   const std::optional<std::string>& namespaceID,
                                                   const std::string& fallbackPath) {
    // In a download the body holds the file's bytes, so the file's metadata comes as JSON in this
    // header.
    const std::optional<std::string> result = response.header("Dropbox-API-Result");
    if (!result || !unicode::isValidUtf8(*result)) {
        throw UrlError(urlerror::cannotParseResponse, "no readable Dropbox-API-Result");
    }
    const DropboxEntry entry = decodeEntry(*result);
    RemoteFileIdentity identity;
    // Fields missing from the metadata become empty text or 0 instead of failing, so an empty rev
    // or contentHash means that the service did not name one. The namespace is taken from the
    // caller's argument and not from the answer.
    identity.id = entry.id.value_or("");
    identity.rev = entry.rev.value_or("");
    identity.size = entry.size.value_or(0);
    identity.contentHash = entry.contentHash.value_or("");
    identity.path = entry.pathDisplay.value_or(fallbackPath);
    identity.namespaceID = namespaceID;
    return identity;
}

}  // namespace vandrel
