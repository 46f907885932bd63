// The formatters, the ETA wording, the grouped counts, the button paints and the glyph table:
// exact texts, Russian included. Dates run under TZ=UTC (set by the test's environment).
#include "ui/design/Formatters.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/GroupedCount.h"
#include "support/ProcessLocale.h"
#include "support/TempDir.h"
#include "support/Time.h"
#include "ui/design/ButtonStyles.h"
#include "ui/design/SymbolGlyphs.h"

namespace vandrel {
namespace {

using std::chrono::microseconds;
using std::chrono::seconds;

// Runs tables of inputs through the text formatters, button paints and glyph lookup, and compares
// each result with an exact expected value. The two speed tables are functions because each is
// used twice: once under the locale the process already has, and once per locale set with
// setlocale. Those locale loops change state shared by the whole process, so they end by going
// back to "C". The grouped counts depend on environment variables instead, which a scoped object
// replaces for one row and then restores.
struct SpeedCase {
    double rate;
    const char* text;
};
// Binary megabytes: 1572864 / 1048576 = 1.5. Zero, negative and non-finite rates give the short "0
// МБ/с", while a positive rate keeps one decimal even when it rounds to nothing, so 1 B/s reads
// "0,0 МБ/с". The 0.04 and 0.06 rows sit on either side of the rounding step to 0,1.
std::vector<SpeedCase> speedCases() {
    const double inf = std::numeric_limits<double>::infinity();
    return {
        {0, "0 МБ/с"},
        {-5, "0 МБ/с"},
        {inf, "0 МБ/с"},
        {-inf, "0 МБ/с"},
        {std::nan(""), "0 МБ/с"},
        {1, "0,0 МБ/с"},
        {1048576, "1,0 МБ/с"},
        {1572864, "1,5 МБ/с"},
        {1048576.0 * 1234.56, "1234,6 МБ/с"},  // no grouping
        {1048576.0 * 1234567.3, "1234567,3 МБ/с"},
        {1048576.0 * 0.04, "0,0 МБ/с"},
        {1048576.0 * 0.06, "0,1 МБ/с"},
    };
}

TEST(Formatters, SpeedText) {
    for (const auto& c : speedCases()) EXPECT_EQ(speedText(c.rate), c.text) << c.rate;
}

// The process's locale (the window's QApplication sets the user's) changes nothing: the same
// texts under C, under Russian (a comma, grouping by a narrow no-break space) and under Pashto
// (the Arabic decimal separator "٫" and its group separator). A locale the system lacks is
// compiled into the test's folder with localedef and found through LOCPATH.
TEST(Formatters, SpeedTextUnderTheProcessLocale) {
    // Holds the compiled locales, so it is declared before the loop and outlives every setlocale
    // call that may read from it.
    test::TempDir compiled;
    const std::vector<std::string> locales = {"C", "ru_RU.UTF-8", "ps_AF.UTF-8"};
    // The skip returns before the first setlocale call, so there is no locale to restore on this
    // path.
    if (const auto missing = test::makeLocalesAvailable(locales, compiled.path()))
        GTEST_SKIP() << "the locales cannot be made here: " << *missing;
    for (const std::string& locale : locales) {
        SCOPED_TRACE(locale);
        // A failed setlocale returns null and leaves the old locale in force. Without this check
        // the rows would pass again under the previous locale and prove nothing about this one.
        ASSERT_NE(std::setlocale(LC_ALL, locale.c_str()), nullptr);
        for (const auto& c : speedCases()) EXPECT_EQ(speedText(c.rate), c.text) << c.rate;
    }
    // The locale belongs to the process, so without this line later tests in the same run would
    // start under the Pashto one.
    std::setlocale(LC_ALL, "C");
}

// The three speed texts of the layout by sections: decimal megabytes from 100,000 B/s on;
// below, and for a rate that is not finite (an infinite one passes the 100,000 test and
// would print "inf"), the zero or dash text.
struct DecimalSpeedCase {
    double rate;
    const char* value;
    const char* text;
    const char* valueOrDash;
};
// Here a megabyte is 1,000,000 bytes, unlike in speedCases: 12'345'678 gives 12,3. The first two
// rows pin the threshold, as 99'999 would also round to 0,1 but counts as zero. 149'999 is
// 0.149999 and rounds down to 0,1. For a rate below the threshold the bare value keeps its decimal
// ("0,0"), the text with a unit drops it ("0 МБ/с") and the third form is a dash.
std::vector<DecimalSpeedCase> decimalSpeedCases() {
    const double inf = std::numeric_limits<double>::infinity();
    return {
        {99'999, "0,0", "0 МБ/с", "—"},
        {100'000, "0,1", "0,1 МБ/с", "0,1"},
        {12'345'678, "12,3", "12,3 МБ/с", "12,3"},
        {149'999, "0,1", "0,1 МБ/с", "0,1"},
        {1'250'000'000, "1250,0", "1250,0 МБ/с", "1250,0"},  // no grouping
        {0, "0,0", "0 МБ/с", "—"},
        {-200'000, "0,0", "0 МБ/с", "—"},
        {std::nan(""), "0,0", "0 МБ/с", "—"},
        {inf, "0,0", "0 МБ/с", "—"},
        {-inf, "0,0", "0 МБ/с", "—"},
    };
}

// Uses EXPECT, not ASSERT, so one bad row does not hide the others. Under the locale test the
// caller's SCOPED_TRACE adds the locale to each failure.
void expectDecimalSpeedTexts() {
    for (const auto& c : decimalSpeedCases()) {
        EXPECT_EQ(megabytesPerSecondValue(c.rate), c.value) << c.rate;
        EXPECT_EQ(megabytesPerSecondText(c.rate), c.text) << c.rate;
        EXPECT_EQ(megabytesPerSecondValueOrDash(c.rate), c.valueOrDash) << c.rate;
    }
}

TEST(Formatters, DecimalSpeedTexts) { expectDecimalSpeedTexts(); }

// Under a comma-decimal locale (and the Pashto one, whose separators are Arabic) the same texts.
TEST(Formatters, DecimalSpeedTextsUnderTheProcessLocale) {
    test::TempDir compiled;
    // "C" is not listed here because DecimalSpeedTexts already covers the locale the process has
    // without a change.
    const std::vector<std::string> locales = {"ru_RU.UTF-8", "ps_AF.UTF-8"};
    if (const auto missing = test::makeLocalesAvailable(locales, compiled.path()))
        GTEST_SKIP() << "the locales cannot be made here: " << *missing;
    for (const std::string& locale : locales) {
        SCOPED_TRACE(locale);
        ASSERT_NE(std::setlocale(LC_ALL, locale.c_str()), nullptr);
        expectDecimalSpeedTexts();
    }
    std::setlocale(LC_ALL, "C");
}

TEST(Formatters, HoursMinutesText) {
    // Seconds are cut off, not rounded: 150 s is 2 min with 30 s dropped, and 7265 s is 2 h and 65
    // s, so 1 min. Hours never turn into days (360'000 / 3600 = 100). Negative input reads as
    // zero, including the smallest int64, whose negation would overflow.
    const struct {
        std::int64_t seconds;
        const char* text;
    } cases[] = {
        {0, "0 мин"},        {59, "0 мин"},           {150, "2 мин"},
        {3599, "59 мин"},    {3600, "1 ч 0 мин"},     {3720, "1 ч 2 мин"},
        {7265, "2 ч 1 мин"}, {360'000, "100 ч 0 мин"}, {-90, "0 мин"},
        {std::numeric_limits<std::int64_t>::min(), "0 мин"},
    };
    for (const auto& c : cases) EXPECT_EQ(hoursMinutesText(c.seconds), c.text) << c.seconds;
}

TEST(Formatters, HumanDuration) {
    // From one minute on the seconds are dropped (119 gives 1 min), and from one day on the
    // minutes are too. The smaller unit stays even when it is zero, as in "1 ч 0 мин". In the last
    // row 115 days take 9'936'000 s, and the 64'000 s left hold 17 full hours.
    const struct {
        std::int64_t seconds;
        const char* text;
    } cases[] = {
        {-30, "0 с"},
        {std::numeric_limits<std::int64_t>::min(), "0 с"},
        {0, "0 с"},
        {59, "59 с"},
        {60, "1 мин"},
        {119, "1 мин"},
        {3599, "59 мин"},
        {3600, "1 ч 0 мин"},
        {86'399, "23 ч 59 мин"},
        {86'400, "1 д 0 ч"},
        {90'061, "1 д 1 ч"},
        {10'000'000, "115 д 17 ч"},
    };
    for (const auto& c : cases) EXPECT_EQ(humanDuration(c.seconds), c.text) << c.seconds;
}

// Two abbreviated units chosen by the size of the duration, zero units left out.
TEST(Formatters, EtaDurationText) {
    // Unlike humanDuration, minutes keep their seconds (3599 gives "59 мин 59 с") and a zero
    // second unit disappears (3600 gives "1 ч"). A third unit is cut, not rounded up: 86399 stays
    // at 23 h 59 min, and 90061 loses its last 61 s.
    const struct {
        std::int64_t seconds;
        const char* text;
    } cases[] = {
        {-5, "0 с"},         {0, "0 с"},       {59, "59 с"},          {60, "1 мин"},        {3599, "59 мин 59 с"},
        {3600, "1 ч"},       {5400, "1 ч 30 мин"}, {86399, "23 ч 59 мин"}, {86400, "1 д"}, {90061, "1 д 1 ч"},
    };
    for (const auto& c : cases) EXPECT_EQ(etaDurationText(c.seconds), c.text) << c.seconds;
}

TEST(Formatters, ElapsedClockText) {
    const SystemTime start = fromSecondsSince1970(1'700'000'000.0);
    // Part seconds are cut, so 59.9 s shows 59, and the hours field grows past two digits instead
    // of wrapping at a day. The distance between the two ends of SystemTime does not fit its tick
    // count, so a plain subtraction would overflow; the expected text there is a zero clock in
    // both directions.
    const struct {
        const char* what;
        SystemTime start;
        SystemTime end;
        const char* text;
    } cases[] = {
        {"end before start", start, start - seconds(5), "00:00:00"},
        {"same moment", start, start, "00:00:00"},
        {"59.9 s", start, start + microseconds(59'900'000), "00:00:59"},
        {"3661 s", start, start + seconds(3661), "01:01:01"},
        {"360,000 s", start, start + seconds(360'000), "100:00:00"},
        {"the whole range", SystemTime::min(), SystemTime::max(), "00:00:00"},
        {"the whole range backwards", SystemTime::max(), SystemTime::min(), "00:00:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(elapsedClockText(c.start, c.end), c.text) << c.what;
}

TEST(Formatters, OptionalDateTextInRussianUnderUtc) {
    // The expected clock times equal the UTC times in the inputs only while local time is UTC. In
    // a zone three hours ahead, 09:05Z would read 12:05 and the rows would fail for a reason
    // unrelated to the formatter.
    ASSERT_STREQ(std::getenv("TZ"), "UTC");
    // Seconds are dropped without rounding, so 00:00:59 stays 00:00. May is written in full and
    // without a dot, while the other months here are shortened with one.
    const struct {
        std::optional<SystemTime> date;
        const char* text;
    } cases[] = {
        {std::nullopt, "—"},
        {parseIso8601("2024-05-01T09:05:00Z"), "1 мая 2024, 09:05"},
        {parseIso8601("2024-09-01T00:00:59Z"), "1 сент. 2024, 00:00"},
        {parseIso8601("2024-12-31T23:59:00Z"), "31 дек. 2024, 23:59"},
        {parseIso8601("2025-01-15T13:30:00Z"), "15 янв. 2025, 13:30"},
    };
    for (const auto& c : cases) EXPECT_EQ(optionalDateText(c.date), c.text);
}

TEST(Formatters, EtaTextRows) {
    using Status = StableETAEstimate::Status;
    // Wraps the estimate in an optional so that a row can tell "no estimate" from "an estimate
    // without seconds"; the two treat the fallback differently.
    const auto estimate = [](Status status, std::optional<std::int64_t> seconds) {
        StableETAEstimate e;
        e.status = status;
        e.seconds = seconds;
        return std::optional<StableETAEstimate>(e);
    };
    // The fallback counts only when there is no estimate or the estimate has too little data.
    // While warming up, or when ready without seconds, it is ignored. An estimate with seconds
    // wins: 7200 beats the fallback of 60. A fallback of 0 is a real value and prints "≈ 0 с". The
    // flag is true for wording without a duration and false when one is shown.
    const struct {
        const char* what;
        std::optional<StableETAEstimate> estimate;
        std::optional<std::int64_t> fallback;
        EtaText text;
    } cases[] = {
        {"nothing at all", std::nullopt, std::nullopt, {"считаем…", true}},
        {"fallback only", std::nullopt, 0, {"≈ 0 с", false}},
        {"warming up ignores the fallback", estimate(Status::warmingUp, std::nullopt), 300, {"считаем…", true}},
        {"ready without seconds ignores the fallback", estimate(Status::ready, std::nullopt), 300,
         {"считаем…", true}},
        {"ready", estimate(Status::ready, 7200), 60, {"≈ 2 ч 0 мин", false}},
        {"too little data", estimate(Status::insufficientData, std::nullopt), std::nullopt, {"мало данных", true}},
        {"too little data, fallback", estimate(Status::insufficientData, std::nullopt), 90, {"≈ 1 мин", false}},
    };
    for (const auto& c : cases) EXPECT_EQ(etaText(c.estimate, c.fallback), c.text) << c.what;
}

// The environment of one case, put back afterwards.
class LocaleEnvironment {
public:
    // A null argument removes the variable for the case. All three old values are saved before the
    // first change.
    LocaleEnvironment(const char* lcAll, const char* lcNumeric, const char* lang) {
        for (const char* name : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
            const char* value = std::getenv(name);
            // The value is copied into a string because the pointer from getenv may stop being
            // valid once setenv or unsetenv runs.
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        set("LC_ALL", lcAll);
        set("LC_NUMERIC", lcNumeric);
        set("LANG", lang);
    }
    ~LocaleEnvironment() {
        // A variable that was absent is removed again, not set to an empty string, so the process
        // ends up with the environment it began with.
        for (const auto& [name, value] : saved_) set(name.c_str(), value ? value->c_str() : nullptr);
    }

private:
    static void set(const char* name, const char* value) {
        // The 1 makes setenv replace an existing value; with 0 a variable already set would
        // silently keep its old one.
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(Formatters, GroupedCountsFollowTheUserLocale) {
    // LC_ALL decides before LC_NUMERIC, and LC_NUMERIC before LANG: German over an English LANG
    // gives 12.345, and an English LC_ALL over both gives 12,345. C and POSIX, an unknown locale
    // and no variable at all give the Russian grouping with a no-break space. LC_ALL=C does not
    // fall through to the English LANG.
    const struct {
        const char* lcAll;
        const char* lcNumeric;
        const char* lang;
        std::int64_t value;
        const char* text;
    } cases[] = {
        {nullptr, nullptr, nullptr, 12345, "12\u00a0345"},
        {"C", nullptr, "en_US.UTF-8", 12345, "12\u00a0345"},
        {"POSIX", nullptr, nullptr, 1234567, "1\u00a0234\u00a0567"},
        {nullptr, nullptr, "ru_RU.UTF-8", 12345, "12\u00a0345"},
        {nullptr, nullptr, "en_US.UTF-8", 12345, "12,345"},
        {nullptr, "de_DE.UTF-8", "en_US.UTF-8", 12345, "12.345"},
        {"en_US.UTF-8", "de_DE.UTF-8", "ru_RU.UTF-8", 12345, "12,345"},
        {nullptr, nullptr, "xx_YY.UTF-8", 12345, "12\u00a0345"},
        {nullptr, nullptr, "ru_RU.UTF-8", 7, "7"},
        {nullptr, nullptr, "ru_RU.UTF-8", -12345, "-12\u00a0345"},
    };
    for (const auto& c : cases) {
        // Lives for one pass of the loop, so no row sees another's variables. It also means
        // formatGroupedCount has to follow the environment as it is at the call; a locale
        // remembered from the first row would fail at the English one.
        LocaleEnvironment environment(c.lcAll, c.lcNumeric, c.lang);
        EXPECT_EQ(formatGroupedCount(c.value), c.text)
            << (c.lcAll ? c.lcAll : "-") << " " << (c.lcNumeric ? c.lcNumeric : "-") << " " << (c.lang ? c.lang : "-");
    }
}

TEST(ButtonStyles, FillsAndOutlinesByState) {
    using S = ButtonStyle;
    // Disabled wins over pressed: a disabled primary button keeps "control" when pressed. Pressing
    // changes the number beside "accent" for primary and header, but picks another colour name for
    // secondary.
    const struct {
        S style;
        bool enabled, pressed;
        ButtonPaint fill;
    } fills[] = {
        {S::primary, true, false, {"accent"}},
        {S::primary, true, true, {"accent", 0.88}},
        {S::primary, false, false, {"control"}},
        {S::primary, false, true, {"control"}},
        {S::secondary, true, false, {"control"}},
        {S::secondary, true, true, {"controlPressed"}},
        {S::secondary, false, true, {"controlDisabled"}},
        {S::header, true, false, {"accent"}},
        {S::header, true, true, {"accent", 0.88}},
        {S::header, false, false, {"controlDisabled"}},
    };
    for (const auto& c : fills) {
        EXPECT_EQ(buttonFill(c.style, c.enabled, c.pressed), c.fill) << int(c.style) << c.enabled << c.pressed;
    }
    // Focus wins over disabled: a focused button has the same outline, with 3 as its last value,
    // whether enabled or not. Without focus the last value is 1 and the colour depends on the
    // enabled state; a disabled primary takes "border" where the other two take "divider".
    const struct {
        S style;
        bool enabled, focused;
        ButtonPaint outline;
    } outlines[] = {
        {S::primary, true, true, {"textPrimary", 0.9, 3}},
        {S::primary, false, true, {"textPrimary", 0.9, 3}},
        {S::primary, true, false, {"accent", 1, 1}},
        {S::primary, false, false, {"border", 1, 1}},
        {S::secondary, true, true, {"accent", 1, 3}},
        {S::secondary, false, true, {"accent", 1, 3}},
        {S::secondary, true, false, {"border", 1, 1}},
        {S::secondary, false, false, {"divider", 1, 1}},
        {S::header, true, true, {"textPrimary", 0.9, 3}},
        {S::header, true, false, {"accent", 1, 1}},
        {S::header, false, false, {"divider", 1, 1}},
    };
    for (const auto& c : outlines) {
        EXPECT_EQ(buttonOutline(c.style, c.enabled, c.focused), c.outline)
            << int(c.style) << c.enabled << c.focused;
    }
}

TEST(SymbolGlyphs, EveryToneAndWidgetSymbolHasAGlyph) {
    for (const char* name : {"info.circle.fill", "checkmark.circle.fill", "exclamationmark.triangle.fill",
                             "xmark.octagon.fill", "chevron.right"}) {
        EXPECT_TRUE(symbolGlyphPath(name)) << name;
    }
    EXPECT_FALSE(symbolGlyphPath("no.such.symbol"));
    EXPECT_FALSE(symbolGlyphPath(""));
    // Dereferencing is sound only if every listed name also resolves through symbolGlyphPath, so
    // the two must stay in step. Path data in the SVG form begins with a move command, hence the
    // 'M'.
    for (auto name : symbolGlyphNames()) EXPECT_EQ(symbolGlyphPath(name)->front(), 'M') << name;
}

}  // namespace
}  // namespace vandrel
