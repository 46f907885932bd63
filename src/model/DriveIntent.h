#pragma once
// How the drive wizard opens: with a disk that already holds our archive, a new empty disk,
// or a disk that replaces a broken one. The raw value of each is its Russian title.
#include <array>
#include <optional>
#include <string_view>

namespace vandrel {

enum class DriveIntent { existing, newEmpty, replacement };

// "Наш диск с архивом", "Новый пустой диск", "Замена сломанного диска".
std::string_view rawValue(DriveIntent intent);
// Exact match of a raw value; nullopt for any other text.
std::optional<DriveIntent> driveIntentFromRaw(std::string_view raw);
// The card's description of each intent.
std::string_view detail(DriveIntent intent);
// The card's symbol: "externaldrive.fill.badge.checkmark", "externaldrive.badge.plus",
// "arrow.triangle.2.circlepath.circle.fill".
std::string_view symbolName(DriveIntent intent);
// Every intent in card order: existing, newEmpty, replacement.
const std::array<DriveIntent, 3>& allDriveIntents();

}  // namespace vandrel
