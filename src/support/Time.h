#pragma once
// Moments and their text forms. A moment is std::chrono::system_clock::time_point (UTC).
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace vandrel {

using SystemTime = std::chrono::system_clock::time_point;

// Seconds between 1970-01-01T00:00:00Z and 2001-01-01T00:00:00Z (the reference
// date of stored records).
inline constexpr double kReferenceDateOffset = 978307200.0;

double secondsSince1970(SystemTime t);
double secondsSince2001(SystemTime t);
SystemTime fromSecondsSince1970(double seconds);
SystemTime fromSecondsSince2001(double seconds);

// ISO 8601 in UTC with whole seconds: "2026-12-13T07:27:02Z".
std::string formatIso8601(SystemTime t);
// Parses "YYYY-MM-DDTHH:MM:SSZ" (also "+00:00"/"±HH:MM" offsets). Fractional seconds
// are accepted only when allowFraction is true. nullopt when malformed.
std::optional<SystemTime> parseIso8601(std::string_view text, bool allowFraction = false);

// SQLite's datetime('now') form: "YYYY-MM-DD HH:MM:SS" (UTC).
std::string formatSqliteDateTime(SystemTime t);
std::optional<SystemTime> parseSqliteDateTime(std::string_view text);

// The ISO 8601 form without "-" and ":" separators: "20261213T072702Z".
std::string formatCompactStamp(SystemTime t);

// Calendar fields of a UTC moment (proleptic Gregorian).
struct CivilTime {
    int year, month, day, hour, minute, second;
};
CivilTime toCivilUtc(SystemTime t);
SystemTime fromCivilUtc(const CivilTime& c);

}  // namespace vandrel
