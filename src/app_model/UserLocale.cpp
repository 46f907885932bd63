#include "app_model/UserLocale.h"

#include <unicode/datefmt.h>
#include <unicode/unistr.h>

#include <memory>
#include <string>

namespace vandrel {

icu::Locale userDisplayLocale() {
    const icu::Locale& user = icu::Locale::getDefault();
    const std::string language = user.getLanguage();
    if (language.empty() || language == "c" || std::string(user.getVariant()) == "POSIX") return icu::Locale("ru", "RU");
    return user;
}

std::string mediumLocalTimeText(SystemTime at) {
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createTimeInstance(icu::DateFormat::kMedium, userDisplayLocale()));
    if (!format) return {};
    icu::UnicodeString text;
    format->format(UDate(secondsSince1970(at) * 1000.0), text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace vandrel
