#include "app_model/UserLocale.h"

#include <string>

namespace vandrel {

icu::Locale userDisplayLocale() {
    const icu::Locale& user = icu::Locale::getDefault();
    const std::string language = user.getLanguage();
    if (language.empty() || language == "c" || std::string(user.getVariant()) == "POSIX") return icu::Locale("ru", "RU");
    return user;
}

}  // namespace vandrel
