#include "app_model/UserLocale.h"

#include <unicode/datefmt.h>
#include <unicode/numberformatter.h>
#include <unicode/timezone.h>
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

// A time formatter of one style, kept per thread (a formatter is not safe to share between
// threads) and made again when the user's locale or ICU's default zone is no longer the one
// it was made for: a screen formats a time at every refresh, and making a formatter costs far
// more than formatting.
struct KeptTimeFormat {
    std::string locale;
    icu::UnicodeString zone;
    std::unique_ptr<icu::DateFormat> format;
};

icu::DateFormat* timeFormat(icu::DateFormat::EStyle style) {
    thread_local KeptTimeFormat medium, shortStyle;
    KeptTimeFormat& kept = style == icu::DateFormat::kShort ? shortStyle : medium;
    const icu::Locale locale = userDisplayLocale();
    icu::UnicodeString zone;
    if (const std::unique_ptr<icu::TimeZone> defaultZone(icu::TimeZone::createDefault()); defaultZone)
        defaultZone->getID(zone);
    if (!kept.format || kept.locale != locale.getName() || kept.zone != zone) {
        kept.format.reset(icu::DateFormat::createTimeInstance(style, locale));
        kept.locale = locale.getName();
        kept.zone = zone;
    }
    return kept.format.get();
}

std::string localTime(SystemTime at, icu::DateFormat::EStyle style) {
    icu::DateFormat* format = timeFormat(style);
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

std::string userLocaleNumber(double value, bool grouped) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString text = icu::number::NumberFormatter::withLocale(userDisplayLocale())
                                        .precision(icu::number::Precision::unlimited())
                                        .grouping(grouped ? UNUM_GROUPING_AUTO : UNUM_GROUPING_OFF)
                                        .formatDouble(value, status)
                                        .toString(status);
    if (U_FAILURE(status)) return std::to_string(value);
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace vandrel
