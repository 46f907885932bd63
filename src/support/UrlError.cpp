/*
 * Turns a numeric URL-loading code into Russian text for the user and builds the exception that
 * carries both. The constructor composes the whole message through withDetail and description
 * before the object exists, so what() does no work later, while code() stays available for
 * decisions that must not depend on wording.
 */
#include "support/UrlError.h"

namespace vandrel {

namespace urlerror {

// Accepts any int: a value without a case, unknown (-1) among them, gets the default text instead
// of failing.
std::string description(int code) {
    switch (code) {
        case cancelled: return "Операция отменена.";
        case badURL: return "Недопустимый URL-адрес.";
        case timedOut: return "Превышен лимит времени на запрос.";
        case unsupportedURL: return "Неподдерживаемый URL-адрес.";
        case cannotFindHost: return "Не удалось найти сервер с указанным именем узла.";
        case cannotConnectToHost: return "Не удалось подключиться к серверу.";
        case networkConnectionLost: return "Сетевое соединение потеряно.";
        case dnsLookupFailed: return "Ошибка поиска DNS.";
        case httpTooManyRedirects: return "Слишком много переадресаций.";
        case resourceUnavailable: return "Ресурс недоступен.";
        case notConnectedToInternet: return "Похоже, нет подключения к Интернету.";
        case badServerResponse: return "Неверный ответ сервера.";
        case userCancelledAuthentication: return "Пользователь отменил аутентификацию.";
        case userAuthenticationRequired: return "Требуется аутентификация пользователя.";
        case zeroByteResource: return "Ресурс пуст.";
        case cannotDecodeRawData:
        case cannotDecodeContentData: return "Не удалось декодировать данные.";
        case cannotParseResponse: return "Не удалось разобрать ответ сервера.";
        case dataLengthExceedsMaximum: return "Объём данных превышает допустимый.";
        case secureConnectionFailed:
            return "Произошла ошибка SSL; безопасное соединение с сервером установить невозможно.";
        // These four codes share one text, so only code() tells them apart.
        case serverCertificateHasBadDate:
        case serverCertificateUntrusted:
        case serverCertificateHasUnknownRoot:
        case serverCertificateNotYetValid: return "Сертификат этого сервера недействителен.";
        case clientCertificateRejected:
        case clientCertificateRequired: return "Сервер не принял сертификат клиента.";
        case cannotWriteToFile: return "Не удалось записать файл.";
        default: return "Неизвестная сетевая ошибка.";
    }
}

}  // namespace urlerror

namespace {

// For example, cannotConnectToHost with "Connection refused" gives "Не удалось подключиться к
// серверу. (Connection refused)".
std::string withDetail(int code, std::string_view detail) {
    std::string text = urlerror::description(code);
    // Without this test a missing detail would leave " ()" after the description.
    if (!detail.empty()) {
        text += " (";
        text += detail;
        text += ")";
    }
    return text;
}

}  // namespace

// The base class copies the composed text, so `detail` need only stay valid during construction.
UrlError::UrlError(int code, std::string_view detail) : std::runtime_error(withDetail(code, detail)), code_(code) {}

}  // namespace vandrel
