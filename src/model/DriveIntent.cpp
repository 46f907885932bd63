#include "model/DriveIntent.h"

#include <array>

namespace vandrel {

namespace {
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
    return "";
}

std::optional<DriveIntent> driveIntentFromRaw(std::string_view raw) {
    for (DriveIntent intent : kAll)
        if (rawValue(intent) == raw) return intent;
    return std::nullopt;
}

}  // namespace vandrel
