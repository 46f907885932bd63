#pragma once
// How the drive wizard opens: with a disk that already holds our archive, a new empty disk,
// or a disk that replaces a broken one. The raw value of each is its Russian title.
#include <optional>
#include <string_view>

namespace vandrel {

enum class DriveIntent { existing, newEmpty, replacement };

// "Наш диск с архивом", "Новый пустой диск", "Замена сломанного диска".
std::string_view rawValue(DriveIntent intent);
// Exact match of a raw value; nullopt for any other text.
std::optional<DriveIntent> driveIntentFromRaw(std::string_view raw);

}  // namespace vandrel
