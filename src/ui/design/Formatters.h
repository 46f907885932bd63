#pragma once
// The one wording of speeds, durations, elapsed clocks, dates and time-remaining estimates
// on every screen (Russian texts; numbers in plain digits unless said otherwise). Qt-free:
// the QML face is the Format singleton (FormatSingleton.h). None of these fails or throws.
#include <cstdint>
#include <optional>
#include <string>

#include "model/TimeRemainingEstimate.h"
#include "support/Time.h"

namespace vandrel {

// Megabytes (2^20 bytes) per second with one decimal and a comma: 1572864 → "1,5 МБ/с",
// 1 → "0,0 МБ/с". Zero, negative, infinite and NaN rates give "0 МБ/с".
std::string speedText(double bytesPerSecond);

// The speeds of the layout by sections, in decimal megabytes (10^6 bytes) per second with one
// decimal and a comma, whatever the process's locale: from 100,000 B/s on the figure
// (100000 → "0,1", 12345678 → "12,3"); below that, and for an infinite or NaN rate, the zero
// or dash text.
std::string megabytesPerSecondValue(double bytesPerSecond);        // "12,3", else "0,0"
std::string megabytesPerSecondText(double bytesPerSecond);         // "12,3 МБ/с", else "0 МБ/с"
std::string megabytesPerSecondValueOrDash(double bytesPerSecond);  // "12,3", else "—"

// Hours and minutes of whole seconds: below an hour "M мин" (150 → "2 мин"), else "H ч M мин"
// (3600 → "1 ч 0 мин", 7265 → "2 ч 1 мин"); divisions drop the remainder; negative counts
// as 0.
std::string hoursMinutesText(std::int64_t seconds);

// A coarse duration: below a minute "N с", below an hour "N мин", below a day "H ч M мин",
// else "D д H ч"; every division drops the remainder; negative counts as 0 ("0 с").
std::string humanDuration(std::int64_t seconds);

// A remaining time in two abbreviated units of humanDuration's words, zero units left out:
// minutes and seconds below an hour ("59 мин 59 с", "1 мин"), hours and minutes below a day
// ("1 ч", "1 ч 30 мин"), else days and hours ("1 д 1 ч"); divisions drop the remainder;
// negative counts as 0, and 0 is "0 с".
std::string etaDurationText(std::int64_t seconds);

// The whole seconds from start to end (fraction dropped) as "HH:MM:SS", hours not capped
// ("100:00:00"). An end before the start, or an interval beyond what 64-bit microseconds
// hold, gives "00:00:00".
std::string elapsedClockText(SystemTime start, SystemTime end);

// "—" without a date; otherwise the date in the system's time zone under ru_RU with the
// pattern "d MMM yyyy, HH:mm" ("1 мая 2024, 09:05", "1 сент. 2024, 00:00"). One ICU
// formatter per thread, made on the thread's first call.
std::string optionalDateText(const std::optional<SystemTime>& date);

// The wall time of `at` in the short time style of the user's locale (the process's ICU
// default, Russian when the environment names none: C or POSIX) and the system's zone,
// without the date ("09:05"); "" when ICU makes no formatter.
std::string shortTimeText(SystemTime at);
// A day without its time in the user's locale (ICU's default; Russian when the environment
// names none) and the system's time zone: the abbreviated style ("16 дек. 2026 г.") and the
// long style ("16 декабря 2026 г."). One ICU formatter per style and thread.
std::string abbreviatedDateText(SystemTime date);
std::string longDateText(SystemTime date);

// The text of a time-remaining estimate with the caller's cruder fallback. `quiet` texts
// ("считаем…", "мало данных") are drawn in the secondary text colour; texts with a figure
// ("≈ 3 мин") in the inherited colour.
struct EtaText {
    std::string text;
    bool quiet = false;

    bool operator==(const EtaText&) const = default;
};
// No estimate: the fallback, else "считаем…". Warming up, or ready without seconds:
// "считаем…" (fallback ignored). Ready with seconds: those. Insufficient data: the
// fallback, else "мало данных".
EtaText etaText(const std::optional<StableETAEstimate>& estimate, std::optional<std::int64_t> fallbackSeconds);

}  // namespace vandrel
