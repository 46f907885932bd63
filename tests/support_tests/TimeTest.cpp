/*
 * Checks the conversions between a moment in microseconds and its other forms: seconds as a double
 * since 2001 or 1970, ISO 8601 text, the SQLite form, a compact stamp and calendar fields in UTC.
 * Known moments are pinned as constants, and wide ranges are covered by converting there and back,
 * with timegm as an outside reference. Many expected moments are themselves built with
 * parseIso8601, so a fault in that parser can make tests of other functions fail as well.
 */
#include "support/Time.h"

#include <time.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace vandrel {
namespace {

using std::chrono::microseconds;
using std::chrono::seconds;

// Works in whole seconds throughout, so expected moments carry no rounding from a double.
SystemTime at2001(std::int64_t s) { return kReferenceDate + seconds(s); }

TEST(TimeConversions, ReferenceDates) {
    EXPECT_EQ(secondsSince2001(*parseIso8601("2001-01-01T00:00:00Z")), 0.0);
    // 1970 lies 11323 days before 2001, and 11323 * 86400 is 978307200.
    EXPECT_EQ(secondsSince2001(*parseIso8601("1970-01-01T00:00:00Z")), -978307200.0);
    EXPECT_EQ(secondsSince1970(*parseIso8601("1970-01-01T00:00:00Z")), 0.0);
    EXPECT_EQ(secondsSince1970(kReferenceDate), kReferenceDateOffset);
    EXPECT_EQ(fromSecondsSince2001(0), kReferenceDate);
    EXPECT_EQ(fromSecondsSince1970(0), SystemTime{});
    EXPECT_EQ(secondsSince2001(kDistantPast), -63114076800.0);
    // The distant past is two days before 0001-01-01. The year before year 1 is written 0000, not
    // as a negative year.
    EXPECT_EQ(formatIso8601(kDistantPast), "0000-12-30T00:00:00Z");
}

TEST(TimeConversions, SecondsRoundTripToTheMicrosecond) {
    // The last value does not keep its fraction: near 2.5e11 neighbouring doubles are about
    // 0.00003 apart, so the literal is already 252423993600 when the conversion sees it.
    const double values[] = {0.0, 0.5, -0.5, 818839622.25, 818839622.123457, -63113904000.0, 1e-6, -1e-6,
                             252423993599.999999};
    for (double s : values) {
        EXPECT_EQ(secondsSince2001(fromSecondsSince2001(s)), s) << s;
        EXPECT_EQ(secondsSince1970(fromSecondsSince1970(s)), s) << s;
    }
    // Microsecond moments survive the trip through a double in both epochs.
    for (std::int64_t us : {std::int64_t(1'781'234'567'123'457), std::int64_t(-1), std::int64_t(-1'000'000'000'123'457),
                            std::int64_t(4'102'444'799'999'999)}) {
        // The trip is exact only because the conversion back rounds to the nearest microsecond.
        // Around 4.1e9 seconds neighbouring doubles are about 0.48 microseconds apart, so the
        // error stays below 0.24; cutting off the fraction could land one microsecond short.
        const SystemTime t{microseconds(us)};
        EXPECT_EQ(fromSecondsSince2001(secondsSince2001(t)), t) << us;
        EXPECT_EQ(fromSecondsSince1970(secondsSince1970(t)), t) << us;
    }
    // Sub-microsecond digits round to the nearest microsecond.
    EXPECT_EQ(fromSecondsSince1970(1.0000004), SystemTime(microseconds(1'000'000)));
    // This is -1000000.6 microseconds. The nearest is -1000001, while truncation toward zero would
    // give -1000000.
    EXPECT_EQ(fromSecondsSince1970(-1.0000006), SystemTime(microseconds(-1'000'001)));
}

// Seconds beyond the range give the nearest end instead of overflowing the integer conversion,
// which would be undefined. Infinity ends the same way. NaN has no nearest end and becomes the
// 1970 epoch.
TEST(TimeConversions, OutOfRangeSecondsSaturate) {
    EXPECT_EQ(fromSecondsSince1970(1e300), SystemTime::max());
    EXPECT_EQ(fromSecondsSince2001(std::numeric_limits<double>::infinity()), SystemTime::max());
    EXPECT_EQ(fromSecondsSince2001(-1e300), SystemTime::min());
    EXPECT_EQ(fromSecondsSince2001(9.2e12), SystemTime::max());
    EXPECT_EQ(fromSecondsSince1970(std::nan("")), SystemTime{});
    // Lets a caller tell a real moment from a saturated one before converting; NaN counts as not
    // representable.
    EXPECT_TRUE(isRepresentableSecondsSince2001(-63113904000.0));
    EXPECT_FALSE(isRepresentableSecondsSince2001(1e13));
    EXPECT_FALSE(isRepresentableSecondsSince2001(std::nan("")));
    EXPECT_LT(secondsSince2001(SystemTime::min()), -9e12);
    EXPECT_GT(secondsSince2001(SystemTime::max()), 9e12);
}

// Every moment's seconds count as representable, so a date written always reads back
// (within a few hundred years of the reference exactly; near the ends it may saturate); the
// ends read back as the ends.
TEST(TimeConversions, EveryMomentsSecondsAreRepresentable) {
    using std::chrono::microseconds;
    // At this distance neighbouring doubles are about 0.002 seconds apart, so the moments one
    // microsecond inside the ends share a double with the ends themselves. The limits therefore
    // have to be inclusive.
    for (const SystemTime t : {SystemTime::min(), SystemTime::max(), SystemTime::min() + microseconds(1),
                               SystemTime::max() - microseconds(1), SystemTime::max() - std::chrono::hours(1),
                               SystemTime::min() + std::chrono::hours(1), kReferenceDate}) {
        const double seconds = secondsSince2001(t);
        EXPECT_TRUE(isRepresentableSecondsSince2001(seconds)) << seconds;
    }
    EXPECT_EQ(fromSecondsSince2001(secondsSince2001(SystemTime::max())), SystemTime::max());
    EXPECT_EQ(fromSecondsSince2001(secondsSince2001(SystemTime::min())), SystemTime::min());
    // The very next double beyond either end is refused, which puts the limit exactly at the
    // double of that end.
    EXPECT_FALSE(isRepresentableSecondsSince2001(std::nextafter(secondsSince2001(SystemTime::max()), 1e300)));
    EXPECT_FALSE(isRepresentableSecondsSince2001(std::nextafter(secondsSince2001(SystemTime::min()), -1e300)));
}

// ISO text and its seconds since 2001 (computed independently).
TEST(TimeIso8601, FormatsAndParsesKnownMoments) {
    struct Case {
        const char* text;
        std::int64_t since2001;
    };
    // One row worked through: from 2000-03-01 to 2001-01-01 there are 306 days, or 26438400
    // seconds, so the last second of 2000-02-29 is -26438401.
    const Case cases[] = {
        {"0001-01-01T00:00:00Z", -63113904000},
        {"0000-12-30T00:00:00Z", -63114076800},
        {"1600-02-29T12:00:00Z", -12649262400},  // leap day of a year divisible by 400
        {"1900-03-01T00:00:00Z", -3182198400},   // 1900 has no February 29
        {"1969-12-31T23:59:59Z", -978307201},
        {"1970-01-01T00:00:00Z", -978307200},
        {"2000-02-29T23:59:59Z", -26438401},
        {"2001-01-01T00:00:00Z", 0},
        {"2024-02-29T12:34:56Z", 730902896},
        {"2026-12-13T07:27:02Z", 818839622},
        {"2100-03-01T00:00:00Z", 3129235200},
        {"9999-12-31T23:59:59Z", 252423993599},
    };
    for (const auto& c : cases) {
        const auto parsed = parseIso8601(c.text);
        // Stops here on a failed parse, because the next line dereferences the optional.
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_EQ(*parsed, at2001(c.since2001)) << c.text;
        EXPECT_EQ(formatIso8601(at2001(c.since2001)), c.text);
    }
}

TEST(TimeIso8601, FormatsWholeSecondsRoundingDown) {
    EXPECT_EQ(formatIso8601(at2001(818839622) + microseconds(999'999)), "2026-12-13T07:27:02Z");
    // One microsecond before 1970 belongs to the last second of 1969. Division that rounds toward
    // zero would print 1970-01-01T00:00:00Z.
    EXPECT_EQ(formatIso8601(SystemTime(microseconds(-1))), "1969-12-31T23:59:59Z");
    // Two days on from the distant past is 0001-01-01. Going back 731 days crosses year 0 with 366
    // days and year -1 with 365.
    EXPECT_EQ(formatIso8601(kDistantPast + seconds(2 * 86400) - seconds(731 * 86400)), "-0001-01-01T00:00:00Z");
    // The year grows to five digits rather than wrapping or being cut.
    EXPECT_EQ(formatIso8601(*parseIso8601("9999-12-31T23:59:59Z") + seconds(1)), "10000-01-01T00:00:00Z");
}

// The offset is subtracted to reach UTC: 13:20:30 at +03:00 is 10:20:30, and 04:50:30 at -05:30 is
// also 10:20:30. At +14:00 the subtraction moves the date back a day too.
TEST(TimeIso8601, AppliesOffsets) {
    const SystemTime utc = *parseIso8601("2025-03-01T10:20:30Z");
    EXPECT_EQ(parseIso8601("2025-03-01T10:20:30+00:00"), utc);
    EXPECT_EQ(parseIso8601("2025-03-01T10:20:30-00:00"), utc);
    EXPECT_EQ(parseIso8601("2025-03-01T13:20:30+03:00"), utc);
    EXPECT_EQ(parseIso8601("2025-03-01T04:50:30-05:30"), utc);
    EXPECT_EQ(parseIso8601("2025-03-02T00:20:30+14:00"), utc);  // across midnight
}

TEST(TimeIso8601, RefusesMalformedText) {
    const char* bad[] = {
        "",
        "2025-03-01",                    // date without time
        "2025-03-01T10:20:30",           // no zone
        "2025-03-01T10:20Z",             // no seconds
        "2025-3-01T10:20:30Z",           // one-digit month
        "25-03-01T10:20:30Z",            // two-digit year
        "+2025-03-01T10:20:30Z",         // signed year
        "2025-03-01 10:20:30Z",          // space instead of T
        "2025-03-01t10:20:30Z",          // lower-case t
        "2025-03-01T10:20:30z",          // lower-case z
        "20250301T102030Z",              // basic format
        " 2025-03-01T10:20:30Z",         // leading space
        "2025-03-01T10:20:30Z ",         // trailing space
        "2025-03-01T10:20:30ZZ",
        "2025-03-01T10:20:30+0200",      // offset without colon
        "2025-03-01T10:20:30+02",        // offset without minutes
        "2025-03-01T10:20:30+24:00",     // offset hours out of range
        "2025-03-01T10:20:30+02:60",
        "2025-00-01T10:20:30Z",
        "2025-13-01T10:20:30Z",
        "2025-01-00T10:20:30Z",
        "2025-01-32T10:20:30Z",
        "2025-04-31T10:20:30Z",
        "2023-02-29T10:20:30Z",          // not a leap year
        "1900-02-29T10:20:30Z",          // not a leap year (century)
        "2025-03-01T24:00:00Z",
        "2025-03-01T10:60:30Z",
        "2025-03-01T10:20:60Z",          // no leap seconds
        "2025-03-01T10:20:30.Z",         // empty fraction
        "2025-03-01T10:20:30,5Z",        // comma fraction
        "2025-03-01T1a:20:30Z",
        "２０２５-03-01T10:20:30Z",      // full-width digits
    };
    for (const char* text : bad) {
        EXPECT_EQ(parseIso8601(text), std::nullopt) << text;
        // Allowing a fraction must loosen nothing else, so the whole list is refused in that mode
        // as well.
        EXPECT_EQ(parseIso8601(text, true), std::nullopt) << text;
    }
}

TEST(TimeIso8601, FractionOnlyWhenAllowed) {
    const SystemTime whole = *parseIso8601("2025-03-01T10:20:30Z");
    EXPECT_EQ(parseIso8601("2025-03-01T10:20:30.5Z"), std::nullopt);
    // A fraction of zeros is refused too: the form of the text decides, not its value.
    EXPECT_EQ(parseIso8601("2025-03-01T10:20:30.000Z"), std::nullopt);
    EXPECT_EQ(parseIso8601("2025-03-01T10:20:30.5Z", true), whole + microseconds(500'000));
    EXPECT_EQ(parseIso8601("2025-03-01T10:20:30.123Z", true), whole + microseconds(123'000));
    // Digits after the sixth are dropped, not rounded; rounding .123456789 would give 123457
    // microseconds.
    EXPECT_EQ(parseIso8601("2025-03-01T10:20:30.123456789Z", true), whole + microseconds(123'456));
    EXPECT_EQ(parseIso8601("2025-03-01T12:20:30.25+02:00", true), whole + microseconds(250'000));
}

// The database form has a space in place of T and no zone, and is taken as UTC. Fractions are cut
// when writing and refused when reading.
TEST(TimeSqlite, FormatsAndParsesTheDatabaseForm) {
    const SystemTime t = *parseIso8601("2025-03-01T10:20:30Z");
    EXPECT_EQ(formatSqliteDateTime(t), "2025-03-01 10:20:30");
    EXPECT_EQ(formatSqliteDateTime(t + microseconds(999'999)), "2025-03-01 10:20:30");
    EXPECT_EQ(parseSqliteDateTime("2025-03-01 10:20:30"), t);
    EXPECT_EQ(parseSqliteDateTime("1969-12-31 23:59:59"), SystemTime(seconds(-1)));
    const char* bad[] = {"2025-03-01T10:20:30Z", "2025-03-01T10:20:30", "2025-03-01 10:20:30Z",
                         "2025-03-01 10:20:30.123", "2025-03-01", "2025-02-30 10:20:30", " 2025-03-01 10:20:30"};
    for (const char* text : bad) EXPECT_EQ(parseSqliteDateTime(text), std::nullopt) << text;
}

TEST(TimeCompactStamp, DropsSeparators) {
    EXPECT_EQ(formatCompactStamp(*parseIso8601("2026-12-13T07:27:02Z")), "20261213T072702Z");
    // 48 hours after the distant past is 0001-01-01; the year is padded to four digits so that the
    // stamp keeps its width.
    EXPECT_EQ(formatCompactStamp(kDistantPast + std::chrono::hours(48)), "00010101T000000Z");
}

TEST(TimeCivil, AgreesWithTimegmAcrossCenturies) {
    // glibc's timegm as an independent reference, one probe every 7 hours and 13 seconds.
    for (std::int64_t s = -2'208'988'800; s < 4'102'444'800; s += 7 * 3600 + 13) {
        // The probes run from 1900 up to 2100. The odd step moves the hour, minute and second
        // along with the date, so they do not keep hitting the same time of day.
        const CivilTime c = toCivilUtc(SystemTime(seconds(s)));
        tm fields{};
        // tm counts years from 1900 and months from 0, while CivilTime holds the plain year and
        // months from 1.
        fields.tm_year = c.year - 1900;
        fields.tm_mon = c.month - 1;
        fields.tm_mday = c.day;
        fields.tm_hour = c.hour;
        fields.tm_min = c.minute;
        fields.tm_sec = c.second;
        ASSERT_EQ(timegm(&fields), s) << formatIso8601(SystemTime(seconds(s)));
        ASSERT_EQ(fromCivilUtc(c), SystemTime(seconds(s)));
    }
}

TEST(TimeCivil, DaysStepThroughTheCalendar) {
    // Every day from 0000-03-01 to 2401-01-01: conversions invert each other and each day
    // follows the previous one in the calendar.
    constexpr std::int64_t kDay = 86'400;
    // Starting at noon keeps each probe in the middle of its day, so an error of a few hours shows
    // up in the hour check before it could alter the date.
    const SystemTime first = fromCivilUtc({0, 3, 1, 12, 0, 0});
    const SystemTime last = *parseIso8601("2401-01-01T12:00:00Z");
    CivilTime previous = toCivilUtc(first);
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    ASSERT_EQ((std::array{previous.year, previous.month, previous.day}), (std::array{0, 3, 1}));
    for (SystemTime t = first + seconds(kDay); t <= last; t += seconds(kDay)) {
        const CivilTime c = toCivilUtc(t);
        ASSERT_EQ(fromCivilUtc(c), t);
        ASSERT_EQ(c.hour, 12);
        // A day may follow only as the next day of the month, the first of the next month, or
        // January 1 after December 31.
        const bool nextDay = c.year == previous.year && c.month == previous.month && c.day == previous.day + 1;
        const bool nextMonth = c.year == previous.year && c.month == previous.month + 1 && c.day == 1;
        const bool nextYear = c.year == previous.year + 1 && c.month == 1 && c.day == 1 && previous.month == 12 &&
                              previous.day == 31;
        ASSERT_TRUE(nextDay || nextMonth || nextYear) << formatIso8601(t);
        // Worked out here independently of the code under test: 1900 is not a leap year, 2000 is.
        const bool leap = (c.year % 4 == 0 && c.year % 100 != 0) || c.year % 400 == 0;
        if (c.month == 2 && c.day == 29) {
            ASSERT_TRUE(leap) << c.year;
        }
        // The next-month rule alone would accept March 1 right after February 28, so leap years
        // are held to the 29th here.
        if (c.month == 3 && c.day == 1 && leap) {
            ASSERT_EQ(previous.day, 29) << c.year;
        }
        previous = c;
    }
}

// Days are counted from 1970-01-01, negative before it. The rows for 0000-03-01 and 0001-01-01 are
// 306 days apart, the length of March to December.
TEST(TimeCivil, DayNumbers) {
    struct Case {
        std::int64_t year;
        unsigned month, day;
        std::int64_t days;
    };
    const Case cases[] = {{1970, 1, 1, 0}, {1969, 12, 31, -1}, {2001, 1, 1, 11323}, {2000, 2, 29, 11016},
                          {1, 1, 1, -719162}, {0, 3, 1, -719468}, {9999, 12, 31, 2932896}};
    for (const auto& c : cases) {
        EXPECT_EQ(daysFromCivil(c.year, c.month, c.day), c.days) << c.year;
        std::int64_t y;
        unsigned m, d;
        civilFromDays(c.days, y, m, d);
        // Widening month and day to the type of the year lets one comparison cover all three.
        EXPECT_EQ((std::array<std::int64_t, 3>{y, m, d}), (std::array<std::int64_t, 3>{c.year, c.month, c.day}));
    }
}

// Fields out of range carry into the next larger one: month 13 is January of the next year, month
// 0 the December before, and second 60 can roll over a whole year. parseIso8601 refuses such
// fields, so that strictness cannot come from this conversion.
TEST(TimeCivil, FieldsCarryOver) {
    const SystemTime newYear = *parseIso8601("2026-01-01T00:00:00Z");
    EXPECT_EQ(fromCivilUtc({2025, 13, 1, 0, 0, 0}), newYear);
    EXPECT_EQ(fromCivilUtc({2025, 12, 32, 0, 0, 0}), newYear);
    EXPECT_EQ(fromCivilUtc({2025, 12, 31, 23, 59, 60}), newYear);
    EXPECT_EQ(fromCivilUtc({2026, 0, 1, 0, 0, 0}), *parseIso8601("2025-12-01T00:00:00Z"));
    const CivilTime c = toCivilUtc(*parseIso8601("2024-02-29T12:34:56Z"));
    EXPECT_EQ((std::array{c.year, c.month, c.day, c.hour, c.minute, c.second}), (std::array{2024, 2, 29, 12, 34, 56}));
}

}  // namespace
}  // namespace vandrel
