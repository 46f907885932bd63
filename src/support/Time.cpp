#include "support/Time.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace vandrel {
namespace {

using std::chrono::microseconds;

constexpr std::int64_t kMicrosPerSecond = 1'000'000;
constexpr std::int64_t kSecondsPerDay = 86'400;
constexpr std::int64_t kReferenceOffsetMicros = 978'307'200LL * kMicrosPerSecond;
// Below 2^53 an integer count of microseconds converts to double exactly.
constexpr std::int64_t kExactDoubleLimit = std::int64_t(1) << 53;

// Floor division and the matching non-negative remainder.
constexpr std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}
constexpr std::int64_t floorMod(std::int64_t a, std::int64_t b) {
    const std::int64_t r = a % b;
    return (r != 0 && ((r < 0) != (b < 0))) ? r + b : r;
}

// Microseconds as seconds, correctly rounded where the count fits a double exactly and
// within one unit in the last place beyond that.
double microsToSeconds(std::int64_t micros) {
    if (micros > -kExactDoubleLimit && micros < kExactDoubleLimit)
        return static_cast<double>(micros) / static_cast<double>(kMicrosPerSecond);
    const std::int64_t whole = floorDiv(micros, kMicrosPerSecond);
    const std::int64_t fraction = floorMod(micros, kMicrosPerSecond);
    return static_cast<double>(whole) + static_cast<double>(fraction) / static_cast<double>(kMicrosPerSecond);
}

// Seconds as microseconds, rounded to the nearest; saturating; NaN gives 0.
std::int64_t secondsToMicros(double seconds) {
    if (std::isnan(seconds)) return 0;
    constexpr auto lo = std::numeric_limits<std::int64_t>::min();
    constexpr auto hi = std::numeric_limits<std::int64_t>::max();
    // Whole seconds and fraction separately: seconds * 1e6 in one step would round for
    // large magnitudes before the fraction is taken into account.
    const double whole = std::floor(seconds);
    const double fraction = seconds - whole;  // exact, in [0, 1)
    // |whole| above this cannot be held in microseconds (2^63 / 1e6 ≈ 9.22e12).
    if (whole >= 9.2e12) return hi;
    if (whole <= -9.2e12) return lo;
    const auto wholeMicros = static_cast<std::int64_t>(whole) * kMicrosPerSecond;
    const auto fractionMicros = static_cast<std::int64_t>(std::llround(fraction * 1e6));  // 0..1'000'000
    return wholeMicros + fractionMicros;
}

SystemTime fromMicros(std::int64_t micros) { return SystemTime(microseconds(micros)); }

// ---- text helpers -------------------------------------------------------------------

void appendPadded(std::string& out, std::int64_t value, int width) {
    if (value < 0) {
        out.push_back('-');
        // Years are the only fields that can be negative; INT64_MIN cannot occur here
        // (years are about ±292,000).
        value = -value;
    }
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    (void)ec;
    for (auto len = end - buf; len < width; ++len) out.push_back('0');
    out.append(buf, end);
}

struct Fields {
    std::int64_t year;
    unsigned month, day, hour, minute, second;
};

Fields fieldsOf(SystemTime t) {
    const std::int64_t seconds = floorDiv(t.time_since_epoch().count(), kMicrosPerSecond);
    const std::int64_t days = floorDiv(seconds, kSecondsPerDay);
    const std::int64_t secondOfDay = floorMod(seconds, kSecondsPerDay);
    Fields f{};
    civilFromDays(days, f.year, f.month, f.day);
    f.hour = static_cast<unsigned>(secondOfDay / 3600);
    f.minute = static_cast<unsigned>(secondOfDay / 60 % 60);
    f.second = static_cast<unsigned>(secondOfDay % 60);
    return f;
}

// "YYYY<ds>MM<ds>DD<sep>HH<ts>MM<ts>SS" (separators may be empty).
std::string formatFields(SystemTime t, std::string_view dateSep, char middle, std::string_view timeSep) {
    const Fields f = fieldsOf(t);
    std::string out;
    out.reserve(24);
    appendPadded(out, f.year, 4);
    out += dateSep;
    appendPadded(out, f.month, 2);
    out += dateSep;
    appendPadded(out, f.day, 2);
    out.push_back(middle);
    appendPadded(out, f.hour, 2);
    out += timeSep;
    appendPadded(out, f.minute, 2);
    out += timeSep;
    appendPadded(out, f.second, 2);
    return out;
}

bool isLeapYear(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned daysInMonth(std::int64_t y, unsigned m) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return (m == 2 && isLeapYear(y)) ? 29 : kDays[m - 1];
}

// A cursor over the text; every reader consumes exactly what it accepts.
class Scanner {
public:
    explicit Scanner(std::string_view text) : text_(text) {}

    bool atEnd() const { return pos_ == text_.size(); }
    bool peek(char c) const { return pos_ < text_.size() && text_[pos_] == c; }
    bool literal(char c) {
        if (!peek(c)) return false;
        ++pos_;
        return true;
    }
    // Exactly `count` ASCII digits.
    bool digits(int count, unsigned& value) {
        if (text_.size() - pos_ < static_cast<std::size_t>(count)) return false;
        unsigned v = 0;
        for (int i = 0; i < count; ++i) {
            const char c = text_[pos_ + static_cast<std::size_t>(i)];
            if (c < '0' || c > '9') return false;
            v = v * 10 + static_cast<unsigned>(c - '0');
        }
        pos_ += static_cast<std::size_t>(count);
        value = v;
        return true;
    }
    // One or more ASCII digits as a fraction of a second in microseconds; digits past the
    // sixth are dropped.
    bool fraction(std::int64_t& micros) {
        std::int64_t v = 0;
        int taken = 0;
        const std::size_t start = pos_;
        while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
            if (taken < 6) {
                v = v * 10 + (text_[pos_] - '0');
                ++taken;
            }
            ++pos_;
        }
        if (pos_ == start) return false;
        for (; taken < 6; ++taken) v *= 10;
        micros = v;
        return true;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// "YYYY-MM-DD<middle>HH:MM:SS" with range checks; gives seconds since 1970.
bool scanDateTime(Scanner& s, char middle, std::int64_t& seconds) {
    unsigned year, month, day, hour, minute, second;
    if (!s.digits(4, year) || !s.literal('-') || !s.digits(2, month) || !s.literal('-') || !s.digits(2, day) ||
        !s.literal(middle) || !s.digits(2, hour) || !s.literal(':') || !s.digits(2, minute) || !s.literal(':') ||
        !s.digits(2, second))
        return false;
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return false;
    if (hour > 23 || minute > 59 || second > 59) return false;
    seconds = daysFromCivil(year, month, day) * kSecondsPerDay + hour * 3600 + minute * 60 + second;
    return true;
}

}  // namespace

// ---- civil calendar ---------------------------------------------------------------------

// Howard Hinnant's days_from_civil: days from 1970-01-01 to a proleptic Gregorian date.
// Eras of 400 years (146097 days) start on March 1, so the leap day ends the shifted year.
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    const std::int64_t y = year - (month <= 2 ? 1 : 0);
    const std::int64_t era = floorDiv(y, 400);
    const auto yoe = static_cast<unsigned>(y - era * 400);                               // [0, 399]
    const unsigned doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;  // [0, 365]
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;                          // [0, 146096]
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse, civil_from_days.
void civilFromDays(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day) {
    const std::int64_t z = days + 719468;
    const std::int64_t era = floorDiv(z, 146097);
    const auto doe = static_cast<unsigned>(z - era * 146097);                    // [0, 146096]
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // [0, 399]
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);                // [0, 365]
    const unsigned mp = (5 * doy + 2) / 153;                                     // [0, 11]
    day = doy - (153 * mp + 2) / 5 + 1;                                          // [1, 31]
    month = mp < 10 ? mp + 3 : mp - 9;                                           // [1, 12]
    year = static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
}

// ---- conversions ----------------------------------------------------------------------

double secondsSince1970(SystemTime t) { return microsToSeconds(t.time_since_epoch().count()); }

double secondsSince2001(SystemTime t) {
    const std::int64_t micros = t.time_since_epoch().count();
    // Saturated moments stay saturated instead of wrapping around.
    if (micros < std::numeric_limits<std::int64_t>::min() + kReferenceOffsetMicros)
        return microsToSeconds(micros) - kReferenceDateOffset;
    return microsToSeconds(micros - kReferenceOffsetMicros);
}

SystemTime fromSecondsSince1970(double seconds) { return fromMicros(secondsToMicros(seconds)); }

SystemTime fromSecondsSince2001(double seconds) {
    const std::int64_t micros = secondsToMicros(seconds);
    if (micros > std::numeric_limits<std::int64_t>::max() - kReferenceOffsetMicros) return SystemTime::max();
    if (micros == std::numeric_limits<std::int64_t>::min()) return SystemTime::min();
    return fromMicros(micros + kReferenceOffsetMicros);
}

bool isRepresentableSecondsSince2001(double seconds) {
    // Exactly the numbers secondsSince2001 gives for some SystemTime (the conversion never
    // decreases), so every moment written reads back; the ends read as min() and max().
    static const double lowest = secondsSince2001(SystemTime::min());
    static const double highest = secondsSince2001(SystemTime::max());
    return std::isfinite(seconds) && seconds >= lowest && seconds <= highest;
}

// ---- calendar fields ------------------------------------------------------------------------

CivilTime toCivilUtc(SystemTime t) {
    const Fields f = fieldsOf(t);
    return CivilTime{static_cast<int>(f.year), static_cast<int>(f.month), static_cast<int>(f.day),
                     static_cast<int>(f.hour),  static_cast<int>(f.minute), static_cast<int>(f.second)};
}

SystemTime fromCivilUtc(const CivilTime& c) {
    // Carry months into years first; days, hours, minutes and seconds add linearly.
    const std::int64_t monthIndex = static_cast<std::int64_t>(c.month) - 1;
    const std::int64_t year = static_cast<std::int64_t>(c.year) + floorDiv(monthIndex, 12);
    const auto month = static_cast<unsigned>(floorMod(monthIndex, 12) + 1);
    const std::int64_t days = daysFromCivil(year, month, 1) + (static_cast<std::int64_t>(c.day) - 1);
    const std::int64_t seconds = days * kSecondsPerDay + static_cast<std::int64_t>(c.hour) * 3600 +
                                 static_cast<std::int64_t>(c.minute) * 60 + c.second;
    return SystemTime(std::chrono::seconds(seconds));
}

// ---- text forms ---------------------------------------------------------------------------

std::string formatIso8601(SystemTime t) { return formatFields(t, "-", 'T', ":") + 'Z'; }

std::optional<SystemTime> parseIso8601(std::string_view text, bool allowFraction) {
    Scanner s(text);
    std::int64_t seconds = 0;
    if (!scanDateTime(s, 'T', seconds)) return std::nullopt;
    std::int64_t fractionMicros = 0;
    if (s.literal('.')) {
        if (!allowFraction || !s.fraction(fractionMicros)) return std::nullopt;
    }
    std::int64_t offsetSeconds = 0;
    if (s.literal('Z')) {
        // UTC
    } else if (s.peek('+') || s.peek('-')) {
        const int sign = s.peek('-') ? -1 : 1;
        s.literal(sign < 0 ? '-' : '+');
        unsigned hours, minutes;
        if (!s.digits(2, hours) || !s.literal(':') || !s.digits(2, minutes)) return std::nullopt;
        if (hours > 23 || minutes > 59) return std::nullopt;
        offsetSeconds = sign * static_cast<std::int64_t>(hours * 3600 + minutes * 60);
    } else {
        return std::nullopt;
    }
    if (!s.atEnd()) return std::nullopt;
    // Local time = UTC + offset.
    return fromMicros((seconds - offsetSeconds) * kMicrosPerSecond + fractionMicros);
}

std::string formatSqliteDateTime(SystemTime t) { return formatFields(t, "-", ' ', ":"); }

std::optional<SystemTime> parseSqliteDateTime(std::string_view text) {
    Scanner s(text);
    std::int64_t seconds = 0;
    if (!scanDateTime(s, ' ', seconds) || !s.atEnd()) return std::nullopt;
    return fromMicros(seconds * kMicrosPerSecond);
}

std::string formatCompactStamp(SystemTime t) { return formatFields(t, "", 'T', "") + 'Z'; }

}  // namespace vandrel
