/*
 * Builds display texts from plain numbers and times. Rates go through one rounding helper with two
 * scales: speedText divides by 2^20, the three megabytesPerSecond texts by 10^6. Durations are cut
 * by integer division after negatives are raised to 0. Dates go through ICU, whose formatters are
 * mostly kept per thread, with an ISO text as the way out when ICU makes none. etaText chooses
 * between an estimate and a fallback and words its figure with humanDuration.
 */
#include "ui/design/Formatters.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <utility>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

namespace vandrel {

namespace {

// One digit after a comma, rounded to nearest as "%.1f" rounds, no grouping, whatever the
// process's locale (std::to_chars follows none). `value` is finite.
std::string oneDecimalWithComma(double value) {
    // With the sign, the point and one decimal that makes 312 characters at most, so the buffer
    // suffices.
    char buffer[512];  // the largest finite value has 309 digits before the point
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
    std::string text(buffer, error == std::errc() ? end : buffer);
    std::replace(text.begin(), text.end(), '.', ',');
    return text;
}

// The decimal megabytes of a rate the three speed texts show as a figure: finite and at
// least 100,000 B/s; none for anything else (infinite and NaN rates included).
std::optional<std::string> decimalMegabytesFigure(double bytesPerSecond) {
    // The limit applies before rounding: 99,999 B/s gives no figure, although it would round to
    // 0,1.
    if (!std::isfinite(bytesPerSecond) || !(bytesPerSecond >= 100'000)) return std::nullopt;
    return oneDecimalWithComma(bytesPerSecond / 1'000'000.0);
}

}  // namespace

std::string speedText(double bytesPerSecond) {
    // A tiny positive rate passes this test and shows as "0,0 МБ/с", unlike a zero rate.
    if (!std::isfinite(bytesPerSecond) || bytesPerSecond <= 0) return "0 МБ/с";
    return oneDecimalWithComma(bytesPerSecond / 1048576.0) + " МБ/с";
}

std::string megabytesPerSecondValue(double bytesPerSecond) {
    return decimalMegabytesFigure(bytesPerSecond).value_or("0,0");
}

std::string megabytesPerSecondText(double bytesPerSecond) {
    const auto figure = decimalMegabytesFigure(bytesPerSecond);
    return figure ? *figure + " МБ/с" : "0 МБ/с";
}

std::string megabytesPerSecondValueOrDash(double bytesPerSecond) {
    return decimalMegabytesFigure(bytesPerSecond).value_or("—");
}

std::string hoursMinutesText(std::int64_t seconds) {
    seconds = std::max<std::int64_t>(seconds, 0);
    // Evaluated left to right: 7265 % 3600 is 65, and 65 / 60 is 1.
    const std::int64_t minutes = seconds % 3600 / 60;
    if (seconds < 3600) return std::to_string(minutes) + " мин";
    return std::to_string(seconds / 3600) + " ч " + std::to_string(minutes) + " мин";
}

std::string humanDuration(std::int64_t seconds) {
    const std::int64_t t = seconds < 0 ? 0 : seconds;
    const auto number = [](std::int64_t n) { return std::to_string(n); };
    if (seconds <= 59) return number(t) + " с";
    if (seconds <= 3599) return number(t / 60) + " мин";
    if (seconds <= 86'399) return number(t / 3600) + " ч " + number(t % 3600 / 60) + " мин";
    // Minutes are dropped from a day on: 90,061 s gives 1 day and a rest of 3661 s, so "1 д 1 ч".
    return number(t / 86'400) + " д " + number(t % 86'400 / 3600) + " ч";
}

std::string etaDurationText(std::int64_t seconds) {
    const std::int64_t t = seconds < 0 ? 0 : seconds;
    struct Unit {
        std::int64_t value;
        const char* name;
    };
    // The range picks the unit pair: 5400 s falls in the second, giving 1 hour and 1800 / 60 = 30
    // minutes.
    const auto [major, minor] = t < 3600     ? std::pair{Unit{t / 60, " мин"}, Unit{t % 60, " с"}}
                                : t < 86'400 ? std::pair{Unit{t / 3600, " ч"}, Unit{t % 3600 / 60, " мин"}}
                                             : std::pair{Unit{t / 86'400, " д"}, Unit{t % 86'400 / 3600, " ч"}};
    // Only times under a minute get here, since the other two ranges start at one whole hour or
    // day; 45 gives "45 с" and 0 gives "0 с".
    if (major.value == 0) return std::to_string(minor.value) + minor.name;
    std::string text = std::to_string(major.value) + major.name;
    if (minor.value != 0) text += " " + std::to_string(minor.value) + minor.name;
    return text;
}

std::string elapsedClockText(SystemTime start, SystemTime end) {
    long long micros = 0;
    // On overflow the builtin still stores the wrapped difference, so it must be reset or a
    // meaningless time would show.
    if (__builtin_sub_overflow(end.time_since_epoch().count(), start.time_since_epoch().count(), &micros)) {
        micros = 0;
    }
    const long long t = micros < 0 ? 0 : micros / 1'000'000;
    // The hours of a 64-bit microsecond count have at most ten digits, so the text fits.
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%02lld:%02lld:%02lld", t / 3600, t % 3600 / 60, t % 60);
    return buffer;
}

std::string optionalDateText(const std::optional<SystemTime>& date) {
    if (!date) return "—";
    // Kept per thread because an ICU formatter must not be used by several threads at once. A
    // failed creation is kept as null too, so that thread then gets the ISO text on each call.
    thread_local std::unique_ptr<icu::SimpleDateFormat> formatter = [] {
        UErrorCode status = U_ZERO_ERROR;
        auto made = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString::fromUTF8("d MMM yyyy, HH:mm"),
                                                            icu::Locale("ru", "RU"), status);
        return U_SUCCESS(status) ? std::move(made) : nullptr;
    }();
    if (!formatter) return formatIso8601(*date);
    // ICU takes milliseconds since the epoch as a double; the count here is in microseconds.
    const double millis = static_cast<double>(date->time_since_epoch().count()) / 1000.0;
    icu::UnicodeString text;
    formatter->format(millis, text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

namespace {

// The user's locale: ICU's default, Russian when the environment names none (C or POSIX).
icu::Locale displayLocale() {
    const icu::Locale& process = icu::Locale::getDefault();
    const std::string language = process.getLanguage();
    // ICU turns the C locale into en_US_POSIX, whose language is "en", so the variant has to be
    // tested as well.
    if (language.empty() || language == "c" || std::string(process.getVariant()) == "POSIX") return icu::Locale("ru", "RU");
    return process;
}

std::string formatted(const icu::DateFormat& format, SystemTime at) {
    icu::UnicodeString text;
    format.format(static_cast<double>(at.time_since_epoch().count()) / 1000.0, text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

// The caller owns the result, which is null when ICU cannot make a formatter.
std::unique_ptr<icu::DateFormat> dateFormat(icu::DateFormat::EStyle style) {
    return std::unique_ptr<icu::DateFormat>(icu::DateFormat::createDateInstance(style, displayLocale()));
}

std::string dateText(const icu::DateFormat* format, SystemTime date) {
    // Ten characters are the length of a YYYY-MM-DD date, which leaves the time out of the
    // fallback.
    return format ? formatted(*format, date) : formatIso8601(date).substr(0, 10);
}

}  // namespace

std::string shortTimeText(SystemTime at) {
    // Made anew on each call, so a later change of ICU's default locale shows here, while the two
    // date texts below keep the locale of their thread's first call.
    const std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, displayLocale()));
    return format ? formatted(*format, at) : std::string();
}

std::string abbreviatedDateText(SystemTime date) {
    thread_local const std::unique_ptr<icu::DateFormat> format = dateFormat(icu::DateFormat::kMedium);
    return dateText(format.get(), date);
}

std::string longDateText(SystemTime date) {
    thread_local const std::unique_ptr<icu::DateFormat> format = dateFormat(icu::DateFormat::kLong);
    return dateText(format.get(), date);
}

EtaText etaText(const std::optional<StableETAEstimate>& estimate, std::optional<std::int64_t> fallbackSeconds) {
    // 200 seconds become "≈ 3 мин"; a negative figure becomes "≈ 0 с", as humanDuration raises it
    // to 0.
    const auto figure = [](std::int64_t seconds) { return EtaText{"≈ " + humanDuration(seconds), false}; };
    const EtaText counting{"считаем…", true};
    if (!estimate) return fallbackSeconds ? figure(*fallbackSeconds) : counting;
    switch (estimate->status) {
        case StableETAEstimate::Status::warmingUp: return counting;
        case StableETAEstimate::Status::ready: return estimate->seconds ? figure(*estimate->seconds) : counting;
        case StableETAEstimate::Status::insufficientData:
            return fallbackSeconds ? figure(*fallbackSeconds) : EtaText{"мало данных", true};
    }
    // Reached only by a status outside the three enumerators.
    return counting;
}

}  // namespace vandrel
