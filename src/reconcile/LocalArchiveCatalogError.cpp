/*
 * Pairs each refusal's kind, for code to branch on, with a finished Russian sentence that what()
 * returns.
 */
#include "reconcile/LocalArchiveCatalogError.h"

namespace vandrel {

LocalArchiveCatalogError LocalArchiveCatalogError::destinationMissing(const std::string& path) {
    // The braced return reaches the private constructor, and compiles only while that constructor
    // is not explicit.
    return {Kind::destinationMissing, "Архивная папка не найдена: " + path};
}

LocalArchiveCatalogError LocalArchiveCatalogError::wrongVolume(const std::string& expectedUUID,
                                                               const std::optional<std::string>& actualUUID) {
    return {Kind::wrongVolume, "Подключён другой диск. Ожидался UUID " + expectedUUID + ", найден " +
                                   actualUUID.value_or("не определён") + "."};
}

LocalArchiveCatalogError LocalArchiveCatalogError::scanUnavailable(const std::string& message) {
    // The message is appended unchanged; indexVolume passes the file system error's what() here.
    return {Kind::scanUnavailable, "Не удалось прочитать локальный архив: " + message};
}

LocalArchiveCatalogError LocalArchiveCatalogError::queueMustBePaused() {
    // The two literals join into one, so the space ending the first keeps "новые" and "загрузки"
    // apart.
    return {Kind::queueMustBePaused, "Перед полным сканированием поставьте очередь на паузу. Пока идёт сверка, новые "
                                     "загрузки не запускаются."};
}

}  // namespace vandrel
