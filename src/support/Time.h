#pragma once
// Moments and their text forms. A moment is a point on std::chrono::system_clock (UTC)
// counted in whole microseconds.
//
// Why microseconds and not the clock's own nanoseconds: a 64-bit nanosecond count only
// reaches the years 1677..2262, but stored records use moments far outside that (the
// "distant past" is 0001-01-01T00:00:00Z); microseconds reach about ±292,000 years.
// Microseconds also survive the trip through a JSON double (seconds since 2001) exactly,
// so a moment written and read back compares equal.
// Converting a nanosecond time point or adding a nanosecond Duration needs an explicit
// cast: std::chrono::floor<std::chrono::microseconds>(...) or toSystemTime(...).
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vandrel {

using SystemTime = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;

// Seconds between 1970-01-01T00:00:00Z and 2001-01-01T00:00:00Z (the reference
// date of stored records).
inline constexpr double kReferenceDateOffset = 978307200.0;

// 2001-01-01T00:00:00Z, the zero of secondsSince2001.
inline constexpr SystemTime kReferenceDate{std::chrono::seconds(978307200)};
// "The distant past" of stored records: -63114076800 s from 2001-01-01, the number other
// writers of these records use (0001-01-01 in the Julian calendar, 0000-12-30T00:00:00Z in
// the proleptic Gregorian calendar our text forms use).
inline constexpr SystemTime kDistantPast{std::chrono::seconds(-63114076800LL + 978307200LL)};

// Any system_clock time point (for example system_clock::now() or now() + a Duration)
// as a SystemTime, rounded down to the microsecond.
template <class D>
constexpr SystemTime toSystemTime(std::chrono::time_point<std::chrono::system_clock, D> t) {
    return std::chrono::floor<std::chrono::microseconds>(t);
}

// Conversions to and from seconds as doubles. Seconds are correctly rounded for every
// moment within about 285 years of the epoch in question, and a moment within about 130
// years of it comes back unchanged from its seconds (further out a double cannot tell
// microseconds apart). Reading seconds rounds to the nearest microsecond; seconds beyond
// what a SystemTime holds saturate at SystemTime::min()/max(); NaN gives the 1970 epoch.
double secondsSince1970(SystemTime t);
double secondsSince2001(SystemTime t);
SystemTime fromSecondsSince1970(double seconds);
SystemTime fromSecondsSince2001(double seconds);
// True when `seconds` (since 2001) is finite and within the range of SystemTime: from
// secondsSince2001(SystemTime::min()) to secondsSince2001(SystemTime::max()), ends included.
bool isRepresentableSecondsSince2001(double seconds);

// ISO 8601 in UTC with whole seconds (the fraction is dropped, rounding down):
// "2026-12-13T07:27:02Z". Years outside 0000..9999 get a sign or more digits.
std::string formatIso8601(SystemTime t);
// Parses "YYYY-MM-DDTHH:MM:SSZ" (also "+00:00"/"±HH:MM" offsets). Fractional seconds
// ("." and one or more digits, kept to the microsecond) are accepted only when
// allowFraction is true. Nothing else is accepted: no spaces, no lower-case "t"/"z",
// no "+HHMM", no leap second. nullopt when malformed.
std::optional<SystemTime> parseIso8601(std::string_view text, bool allowFraction = false);

// SQLite's datetime('now') form: "YYYY-MM-DD HH:MM:SS" (UTC).
std::string formatSqliteDateTime(SystemTime t);
// Exactly that form; nullopt otherwise.
std::optional<SystemTime> parseSqliteDateTime(std::string_view text);

// The ISO 8601 form without "-" and ":" separators: "20261213T072702Z".
std::string formatCompactStamp(SystemTime t);

// Calendar fields of a UTC moment (proleptic Gregorian, astronomical years: year 0 is
// 1 BC). toCivilUtc drops the fraction of a second (rounding down).
struct CivilTime {
    int year, month, day, hour, minute, second;
};
CivilTime toCivilUtc(SystemTime t);
// Fields past their range carry over (month 13 is January of the next year, day 32 of
// January is February 1, second 60 is the next minute).
SystemTime fromCivilUtc(const CivilTime& c);

// Days from 1970-01-01 to the given proleptic Gregorian date (negative before it), and
// back. Month 1..12, day 1..31 (days past the month's end carry over linearly).
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day);
void civilFromDays(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day);

}  // namespace vandrel
