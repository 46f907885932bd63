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

namespace {

std::string localTime(SystemTime at, icu::DateFormat::EStyle style) {
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createTimeInstance(style, userDisplayLocale()));
    if (!format) return {};
    icu::UnicodeString text;
    format->format(UDate(secondsSince1970(at) * 1000.0), text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace

std::string mediumLocalTime(SystemTime at) { return localTime(at, icu::DateFormat::kMedium); }

std::string shortLocalTime(SystemTime at) { return localTime(at, icu::DateFormat::kShort); }

}  // namespace vandrel
