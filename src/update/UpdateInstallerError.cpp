/*
 * Builds the Russian sentence for each failure kind and the exception that carries it. The
 * constructor makes the text once, for the base class, and keeps the kind beside it for callers
 * that branch on it.
 */
#include "update/UpdateInstallerError.h"

namespace vandrel {

std::string updateInstallerErrorText(UpdateInstallerError::Kind kind, std::string_view detail) {
    using Kind = UpdateInstallerError::Kind;
    switch (kind) {
        // The detail is copied into the text here; the other kinds ignore it.
        case Kind::replacementFailed: return "Не удалось заменить приложение: " + std::string(detail);
        case Kind::invalidArguments: return "Некорректные параметры установщика обновления.";
        case Kind::currentApplicationMissing: return "Текущая версия приложения не найдена.";
        case Kind::packageInvalid: return "В проверенном ZIP не найдено приложение Vandrel.";
        case Kind::versionMismatch: return "Версия внутри пакета не совпадает с подписанным manifest.";
        case Kind::signatureInvalid: return "Подпись приложения внутри пакета недействительна.";
        case Kind::parentDidNotExit: return "Приложение не завершилось вовремя; обновление отменено.";
        case Kind::updaterAlreadyRunning: return "Другая установка обновления уже выполняется.";
    }
    // Reached only by a value outside the enumerators, which gives an empty text.
    return {};
}

UpdateInstallerError::UpdateInstallerError(Kind kind, std::string_view detail)
    : std::runtime_error(updateInstallerErrorText(kind, detail)), kind_(kind) {}

}  // namespace vandrel
