/*
 * Maps each drive intent to its fixed Russian title, card description and symbol name, and maps a
 * title back to its intent. The reverse lookup walks the same table that callers get as the card
 * order and compares with the title function, so both directions share one set of strings.
 */
#include "model/DriveIntent.h"

#include <array>

namespace vandrel {

namespace {
// An enumerator left out here would still have a title, but driveIntentFromRaw would not find it.
constexpr std::array<DriveIntent, 3> kAll{DriveIntent::existing, DriveIntent::newEmpty, DriveIntent::replacement};
}

std::string_view rawValue(DriveIntent intent) {
    switch (intent) {
        case DriveIntent::existing:
            return "Наш диск с архивом";
        case DriveIntent::newEmpty:
            return "Новый пустой диск";
        case DriveIntent::replacement:
            return "Замена сломанного диска";
    }
    // Reached only by a value outside the three enumerators.
    return "";
}

std::string_view detail(DriveIntent intent) {
    switch (intent) {
        case DriveIntent::existing:
            return "Просканируем, поймём что на нём есть и сколько места, потом докачаем недостающее.";
        case DriveIntent::newEmpty:
            return "Получит свободный номер и станет следующим диском для копирования. Сюда попадёт только то, чего "
                   "нет на других.";
        case DriveIntent::replacement:
            return "Сверим копию со списком старого диска и докачаем разницу из Dropbox.";
    }
    return "";
}

std::string_view symbolName(DriveIntent intent) {
    switch (intent) {
        case DriveIntent::existing:
            return "externaldrive.fill.badge.checkmark";
        case DriveIntent::newEmpty:
            return "externaldrive.badge.plus";
        case DriveIntent::replacement:
            return "arrow.triangle.2.circlepath.circle.fill";
    }
    return "";
}

const std::array<DriveIntent, 3>& allDriveIntents() { return kAll; }

// The comparison is byte for byte, so a title in another letter case or Unicode form gives
// nullopt.
std::optional<DriveIntent> driveIntentFromRaw(std::string_view raw) {
    for (DriveIntent intent : kAll)
        if (rawValue(intent) == raw) return intent;
    return std::nullopt;
}

}  // namespace vandrel
