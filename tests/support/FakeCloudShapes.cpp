/*
 * Builds two kinds of plain value for a fake cloud server: fault descriptions and the JSON or text
 * of its answers. The Fault factories each start from a default Fault, set a kind and fill in just
 * the fields that go with it; several are thin variations on httpStatus or slowDrip. The functions
 * in shapes are pure: they read their arguments, share no state and can be called in any order. A
 * fault's slash-separated summary has the form errorBody parses, which ties the two halves
 * together.
 */
#include "support/FakeCloudShapes.h"

#include <algorithm>
#include <vector>

namespace vandrel::test {

using nlohmann::json;

// ---- Faults -----------------------------------------------------------------------------

using Fault = FakeCloudServer::Fault;

Fault Fault::httpStatus(int status, std::optional<std::string> summary) {
    Fault fault;
    fault.kind = Kind::status;
    fault.status = status;
    fault.errorSummary = std::move(summary);
    return fault;
}
// The trailing slash in these summaries matters: errorBody completes such a summary with "..", and
// leaves one without it as it is.
Fault Fault::unauthorized() { return httpStatus(401, "invalid_access_token/"); }
Fault Fault::missingScope() { return httpStatus(401, "missing_scope/"); }
Fault Fault::forbidden() { return httpStatus(403, "invalid_account_type/endpoint/"); }
Fault Fault::pathNotFound() { return httpStatus(409, "path/not_found/"); }
Fault Fault::tooManyRequests(std::optional<std::string> retryAfter) {
    Fault fault = httpStatus(429, "too_many_requests/");
    fault.retryAfter = std::move(retryAfter);
    return fault;
}
Fault Fault::serverError(int status) {
    Fault fault = httpStatus(status);
    fault.rawBody = "Internal Server Error";
    return fault;
}
// afterBytes is shared with slowDrip, so its meaning depends on kind.
Fault Fault::cutBodyAfter(std::int64_t bytes) {
    Fault fault;
    fault.kind = Kind::cutBody;
    fault.afterBytes = bytes;
    return fault;
}
Fault Fault::wrongContentRange() {
    Fault fault;
    fault.kind = Kind::wrongContentRange;
    return fault;
}
Fault Fault::shortBody() {
    Fault fault;
    fault.kind = Kind::shortBody;
    return fault;
}
Fault Fault::longBody() {
    Fault fault;
    fault.kind = Kind::longBody;
    return fault;
}
Fault Fault::slowDrip(std::int64_t bytesPerSecond, std::int64_t firstBytes) {
    Fault fault;
    fault.kind = Kind::slowDrip;
    fault.bytesPerSecond = bytesPerSecond;
    fault.afterBytes = firstBytes;
    return fault;
}
// There is no separate kind for a stall: it is a slowDrip with a rate of 0 after the first
// `bytes`.
Fault Fault::stallAfter(std::int64_t bytes) { return slowDrip(0, bytes); }
Fault Fault::heldDrip(std::int64_t bytesPerSecond, std::int64_t firstBytes) {
    Fault fault = slowDrip(bytesPerSecond, firstBytes);
    fault.heldUntilRelease = true;
    return fault;
}
Fault Fault::changedRevision() {
    Fault fault;
    fault.kind = Kind::changedRevision;
    return fault;
}
Fault Fault::headers(std::vector<std::pair<std::string, std::optional<std::string>>> changes) {
    Fault fault;
    fault.kind = Kind::headers;
    fault.headerChanges = std::move(changes);
    return fault;
}

// ---- Answers ----------------------------------------------------------------------------

namespace shapes {

// Splits the summary into tags, then nests them. "path/not_found/" gives the tags path and
// not_found, and the full summary "path/not_found/..".
json errorBody(int status, const std::string& summary, std::optional<std::int64_t> retryAfterSeconds) {
    std::vector<std::string> tags;
    std::size_t start = 0;
    // `<=` lets start reach size(), where find and substr are still valid and yield an empty tag;
    // the next step passes the end and stops the loop.
    while (start <= summary.size()) {
        std::size_t slash = summary.find('/', start);
        if (slash == std::string::npos) slash = summary.size();
        std::string tag = summary.substr(start, slash - start);
        // Drops empty segments and those made only of dots, so a summary already ending in "/.."
        // gives the same tags.
        if (!tag.empty() && tag.find_first_not_of('.') != std::string::npos) tags.push_back(tag);
        start = slash + 1;
    }
    const std::string fullSummary = !summary.empty() && summary.back() == '/' ? summary + ".." : summary;

    // Stays an empty object when a status other than 429 has no tags.
    json error = json::object();
    if (status == 429) {
        // RateLimitError: a struct, not a union.
        error["reason"] = {{".tag", tags.empty() ? std::string("too_many_requests") : tags.front()}};
        error["retry_after"] = retryAfterSeconds.value_or(1);
    } else if (!tags.empty()) {
        // Innermost first: {".tag":b} inside {".tag":a, a:{...}}.
        json inner = {{".tag", tags.back()}};
        // Wraps from the second-last tag outwards. The test reads i before decrementing it, so
        // index 0 is handled and a single tag skips the loop.
        for (std::size_t i = tags.size() - 1; i-- > 0;) inner = json{{".tag", tags[i]}, {tags[i], inner}};
        error = inner;
        // Must follow the assignment above, which would otherwise overwrite the scope.
        if (status == 401 && tags.front() == "missing_scope") error["required_scope"] = kDefaultRequiredScope;
    }
    return json{{"error_summary", fullSummary}, {"error", error}};
}

json fullAccount(const std::string& accountID, const std::string& email, const std::string& displayName) {
    // Splits at the first space: "Anna Maria Petrova" gives "Anna" and "Maria Petrova". Without a
    // space, the whole name is the given name and the surname is empty.
    const std::string given = displayName.substr(0, displayName.find(' '));
    const std::string surname = displayName.find(' ') == std::string::npos ? "" : displayName.substr(displayName.find(' ') + 1);
    return json{{"account_id", accountID},
                {"name",
                 {{"given_name", given},
                  {"surname", surname},
                  {"familiar_name", given},
                  {"display_name", displayName},
                  {"abbreviated_name", "АС"}}},
                {"email", email},
                {"email_verified", true},
                {"disabled", false},
                {"locale", "ru"},
                {"referral_link", "https://db.tt/FakeRef1"},
                {"is_paired", false},
                {"account_type", {{".tag", "basic"}}},
                {"root_info", {{".tag", "user"}, {"root_namespace_id", "3235641"}, {"home_namespace_id", "3235641"}}},
                {"country", "RU"}};
}

json fileRequest(const FakeCloudServer::FileRequestRecord& record) {
    json item = {{"id", record.id},
                 {"url", "https://www.dropbox.com/request/" + record.id},
                 {"title", record.title},
                 {"created", "2024-01-01T00:00:00Z"},
                 {"is_open", record.isOpen},
                 {"file_count", record.fileCount}};
    // Without a destination the key is left out, not set to null.
    if (record.destination) item["destination"] = *record.destination;
    return item;
}

std::optional<std::string> contentTypeRefusal(const std::string& route, const std::string& contentType,
                                              const std::string& body) {
    // An empty type with a body goes on and is refused, as it matches no accepted form.
    if (contentType.empty() && body.empty()) return std::nullopt;
    std::string normal;
    for (char c : contentType) {
        // Spaces and ASCII case don't count: "Application/JSON; Charset=UTF-8" becomes
        // "application/json;charset=utf-8".
        if (c == ' ') continue;
        normal += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    for (const char* taken : {"application/json", "application/json;charset=utf-8", "text/plain;charset=dropbox-cors-hack"}) {
        if (normal == taken) return std::nullopt;
    }
    // Quotes the header as received, not the normalized copy.
    return "Error in call to API function \"" + route + "\": Bad HTTP \"Content-Type\" header: \"" + contentType +
           "\".  Expecting one of \"application/json\", \"application/json; charset=utf-8\", "
           "\"text/plain; charset=dropbox-cors-hack\".";
}

}  // namespace shapes
}  // namespace vandrel::test
