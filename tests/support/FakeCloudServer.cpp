#include "support/FakeCloudServer.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "support/Codec.h"
#include "support/Crypto.h"
#include "support/FakeCloudShapes.h"
#include "support/Numbers.h"
#include "support/Unicode.h"

namespace vandrel::test {

using nlohmann::json;

namespace {

// Content hashes are built per 4 MiB (4194304 byte) block. Both hash functions below must use the
// same block size, or a stored file and a generated file with equal bytes would get different
// hashes.
constexpr std::size_t kHashBlock = 4 * 1024 * 1024;

// Mixing step alone: the caller adds the increment to the state itself. That makes the result a
// pure function of its argument, so word number n can be computed without computing the words
// before it.
std::uint64_t splitmix64(std::uint64_t state) {
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// Gives the same result as contentHashOf for the same bytes, but holds a single block in memory,
// so the size of the file does not matter. A size of 0 skips the loop and yields the SHA-256 of
// empty input.
std::string contentHashOfGenerated(std::uint64_t seed, std::int64_t size) {
    Sha256 overall;
    std::string block(kHashBlock, '\0');
    for (std::int64_t offset = 0; offset < size; offset += static_cast<std::int64_t>(kHashBlock)) {
        // The last block is hashed at its real length and is not padded: 9 MiB gives blocks of 4,
        // 4 and 1 MiB.
        std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(kHashBlock), size - offset));
        generatedBytes(seed, offset, block.data(), n);
        Sha256Digest digest = sha256(block.data(), n);
        overall.update(digest.data(), digest.size());
    }
    return overall.finishHex();
}

// SHA-256 over the concatenated raw SHA-256 digests of the blocks. Even a file that fits one block
// is hashed twice, so the result differs from a plain SHA-256 of the content.
std::string contentHashOf(const std::string& bytes) {
    Sha256 overall;
    for (std::size_t offset = 0; offset < bytes.size(); offset += kHashBlock) {
        Sha256Digest block = sha256(bytes.data() + offset, std::min(kHashBlock, bytes.size() - offset));
        overall.update(block.data(), block.size());
    }
    return overall.finishHex();
}

// "/A//b/" -> "/A/b"; "" and "/" -> "".
std::string cleanPath(const std::string& path) {
    // A slash is remembered and written out when the next ordinary character comes. Runs of
    // slashes therefore collapse, a trailing one is dropped, and the out.empty() test gives "A/b"
    // its leading slash.
    std::string out;
    bool slash = false;
    for (char c : path) {
        if (c == '/') {
            slash = true;
            continue;
        }
        if (slash || out.empty()) out += '/';
        slash = false;
        out += c;
    }
    return out;
}

std::string lowerPath(const std::string& path) { return unicode::lowercased(path); }

// Expects a cleaned path. "/A/b" gives "/A"; "/A" gives "", the form in which the root is written
// throughout.
std::string parentOf(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

std::string lastComponent(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Tells whether `lower` lies strictly below the base; the base itself does not count. Both paths
// must be cleaned and lower-case. Without `recursive`, direct children alone qualify: "/a/b" is
// under "/a", "/a/b/c" is not.
bool isUnder(const std::string& lower, const std::string& baseLower, bool recursive) {
    if (baseLower.empty()) return recursive || parentOf(lower).empty();
    // The character after the prefix must be a slash, otherwise "/ab" would pass as a child of
    // "/a". The size test comes first so that this index exists.
    if (lower.size() <= baseLower.size() || lower.compare(0, baseLower.size(), baseLower) != 0 ||
        lower[baseLower.size()] != '/')
        return false;
    return recursive || parentOf(lower) == baseLower;
}

std::string percentEncode(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // Going through unsigned char keeps bytes from 0x80 up non-negative, which both isalnum and
    // the index into `hex` need. A space becomes "%20".
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Changes A to Z and leaves other bytes alone. The handler passes header names through it, which
// lets LoggedRequest::header look them up in lower case.
std::string lowerAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

std::string iso(SystemTime t) { return formatIso8601(t); }

}  // namespace

// Treats the data as a sequence of 64-bit words, lowest byte first, each computed from the seed
// and the word's index. A slice therefore has the same bytes however the reads are split, and a
// ranged download matches the whole file and its hash.
void generatedBytes(std::uint64_t seed, std::int64_t offset, char* out, std::size_t count) {
    constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15ULL;
    std::uint64_t word = static_cast<std::uint64_t>(offset) / 8;
    // Bytes to pass over in the first word. Offset 13 is word 1 with a skip of 5, so bytes 5 to 7
    // of that word are written and word 2 follows from its start.
    std::size_t skip = static_cast<std::size_t>(static_cast<std::uint64_t>(offset) % 8);
    std::size_t written = 0;
    while (written < count) {
        std::uint64_t z = splitmix64(seed + (word + 1) * kGolden);
        for (std::size_t i = skip; i < 8 && written < count; ++i) out[written++] = static_cast<char>((z >> (8 * i)) & 0xFF);
        skip = 0;
        ++word;
    }
}

// The S256 method of PKCE: base64url of the verifier's raw SHA-256 digest. The token route
// compares this with the challenge stored alongside the code.
std::string pkceChallenge(const std::string& verifier) {
    Sha256Digest digest = sha256(verifier);
    return base64UrlEncode(digest.data(), digest.size());
}

std::optional<std::string> FakeCloudServer::LoggedRequest::header(const std::string& lowerCaseName) const {
    auto it = headers.find(lowerCaseName);
    if (it == headers.end()) return std::nullopt;
    return it->second;
}

// Parsing stops at the dash, so "bytes=100-199" gives 100. A request without a Range header counts
// as starting at byte 0, and a suffix range such as "bytes=-500" comes out as -500.
std::int64_t FakeCloudServer::LoggedRequest::firstRequestedByte() const {
    const std::string range = header("range").value_or("bytes=0-");
    return std::stoll(range.substr(range.find('=') + 1));
}

// ---- State ------------------------------------------------------------------------------

class FakeCloudServer::Impl {
public:
    // One file or folder. A file's bytes exist in one of two forms, stored in `content` or
    // computed from `seed`, and generatedSize decides which: from 0 up the generated form wins.
    struct Node {
        bool folder = false;
        std::string pathDisplay;
        std::string id;
        std::string rev;
        // The string is immutable and gets replaced as a whole when a file changes, so copying a
        // Node shares the bytes and does not duplicate them.
        std::shared_ptr<const std::string> content;
        std::int64_t generatedSize = -1;  // >= 0: the bytes are generated from `seed`
        std::uint64_t seed = 0;
        std::string contentHash;
        SystemTime clientModified{};
        SystemTime serverModified{};
        // Leaves "id" out of the JSON; the node keeps its id, and find still resolves it.
        bool omitID = false;

        bool generated() const { return generatedSize >= 0; }
        std::int64_t size() const {
            return generated() ? generatedSize : content ? static_cast<std::int64_t>(content->size()) : 0;
        }
        // The range must lie within the file. A node without content, such as a folder, must not
        // come here unless it is generated, since `content` is dereferenced unchecked.
        std::string slice(std::int64_t first, std::int64_t count) const {
            if (!generated()) return content->substr(static_cast<std::size_t>(first), static_cast<std::size_t>(count));
            std::string out(static_cast<std::size_t>(count), '\0');
            generatedBytes(seed, first, out.data(), out.size());
            return out;
        }
        std::string bytes() const { return slice(0, size()); }
    };
    // One journal entry. The display path is copied because the node is gone by the time a
    // deletion is reported.
    struct Change {
        std::uint64_t generation;
        std::string pathLower;
        std::string pathDisplay;
    };
    // A position in a listing that was fixed when it was made. Paging copies the cursor with a
    // larger offset and shares the entry list, so edits to the tree do not shift the later pages.
    struct Cursor {
        std::shared_ptr<const std::vector<json>> entries;
        std::size_t offset = 0;
        std::size_t pageSize = 1;
        std::uint64_t generation = 0;  // tree state the listing reflects once finished
        std::string pathLower;
        bool recursive = false;
        // Value of cursorEpoch at the time of the listing. A difference makes the continue route
        // answer "reset/".
        std::uint64_t epoch = 0;
    };
    // The answer before it is put on the HTTP response. Keeping it apart lets the faults change or
    // drop parts of it first.
    struct Reply {
        int status = 200;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
        std::string contentType = "application/json";
    };
    struct PendingFault {
        std::string route;
        Fault fault;
        // Requests still to be hit once `passing` has run down to 0; the fault is removed when
        // this is used up.
        int remaining;
        int passing = 0;  // matching requests still let through first
    };
    // What the token route must see again before it trades the code for tokens. A used code stays
    // in the table with its flag set, and is refused like an unknown one.
    struct AuthCode {
        std::string challenge;
        std::string redirectURI;
        bool used = false;
    };

    // Reads the token from the member, not from `opts`, which has already been moved from.
    explicit Impl(Options opts) : options(std::move(opts)) { accessTokens.insert(options.accessToken); }

    Options options;
    // Not recursive: a function holding it must not call one that locks. Impl's own methods expect
    // it to be held, except generatedPage, which takes it itself. Mutable, so that const code can
    // lock it too.
    mutable std::mutex mutex;
    std::map<std::string, Node> nodes;  // by lower-case path
    std::vector<Change> changes;
    // Number of the latest change, raised by recordChange. The value 0 means that nothing has been
    // recorded yet.
    std::uint64_t generation = 0;
    // Entries are not removed after use, so a client may send the same cursor twice and get the
    // same page again.
    std::map<std::string, Cursor> cursors;
    // The search counterpart of Cursor. It has no generation or epoch, since a search is not
    // followed for later changes and resetCursors does not affect it.
    struct SearchCursor {
        std::shared_ptr<const std::vector<json>> matches;
        std::size_t offset = 0;
        std::size_t pageSize = 1;
    };
    std::map<std::string, SearchCursor> searchCursors;
    std::uint64_t cursorEpoch = 0;
    std::optional<GeneratedTree> generatedTree;
    // One counter serves ids, revisions, cursors, tokens and codes. Values are unique across these
    // kinds, but the ids of two files added in a row are not consecutive.
    std::uint64_t counter = 0;
    std::string accountID = "dbid:AAH4f99T0taONIb-OurWxbNQ6ywGRopQngc";  // 40 characters, as the service's
    std::string email = "archive@example.com";
    std::string displayName = "Архив Студии";
    std::vector<FileRequestRecord> fileRequests;
    std::set<std::string> accessTokens;
    std::map<std::string, std::chrono::steady_clock::time_point> tokenExpiry;  // issued tokens with a lifetime
    std::set<std::string> refreshTokens;
    std::map<std::string, AuthCode> authCodes;
    // Tokens made by issueAccessToken, in order. Revoking a token does not take it out of here.
    std::vector<std::string> issued;
    std::vector<PendingFault> faults;
    std::vector<LoggedRequest> log;
    // Atomic because body providers poll it while sending, without the mutex.
    std::atomic<bool> stopping{false};

    // (lock held) Issued and not expired.
    bool isLiveToken(const std::string& token) const {
        if (!accessTokens.count(token)) return false;
        auto it = tokenExpiry.find(token);
        // A token without an expiry entry lives until it is revoked. That is so for the token from
        // the options and for one added by addAccessToken.
        return it == tokenExpiry.end() || std::chrono::steady_clock::now() < it->second;
    }
    // (lock held) A new access token, with the configured lifetime.
    std::string issueAccessToken() {
        std::string access = "fake-access-" + std::to_string(++counter);
        accessTokens.insert(access);
        issued.push_back(access);
        // With a lifetime of zero or less no expiry is stored, and the token does not run out.
        if (options.issuedTokenLifetime.count() > 0)
            tokenExpiry[access] = std::chrono::steady_clock::now() + options.issuedTokenLifetime;
        return access;
    }

    // ---- Tree (callers hold the lock) ----

    std::string nextID() {
        // Pads the number to 15 digits: counter 42 gives "id:fake" followed by 13 zeros and "42".
        // The min stops the unsigned subtraction from wrapping for longer numbers.
        ++counter;
        std::string digits = std::to_string(counter);
        return "id:fake" + std::string(15 - std::min<std::size_t>(15, digits.size()), '0') + digits;
    }
    // Twelve hex digits that grow with the counter, so a later revision differs from and sorts
    // after an earlier one. Counter 5 gives "5a0000000005".
    std::string nextRev() {
        ++counter;
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%012llx", static_cast<unsigned long long>(0x5a0000000000ULL + counter));
        return buffer;
    }
    // Each edit that listings should report must end here, under the same lock as the edit. The
    // number is raised first, so the first change is 1 and a cursor taken at generation 0 still
    // sees it.
    void recordChange(const std::string& lower, const std::string& display) {
        ++generation;
        changes.push_back({generation, lower, display});
    }
    // Expects a cleaned path. Recurses up to the root or the nearest existing folder and creates
    // nodes on the way back, so parents get their ids and journal entries before their children. A
    // file in the way throws before anything has been created. An existing folder keeps the letter
    // case it was first given.
    void ensureFolder(const std::string& display) {
        if (display.empty()) return;
        std::string lower = lowerPath(display);
        auto it = nodes.find(lower);
        if (it != nodes.end()) {
            if (!it->second.folder) throw std::logic_error("FakeCloudServer: a file is in the way: " + display);
            return;
        }
        ensureFolder(parentOf(display));
        Node node;
        node.folder = true;
        node.pathDisplay = display;
        node.id = nextID();
        nodes[lower] = node;
        recordChange(lower, display);
    }
    // Accepts an "id:" string or a path in any letter case. The root has no node, so "" and "/"
    // give nullptr, and callers that allow the root must handle it first. The pointer is good
    // while the lock is held and the node exists.
    const Node* find(const std::string& requested) const {
        if (requested.rfind("id:", 0) == 0) {
            // The map is keyed by path, so an id needs a scan over the nodes.
            for (const auto& [lower, node] : nodes) {
                if (node.id == requested) return &node;
            }
            return nullptr;
        }
        auto it = nodes.find(lowerPath(cleanPath(requested)));
        return it == nodes.end() ? nullptr : &it->second;
    }
    // For calls made by the test itself, where a missing entry is a mistake in the test and
    // throws. Takes paths but not ids.
    Node& requireNode(const std::string& path) {
        auto it = nodes.find(lowerPath(cleanPath(path)));
        if (it == nodes.end()) throw std::logic_error("FakeCloudServer: no such entry: " + path);
        return it->second;
    }

    // The metadata as the routes return it. The name and the lower-case path are derived from
    // pathDisplay, so they cannot drift apart. The download header passes withTag as false.
    json entryJSON(const Node& node, bool withTag = true) const {
        json entry = json::object();
        if (withTag) entry[".tag"] = node.folder ? "folder" : "file";
        entry["name"] = lastComponent(node.pathDisplay);
        entry["path_lower"] = lowerPath(node.pathDisplay);
        entry["path_display"] = node.pathDisplay;
        if (!node.omitID) entry["id"] = node.id;
        if (!node.folder) {
            entry["client_modified"] = iso(node.clientModified);
            entry["server_modified"] = iso(node.serverModified);
            entry["rev"] = node.rev;
            entry["size"] = node.size();
            entry["is_downloadable"] = true;
            entry["content_hash"] = node.contentHash;
        }
        return entry;
    }

    std::string makeCursor(Cursor cursor) {
        ++counter;
        // The counter makes the name unique and the random part makes it differ from run to run,
        // so a test cannot rely on a fixed cursor text.
        std::string name = "cursor-" + std::to_string(counter) + "-" + hexEncode(randomBytes(6).data(), 6);
        cursors[name] = std::move(cursor);
        return name;
    }

    // A page of the generated tree for a listing of its root or a "gen:" cursor; nothing
    // for any other request.
    std::optional<Reply> generatedPage(const std::string& route, const json& body) {
        // Works on a copy taken under the lock. Rendering a page can take long, and other requests
        // go on meanwhile. The caller must not hold the mutex.
        std::optional<GeneratedTree> tree;
        {
            std::lock_guard lock(mutex);
            tree = generatedTree;
        }
        if (!tree || !body.is_object()) return std::nullopt;
        std::int64_t offset = 0;
        std::int64_t limit = 500;
        if (route == "files/list_folder") {
            // The requested path is cleaned but the tree's root is not, so the root has to be
            // given in clean form: "/Big" matches, "/Big/" would not.
            if (lowerPath(cleanPath(body.value("path", std::string()))) != lowerPath(tree->root)) return std::nullopt;
            limit = std::max<std::int64_t>(1, body.value("limit", std::int64_t{500}));
        } else if (route == "files/list_folder/continue") {
            // The position is carried in the cursor text, with nothing stored on the server. A
            // cursor without the "gen:" prefix is left to the ordinary continue route.
            const std::string cursor = body.value("cursor", std::string());
            if (cursor.rfind("gen:", 0) != 0) return std::nullopt;
            // "gen:<offset>:<limit>"
            offset = std::stoll(cursor.substr(4));
            // In "gen:1000:500" the offset parse stops at the second colon, giving 1000, and the
            // part after that colon gives the limit of 500.
            const auto colon = cursor.find(':', 4);
            if (colon != std::string::npos) limit = std::max<std::int64_t>(1, std::stoll(cursor.substr(colon + 1)));
        } else {
            return std::nullopt;
        }
        // With 1200 files and a limit of 500 the pages end at 500, 1000 and 1200, and the last one
        // has has_more false. Continuing from 1200 gives an empty page, so this tree reports no
        // changes.
        const std::int64_t end = std::min(tree->files, offset + limit);
        // Joined as text because the entries arrive as finished JSON; parsing them back to build
        // an object would cost time on large pages.
        std::string page = "{\"entries\":[";
        for (std::int64_t i = offset; i < end; ++i) {
            if (i > offset) page += ',';
            page += FakeCloudServer::generatedTreeEntryJSON(*tree, i);
        }
        page += "],\"cursor\":\"gen:" + std::to_string(end) + ":" + std::to_string(limit) + "\",\"has_more\":";
        page += end < tree->files ? "true}" : "false}";
        Reply reply;
        reply.body = std::move(page);
        return reply;
    }

    // Five entries at page size 2 give offsets 2, 4 and 5, with has_more true, true and false. The
    // last page gets a new cursor as well, since that is what the client uses to ask for later
    // changes.
    json pageFrom(const Cursor& cursor) {
        json page = json::object();
        json entries = json::array();
        std::size_t end = std::min(cursor.entries->size(), cursor.offset + cursor.pageSize);
        for (std::size_t i = cursor.offset; i < end; ++i) entries.push_back((*cursor.entries)[i]);
        page["entries"] = entries;
        // Copies the generation, path and epoch along with the position, so the following pages
        // still know which tree state the listing stands for.
        Cursor next = cursor;
        next.offset = end;
        page["has_more"] = end < cursor.entries->size();
        page["cursor"] = makeCursor(next);
        return page;
    }

    // Unlike a listing, a search hands out a cursor when matches remain and leaves the field out
    // of the last page.
    json searchPageFrom(const SearchCursor& cursor) {
        const std::size_t end = std::min(cursor.matches->size(), cursor.offset + cursor.pageSize);
        json page = {{"matches", json(std::vector<json>(cursor.matches->begin() + static_cast<std::ptrdiff_t>(cursor.offset),
                                                         cursor.matches->begin() + static_cast<std::ptrdiff_t>(end)))},
                     {"has_more", end < cursor.matches->size()}};
        if (end < cursor.matches->size()) {
            SearchCursor next = cursor;
            next.offset = end;
            ++counter;
            std::string name = "search-" + std::to_string(counter) + "-" + hexEncode(randomBytes(6).data(), 6);
            searchCursors[name] = next;
            page["cursor"] = name;
        }
        return page;
    }

    // ---- Faults and replies ----

    std::optional<Fault> takeFault(const std::string& route) {
        // The first fault in injection order that matches wins, and a request gets at most one. An
        // empty route matches any request.
        for (auto it = faults.begin(); it != faults.end(); ++it) {
            if (!it->route.empty() && it->route != route) continue;
            // A fault that is still waiting counts this request down but does not claim it, so a
            // later fault in the list can still apply to the same request.
            if (it->passing > 0) {
                --it->passing;
                continue;
            }
            Fault fault = it->fault;
            // Erasing invalidates the iterator, which is why the fault is copied before and the
            // function returns right after.
            if (--it->remaining <= 0) faults.erase(it);
            return fault;
        }
        return std::nullopt;
    }

    // The error as JSON from shapes::errorBody. The handler uses it for refusals with a summary
    // the client can match on, such as "path/not_found/"; malformed calls get textReply.
    static Reply errorReply(int status, const std::string& summary,
                            std::optional<std::int64_t> retryAfterSeconds = std::nullopt) {
        Reply reply;
        reply.status = status;
        reply.body = shapes::errorBody(status, summary, retryAfterSeconds).dump();
        return reply;
    }
    static Reply textReply(int status, const std::string& text) {
        Reply reply;
        reply.status = status;
        reply.body = text;
        reply.contentType = "text/plain; charset=utf-8";
        return reply;
    }
    static Reply jsonReply(const json& body) {
        Reply reply;
        reply.body = body.dump();
        return reply;
    }
    static Reply faultReply(const Fault& fault) {
        Reply reply;
        reply.status = fault.status;
        // A raw body takes precedence over an error summary. With neither, the answer is the bare
        // status with an empty body.
        if (fault.rawBody) {
            reply.body = *fault.rawBody;
            reply.contentType = fault.status == 200 ? "application/json" : "text/plain; charset=utf-8";
        } else if (fault.errorSummary) {
            // The body repeats a whole-number Retry-After, as the service's does.
            std::optional<std::int64_t> seconds;
            if (fault.retryAfter) seconds = numbers::parseInt(*fault.retryAfter);
            reply = errorReply(fault.status, *fault.errorSummary, seconds);
        }
        // Comes last because errorReply above replaces the whole reply, headers included.
        if (fault.retryAfter) reply.headers.emplace_back("Retry-After", *fault.retryAfter);
        return reply;
    }
};

// ---- Construction -----------------------------------------------------------------------

FakeCloudServer::FakeCloudServer() : FakeCloudServer(Options{}) {}

// Prepares the handler, binds the port and starts the listening thread. When it returns, the port
// is known and requests are accepted.
FakeCloudServer::FakeCloudServer(Options options)
    : impl_(std::make_unique<Impl>(std::move(options))), server_(std::make_unique<httplib::Server>()) {
    Impl& state = *impl_;
    // Without keep-alive a connection carries one request, so each request arrives on a new
    // connection, which shows in the logged remote port. With it, an idle connection is dropped
    // after 2 seconds.
    if (state.options.keepAlive) {
        server_->set_keep_alive_timeout(2);
    } else {
        server_->set_keep_alive_max_count(1);
    }

    auto handler = [this](const httplib::Request& request, httplib::Response& response) {
        // Answer ranges ourselves: the library would rewrite a 206 answer.
        const_cast<httplib::Request&>(request).ranges.clear();
        // Runs on several server threads at once. The lock is taken for short stretches and is not
        // held while a body is sent, so a slow answer does not block the others or the test's own
        // calls.
        Impl& s = *impl_;
        using Reply = Impl::Reply;

        LoggedRequest entry;
        entry.method = request.method;
        entry.target = request.target;
        // "/2/files/download" is logged as "files/download" and "/oauth2/token" as "oauth2/token".
        // Faults and log queries use these names.
        entry.route = request.path.rfind("/2/", 0) == 0 ? request.path.substr(3)
                      : request.path.rfind("/", 0) == 0 ? request.path.substr(1)
                                                        : request.path;
        for (const auto& [name, value] : request.headers) entry.headers.emplace(lowerAscii(name), value);
        entry.body = request.body;
        entry.remotePort = request.remote_port;
        entry.startedAt = std::chrono::steady_clock::now();
        std::string authorization = request.get_header_value("Authorization");
        if (authorization.rfind("Bearer ", 0) == 0) entry.bearer = authorization.substr(7);
        const std::string route = entry.route;
        const bool api = request.path.rfind("/2/", 0) == 0;

        std::size_t logIndex;
        std::optional<Fault> fault;
        {
            // Logging and taking the fault share one lock, so the order in the log is the order in
            // which faults were counted. The request is visible to the test from here on, before
            // it has a status.
            std::lock_guard lock(s.mutex);
            s.log.push_back(entry);
            // An index, since a reference would dangle when the vector grows.
            logIndex = s.log.size() - 1;
            fault = s.takeFault(route);
        }

        Reply reply;
        bool answered = false;
        std::optional<std::pair<std::int64_t, std::int64_t>> range;  // first, last of a 206 answer
        std::int64_t totalSize = 0;
        std::string extraByte;  // the byte after the range, for a long body
        struct GeneratedBody {
            std::uint64_t seed;
            std::int64_t first;
            std::int64_t count;
        };
        std::optional<GeneratedBody> generatedBody;  // sent as it is produced

        // A status fault answers before the token check and the routing, so the request leaves
        // tokens, codes and the tree untouched. The other kinds let the request run and spoil its
        // answer afterwards.
        if (fault && fault->kind == Fault::Kind::status) {
            reply = Impl::faultReply(*fault);
            answered = true;
        }

        // Calls under "/2/" need a live token; the OAuth routes do not, as a client uses them to
        // obtain one.
        if (!answered && api) {
            std::lock_guard lock(s.mutex);
            if (!entry.bearer || !s.isLiveToken(*entry.bearer)) {
                reply = Impl::errorReply(401, "invalid_access_token/");
                answered = true;
            }
        }

        // An empty body parses to JSON null and counts as success, which suits the account route;
        // the object check further down refuses it for the other routes. On bad JSON this sets the
        // reply itself and returns false.
        auto parseBody = [&](json& out) -> bool {
            if (request.body.empty()) {
                out = json();
                return true;
            }
            try {
                out = json::parse(request.body);
                return true;
            } catch (const std::exception&) {
                reply = Impl::textReply(400, "Error in call to API function \"" + route +
                                                 "\": request body: could not decode input as JSON");
                return false;
            }
        };

        if (!answered) {
            answered = true;
            json body;
            if (route == "files/download") {
                std::string arg = request.get_header_value("Dropbox-API-Arg");
                bool ascii = std::all_of(arg.begin(), arg.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
                json argument;
                try {
                    if (!ascii) throw std::invalid_argument("non-ASCII");
                    argument = json::parse(arg);
                } catch (const std::exception&) {
                    reply = Impl::textReply(400, "Error in call to API function \"files/download\": HTTP header "
                                                 "\"Dropbox-API-Arg\": could not decode input as JSON");
                }
                if (argument.is_object() && argument.contains("path") && argument["path"].is_string()) {
                    std::string path = argument["path"].get<std::string>();
                    std::lock_guard lock(s.mutex);
                    // Changes the file before it is looked up for the answer, so the client meets
                    // a new revision and new content, as if someone had edited the file after it
                    // was listed.
                    if (fault && fault->kind == Fault::Kind::changedRevision) {
                        if (const Impl::Node* node = s.find(path); node && !node->folder) {
                            // find returns a const pointer. The lower-cased display path is the
                            // map key of that same node, so operator[] finds it and adds nothing.
                            Impl::Node& changed = s.nodes[lowerPath(node->pathDisplay)];
                            // Must be read before generatedSize is cleared, because bytes() would
                            // otherwise no longer see a generated file. "abc" becomes "abc", a
                            // newline and "(changed)".
                            std::string content = changed.bytes() + "\n(changed)";
                            changed.generatedSize = -1;
                            changed.contentHash = contentHashOf(content);
                            changed.content = std::make_shared<const std::string>(std::move(content));
                            changed.rev = s.nextRev();
                            changed.serverModified = std::chrono::time_point_cast<std::chrono::seconds>(
                                std::chrono::system_clock::now());
                            s.recordChange(lowerPath(changed.pathDisplay), changed.pathDisplay);
                        }
                    }
                    const Impl::Node* node = s.find(path);
                    if (!node) {
                        reply = Impl::errorReply(409, "path/not_found/");
                    } else if (node->folder) {
                        reply = Impl::errorReply(409, "path/not_file/");
                    } else {
                        totalSize = node->size();
                        json result = s.entryJSON(*node, false);
                        // The last argument of dump escapes non-ASCII characters, so names in
                        // other scripts fit into an HTTP header.
                        reply.headers.emplace_back("Dropbox-API-Result", result.dump(-1, ' ', true));
                        reply.headers.emplace_back("ETag", "W/\"" + node->rev + "\"");
                        reply.contentType = "application/octet-stream";
                        std::string rangeHeader = request.get_header_value("Range");
                        if (rangeHeader.empty()) {
                            // The description of the bytes is kept in place of the bytes, so a
                            // very large file is not built in memory.
                            if (node->generated()) {
                                generatedBody = GeneratedBody{node->seed, 0, totalSize};
                            } else {
                                reply.body = *node->content;
                            }
                        } else {
                            // For 1000 bytes: "bytes=900-" and "bytes=-100" both give 900 to 999,
                            // "bytes=0-4999" is clamped to 0 to 999, and "bytes=1000-" leads to a
                            // 416.
                            std::int64_t first = -1, last = -1;
                            std::string spec = rangeHeader.rfind("bytes=", 0) == 0 ? rangeHeader.substr(6) : "";
                            auto dash = spec.find('-');
                            try {
                                // Several ranges in one header are not supported. The throw joins
                                // the path for numbers that do not parse, where first becomes -1.
                                if (dash == std::string::npos || spec.find(',') != std::string::npos) throw 0;
                                std::string a = spec.substr(0, dash), b = spec.substr(dash + 1);
                                if (a.empty()) {
                                    std::int64_t suffix = static_cast<std::int64_t>(std::stoll(b));
                                    first = std::max<std::int64_t>(0, totalSize - suffix);
                                    last = totalSize - 1;
                                } else {
                                    first = static_cast<std::int64_t>(std::stoll(a));
                                    last = b.empty() ? totalSize - 1 : std::min<std::int64_t>(std::stoll(b), totalSize - 1);
                                }
                            } catch (...) {
                                first = -1;
                            }
                            // Catches a header that did not parse, a start at or past the end, and
                            // a reversed range. For an empty file 0 >= totalSize holds, so a
                            // ranged request for it ends here.
                            if (first < 0 || first >= totalSize || last < first) {
                                // A fresh Reply drops the metadata and ETag headers already set
                                // above, which belong to a successful download.
                                reply = Reply{};
                                reply.status = 416;
                                reply.headers.emplace_back("Content-Range", "bytes */" + std::to_string(totalSize));
                                reply.contentType = "text/plain; charset=utf-8";
                                reply.body = "Range Not Satisfiable";
                            } else {
                                reply.status = 206;
                                range = std::make_pair(first, last);
                                if (node->generated()) {
                                    generatedBody = GeneratedBody{node->seed, first, last - first + 1};
                                } else {
                                    reply.body = node->slice(first, last - first + 1);
                                }
                                // The real next byte of the file, kept for the longBody fault.
                                // Empty when the range reaches the end of the file.
                                if (last + 1 < totalSize) extraByte = node->slice(last + 1, 1);
                            }
                        }
                    }
                } else if (reply.status == 200) {
                    // Reached with status 200 if the header was valid JSON but had no string
                    // "path". After a parse failure the status is already 400, and that reply is
                    // kept.
                    reply = Impl::textReply(400, "Error in call to API function \"files/download\": missing \"path\"");
                }
            } else if (request.path == "/oauth2/token") {
                std::lock_guard lock(s.mutex);
                std::string grant = request.get_param_value("grant_type");
                std::string clientID = request.get_param_value("client_id");
                auto oauthError = [&](const std::string& error, const std::string& description) {
                    reply.status = 400;
                    reply.body = json{{"error", error}, {"error_description", description}}.dump();
                };
                // The client id is checked before the grant type, so a wrong key gives
                // "invalid_client" whatever else was sent.
                if (clientID != s.options.appKey) {
                    oauthError("invalid_client", "Invalid client_id or client_secret");
                } else if (grant == "authorization_code") {
                    auto it = s.authCodes.find(request.get_param_value("code"));
                    // A code works once. The redirect address and the verifier are checked next,
                    // and a failure in either leaves the code unused, so a corrected request can
                    // still succeed.
                    if (it == s.authCodes.end() || it->second.used) {
                        oauthError("invalid_grant", "code doesn't exist or has expired");
                    } else if (request.get_param_value("redirect_uri") != it->second.redirectURI) {
                        oauthError("invalid_grant", "redirect_uri mismatch");
                    } else if (pkceChallenge(request.get_param_value("code_verifier")) != it->second.challenge) {
                        oauthError("invalid_grant", "invalid code verifier");
                    } else {
                        it->second.used = true;
                        std::string access = s.issueAccessToken();
                        std::string refresh = "fake-refresh-" + std::to_string(++s.counter);
                        s.refreshTokens.insert(refresh);
                        // expires_in is a fixed 14400 and does not follow issuedTokenLifetime.
                        // With a short configured lifetime the client gets a 401 while it still
                        // takes the token to be good.
                        reply.body = json{{"access_token", access},
                                          {"token_type", "bearer"},
                                          {"expires_in", 14400},
                                          {"refresh_token", refresh},
                                          {"scope",
                                           "account_info.read file_requests.read files.content.read files.metadata.read"},
                                          {"uid", "123456"},
                                          {"account_id", s.accountID}}
                                         .dump();
                    }
                } else if (grant == "refresh_token") {
                    // A refresh token is not used up, and the answer carries no new one, so the
                    // client keeps using the token it has.
                    if (!s.refreshTokens.count(request.get_param_value("refresh_token"))) {
                        oauthError("invalid_grant", "refresh token is malformed");
                    } else {
                        std::string access = s.issueAccessToken();
                        reply.body = json{{"access_token", access}, {"token_type", "bearer"}, {"expires_in", 14400}}.dump();
                    }
                } else {
                    oauthError("unsupported_grant_type", "grant_type is missing or unsupported");
                }
            } else if (request.path == "/oauth2/authorize") {
                std::lock_guard lock(s.mutex);
                // Stands in for the login page: a valid request is approved at once and sent back
                // with a code. A method other than S256 is refused.
                if (request.get_param_value("client_id") != s.options.appKey ||
                    request.get_param_value("response_type") != "code" ||
                    request.get_param_value("code_challenge_method") != "S256") {
                    reply = Impl::textReply(400, "invalid authorization request");
                } else {
                    std::string code = "fake-code-" + std::to_string(++s.counter);
                    std::string redirect = request.get_param_value("redirect_uri");
                    s.authCodes[code] = {request.get_param_value("code_challenge"), redirect, false};
                    // The code joins a query that is already there: "/cb" becomes "/cb?code=...",
                    // and "/cb?a=1" becomes "/cb?a=1&code=...".
                    std::string location = redirect + (redirect.find('?') == std::string::npos ? "?" : "&") +
                                           "code=" + percentEncode(code);
                    // Returned as it was received, so the client can match the answer to its
                    // request; left out if none was sent.
                    if (request.has_param("state")) location += "&state=" + percentEncode(request.get_param_value("state"));
                    reply.status = 302;
                    reply.headers.emplace_back("Location", location);
                    reply.body.clear();
                    reply.contentType = "text/plain";
                }
            } else if (!api) {
                reply = Impl::textReply(404, "Not Found");
            } else if (auto refusal = shapes::contentTypeRefusal(route, request.get_header_value("Content-Type"),
                                                                 request.body)) {
                // Comes before the body is parsed, so a wrong content type is reported even if the
                // JSON is broken too.
                reply = Impl::textReply(400, *refusal);
            } else if (!parseBody(body)) {
                // reply already set
            } else if (route == "users/get_current_account") {
                // Handled ahead of the object check because this route takes no argument and its
                // body may be empty.
                std::lock_guard lock(s.mutex);
                json account = shapes::fullAccount(s.accountID, s.email, s.displayName);
                reply = Impl::jsonReply(account);
            } else if (!body.is_object()) {
                reply = Impl::textReply(400, "Error in call to API function \"" + route + "\": expected a JSON object");
            } else if (auto generated = s.generatedPage(route, body)) {
                // While a generated tree is set, a listing of its root comes from it and nodes
                // stored under the same path do not show. generatedPage locks for itself, hence no
                // lock here.
                reply = std::move(*generated);
            } else if (route == "files/list_folder") {
                std::lock_guard lock(s.mutex);
                std::string path = body.value("path", std::string());
                bool recursive = body.value("recursive", false);
                std::size_t limit = static_cast<std::size_t>(std::max<std::int64_t>(1, body.value("limit", std::int64_t{2000})));
                std::string base = lowerPath(cleanPath(path));
                // A null folder with an empty base means the root, which exists without a node; a
                // null folder with any other base is an error.
                const Impl::Node* folder = base.empty() ? nullptr : s.find(path);
                if (!base.empty() && !folder) {
                    reply = Impl::errorReply(409, "path/not_found/");
                } else if (folder && !folder->folder) {
                    reply = Impl::errorReply(409, "path/not_folder/");
                } else {
                    auto entries = std::make_shared<std::vector<json>>();
                    // A recursive listing contains the listed folder itself, ahead of its
                    // contents. The root has no entry to add.
                    if (folder && recursive) entries->push_back(s.entryJSON(*folder));
                    // The map is sorted by lower-case path and a path sorts before its own
                    // extensions, so a folder comes before its contents.
                    for (const auto& [lower, node] : s.nodes) {
                        if (isUnder(lower, base, recursive)) entries->push_back(s.entryJSON(node));
                    }
                    Impl::Cursor cursor;
                    cursor.entries = entries;
                    // The smaller of the client's limit and the configured page size, at least 1.
                    // With listPageSize 3 a limit of 2000 still gives pages of 3, which makes a
                    // small tree exercise paging.
                    cursor.pageSize = std::min(limit, static_cast<std::size_t>(std::max(1, s.options.listPageSize)));
                    // Taken under the same lock as the entries, so a change is either in this
                    // listing or reported by its finished cursor, not lost between the two.
                    cursor.generation = s.generation;
                    cursor.pathLower = base;
                    cursor.recursive = recursive;
                    cursor.epoch = s.cursorEpoch;
                    reply = Impl::jsonReply(s.pageFrom(cursor));
                }
            } else if (route == "files/list_folder/continue") {
                std::lock_guard lock(s.mutex);
                auto it = s.cursors.find(body.value("cursor", std::string()));
                if (it == s.cursors.end()) {
                    reply = Impl::textReply(400, "Error in call to API function \"files/list_folder/continue\": "
                                                 "Invalid \"cursor\" parameter");
                } else if (it->second.epoch != s.cursorEpoch) {
                    // The cursor was made before the last resetCursors call; the client has to
                    // list again from the start.
                    reply = Impl::errorReply(409, "reset/");
                } else if (it->second.offset < it->second.entries->size()) {
                    // Still inside the original snapshot. Changes made meanwhile wait until the
                    // listing is finished.
                    reply = Impl::jsonReply(s.pageFrom(it->second));
                } else {
                    // A finished listing: the changes since its state, latest per path.
                    Impl::Cursor done = it->second;
                    std::vector<std::string> order;
                    std::map<std::string, std::string> displays;
                    for (const auto& change : s.changes) {
                        if (change.generation <= done.generation) continue;
                        if (!isUnder(change.pathLower, done.pathLower, done.recursive)) continue;
                        // Moves a path to its latest position, so it is reported once: changes to
                        // a, b and a again give the order b, a.
                        order.erase(std::remove(order.begin(), order.end(), change.pathLower), order.end());
                        order.push_back(change.pathLower);
                        displays[change.pathLower] = change.pathDisplay;
                    }
                    auto entries = std::make_shared<std::vector<json>>();
                    for (const auto& lower : order) {
                        auto node = s.nodes.find(lower);
                        // The entry shows the present state, not the recorded one. A file added
                        // and then removed is reported as deleted, and one removed and added again
                        // appears as an ordinary entry.
                        if (node != s.nodes.end()) {
                            entries->push_back(s.entryJSON(node->second));
                        } else {
                            entries->push_back({{".tag", "deleted"},
                                                {"name", lastComponent(displays[lower])},
                                                {"path_lower", lower},
                                                {"path_display", displays[lower]}});
                        }
                    }
                    // Keeps the path, depth, page size and epoch but moves the generation up to
                    // now, so the next poll starts after these changes. With nothing changed the
                    // page is empty and still carries a new cursor.
                    Impl::Cursor changes = done;
                    changes.entries = entries;
                    changes.offset = 0;
                    changes.generation = s.generation;
                    reply = Impl::jsonReply(s.pageFrom(changes));
                }
            } else if (route == "files/get_metadata") {
                std::lock_guard lock(s.mutex);
                // The root has no node, so asking for its metadata gives not_found.
                const Impl::Node* node = s.find(body.value("path", std::string()));
                reply = node ? Impl::jsonReply(s.entryJSON(*node)) : Impl::errorReply(409, "path/not_found/");
            } else if (route == "files/search_v2") {
                std::lock_guard lock(s.mutex);
                // Matches the last path component over the whole tree, ignoring case. An empty
                // query finds nothing.
                std::string query = unicode::lowercased(body.value("query", std::string()));
                json options = body.value("options", json::object());
                // Used as the page size, not as a cap on the total: further matches are reached
                // through the cursor.
                std::size_t maximum = static_cast<std::size_t>(std::max<std::int64_t>(1, options.value("max_results", std::int64_t{100})));
                auto matches = std::make_shared<std::vector<json>>();
                for (const auto& [lower, node] : s.nodes) {
                    if (query.empty() || unicode::lowercased(lastComponent(node.pathDisplay)).find(query) == std::string::npos)
                        continue;
                    matches->push_back({{"match_type", {{".tag", "filename"}}},
                                        {"metadata", {{".tag", "metadata"}, {"metadata", s.entryJSON(node)}}}});
                }
                reply = Impl::jsonReply(s.searchPageFrom({matches, 0, maximum}));
            } else if (route == "files/search/continue_v2") {
                std::lock_guard lock(s.mutex);
                auto it = s.searchCursors.find(body.value("cursor", std::string()));
                if (it == s.searchCursors.end()) {
                    reply = Impl::textReply(400, "Error in call to API function \"files/search/continue_v2\": "
                                                 "Invalid \"cursor\" parameter");
                } else {
                    reply = Impl::jsonReply(s.searchPageFrom(it->second));
                }
            } else if (route == "file_requests/list_v2" || route == "file_requests/list/continue") {
                std::lock_guard lock(s.mutex);
                std::size_t offset = 0;
                bool valid = true;
                if (route == "file_requests/list/continue") {
                    std::string cursor = body.value("cursor", std::string());
                    // The cursor is the offset itself, with nothing stored. Five requests at page
                    // size 2 give "frq-2", "frq-4" and "frq-5", and a request added between two
                    // pages still turns up at the end.
                    if (cursor.rfind("frq-", 0) == 0) {
                        offset = static_cast<std::size_t>(std::stoull(cursor.substr(4)));
                    } else {
                        valid = false;
                    }
                }
                if (!valid) {
                    reply = Impl::textReply(400, "Error in call to API function \"" + route + "\": Invalid \"cursor\"");
                } else {
                    std::size_t pageSize = static_cast<std::size_t>(std::max(1, s.options.fileRequestPageSize));
                    json requests = json::array();
                    std::size_t end = std::min(s.fileRequests.size(), offset + pageSize);
                    for (std::size_t i = offset; i < end; ++i) {
                        requests.push_back(shapes::fileRequest(s.fileRequests[i]));
                    }
                    reply = Impl::jsonReply(
                        {{"file_requests", requests}, {"cursor", "frq-" + std::to_string(end)}, {"has_more", end < s.fileRequests.size()}});
                }
            } else {
                reply = Impl::textReply(400, "Unknown API function: \"" + route + "\"");
            }
        }

        // ---- Send, with the body faults applied.
        response.status = reply.status;
        // Random for each answer unless the fault sets one, which lets a test check that the
        // client passes the id on.
        response.set_header("X-Dropbox-Request-Id",
                            fault && fault->requestID ? *fault->requestID : hexEncode(randomBytes(8).data(), 8));
        for (const auto& [name, value] : reply.headers) response.set_header(name, value);
        // A generated body is produced while it is sent (also at a drip's pace), unless a body
        // fault needs it whole.
        const bool bodyFault = fault && (fault->kind == Fault::Kind::cutBody || fault->kind == Fault::Kind::shortBody ||
                                         fault->kind == Fault::Kind::longBody);
        // The body faults edit or cut a string, so the generated bytes are built here after all.
        // Clearing generatedBody sends the reply down the string branches below.
        if (generatedBody && bodyFault) {
            reply.body.assign(static_cast<std::size_t>(generatedBody->count), '\0');
            generatedBytes(generatedBody->seed, generatedBody->first, reply.body.data(), reply.body.size());
            generatedBody.reset();
        }
        if (range) {
            std::int64_t first = range->first, last = range->second;
            // Shifts the header and leaves the body as it is: bytes 100 to 199 are announced as
            // 101 to 200. Without a range there is no such header, and the fault has no effect.
            if (fault && fault->kind == Fault::Kind::wrongContentRange) {
                first += 1;
                last += 1;
            }
            response.set_header("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                                                     std::to_string(totalSize));
        }
        // Applied after the headers above are set, so a test can replace or remove one of those
        // too. An entry without a value removes the header.
        if (fault && (fault->kind == Fault::Kind::headers || fault->kind == Fault::Kind::status)) {
            for (const auto& [name, value] : fault->headerChanges) {
                response.headers.erase(name);
                if (value) response.set_header(name, *value);
            }
        }
        // Shared, because the body providers run after this handler has returned.
        auto body = std::make_shared<std::string>(std::move(reply.body));
        // One byte goes missing while the HTTP message stays well formed, since its length is
        // taken from the shortened body. The client can tell from the metadata or the range.
        if (fault && fault->kind == Fault::Kind::shortBody && !body->empty()) body->pop_back();
        // The extra byte is the file's own next byte where there is one, and a zero byte
        // otherwise.
        if (fault && fault->kind == Fault::Kind::longBody) *body += extraByte.empty() ? std::string(1, '\0') : extraByte;

        {
            std::lock_guard lock(s.mutex);
            // The log may have been cleared while this request was running, hence the check.
            if (logIndex < s.log.size()) s.log[logIndex].status = reply.status;
        }

        std::atomic<bool>* stopping = &s.stopping;
        // The end of the answer: a body produced while it is sent ends with its releaser.
        auto markEnded = [&s, logIndex](bool = true) {
            std::lock_guard lock(s.mutex);
            if (logIndex < s.log.size()) s.log[logIndex].endedAt = std::chrono::steady_clock::now();
        };
        // Applies if the cut falls inside the body. With afterBytes at or beyond its size the
        // answer goes out whole through a branch below.
        if (fault && fault->kind == Fault::Kind::cutBody &&
            fault->afterBytes < static_cast<std::int64_t>(body->size())) {
            std::size_t cut = static_cast<std::size_t>(std::max<std::int64_t>(0, fault->afterBytes));
            // Announces the full size but delivers `cut` bytes. With 1000 bytes and afterBytes 300
            // the client is promised 1000, gets 300 and then loses the connection.
            response.set_content_provider(body->size(), reply.contentType,
                                          [body, cut](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                              if (offset < cut) sink.write(body->data() + offset, cut - offset);
                                              return false;  // closes the connection
                                          },
                                          markEnded);
        } else if (fault && fault->kind == Fault::Kind::slowDrip && (!body->empty() || generatedBody)) {
            std::int64_t rate = fault->bytesPerSecond;
            std::size_t first = static_cast<std::size_t>(std::max<std::int64_t>(0, fault->afterBytes));
            // The bytes from `offset` on: a generated body's made as they are sent.
            const std::optional<GeneratedBody> generated = generatedBody;
            auto write = [body, generated](httplib::DataSink& sink, std::size_t offset, std::size_t count) {
                if (!generated) return sink.write(body->data() + offset, count);
                std::string piece(count, '\0');
                // The offset counts from the start of this answer, so the range's first byte has
                // to be added to get the position in the file.
                generatedBytes(generated->seed, generated->first + static_cast<std::int64_t>(offset), piece.data(), count);
                return sink.write(piece.data(), count);
            };
            const std::size_t size = generated ? static_cast<std::size_t>(generated->count) : body->size();
            response.set_content_provider(
                size, reply.contentType,
                [write, rate, first, stopping](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                    // The first afterBytes bytes go out at full speed; the slow pace starts after
                    // them.
                    if (offset < first) {
                        std::size_t n = std::min(first - offset, length);
                        return write(sink, offset, n);
                    }
                    if (rate <= 0) {
                        // Stall until the client gives up or the server stops.
                        while (!stopping->load() && sink.is_writable())
                            std::this_thread::sleep_for(std::chrono::milliseconds(10));
                        return false;
                    }
                    constexpr int kStepsPerSecond = 20;
                    // A rate of 1000 bytes per second becomes 50 bytes every 50 ms. The minimum of
                    // one byte per step means that rates under 20 run at about 20 bytes per
                    // second.
                    std::size_t chunk = static_cast<std::size_t>(std::max<std::int64_t>(1, rate / kStepsPerSecond));
                    std::this_thread::sleep_for(std::chrono::milliseconds(1000 / kStepsPerSecond));
                    if (stopping->load()) return false;
                    return write(sink, offset, std::min(chunk, length));
                },
                markEnded);
        } else if (generatedBody) {
            // A copy for the lambda, which is called after the handler's locals are gone.
            const GeneratedBody generated = *generatedBody;
            response.set_content_provider(
                static_cast<std::size_t>(generated.count), reply.contentType,
                [generated, stopping](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                    // Produces at most 1 MiB per call, and the library calls again for the rest. A
                    // 5 MiB body takes five calls, and memory use does not grow with the file.
                    constexpr std::size_t kPiece = 1 << 20;
                    std::string piece(std::min(length, kPiece), '\0');
                    generatedBytes(generated.seed, generated.first + static_cast<std::int64_t>(offset), piece.data(),
                                   piece.size());
                    if (stopping->load()) return false;
                    return sink.write(piece.data(), piece.size());
                },
                markEnded);
        } else if (body->empty()) {
            response.body.clear();
            markEnded();
        } else {
            response.set_content(*body, reply.contentType);
            markEnded();
        }
    };

    // Both methods go to the one handler for whatever path, so an unknown path is logged and can
    // be hit by a fault too.
    server_->Post(".*", handler);
    server_->Get(".*", handler);
    if (state.options.port > 0) {
        // Both ways of binding report failure as a port that is not positive, which the check
        // below covers.
        port_ = server_->bind_to_port("127.0.0.1", state.options.port) ? state.options.port : -1;
    } else {
        port_ = server_->bind_to_any_port("127.0.0.1");
    }
    // Thrown before the thread is started, because destroying a std::thread that is still joinable
    // would end the program.
    if (port_ <= 0) throw std::runtime_error("FakeCloudServer: cannot bind 127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() only takes effect once the accept loop runs.
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The order matters: `stopping` first, so that stalled and dripping bodies give up, then stop() to
// end the accept loop, then the join. Impl must outlive the requests, as they still write to its
// log.
FakeCloudServer::~FakeCloudServer() {
    impl_->stopping = true;
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

std::string FakeCloudServer::baseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }

// ---- Tree -------------------------------------------------------------------------------

std::string FakeCloudServer::addFolder(const std::string& path) {
    // Creates missing parents and may be repeated; an existing folder gives its present id. The
    // root has no node, so "" ends in requireNode's exception.
    std::lock_guard lock(impl_->mutex);
    std::string display = cleanPath(path);
    impl_->ensureFolder(display);
    return impl_->requireNode(display).id;
}

// Adds a new file and creates its parent folders; changing an existing one is the job of
// updateFile. Returns the new id.
std::string FakeCloudServer::addFile(const std::string& path, std::string content,
                                     std::optional<SystemTime> clientModified) {
    std::lock_guard lock(impl_->mutex);
    Impl& s = *impl_;
    std::string display = cleanPath(path);
    if (display.empty()) throw std::logic_error("FakeCloudServer: a file needs a path");
    s.ensureFolder(parentOf(display));
    std::string lower = lowerPath(display);
    // The key is in lower case, so "/A.txt" and "/a.TXT" are the same entry and the second one
    // throws.
    if (s.nodes.count(lower)) throw std::logic_error("FakeCloudServer: entry exists: " + display);
    Impl::Node node;
    node.pathDisplay = display;
    node.id = s.nextID();
    node.rev = s.nextRev();
    // Hashed before the next line moves the content away.
    node.contentHash = contentHashOf(content);
    node.content = std::make_shared<const std::string>(std::move(content));
    // Cut to whole seconds, as is a time passed in by the caller.
    auto now = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
    node.clientModified = clientModified ? std::chrono::time_point_cast<std::chrono::seconds>(*clientModified) : now;
    node.serverModified = now;
    s.nodes[lower] = node;
    s.recordChange(lower, display);
    return node.id;
}

// Stores the size and the seed, not the bytes, so a file of many gigabytes costs little memory.
// The bytes are made again for each download.
std::string FakeCloudServer::addGeneratedFile(const std::string& path, std::int64_t size, std::uint64_t seed) {
    if (size < 0) throw std::logic_error("FakeCloudServer: negative size");
    std::string hash = contentHashOfGenerated(seed, size);  // outside the lock: it takes a while
    std::lock_guard lock(impl_->mutex);
    Impl& s = *impl_;
    std::string display = cleanPath(path);
    if (display.empty()) throw std::logic_error("FakeCloudServer: a file needs a path");
    s.ensureFolder(parentOf(display));
    std::string lower = lowerPath(display);
    if (s.nodes.count(lower)) throw std::logic_error("FakeCloudServer: entry exists: " + display);
    Impl::Node node;
    node.pathDisplay = display;
    node.id = s.nextID();
    node.rev = s.nextRev();
    node.contentHash = std::move(hash);
    // A value from 0 up turns the node into a generated file; `content` stays empty.
    node.generatedSize = size;
    node.seed = seed;
    auto now = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
    node.clientModified = now;
    node.serverModified = now;
    s.nodes[lower] = node;
    s.recordChange(lower, display);
    return node.id;
}

// The id, path and client time stay and the revision changes, as for an edit of the same file.
void FakeCloudServer::updateFile(const std::string& path, std::string content) {
    std::lock_guard lock(impl_->mutex);
    Impl& s = *impl_;
    Impl::Node& node = s.requireNode(path);
    if (node.folder) throw std::logic_error("FakeCloudServer: not a file: " + path);
    node.contentHash = contentHashOf(content);
    node.content = std::make_shared<const std::string>(std::move(content));
    // Needed when the file was generated before: otherwise the node would go on serving the seed's
    // bytes next to the new hash.
    node.generatedSize = -1;
    node.rev = s.nextRev();
    node.serverModified = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
    s.recordChange(lowerPath(node.pathDisplay), node.pathDisplay);
}

// Removes an entry and, for a folder, what lies below it. The root path stands for the whole tree.
void FakeCloudServer::removePath(const std::string& path) {
    std::lock_guard lock(impl_->mutex);
    Impl& s = *impl_;
    std::string lower = lowerPath(cleanPath(path));
    std::vector<std::pair<std::string, std::string>> removed;
    // Collected first, because erasing inside this loop would invalidate its iterator. The display
    // path is saved for the journal at the same time.
    for (const auto& [key, node] : s.nodes) {
        if (key == lower || isUnder(key, lower, true)) removed.emplace_back(key, node.pathDisplay);
    }
    if (removed.empty()) throw std::logic_error("FakeCloudServer: no such entry: " + path);
    // Journals each removed path separately, so a cursor on a subfolder sees its own deletions.
    for (const auto& [key, display] : removed) {
        s.nodes.erase(key);
        s.recordChange(key, display);
    }
}

// Takes no lock of its own, since addFolder and addFile do and the mutex is not recursive. A
// request that arrives meanwhile can see part of the tree.
void FakeCloudServer::addTreeFromFolder(const std::filesystem::path& folder, const std::string& cloudRoot) {
    std::string root = cleanPath(cloudRoot);
    if (!root.empty()) addFolder(root);  // the cloud's root is always there
    std::vector<std::filesystem::path> items;
    for (const auto& item : std::filesystem::recursive_directory_iterator(folder)) items.push_back(item.path());
    // Directory iteration has no fixed order. Sorting makes ids and journal order repeatable and
    // puts a folder before its contents.
    std::sort(items.begin(), items.end());
    for (const auto& item : items) {
        // The generic form uses forward slashes on each platform, as cloud paths need.
        std::string relative = std::filesystem::relative(item, folder).generic_string();
        std::string cloudPath = root + "/" + relative;
        if (std::filesystem::is_directory(item)) {
            addFolder(cloudPath);
        } else if (std::filesystem::is_regular_file(item)) {
            std::ifstream in(item, std::ios::binary);
            addFile(cloudPath, std::string(std::istreambuf_iterator<char>(in), {}));
        }
    }
}

void FakeCloudServer::omitIdFor(const std::string& path) {
    std::lock_guard lock(impl_->mutex);
    // Not journaled as a change: new listings lack the id, while entries already held by a cursor
    // keep it.
    impl_->requireNode(path).omitID = true;
}

std::string FakeCloudServer::fileID(const std::string& path) const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requireNode(path).id;
}
std::string FakeCloudServer::fileRev(const std::string& path) const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requireNode(path).rev;
}
std::string FakeCloudServer::fileContent(const std::string& path) const {
    std::lock_guard lock(impl_->mutex);
    const auto& node = impl_->requireNode(path);
    // A folder has neither form of content and gives an empty string; calling bytes() on it would
    // dereference a null pointer.
    return node.generated() || node.content ? node.bytes() : std::string();
}
std::string FakeCloudServer::fileContentHash(const std::string& path) const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requireNode(path).contentHash;
}

void FakeCloudServer::setGeneratedTree(GeneratedTree tree) {
    std::lock_guard lock(impl_->mutex);
    // "gen:" cursors hold just an offset and a limit, so one handed out earlier carries on in the
    // new tree.
    impl_->generatedTree = std::move(tree);
}

// Depends on nothing but its arguments, so listing a huge tree stores no entries, and a test can
// compute the entry it expects at an index.
std::string FakeCloudServer::generatedTreeEntryJSON(const GeneratedTree& tree, std::int64_t index) {
    // Files per project, at least 1 even with no projects or with more projects than files, so the
    // division below is valid.
    const std::int64_t perProject = std::max<std::int64_t>(1, tree.files / std::max<std::int64_t>(1, tree.projects));
    // The last project takes the remainder. With 1005 files in 10 projects there are 100 per
    // project, and index 1003 would fall into project 10, so it is held at 9.
    const std::int64_t project = std::min(index / perProject, std::max<std::int64_t>(1, tree.projects) - 1);
    char folder[96];
    // The date is derived from the project number, and days stop at 28 so that they exist in each
    // month. Project 2 gets 2021-03-03.
    std::snprintf(folder, sizeof folder, "%04lld-%02lld-%02lld Съёмка «Клиент %lld»", 2019 + project % 6,
                  1 + project % 12, 1 + project % 28, static_cast<long long>(project));
    static const char* kExtensions[] = {"MOV", "ARW", "CR3", "MP4"};
    char name[48];
    // Index 250 gives "C0000250.CR3" in "Camera 2": 250 % 4 is 2 and 250 % 3 is 1.
    std::snprintf(name, sizeof name, "C%07lld.%s", static_cast<long long>(index), kExtensions[index % 4]);
    const std::string display = tree.root + "/" + folder + "/Camera " + std::to_string(index % 3 + 1) + "/" + name;
    // Multiplying by an odd number maps different indexes to different values, so the hashes
    // differ between files. Adding 1 keeps index 0 from giving zero. No content stands behind
    // these hashes.
    const std::uint64_t mixed = static_cast<std::uint64_t>(index + 1) * 0x9E3779B97F4A7C15ULL;
    // Four groups of 16 hex digits and the terminator.
    char hash[65];
    std::snprintf(hash, sizeof hash, "%016llx%016llx%016llx%016llx", static_cast<unsigned long long>(mixed),
                  static_cast<unsigned long long>(~mixed), static_cast<unsigned long long>(mixed ^ 0x5555555555555555ULL),
                  static_cast<unsigned long long>(mixed * 3));
    char rev[16];
    std::snprintf(rev, sizeof rev, "%012llx", static_cast<unsigned long long>(0x5a0000000000ULL + index));
    json entry = {{".tag", "file"},
                  {"name", name},
                  {"id", "id:gen" + std::to_string(index)},
                  {"path_lower", unicode::lowercased(display)},
                  {"path_display", display},
                  {"client_modified", "2024-05-17T10:00:00Z"},
                  {"server_modified", "2024-05-17T10:00:00Z"},
                  {"rev", rev},
                  {"size", 1'000'000 + index},
                  {"is_downloadable", true},
                  {"content_hash", hash}};
    return entry.dump();
}

void FakeCloudServer::resetCursors() {
    std::lock_guard lock(impl_->mutex);
    // Nothing is deleted: listing cursors made so far no longer match the epoch and answer
    // "reset/". Search, file request and "gen:" cursors carry on.
    ++impl_->cursorEpoch;
}

void FakeCloudServer::setAccount(std::string accountID, std::string email, std::string displayName) {
    std::lock_guard lock(impl_->mutex);
    impl_->accountID = std::move(accountID);
    impl_->email = std::move(email);
    impl_->displayName = std::move(displayName);
}

void FakeCloudServer::addFileRequest(FileRequestRecord request) {
    std::lock_guard lock(impl_->mutex);
    // Listed in the order of insertion, which the offset cursors of the file request routes depend
    // on.
    impl_->fileRequests.push_back(std::move(request));
}

// ---- Tokens -----------------------------------------------------------------------------

void FakeCloudServer::addAccessToken(const std::string& token) {
    std::lock_guard lock(impl_->mutex);
    // Sets no expiry and does not enter the token in issuedAccessTokens.
    impl_->accessTokens.insert(token);
}
void FakeCloudServer::revokeAccessToken(const std::string& token) {
    std::lock_guard lock(impl_->mutex);
    // The next call with the token gets a 401. Requests that have already passed the token check
    // run to their end.
    impl_->accessTokens.erase(token);
}
bool FakeCloudServer::isValidAccessToken(const std::string& token) const {
    std::lock_guard lock(impl_->mutex);
    return impl_->isLiveToken(token);
}
void FakeCloudServer::addRefreshToken(const std::string& token) {
    std::lock_guard lock(impl_->mutex);
    impl_->refreshTokens.insert(token);
}
// A shortcut past the authorize route that fills the same table. The token request must then send
// this redirect address and a verifier whose pkceChallenge equals codeChallenge.
std::string FakeCloudServer::issueAuthorizationCode(const std::string& codeChallenge, const std::string& redirectURI) {
    std::lock_guard lock(impl_->mutex);
    std::string code = "fake-code-" + std::to_string(++impl_->counter);
    impl_->authCodes[code] = {codeChallenge, redirectURI, false};
    return code;
}
std::vector<std::string> FakeCloudServer::issuedAccessTokens() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->issued;
}

// ---- Faults and log ---------------------------------------------------------------------

void FakeCloudServer::injectFault(const std::string& route, Fault fault, int times, int after) {
    std::lock_guard lock(impl_->mutex);
    // Lets `after` matching requests through, then hits the next `times`. With times 2 and after
    // 1, the second and third requests are hit.
    impl_->faults.push_back({route, std::move(fault), times, after});
}
void FakeCloudServer::clearFaults() {
    std::lock_guard lock(impl_->mutex);
    // Affects later requests; one that has already taken its fault works on its own copy.
    impl_->faults.clear();
}

std::vector<FakeCloudServer::LoggedRequest> FakeCloudServer::requests() const {
    std::lock_guard lock(impl_->mutex);
    // A copy, so the test can read it while the server goes on logging. A request still in
    // progress has no endedAt yet.
    return impl_->log;
}
std::size_t FakeCloudServer::requestCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->log.size();
}
std::size_t FakeCloudServer::requestCount(const std::string& route) const {
    std::lock_guard lock(impl_->mutex);
    // Compares the route as logged, without the "/2/" prefix.
    return static_cast<std::size_t>(
        std::count_if(impl_->log.begin(), impl_->log.end(), [&](const LoggedRequest& r) { return r.route == route; }));
}
std::vector<FakeCloudServer::LoggedRequest> FakeCloudServer::requestsFor(const std::string& route) const {
    std::lock_guard lock(impl_->mutex);
    std::vector<LoggedRequest> out;
    for (const auto& r : impl_->log) {
        if (r.route == route) out.push_back(r);
    }
    return out;
}
// Sorts the starts and ends by time and keeps a running count, whose highest value is the result.
// Requests running 0 to 10, 5 to 15 and 10 to 20 count 1, 2, 1, 2, 1, 0, which gives 2.
std::size_t FakeCloudServer::peakConcurrent(const std::string& route) const {
    std::vector<std::pair<std::chrono::steady_clock::time_point, int>> edges;  // +1 start, -1 end
    {
        std::lock_guard lock(impl_->mutex);
        const auto now = std::chrono::steady_clock::now();
        for (const auto& r : impl_->log) {
            if (r.route != route) continue;
            edges.emplace_back(r.startedAt, 1);
            // A request that has not ended is treated as running until now, so it counts against
            // the others in progress.
            edges.emplace_back(r.endedAt.value_or(now), -1);
        }
    }
    std::sort(edges.begin(), edges.end());  // at one instant an end comes before a start
    std::size_t running = 0, peak = 0;
    for (const auto& [at, step] : edges) {
        running = static_cast<std::size_t>(static_cast<int>(running) + step);
        peak = std::max(peak, running);
    }
    return peak;
}
void FakeCloudServer::clearLog() {
    std::lock_guard lock(impl_->mutex);
    // Clears the requests alone; the tree, the tokens and the pending faults stay.
    impl_->log.clear();
}

}  // namespace vandrel::test
