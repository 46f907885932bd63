#pragma once
// The start of the catalog restore's failure text in catalogRestoreMessage: the screens tell
// a failed reconciliation from a finished one by it.
#include <string_view>

namespace vandrel {

inline constexpr std::string_view kCatalogRestoreFailedPrefix = "Не удалось восстановить отметки из каталога: ";

}  // namespace vandrel
