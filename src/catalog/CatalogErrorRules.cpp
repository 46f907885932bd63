/*
 * Decides whether an HTTP error answer of the catalog server may be believed, and yields its code
 * only if every part agrees. A fixed table ties each error code to one status, one action, a retry
 * flag and the routes that may send it. canonicalError looks the code up there, then compares
 * status, headers and body with the rule, and throws invalidResponse at the first mismatch. The
 * body is read twice, once into a typed envelope and once as raw JSON for the exact shape of its
 * details. The only shared state is two tables built on first use and constant afterwards.
 */
#include "catalog/CatalogErrorRules.h"

#include "catalog/CatalogWireRecords.h"
#include "model/CatalogSyncError.h"

#include <charconv>

namespace vandrel {

namespace {

// Indexed by the numeric value of CatalogAPIRoute, so the order must follow the enumerators from 0
// without gaps. allCatalogRoutes casts the same indices back, so a route missing here would also
// be missing from every rule that covers all routes.
constexpr std::array<std::string_view, 14> kRouteNames = {
    "start",   "approve", "token", "rotate", "revoke", "delta",  "diagnostics",
    "catalog", "report",  "files", "tree",   "retire", "probes", "probe"};

// Changes only A to Z and leaves other bytes alone, independent of the locale, which suits HTTP
// header names.
std::string lowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// An optional sign and at least one ASCII digit, nothing else, within 64 bits.
std::optional<std::int64_t> parseRetryAfter(std::string_view text) {
    // std::from_chars accepts a minus but no plus, so the sign is taken off first and only a minus
    // is put back: "+30" gives 30 and "-5" gives -5.
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    // Rejects blanks, fractions, a second sign and the date form of the header.
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    std::string digits;
    if (negative)
        digits.push_back('-');
    digits.append(text);
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Digits that do not fit 64 bits set the error code and count as unreadable instead of being
    // clamped.
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

} // namespace

std::string_view rawValue(CatalogAPIRoute route) {
    return kRouteNames[static_cast<std::size_t>(route)];
}

const std::set<CatalogAPIRoute>& allCatalogRoutes() {
    static const std::set<CatalogAPIRoute> routes = [] {
        std::set<CatalogAPIRoute> all;
        for (std::size_t i = 0; i < kRouteNames.size(); ++i)
            all.insert(static_cast<CatalogAPIRoute>(i));
        return all;
    }();
    return routes;
}

namespace CatalogCanonicalErrorDecoder {

// Each rule lists status, whether a retry is allowed, the action text and the permitted routes. A
// code should appear once, because findRule stops at the first match.
const std::vector<NamedRule>& errorRules() {
    static const std::vector<NamedRule> rules = [] {
        using R = CatalogAPIRoute;
        const std::set<R> every = allCatalogRoutes();
        // Starts from all routes and removes the listed ones, so a newly added route falls under
        // these rules unless it is named here.
        auto except = [&](std::initializer_list<R> left) {
            std::set<R> routes = every;
            for (R route : left)
                routes.erase(route);
            return routes;
        };
        return std::vector<NamedRule>{
            {"invalid_request", {400, false, "fix_request", every}},
            {"invalid_origin", {400, false, "use_canonical_origin", every}},
            {"invalid_scope", {400, false, "repair_grant", every}},
            {"invalid_token", {401, false, "pair_again", except({R::start, R::approve})}},
            {"expired_token", {401, true, "rotate_token", except({R::start, R::approve, R::token})}},
            {"refresh_reuse", {401, false, "pair_again", {R::rotate}}},
            {"inactive_membership", {403, false, "contact_owner", every}},
            {"revoked_device", {403, false, "pair_again", except({R::start, R::approve})}},
            {"revoked_grant", {403, false, "contact_owner", every}},
            {"cross_org", {403, false, "contact_owner", every}},
            {"version_conflict", {409, false, "refresh_catalog", {R::token, R::rotate, R::delta}}},
            {"idempotency_mismatch", {409, false, "stop_and_review", {R::delta}}},
            {"expired_code", {410, false, "start_pairing_again", {R::approve, R::token}}},
            {"payload_too_large", {413, false, "reduce_payload", every}},
            {"slow_down", {429, true, "honor_poll_interval", {R::token}}},
            {"rate_limited", {429, true, "back_off", every}},
        };
    }();
    return rules;
}

// The pointer stays valid for the life of the program, since the table is static and never
// modified; null means an unknown code.
const Rule* findRule(std::string_view code) {
    for (const auto& named : errorRules()) {
        if (named.code == code)
            return &named.rule;
    }
    return nullptr;
}

} // namespace CatalogCanonicalErrorDecoder

// Only the header names are lowered, so the name passed in must already be lower case or nothing
// matches. With repeated headers the first one wins.
std::optional<std::string> headerValue(std::string_view lowerCaseName, const CatalogHTTPHeaders& headers) {
    for (const auto& [name, value] : headers) {
        if (lowerAscii(name) == lowerCaseName)
            return value;
    }
    return std::nullopt;
}

// An action or retry-after header marks an error answer, so a 204 carrying either is contradictory
// and not taken as success.
bool isCleanNoContent(std::int64_t status, const CatalogHTTPHeaders& headers, std::string_view body) {
    return status == 204 && body.empty() && !headerValue("x-archive-action", headers) &&
           !headerValue("retry-after", headers);
}

// Looks at the JSON itself because an optional in the typed envelope cannot tell an explicit null
// from an absent key. A body that does not parse, is no object or has no details leaves kind at
// its initial value, as does a details value of another type.
RawErrorDetails rawErrorDetails(std::string_view body) {
    RawErrorDetails out;
    json value;
    try {
        value = jsonutil::parse(body);
    } catch (const JsonError&) {
        return out;
    }
    if (!value.is_object())
        return out;
    auto details = value.find("details");
    if (details == value.end())
        return out;
    if (details->is_null()) {
        out.kind = RawErrorDetails::Kind::null;
    } else if (details->is_object()) {
        out.kind = RawErrorDetails::Kind::object;
        for (const auto& item : details->items())
            out.memberNames.insert(item.key());
    }
    return out;
}

// Example: "slow_down" on the token route needs status 429, the action "honor_poll_interval" and a
// retry-after from 1 to 300; the same answer on the rotate route is refused.
CatalogCanonicalError canonicalError(CatalogAPIRoute route, std::int64_t status,
                                     const CatalogHTTPHeaders& headers, std::string_view body) {
    const auto envelope = decodeStrict<CatalogErrorEnvelope>(body);
    const auto* rule = CatalogCanonicalErrorDecoder::findRule(envelope.error);
    if (!rule || !rule->routes.contains(route) || status != rule->status)
        throw CatalogSyncError::invalidResponse();
    // A missing header compares unequal to the action, so it is refused like a wrong one.
    if (headerValue("x-archive-action", headers) != rule->action)
        throw CatalogSyncError::invalidResponse();
    // The header is required even for errors that allow no retry; those must say 0 explicitly.
    auto retryText = headerValue("retry-after", headers);
    auto retryAfter = retryText ? parseRetryAfter(*retryText) : std::nullopt;
    if (!retryAfter)
        throw CatalogSyncError::invalidResponse();
    // For a retryable code 1 and 300 are still accepted, while 0 or 301 is not; for the rest
    // anything but 0 contradicts the rule.
    if (rule->retry ? (*retryAfter < 1 || *retryAfter > 300) : *retryAfter != 0)
        throw CatalogSyncError::invalidResponse();
    if (envelope.message.empty() || envelope.requestID.empty())
        throw CatalogSyncError::invalidResponse();
    const RawErrorDetails raw = rawErrorDetails(body);
    CatalogCanonicalError out{envelope.error, status, rule->action, *retryAfter, std::nullopt, std::nullopt};
    if (envelope.error == "version_conflict") {
        // The member names must be exactly these two, in either order; an extra or missing one
        // makes the answer invalid.
        const std::set<std::string> expectedNames{"expectedVersion", "actualVersion"};
        if (raw.kind != RawErrorDetails::Kind::object || raw.memberNames != expectedNames ||
            !envelope.details)
            throw CatalogSyncError::invalidResponse();
        const auto& details = *envelope.details;
        if (!details.expectedVersion || !details.actualVersion || *details.expectedVersion < 0 ||
            *details.actualVersion < 0)
            throw CatalogSyncError::invalidResponse();
        out.expectedVersion = details.expectedVersion;
        out.actualVersion = details.actualVersion;
    } else if (raw.kind != RawErrorDetails::Kind::null) {
        // Codes other than version_conflict have no details to report, so an object here is
        // refused, even an empty one.
        throw CatalogSyncError::invalidResponse();
    }
    return out;
}

} // namespace vandrel
