#pragma once
// The refusals of the local archive catalog service (and of the engine operations that
// drive it). what() is the Russian text the user sees.
#include <optional>
#include <stdexcept>
#include <string>

namespace vandrel {

class LocalArchiveCatalogError : public std::runtime_error {
public:
    // Declaration order is part of the contract.
    enum class Kind { destinationMissing, wrongVolume, scanUnavailable, queueMustBePaused };

    // "Архивная папка не найдена: " + path.
    static LocalArchiveCatalogError destinationMissing(const std::string& path);
    // "Подключён другой диск. Ожидался UUID <expected>, найден <actual or "не определён">."
    static LocalArchiveCatalogError wrongVolume(const std::string& expectedUUID,
                                                const std::optional<std::string>& actualUUID);
    // "Не удалось прочитать локальный архив: " + message.
    static LocalArchiveCatalogError scanUnavailable(const std::string& message);
    static LocalArchiveCatalogError queueMustBePaused();

    Kind kind() const noexcept { return kind_; }

private:
    LocalArchiveCatalogError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind_;
};

}  // namespace vandrel
