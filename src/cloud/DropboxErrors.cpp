/*
 * Composes the Russian texts that the error classes return from what(), and extracts the retry
 * delay and body excerpt from a response. Each constructor stores its arguments and then builds
 * its message once from the stored members, so what() only hands out a finished string. Messages
 * are chosen by HTTP status or transport code. The two parsers at the end report unusable input as
 * an absent value.
 */
#include "cloud/DropboxErrors.h"

#include "support/Unicode.h"

#include <cmath>
#include <cstdint>

#include "cloud/HttpSession.h"
#include "support/Numbers.h"

namespace vandrel {
namespace {

// substr clamps the length, so a text shorter than the prefix compares unequal instead of
// throwing.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The first matching check wins, so their order matters. The route appears only in the fallback
// text at the end.
std::string apiErrorDescription(const std::string& route, int status, const std::optional<std::string>& summary,
                                const std::optional<std::string>& requestID, const std::optional<double>& retryAfter,
                                const std::optional<std::string>& excerpt, bool missingScope) {
    // Starts with a space so that it can follow a finished sentence; without a request ID it adds
    // nothing.
    std::string suffix = requestID ? " ID запроса: " + *requestID + "." : std::string();
    // A 401 for a missing scope must skip this branch: it gets the scopes text below, together
    // with 403.
    if (status == 401 && !missingScope) return "Dropbox-сессия истекла или отозвана. Подключите Dropbox заново и повторите." + suffix;
    if (status == 403 || missingScope)
        return "Dropbox запретил read-only запрос. Проверьте scopes: account_info.read, files.metadata.read, "
               "files.content.read, file_requests.read." +
               suffix;
    if (status == 409) {
        // Only the start is compared, so a summary with more text after the tag, such as
        // "path/not_found/..", matches too.
        if (summary && startsWith(*summary, "path/not_found"))
            return "Папка Dropbox не найдена. Откройте раздел «Источники», обновите инвентарь и выберите "
                   "существующую папку." +
                   suffix;
        return "Dropbox не смог обработать выбранный путь: " + (summary ? *summary : std::string("конфликт пути")) +
               ". Откройте раздел «Источники», обновите инвентарь и повторите." + suffix;
    }
    if (status == 429) {
        std::string text = "Dropbox временно ограничил частоту read-only запросов.";
        if (retryAfter) {
            // Truncation drops the fraction, so 2.9 is shown as 2. The cast is defined because the
            // constructor has already dropped values that do not fit 64 bits.
            text += " Повторите примерно через " + numbers::formatInt(static_cast<std::int64_t>(std::trunc(*retryAfter))) +
                    " сек.";
        } else {
            text += " Повторите позже.";
        }
        return text + suffix;
    }
    if (status >= 500 && status <= 599)
        return "Dropbox временно недоступен (HTTP " + numbers::formatInt(status) + "). Повторите попытку." + suffix;
    // The parsed summary is preferred; the raw excerpt stands in only when there is none.
    std::string detail = summary ? *summary : excerpt ? *excerpt : std::string("неизвестная ошибка");
    return "Dropbox вернул HTTP " + numbers::formatInt(status) + " для " + route + ": " + detail + "." + suffix;
}

// The underlying text is shown only for codes without a message of their own, next to the numeric
// code.
std::string networkErrorDescription(const std::string& route, int code, const std::string& underlying) {
    switch (code) {
        case urlerror::notConnectedToInternet:
        case urlerror::networkConnectionLost:
            return "Нет соединения с Dropbox во время " + route +
                   ". Проверьте сеть и запустите то же действие ещё раз — программа продолжит с того же места.";
        case urlerror::timedOut:
            return "Dropbox не ответил вовремя во время " + route +
                   ". Запустите то же действие ещё раз — программа продолжит с того же места.";
        case urlerror::userAuthenticationRequired:
        case urlerror::userCancelledAuthentication: return "Dropbox-сессия недействительна. Подключите Dropbox заново.";
        default:
            return "Сетевая ошибка Dropbox во время " + route + " (" + numbers::formatInt(code) + "): " + underlying;
    }
}


}  // namespace

DropboxAPIError::DropboxAPIError(std::string route, int statusCode, std::optional<std::string> summary,
                                 std::optional<std::string> requestID, std::optional<double> retryAfter,
                                 std::optional<std::string> responseExcerpt, std::optional<std::string> errorTag)
    : route_(std::move(route)),
      statusCode_(statusCode),
      summary_(std::move(summary)),
      requestID_(std::move(requestID)),
      retryAfter_(retryAfter),
      responseExcerpt_(std::move(responseExcerpt)),
      errorTag_(std::move(errorTag)) {
    // A value that cannot be shown as a whole number of seconds is treated as absent.
    if (retryAfter_ && !(std::isfinite(*retryAfter_) && std::fabs(*retryAfter_) < 9.2e18)) retryAfter_.reset();
    // Must follow the reset above, so that the text never shows a dropped delay. It reads the
    // members because the string parameters have been moved from.
    description_ =
        apiErrorDescription(route_, statusCode_, summary_, requestID_, retryAfter_, responseExcerpt_, isMissingScope());
}

DropboxNetworkError::DropboxNetworkError(std::string route, int code, std::string underlyingDescription)
    : route_(std::move(route)), code_(code), underlyingDescription_(std::move(underlyingDescription)) {
    description_ = networkErrorDescription(route_, code_, underlyingDescription_);
}

DropboxEndpointPolicyError::DropboxEndpointPolicyError(Kind kind, std::string route)
    : kind_(kind), route_(std::move(route)) {
    description_ = "Dropbox endpoint " + route_ + " заблокирован read-only политикой приложения.";
}

// Fractions and exponents are kept: "2.5" gives 2.5 and "1e3" gives 1000.
std::optional<double> parseRetryAfter(std::string_view value) {
    // Digits, one optional point and an optional exponent: a plain decimal number. The
    // strict parser refuses blanks, trailing text, "inf" and "nan".
    auto number = numbers::parseDouble(value);
    // Past this point the value is not empty, which the front() call below relies on.
    if (!number) return std::nullopt;
    // Refuse spellings the parser would take that are not decimal numbers (hex forms).
    for (char c : value) {
        // "0x10" stops at the 'x'.
        bool allowed = (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
        if (!allowed) return std::nullopt;
    }
    // The limit lies just under 2^63 (about 9.223e18), so "1e19" is refused. The negated
    // comparison would reject NaN as well.
    if (!(std::fabs(*number) < 9.2e18)) return std::nullopt;
    // A delay cannot be negative ("-5", and "-0" with it).
    if (value.front() == '-') return std::nullopt;
    return number;
}

std::optional<std::string> responseExcerpt(std::string_view body) {
    if (body.empty()) return std::nullopt;
    std::string_view head = body.substr(0, 1024);
    if (!unicode::isValidUtf8(head)) return std::nullopt;
    std::string text(head);
    for (char& c : text) {
        // Each break becomes one space, so "\r\n" leaves two and the length stays the same.
        // Swapping single ASCII bytes keeps the text valid UTF-8.
        if (c == '\n' || c == '\r') c = ' ';
    }
    return text;
}

}  // namespace vandrel
