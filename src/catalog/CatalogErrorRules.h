#pragma once
// The routes of the catalog server, the rule table of its error answers, and the reading of
// an error answer as a CatalogCanonicalError.
//
// An error answer is interpretable only when its body passes strict decoding as a
// CatalogErrorEnvelope, its code is in the rule table, the request's route is among the
// rule's routes, the status is the rule's, "x-archive-action" is the rule's action,
// "retry-after" is a decimal integer (optional sign) of 1...300 for a retryable rule and 0
// otherwise, message and request ID are not empty, and "details" is null, except for
// "version_conflict" whose details hold exactly "expectedVersion" and "actualVersion", both
// 0 or more. Anything else is not interpretable (CatalogSyncError::invalidResponse, or the
// error of strict decoding unchanged).
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel {

// The fourteen routes; the raw value is the case name; declaration order is allCases' order.
enum class CatalogAPIRoute {
    start,
    approve,
    token,
    rotate,
    revoke,
    delta,
    diagnostics,
    catalog,
    report,
    files,
    tree,
    retire,
    probes,
    probe,
};

std::string_view rawValue(CatalogAPIRoute route);
// All fourteen routes, built once on first use.
const std::set<CatalogAPIRoute>& allCatalogRoutes();

// Response headers: names lower-cased, the first field of a name kept.
using CatalogHTTPHeaders = std::map<std::string, std::string>;

// An error answer after interpretation.
struct CatalogCanonicalError {
    std::string code;
    std::int64_t status = 0;
    std::string action;
    std::int64_t retryAfter = 0;
    std::optional<std::int64_t> expectedVersion;
    std::optional<std::int64_t> actualVersion;

    bool operator==(const CatalogCanonicalError&) const = default;
};

namespace CatalogCanonicalErrorDecoder {

struct Rule {
    std::int64_t status = 0;
    bool retry = false;
    std::string action;
    std::set<CatalogAPIRoute> routes;
};

struct NamedRule {
    std::string code;
    Rule rule;
};

// The sixteen rules in the order they are built (the same order and spelling as the first
// sixteen diagnostic codes). Built once on first use, never changed.
const std::vector<NamedRule>& errorRules();
// The rule of `code`; nullptr for a code the table does not hold.
const Rule* findRule(std::string_view code);

} // namespace CatalogCanonicalErrorDecoder

// The value of the first header whose name, lower-cased, equals `lowerCaseName`.
std::optional<std::string> headerValue(std::string_view lowerCaseName, const CatalogHTTPHeaders& headers);

// Status 204, an empty body and no "x-archive-action" or "retry-after" header (any case).
bool isCleanNoContent(std::int64_t status, const CatalogHTTPHeaders& headers, std::string_view body);

// The "details" member of an error body as written: invalid (the body is not a JSON object
// or has no "details"), null, or an object with these member names.
struct RawErrorDetails {
    enum class Kind { invalid, null, object } kind = Kind::invalid;
    std::set<std::string> memberNames;
};
RawErrorDetails rawErrorDetails(std::string_view body);

// Interprets an error answer of `route` (see above). Throws JsonError (body not JSON or a
// wrong type, from strict decoding) or CatalogSyncError::invalidResponse.
CatalogCanonicalError canonicalError(CatalogAPIRoute route, std::int64_t status,
                                     const CatalogHTTPHeaders& headers, std::string_view body);

} // namespace vandrel
