// The rule table of the server's error answers, their interpretation, the clean
// no-content rule and the texts of CatalogSyncError.
#include "catalog/CatalogErrorRules.h"

#include "model/CatalogSyncError.h"
#include "model/DiagnosticCodes.h"
#include "support/Json.h"

#include <gtest/gtest.h>

namespace vandrel {
namespace {

using R = CatalogAPIRoute;
using CatalogCanonicalErrorDecoder::errorRules;
using CatalogCanonicalErrorDecoder::findRule;

// Builds the JSON answer that the tests feed to canonicalError. Both arguments are pasted in
// unescaped: `code` lands between quotes, so it must hold no quote or backslash, while `details`
// is raw JSON text. The default "null" therefore becomes a JSON null, not a string, and an object
// is passed as its own source text.
std::string body(const std::string& code, const std::string& details = "null") {
    return R"({"error":")" + code + R"(","message":"m","requestID":"r","details":)" + details + "}";
}

// The two versions stay nullopt unless a case gives them, so an expected result for version 0 (`0,
// 0`) differs from one that carries no versions at all.
CatalogCanonicalError canonical(const std::string& code, std::int64_t status, const std::string& action,
                                std::int64_t retryAfter, std::optional<std::int64_t> expected = std::nullopt,
                                std::optional<std::int64_t> actual = std::nullopt) {
    return {code, status, action, retryAfter, expected, actual};
}

// The names are in mixed case on purpose: the tests that use this helper also depend on header
// lookup ignoring case.
CatalogHTTPHeaders headers(const std::string& action, const std::string& retryAfter) {
    return {{"X-Archive-Action", action}, {"Retry-After", retryAfter}};
}

// Ties two separately kept lists together by position. Inserting or reordering a code in one of
// them without the other fails here, with the index of the first mismatch in the output.
TEST(CatalogErrorRulesTest, SixteenCodesAreTheFirstDiagnosticCodesInOrder) {
    // ASSERT rather than EXPECT: a wrong size ends the test before the loop indexes both lists by
    // the same position.
    ASSERT_EQ(errorRules().size(), 16u);
    // Only a prefix is compared, so diagnostic codes may follow after the sixteenth without
    // breaking this test. There must be at least as many of them as rules, since the index runs
    // over the rules.
    for (std::size_t i = 0; i < errorRules().size(); ++i)
        EXPECT_EQ(errorRules()[i].code, rawValue(allDiagnosticCodes()[i])) << i;
    EXPECT_EQ(allCatalogRoutes().size(), 14u);
    EXPECT_EQ(rawValue(R::start), "start");
    EXPECT_EQ(rawValue(R::probe), "probe");
    // An unknown code is reported by a null pointer, so a caller has to check the result before
    // using the rule.
    EXPECT_EQ(findRule("no_such_code"), nullptr);
}

// Every rule is interpretable on exactly its routes with its status, action and retry
// range; one step off in any of them is not.
TEST(CatalogErrorRulesTest, EveryRuleOnEveryRoute) {
    for (const auto& [code, rule] : errorRules()) {
        // A version conflict is accepted only with both versions in its details, and the other
        // codes are sent with null. Without this choice a listed route would be refused because of
        // the details, and the route check would prove nothing.
        const std::string details =
            code == "version_conflict" ? R"({"expectedVersion":3,"actualVersion":5})" : "null";
        // 30 lies inside the range 1 to 300 that a retryable rule allows; a rule without retry
        // accepts only 0.
        const std::string retry = rule.retry ? "30" : "0";
        for (R route : allCatalogRoutes()) {
            // The expected outcome comes from the rule's own route set, so this test checks that
            // canonicalError obeys the table, not that the table is right. The literal cases in
            // the next test pin down some of the entries themselves.
            const bool listed = rule.routes.contains(route);
            // Both outcomes are legal here and `listed` decides which one is right: returning on
            // an unlisted route fails in the try block, throwing on a listed one fails in the
            // catch. A JsonError is not caught and fails the test.
            try {
                auto error =
                    canonicalError(route, rule.status, headers(rule.action, retry), body(code, details));
                EXPECT_TRUE(listed) << code << " accepted on " << rawValue(route);
                EXPECT_EQ(error.code, code);
                EXPECT_EQ(error.status, rule.status);
                EXPECT_EQ(error.action, rule.action);
                EXPECT_EQ(error.retryAfter, rule.retry ? 30 : 0);
            } catch (const CatalogSyncError& error) {
                EXPECT_FALSE(listed) << code << " refused on " << rawValue(route);
                EXPECT_EQ(error.kind(), CatalogSyncError::Kind::invalidResponse);
            }
        }
        // Needs a rule with at least one route, as begin() of an empty set must not be
        // dereferenced. The loop above has already shown this route to be accepted with correct
        // input, so each refusal below comes from the single thing changed.
        const R route = *rule.routes.begin();
        // For a rule with status 429 this sends 430; route, headers and body stay correct.
        EXPECT_THROW(canonicalError(route, rule.status + 1, headers(rule.action, retry), body(code, details)),
                     CatalogSyncError)
            << code;
        EXPECT_THROW(
            canonicalError(route, rule.status, headers(rule.action + "x", retry), body(code, details)),
            CatalogSyncError)
            << code;
        // Here the action header is missing altogether. The retry header is still valid, its
        // lower-case name being found as well, so the absent action is the only reason to refuse.
        EXPECT_THROW(canonicalError(route, rule.status, {{"retry-after", retry}}, body(code, details)),
                     CatalogSyncError)
            << code;
    }
}

TEST(CatalogErrorRulesTest, RouteStatusActionRetryAfterAndDetails) {
    // One answer as the server would send it, with the result it must give. `details` is raw JSON
    // text, passed on to body().
    struct Case {
        R route;
        std::int64_t status;
        std::string code;
        CatalogHTTPHeaders headers;
        std::string details;
        std::optional<CatalogCanonicalError> expected; // nullopt: invalidResponse
    };
    // These two fix the action that belongs to the code used with them, back_off for rate_limited
    // and fix_request for the final cases, so that only the retry value varies.
    const auto retryable = [](const std::string& retryAfter) { return headers("back_off", retryAfter); };
    const auto final = [](const std::string& retryAfter) { return headers("fix_request", retryAfter); };
    // Refused rows differ from an accepted one in few places, which shows what is being tested.
    // For example, "300" passes and "301" does not, "-0" passes under a final rule because it
    // equals 0, and the twenty-digit value does not fit into 64 bits. For version conflicts 0 is a
    // valid version and equal versions are accepted, but a negative, missing, null or additional
    // member is refused.
    const Case cases[] = {
        // retry-after under a retryable rule: 1...300, optional sign
        {R::catalog, 429, "rate_limited", retryable("+5"), "null",
         canonical("rate_limited", 429, "back_off", 5)},
        {R::catalog, 429, "rate_limited", retryable("300"), "null",
         canonical("rate_limited", 429, "back_off", 300)},
        {R::catalog, 429, "rate_limited", retryable("1"), "null",
         canonical("rate_limited", 429, "back_off", 1)},
        {R::catalog, 429, "rate_limited", retryable("0"), "null", std::nullopt},
        {R::catalog, 429, "rate_limited", retryable("301"), "null", std::nullopt},
        {R::catalog, 429, "rate_limited", retryable("-5"), "null", std::nullopt},
        {R::catalog, 429, "rate_limited", retryable("5s"), "null", std::nullopt},
        {R::catalog, 429, "rate_limited", retryable(" 5"), "null", std::nullopt},
        {R::catalog, 429, "rate_limited", retryable(""), "null", std::nullopt},
        {R::catalog, 429, "rate_limited", retryable("+"), "null", std::nullopt},
        {R::catalog, 429, "rate_limited", retryable("99999999999999999999"), "null", std::nullopt},
        {R::catalog, 429, "rate_limited", {{"x-archive-action", "back_off"}}, "null", std::nullopt},
        // retry-after under a final rule: exactly 0
        {R::catalog, 400, "invalid_request", final("0"), "null",
         canonical("invalid_request", 400, "fix_request", 0)},
        {R::catalog, 400, "invalid_request", final("-0"), "null",
         canonical("invalid_request", 400, "fix_request", 0)},
        {R::catalog, 400, "invalid_request", final("+0"), "null",
         canonical("invalid_request", 400, "fix_request", 0)},
        {R::catalog, 400, "invalid_request", final("5"), "null", std::nullopt},
        // header names in any case; the action compared exactly
        {R::catalog,
         400,
         "invalid_request",
         {{"x-ARCHIVE-action", "fix_request"}, {"RETRY-AFTER", "0"}},
         "null",
         canonical("invalid_request", 400, "fix_request", 0)},
        {R::catalog, 400, "invalid_request", final("0"), "{}", std::nullopt},
        {R::catalog,
         400,
         "invalid_request",
         {{"x-archive-action", "FIX_REQUEST"}, {"retry-after", "0"}},
         "null",
         std::nullopt},
        // routes and statuses
        {R::token, 401, "expired_token", headers("rotate_token", "5"), "null", std::nullopt},
        {R::start, 401, "expired_token", headers("rotate_token", "5"), "null", std::nullopt},
        {R::catalog, 401, "expired_token", headers("rotate_token", "5"), "null",
         canonical("expired_token", 401, "rotate_token", 5)},
        {R::rotate, 401, "refresh_reuse", headers("pair_again", "0"), "null",
         canonical("refresh_reuse", 401, "pair_again", 0)},
        {R::revoke, 401, "refresh_reuse", headers("pair_again", "0"), "null", std::nullopt},
        {R::delta, 409, "idempotency_mismatch", headers("stop_and_review", "0"), "null",
         canonical("idempotency_mismatch", 409, "stop_and_review", 0)},
        {R::files, 409, "idempotency_mismatch", headers("stop_and_review", "0"), "null", std::nullopt},
        {R::token, 429, "slow_down", headers("honor_poll_interval", "5"), "null",
         canonical("slow_down", 429, "honor_poll_interval", 5)},
        {R::delta, 429, "slow_down", headers("honor_poll_interval", "5"), "null", std::nullopt},
        {R::catalog, 401, "revoked_device", headers("pair_again", "0"), "null", std::nullopt},
        {R::catalog, 403, "revoked_device", headers("pair_again", "0"), "null",
         canonical("revoked_device", 403, "pair_again", 0)},
        {R::catalog, 400, "unknown_code", final("0"), "null", std::nullopt},
        // details of a version conflict
        {R::delta, 409, "version_conflict", headers("refresh_catalog", "0"),
         R"({"expectedVersion":3,"actualVersion":5})",
         canonical("version_conflict", 409, "refresh_catalog", 0, 3, 5)},
        {R::delta, 409, "version_conflict", headers("refresh_catalog", "0"),
         R"({"expectedVersion":0,"actualVersion":0})",
         canonical("version_conflict", 409, "refresh_catalog", 0, 0, 0)},
        {R::delta, 409, "version_conflict", headers("refresh_catalog", "0"),
         R"({"expectedVersion":3,"actualVersion":5,"hint":1})", std::nullopt},
        {R::delta, 409, "version_conflict", headers("refresh_catalog", "0"),
         R"({"expectedVersion":-1,"actualVersion":5})", std::nullopt},
        {R::delta, 409, "version_conflict", headers("refresh_catalog", "0"), R"({"expectedVersion":3})",
         std::nullopt},
        {R::delta, 409, "version_conflict", headers("refresh_catalog", "0"),
         R"({"expectedVersion":3,"actualVersion":null})", std::nullopt},
        {R::delta, 409, "version_conflict", headers("refresh_catalog", "0"), "null", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::string text = body(c.code, c.details);
        // An accepted case compares the whole result, versions included, so a version wrongly
        // filled in for another code would also fail.
        if (c.expected) {
            EXPECT_EQ(canonicalError(c.route, c.status, c.headers, text), *c.expected) << text;
            continue;
        }
        // The failure line is reached only if the call returns. An exception of another type, such
        // as JsonError, leaves the test and fails it too, so a refusal must be a CatalogSyncError.
        try {
            canonicalError(c.route, c.status, c.headers, text);
            ADD_FAILURE() << "interpreted " << text << " on " << rawValue(c.route);
        } catch (const CatalogSyncError& error) {
            EXPECT_EQ(error, CatalogSyncError::invalidResponse()) << text;
        }
    }
}

// Two kinds of failure are kept apart. Text that is not JSON, or a member of the wrong type,
// surfaces as JsonError; a well-formed object with a missing, additional or empty member gives
// CatalogSyncError. Code that calls canonicalError must be ready for both.
TEST(CatalogErrorRulesTest, BodiesThatFailStrictDecodingKeepTheirError) {
    // Together with the catalog route, status 400 and the code invalid_request these headers form
    // an accepted answer, so the body alone causes the failures below.
    const auto h = headers("fix_request", "0");
    // `details` is left out here: the key is required even when its value would be null.
    EXPECT_THROW(
        canonicalError(R::catalog, 400, h, R"({"error":"invalid_request","message":"m","requestID":"r"})"),
        CatalogSyncError);
    EXPECT_THROW(
        canonicalError(R::catalog, 400, h,
                       R"({"error":"invalid_request","message":"m","requestID":"r","details":null,"x":1})"),
        CatalogSyncError);
    // What a proxy in front of the server may send: the status and headers fit, yet the parse
    // error comes through unchanged instead of becoming invalidResponse.
    EXPECT_THROW(canonicalError(R::catalog, 400, h, "<html>Bad Gateway</html>"), JsonError);
    EXPECT_THROW(
        canonicalError(R::catalog, 400, h, R"({"error":1,"message":"m","requestID":"r","details":null})"),
        JsonError);
    // An empty message is refused although its type is right, and the next check demands the same
    // of requestID.
    EXPECT_THROW(canonicalError(R::catalog, 400, h,
                                R"({"error":"invalid_request","message":"","requestID":"r","details":null})"),
                 CatalogSyncError);
    EXPECT_THROW(canonicalError(R::catalog, 400, h,
                                R"({"error":"invalid_request","message":"m","requestID":"","details":null})"),
                 CatalogSyncError);
}

// Three conditions must hold together: status 204, an empty body, and neither of the two error
// headers. Other headers, such as a content type, do no harm.
TEST(CatalogErrorRulesTest, CleanNoContent) {
    struct Case {
        std::int64_t status;
        CatalogHTTPHeaders headers;
        std::string body;
        bool clean;
    };
    // A retry header spoils the answer by its mere presence, even with the value 0, and in either
    // spelling of its name.
    const Case cases[] = {
        {204, {}, "", true},
        {204, {{"content-type", "application/json"}}, "", true},
        {204, {{"Retry-After", "0"}}, "", false},
        {204, {{"retry-after", "0"}}, "", false},
        {204, {{"X-ARCHIVE-ACTION", "pair_again"}}, "", false},
        {204, {}, "{}", false},
        {200, {}, "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isCleanNoContent(c.status, c.headers, c.body), c.clean) << c.status << " " << c.body;
    // The name is asked for in lower case and matches a header spelled differently. A missing
    // header gives nullopt, which keeps it distinct from a header with an empty value.
    EXPECT_EQ(headerValue("retry-after", {{"Retry-After", "7"}}), "7");
    EXPECT_EQ(headerValue("x-archive-action", {{"X-Archive-Action", "back_off"}}), "back_off");
    EXPECT_EQ(headerValue("retry-after", {}), std::nullopt);
}

// The texts are compared to the letter, so any change of wording has to be made here as well.
TEST(CatalogErrorRulesTest, SyncErrorTexts) {
    // The order of arguments matters: first the version that was expected (7), then the one the
    // server reports (9). Swapped, they would still compile and give a misleading text.
    EXPECT_STREQ(CatalogSyncError::remoteConflict(7, 9).what(),
                 "Каталог изменён другим устройством: ожидалась версия 7, сервер сообщает 9. "
                 "Автоматическая отправка остановлена.");
    EXPECT_STREQ(CatalogSyncError::disabled("идёт обновление").what(),
                 "Онлайн-каталог отключён: идёт обновление");
    // Equality treats the two arguments differently: the reason of `disabled` counts, while the
    // address given to `untrustedServer` does not. A test that compares errors with == therefore
    // cannot notice a wrong address; that takes a check of what().
    EXPECT_NE(CatalogSyncError::disabled("a"), CatalogSyncError::disabled("b"));
    EXPECT_EQ(CatalogSyncError::untrustedServer("x"), CatalogSyncError::untrustedServer("y"));
    const std::pair<CatalogSyncError, const char*> texts[] = {
        {CatalogSyncError::httpsRequired(), "Онлайн-каталог принимает только HTTPS."},
        {CatalogSyncError::untrustedServer("https://catalog.quorvex.com"),
         "Разрешён только официальный адрес https://catalog.quorvex.com."},
        {CatalogSyncError::credentialMissing(), "Это устройство ещё не подключено к онлайн-каталогу."},
        {CatalogSyncError::invalidCredential(),
         "Доступ устройства отозван или устарел. Подключите устройство заново."},
        {CatalogSyncError::invalidResponse(), "Сервер каталога вернул некорректный ответ."},
        {CatalogSyncError::responseTooLarge(), "Ответ сервера каталога превышает безопасный лимит."},
        {CatalogSyncError::authorizationPending(), "Подтверждение устройства ещё не завершено."},
        {CatalogSyncError::authorizationDenied(), "Подключение устройства отклонено."},
        {CatalogSyncError::authorizationExpired(), "Код подключения устройства истёк."},
    };
    // EXPECT_STREQ compares characters; EXPECT_EQ on two `const char*` would compare addresses.
    for (const auto& [error, text] : texts)
        EXPECT_STREQ(error.what(), text);
}

} // namespace
} // namespace vandrel
