/*
 * Fixes the texts and codes that come out when a Dropbox request fails. An HTTP failure is worded
 * by its status, with the service's summary, the request ID and the retry delay filled in where
 * the rule uses them. A transport failure is mapped from a curl result to a platform code, and
 * such a code picks the text of a network error. The parsers for the retry delay and the body
 * excerpt are tested as well; for them unusable input gives no value, not an exception.
 */
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include "cloud/DropboxErrors.h"
#include "cloud/HttpSession.h"

namespace vandrel {
namespace {

// One row holds the constructor's arguments after the route, then the exact text expected from
// what().
struct ApiCase {
    int status;
    std::optional<std::string> summary;
    std::optional<std::string> requestID;
    std::optional<double> retryAfter;
    std::optional<std::string> excerpt;
    std::string expected;
};

TEST(DropboxAPIErrorText, EveryStatusRuleGivesItsText) {
    const std::string limited = "Dropbox временно ограничил частоту read-only запросов.";
    // Rows sit on the edges of the rules. For 409 the path/not_found summary gets the
    // missing-folder text; another summary is quoted, and a stock phrase stands in when there is
    // none. 599 is still a temporary outage, while 600 falls to the general rule. There the
    // summary wins over the body excerpt, which is used only without a summary. A delay of 1.9 s
    // is cut to 1, not rounded.
    const ApiCase cases[] = {
        {401, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
         "Dropbox-сессия истекла или отозвана. Подключите Dropbox заново и повторите."},
        {401, std::nullopt, "abc123", std::nullopt, std::nullopt,
         "Dropbox-сессия истекла или отозвана. Подключите Dropbox заново и повторите. ID запроса: abc123."},
        {403, "missing_scope/", std::nullopt, std::nullopt, std::nullopt,
         "Dropbox запретил read-only запрос. Проверьте scopes: account_info.read, files.metadata.read, "
         "files.content.read, file_requests.read."},
        {409, "path/not_found/..", std::nullopt, std::nullopt, std::nullopt,
         "Папка Dropbox не найдена. Откройте раздел «Источники», обновите инвентарь и выберите существующую папку."},
        {409, "path/not_folder", std::nullopt, std::nullopt, std::nullopt,
         "Dropbox не смог обработать выбранный путь: path/not_folder. Откройте раздел «Источники», обновите "
         "инвентарь и повторите."},
        {409, std::nullopt, "r1", std::nullopt, std::nullopt,
         "Dropbox не смог обработать выбранный путь: конфликт пути. Откройте раздел «Источники», обновите "
         "инвентарь и повторите. ID запроса: r1."},
        {429, std::nullopt, std::nullopt, std::nullopt, std::nullopt, limited + " Повторите позже."},
        {429, std::nullopt, std::nullopt, 120.0, std::nullopt, limited + " Повторите примерно через 120 сек."},
        {429, std::nullopt, std::nullopt, 1.9, std::nullopt, limited + " Повторите примерно через 1 сек."},
        {500, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
         "Dropbox временно недоступен (HTTP 500). Повторите попытку."},
        {599, "x", std::nullopt, std::nullopt, std::nullopt, "Dropbox временно недоступен (HTTP 599). Повторите попытку."},
        {600, std::nullopt, std::nullopt, std::nullopt, "<html>", "Dropbox вернул HTTP 600 для files/list_folder: <html>."},
        {400, "bad/", std::nullopt, std::nullopt, "ignored", "Dropbox вернул HTTP 400 для files/list_folder: bad/."},
        {400, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
         "Dropbox вернул HTTP 400 для files/list_folder: неизвестная ошибка."},
    };
    for (const auto& c : cases) {
        DropboxAPIError error("files/list_folder", c.status, c.summary, c.requestID, c.retryAfter, c.excerpt);
        EXPECT_EQ(std::string(error.what()), c.expected) << "status " << c.status;
    }
}

TEST(DropboxAPIErrorText, RetryAfterThatCannotBeShownAsWholeSecondsIsAbsent) {
    const double inf = std::numeric_limits<double>::infinity();
    // 1e300 is finite but far beyond any built-in integer type, and converting such a double to an
    // integer is undefined in C++, as it is for infinity and NaN. The value has to be dropped
    // before the text is built.
    for (double value : {inf, -inf, std::numeric_limits<double>::quiet_NaN(), 1e300}) {
        DropboxAPIError error("files/download", 429, std::nullopt, std::nullopt, value);
        EXPECT_FALSE(error.retryAfter().has_value()) << value;
        EXPECT_EQ(std::string(error.what()), "Dropbox временно ограничил частоту read-only запросов. Повторите позже.");
    }
}

TEST(DropboxNetworkErrorText, CodesSelectTheirTexts) {
    struct Case {
        int code;
        std::string expected;
    };
    // Lost network and dropped connection share one text, as do the two sign-in codes. Codes
    // without a text of their own, here -1003 and -999, show the number and the description passed
    // in; the others leave both out.
    const Case cases[] = {
        {urlerror::notConnectedToInternet,
         "Нет соединения с Dropbox во время files/list_folder. Проверьте сеть и запустите то же действие ещё раз — "
         "программа продолжит с того же места."},
        {urlerror::networkConnectionLost,
         "Нет соединения с Dropbox во время files/list_folder. Проверьте сеть и запустите то же действие ещё раз — "
         "программа продолжит с того же места."},
        {urlerror::timedOut,
         "Dropbox не ответил вовремя во время files/list_folder. Запустите то же действие ещё раз — программа "
         "продолжит с того же места."},
        {urlerror::userAuthenticationRequired, "Dropbox-сессия недействительна. Подключите Dropbox заново."},
        {urlerror::userCancelledAuthentication, "Dropbox-сессия недействительна. Подключите Dropbox заново."},
        {urlerror::cannotFindHost, "Сетевая ошибка Dropbox во время files/list_folder (-1003): описание"},
        {urlerror::cancelled, "Сетевая ошибка Dropbox во время files/list_folder (-999): описание"},
    };
    for (const auto& c : cases) {
        DropboxNetworkError error("files/list_folder", c.code, "описание");
        EXPECT_EQ(std::string(error.what()), c.expected) << c.code;
    }
}

TEST(RetryAfter, OnlyAWholeFiniteDecimalNumberCounts) {
    struct Case {
        const char* text;
        std::optional<double> expected;
    };
    // The whole text must be the number, so a space, a unit or a date spoils it. The minus sign is
    // refused by itself: -0 equals zero as a number but still gives nothing. An exponent is
    // allowed, 2e1 being 20, unless the result is too large, as with 1e300.
    const Case cases[] = {
        {"120", 120.0}, {"1.9", 1.9},       {"0", 0.0},       {"2e1", 20.0},         {" 120", std::nullopt},
        {"120 ", std::nullopt}, {"", std::nullopt}, {"inf", std::nullopt}, {"nan", std::nullopt},
        {"infinity", std::nullopt}, {"1e300", std::nullopt}, {"0x10", std::nullopt},
        {"Wed, 21 Oct 2015 07:28:00 GMT", std::nullopt}, {"12s", std::nullopt},
        // A delay cannot be negative.
        {"-5", std::nullopt}, {"-0", std::nullopt}, {"-1.5", std::nullopt}, {"-1e3", std::nullopt},
        {"+5", 5.0},
    };
    for (const auto& c : cases) EXPECT_EQ(parseRetryAfter(c.text), c.expected) << "'" << c.text << "'";
}

TEST(ResponseExcerpt, FirstKilobyteWithLineBreaksAsSpaces) {
    EXPECT_FALSE(responseExcerpt("").has_value());
    // Each break character becomes one space, so \r\n leaves two and the length does not change.
    EXPECT_EQ(responseExcerpt("a\nb\r\nc"), std::optional<std::string>("a b  c"));

    std::string html = "<html>\n" + std::string(3000, 'x');
    auto excerpt = responseExcerpt(html);
    ASSERT_TRUE(excerpt);
    // The input has 7 + 3,000 bytes; the limit counts bytes, not characters.
    EXPECT_EQ(excerpt->size(), 1024u);
    EXPECT_EQ(excerpt->substr(0, 7), "<html> ");

    // A cut through a two-byte character makes the bytes invalid UTF-8: no excerpt.
    std::string cyrillic = std::string(1023, 'a') + "ж";
    // 1,023 + 2 bytes make 1,025, so the cut at 1,024 keeps only the first half of the letter.
    EXPECT_FALSE(responseExcerpt(cyrillic).has_value());
    EXPECT_FALSE(responseExcerpt("\xff\xfe").has_value());
    EXPECT_EQ(responseExcerpt("ошибка"), std::optional<std::string>("ошибка"));
}

TEST(UrlErrorTable, CurlResultsMapToPlatformCodes) {
    struct Case {
        CURLcode curl;
        int osErrno;
        int expected;
    };
    // For a failed connect the system error decides: a refusal means that the host was reached, an
    // unreachable network that there is no connection at all. Running out of memory is no network
    // condition and ends as unknown.
    const Case cases[] = {
        {CURLE_OPERATION_TIMEDOUT, 0, urlerror::timedOut},
        {CURLE_COULDNT_RESOLVE_HOST, 0, urlerror::cannotFindHost},
        {CURLE_COULDNT_CONNECT, ECONNREFUSED, urlerror::cannotConnectToHost},
        {CURLE_COULDNT_CONNECT, ENETUNREACH, urlerror::notConnectedToInternet},
        {CURLE_PARTIAL_FILE, 0, urlerror::networkConnectionLost},
        {CURLE_RECV_ERROR, ECONNRESET, urlerror::networkConnectionLost},
        {CURLE_SEND_ERROR, 0, urlerror::networkConnectionLost},
        {CURLE_GOT_NOTHING, 0, urlerror::networkConnectionLost},
        {CURLE_ABORTED_BY_CALLBACK, 0, urlerror::cancelled},
        {CURLE_URL_MALFORMAT, 0, urlerror::badURL},
        {CURLE_UNSUPPORTED_PROTOCOL, 0, urlerror::unsupportedURL},
        {CURLE_WEIRD_SERVER_REPLY, 0, urlerror::badServerResponse},
        {CURLE_SSL_CONNECT_ERROR, 0, urlerror::secureConnectionFailed},
        {CURLE_PEER_FAILED_VERIFICATION, 0, urlerror::serverCertificateUntrusted},
        {CURLE_OUT_OF_MEMORY, 0, urlerror::unknown},
    };
    for (const auto& c : cases) EXPECT_EQ(urlErrorCodeForCurl(c.curl, c.osErrno), c.expected) << c.curl;
}

TEST(UrlErrorTable, ErrorCarriesCodeAndDescriptionWithDetail) {
    // The detail goes in parentheses after the fixed description; without one, as in the last
    // check, no parentheses appear.
    UrlError error(urlerror::timedOut, "no data");
    EXPECT_EQ(error.code(), -1001);
    EXPECT_EQ(std::string(error.what()), "Превышен лимит времени на запрос. (no data)");
    EXPECT_EQ(std::string(UrlError(urlerror::cancelled).what()), "Операция отменена.");
}

TEST(EndpointPolicyErrorText, NamesTheRefusedRoute) {
    // The error carries the route so that its text can say which call the read-only policy turned
    // away.
    auto error = DropboxEndpointPolicyError::blocked("files/delete_v2");
    EXPECT_EQ(error.kind(), DropboxEndpointPolicyError::Kind::blocked);
    EXPECT_EQ(std::string(error.what()), "Dropbox endpoint files/delete_v2 заблокирован read-only политикой приложения.");
}

}  // namespace
}  // namespace vandrel
