// The seven catalog calls of the device service. Each takes a usable credential, sends one
// authorised request (the file index one per page) and maps the status; the server's own
// error (code, message, hints) is never passed on beyond the cases each call names.
#include "catalog/CatalogDeviceAuthorizationService.h"

#include "catalog/CatalogErrorRules.h"
#include "model/CatalogSyncError.h"
#include "model/CatalogSyncRecords.h"
#include "support/Crypto.h"
#include "support/Unicode.h"

namespace vandrel {

namespace {

constexpr std::string_view kCatalogPath = "/api/archive/device/catalog";
constexpr std::string_view kReportPath = "/api/archive/device/report";
constexpr std::string_view kFilesPath = "/api/archive/device/catalog/files";
constexpr std::string_view kProbesPath = "/api/archive/device/diagnostics/probes";
constexpr std::string_view kProbePath = "/api/archive/device/diagnostics/probe";
constexpr std::string_view kRetirePath = "/api/archive/device/catalog/retire";
constexpr std::string_view kTreePath = "/api/archive/device/catalog/tree";

// Whether the answer is the canonical invalid_request of `route`; an answer that is not a
// valid canonical error counts as any other status.
bool isCanonicalInvalidRequest(CatalogAPIRoute route, const CatalogHTTPResponse& response) {
    try {
        // Only a canonical error with exactly this code counts; callers take it as the server
        // declining the content, and treat other failures as a broken answer.
        return canonicalError(route, response.status, response.headers, response.body).code == "invalid_request";
    } catch (const std::exception&) {
        return false;
    }
}

// Lenient reading of a 200 body: unknown keys ignored, a required member missing, null or
// of another type makes the whole answer invalidResponse.
template <class Read> auto readAnswer(const std::string& body, Read&& read) {
    try {
        const json value = jsonutil::parse(body);
        if (!value.is_object())
            throw CatalogSyncError::invalidResponse();
        return read(value);
    } catch (const CatalogSyncError&) {
        // A sync error raised by the reader keeps its own kind; the handler below is for parse and
        // conversion errors.
        throw;
    } catch (const std::exception&) {
        throw CatalogSyncError::invalidResponse();
    }
}

template <class T> std::vector<T> requireArray(const json& object, std::string_view key) {
    const json& list = jsonutil::require(object, key);
    if (!list.is_array())
        throw CatalogSyncError::invalidResponse();
    // The elements are converted in one go: if one of them throws, the whole list fails and no
    // partial list is returned.
    return list.get<std::vector<T>>();
}

// The list under `key` of a 200 answer; absent on 404 (the server does not offer the route).
template <class T>
std::optional<std::vector<T>> optionalList(const CatalogHTTPResponse& response, std::string_view key) {
    // An empty list is a real answer and stays distinct from nullopt, so callers can tell "nothing
    // there" from "route not offered".
    if (response.status == 404)
        return std::nullopt;
    if (response.status != 200)
        throw CatalogSyncError::invalidResponse();
    return readAnswer(response.body, [&](const json& value) { return requireArray<T>(value, key); });
}

// Every byte but the unreserved ones (letters, digits, "-", ".", "_", "~") percent-encoded:
// "&", "=", "+", "#", "?", "/", spaces and non-ASCII alike, so any server's query parsing
// gives the text back unchanged.
std::string queryValue(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Read as unsigned char so that bytes above 0x7F stay positive and the shift below gives an
    // index from 0 to 15. "é" is the UTF-8 bytes C3 A9 and becomes "%C3%A9"; a space (0x20)
    // becomes "%20".
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
        }
    }
    return out;
}

void withBody(CatalogHTTPRequest& request, std::string body) {
    // Hashed before the move empties the string. The header covers these exact bytes, so the body
    // must not be changed after this call.
    request.headers["x-content-sha256"] = sha256Hex(body);
    request.body = std::move(body);
}

} // namespace

CatalogDeviceCredential CatalogDeviceAuthorizationService::requireCredential() {
    // This can itself send a rotation request when the access token is close to its expiry, so
    // each call that starts here may also fail with a rotation error.
    auto credential = usableCredential(parts_.clock->now());
    if (!credential)
        throw CatalogSyncError::credentialMissing();
    return *credential;
}

SharedCatalog CatalogDeviceAuthorizationService::fetchCatalog() {
    auto request = authorizedRequest(kCatalogPath, "GET", requireCredential());
    request.maximumResponseBytes = kCatalogReadResponseLimit;
    const auto response = send(request);
    if (response.status != 200)
        throw CatalogSyncError::invalidResponse();
    return readAnswer(response.body, [](const json& value) {
        SharedCatalog catalog;
        // The volumes are the one required member; a missing name or missing features leave the
        // catalog's defaults in place.
        catalog.volumes = requireArray<SharedCatalogVolume>(value, "volumes");
        if (auto name = jsonutil::optionalString(value, "catalogName")) {
            // A name of nothing but whitespace trims to "" and is treated as if the server had
            // sent none.
            std::string trimmed = unicode::trimmed(*name);
            if (!trimmed.empty())
                catalog.catalogName = std::move(trimmed);
        }
        // The contains check comes first because at() throws on a missing key, which readAnswer
        // would turn into invalidResponse. Features that are present but cannot be converted still
        // reject the whole answer.
        if (value.contains("features") && !value.at("features").is_null())
            catalog.features = value.at("features").get<CatalogFeatures>();
        return catalog;
    });
}

// Unlike the other calls, this one does nothing when no credential is stored: it returns quietly
// and the counters and dumps stay for a later report. Stored entries are removed only after a 200
// to a request that carried them.
void CatalogDeviceAuthorizationService::sendReport(const std::vector<DiagnosticsLog::Entry>& counters,
                                                   const std::optional<CatalogDeviceStatus>& status,
                                                   const std::vector<DiagnosticsLog::Dump>& dumps) {
    // Checked before the credential is asked for, so an empty report cannot trigger a token
    // rotation.
    if (counters.empty() && !status && dumps.empty())
        return;
    const auto credential = usableCredential(parts_.clock->now());
    if (!credential)
        return;
    // Builds a new request on each use but keeps the same credential, so the second attempt below
    // differs from the first only in its dumps.
    auto post = [&](const std::vector<DiagnosticsLog::Dump>& sentDumps) {
        auto request = authorizedRequest(kReportPath, "POST", *credential);
        request.body = DiagnosticsLog::reportPayload(counters, status, sentDumps);
        return send(request);
    };
    const auto response = post(dumps);
    if (response.status == 200) {
        DiagnosticsLog::removeReportedCounters(counters, *parts_.defaults);
        if (!dumps.empty())
            DiagnosticsLog::removeReportedDumps(dumps, *parts_.defaults);
        return;
    }
    // With no dumps in the report there is nothing to leave out, so a refusal is final and no
    // second request is sent.
    if (dumps.empty() || !isCanonicalInvalidRequest(CatalogAPIRoute::report, response))
        throw CatalogSyncError::invalidResponse();
    // The dumps may be what the server refused: the counters go once more without them,
    // and the dumps stay stored for a later report.
    if (post({}).status != 200)
        throw CatalogSyncError::invalidResponse();
    DiagnosticsLog::removeReportedCounters(counters, *parts_.defaults);
}

// True means each page was answered with 200. False means the server does not take the index, and
// the upload stops there; any other answer throws, with the pages already sent left as they are.
bool CatalogDeviceAuthorizationService::uploadFileIndex(const std::string& volumeUUID, std::int64_t pageCount,
                                                        const PageLoader& loadPage) {
    const auto credential = requireCredential();
    // A count of 0 or 1 gives one page, so an empty index is still sent as page 1 of 1 and
    // loadPage(0) must cope with it. With a count of 3, loadPage gets 0, 1 and 2 while the server
    // sees pages 1, 2 and 3 of 3.
    const std::int64_t pages = pageCount >= 2 ? pageCount : 1;
    for (std::int64_t index = 0; index < pages; ++index) {
        CatalogFilesPage page;
        page.volumeUUID = volumeUUID;
        page.page = index + 1;
        page.pageCount = pages;
        page.files = loadPage(index);
        auto request = authorizedRequest(kFilesPath, "PUT", credential);
        withBody(request, canonicalJSON(page));
        page.files = {}; // one page in memory at a time: the encoded bytes are all that is kept
        const auto response = send(request);
        if (response.status == 200)
            continue;
        if (response.status == 404)
            return false;
        // A refusal of the first page reads as a server that does not accept the index. Once page
        // 1 has been accepted, the same refusal on page 2 is an error and throws.
        if (index == 0 && isCanonicalInvalidRequest(CatalogAPIRoute::files, response))
            return false;
        throw CatalogSyncError::invalidResponse();
    }
    return true;
}

std::optional<std::vector<CatalogProbeRequest>> CatalogDeviceAuthorizationService::fetchProbeRequests() {
    auto request = authorizedRequest(kProbesPath, "GET", requireCredential());
    request.maximumResponseBytes = kCatalogProbeListResponseLimit;
    return optionalList<CatalogProbeRequest>(send(request), "requests");
}

bool CatalogDeviceAuthorizationService::uploadProbeResult(const std::string& requestID, std::string_view answer) {
    const auto credential = requireCredential();
    json results;
    try {
        // Parsed here rather than passed through as text, so the results can be checked and then
        // encoded canonically with the rest of the body.
        results = jsonutil::parse(answer);
    } catch (const std::exception&) {
        throw CatalogSyncError::invalidResponse();
    }
    // An answer such as [] or {} is rejected locally, before anything is sent.
    if (!results.is_object() || results.empty())
        throw CatalogSyncError::invalidResponse();
    // Each inner list is a pair that starts with a string, so nlohmann's json builds an object
    // here and not an array.
    const json body{{"requestId", requestID}, {"results", std::move(results)}, {"schemaVersion", 1}};
    auto request = authorizedRequest(kProbePath, "PUT", credential);
    withBody(request, catalogCanonicalJSON(body));
    const auto response = send(request);
    if (response.status == 200) {
        try {
            const json value = jsonutil::parse(response.body);
            // A 200 alone is not enough: the body must say "accepted": true. A missing or mistyped
            // member gives false instead of an error, so this does not go through readAnswer.
            return value.is_object() && jsonutil::requireBool(value, "accepted");
        } catch (const std::exception&) {
            return false;
        }
    }
    // Both answers mean the server will not take this result, which the caller learns as false;
    // other statuses throw.
    if (response.status == 404 || isCanonicalInvalidRequest(CatalogAPIRoute::probe, response))
        return false;
    throw CatalogSyncError::invalidResponse();
}

bool CatalogDeviceAuthorizationService::retireVolume(const std::string& volumeUUID,
                                                     const std::optional<std::string>& replacedByVolumeUUID) {
    const auto credential = requireCredential();
    CatalogRetireBody body;
    body.volumeUUID = volumeUUID;
    body.replacedByVolumeUUID = replacedByVolumeUUID;
    auto request = authorizedRequest(kRetirePath, "POST", credential);
    withBody(request, catalogCanonicalJSON(json(body)));
    const auto response = send(request);
    // The status alone decides; the body of a 200 is not read.
    if (response.status == 200)
        return true;
    if (response.status == 404 || isCanonicalInvalidRequest(CatalogAPIRoute::retire, response))
        return false;
    throw CatalogSyncError::invalidResponse();
}

std::optional<std::vector<RemoteTreeEntry>> CatalogDeviceAuthorizationService::fetchTree(const std::string& volume,
                                                                                         const std::string& path) {
    auto request = authorizedRequest(kTreePath, "GET", requireCredential());
    // The parameters are appended with a "?", so the route's URL must not have a query or fragment
    // already: after a "#" they would become part of the fragment and never reach the server.
    if (request.url.find_first_of("?#") != std::string::npos)
        throw CatalogSyncError::invalidResponse();
    // Volume "A&B" and path "My Files/ü" give "?volume=A%26B&path=My%20Files%2F%C3%BC"; left
    // unencoded, the "&" would cut the volume short.
    request.url += "?volume=" + queryValue(volume) + "&path=" + queryValue(path);
    request.maximumResponseBytes = kCatalogReadResponseLimit;
    return optionalList<RemoteTreeEntry>(send(request), "entries");
}

} // namespace vandrel
