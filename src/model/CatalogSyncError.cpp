/*
 * Builds catalog errors through one named factory per kind, each pairing a Kind with its Russian
 * message. The constructor is private, so outside code cannot combine a kind with an arbitrary
 * text. Only disabled and remoteConflict carry payloads; the other factories leave the reason
 * empty and both versions 0, which is what lets operator== compare all the fields for any kind.
 */
#include "model/CatalogSyncError.h"

#include <utility>

namespace vandrel {

CatalogSyncError::CatalogSyncError(Kind kind, std::string message, std::string reason, std::int64_t expected,
                                   std::int64_t actual)
    : std::runtime_error(std::move(message)),
      kind_(kind),
      reason_(std::move(reason)),
      expectedVersion_(expected),
      actualVersion_(actual) {}

CatalogSyncError CatalogSyncError::disabled(std::string reason) {
    // The message must be built first, because the next line moves reason into the error and
    // leaves the local string unspecified.
    std::string message = "Онлайн-каталог отключён: " + reason;
    return CatalogSyncError(Kind::disabled, std::move(message), std::move(reason));
}

// Both versions go into the text and into the payload, so callers can read the numbers without
// parsing what(). The empty braces fill the unused reason.
CatalogSyncError CatalogSyncError::remoteConflict(std::int64_t expectedVersion, std::int64_t actualVersion) {
    std::string message = "Каталог изменён другим устройством: ожидалась версия " + std::to_string(expectedVersion) +
                          ", сервер сообщает " + std::to_string(actualVersion) +
                          ". Автоматическая отправка остановлена.";
    return CatalogSyncError(Kind::remoteConflict, std::move(message), {}, expectedVersion, actualVersion);
}

CatalogSyncError CatalogSyncError::httpsRequired() {
    return CatalogSyncError(Kind::httpsRequired, "Онлайн-каталог принимает только HTTPS.");
}

// The address is copied into the message only. It is not kept as a payload, so it cannot be read
// back separately.
CatalogSyncError CatalogSyncError::untrustedServer(std::string_view officialAddress) {
    std::string message = "Разрешён только официальный адрес ";
    message.append(officialAddress);
    message += '.';
    return CatalogSyncError(Kind::untrustedServer, std::move(message));
}

CatalogSyncError CatalogSyncError::credentialMissing() {
    return CatalogSyncError(Kind::credentialMissing, "Это устройство ещё не подключено к онлайн-каталогу.");
}

CatalogSyncError CatalogSyncError::invalidCredential() {
    return CatalogSyncError(Kind::invalidCredential,
                            "Доступ устройства отозван или устарел. Подключите устройство заново.");
}

CatalogSyncError CatalogSyncError::invalidResponse() {
    return CatalogSyncError(Kind::invalidResponse, "Сервер каталога вернул некорректный ответ.");
}

CatalogSyncError CatalogSyncError::responseTooLarge() {
    return CatalogSyncError(Kind::responseTooLarge, "Ответ сервера каталога превышает безопасный лимит.");
}

CatalogSyncError CatalogSyncError::authorizationPending() {
    return CatalogSyncError(Kind::authorizationPending, "Подтверждение устройства ещё не завершено.");
}

CatalogSyncError CatalogSyncError::authorizationDenied() {
    return CatalogSyncError(Kind::authorizationDenied, "Подключение устройства отклонено.");
}

CatalogSyncError CatalogSyncError::authorizationExpired() {
    return CatalogSyncError(Kind::authorizationExpired, "Код подключения устройства истёк.");
}

// what() is left out of the comparison. remoteConflict(4, 6) equals another (4, 6) but not (6, 4).
bool CatalogSyncError::operator==(const CatalogSyncError& other) const noexcept {
    return kind_ == other.kind_ && reason_ == other.reason_ && expectedVersion_ == other.expectedVersion_ &&
           actualVersion_ == other.actualVersion_;
}

}  // namespace vandrel
