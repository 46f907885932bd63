/*
 * Checks that numbers become text and come back without loss, whatever the locale, and that
 * malformed or out-of-range text is refused with an empty optional. Most tests walk a table and
 * put the failing text in the message. The round-trip test feeds the text of formatDouble straight
 * to parseDouble, so the two have to agree on one grammar. The locale tests change state of the
 * whole process and therefore run in a fixture that puts it back. The last test covers the
 * ordering of version-like text.
 */
#include "support/Numbers.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <locale>
#include <optional>
#include <random>
#include <sstream>
#include <string>

namespace vandrel::numbers {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Pins where the notation changes: 1e15 is still written out in full and 1e16 takes an exponent,
// while 0.0001 stays plain and 0.00001 becomes "1e-05". Plain whole values end in ".0", so they
// still read as floating point, and negative zero keeps its sign.
TEST(NumbersFormat, DoubleShortestForm) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {50.0, "50.0"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {0.25, "0.25"},
        {0.1, "0.1"},
        {-3.0, "-3.0"},
        {1700000000.0, "1700000000.0"},
        {1700000000.25, "1700000000.25"},
        {123456789.123, "123456789.123"},
        {1e6, "1000000.0"},
        {1e15, "1000000000000000.0"},
        {9007199254740992.0, "9007199254740992.0"},  // 2^53, the last exact integer
        {1e16, "1e+16"},
        {1e21, "1e+21"},
        {1.5e300, "1.5e+300"},
        {0.0001, "0.0001"},
        {0.00001, "1e-05"},
        {-1.5e-5, "-1.5e-05"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {std::numeric_limits<double>::denorm_min(), "5e-324"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
        {kInf, "inf"},
        {-kInf, "-inf"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatDouble(c.value), c.text) << c.text;
}

TEST(NumbersFormat, DoubleRoundTripsExactly) {
    // A fixed seed gives the same sequence on every run, so a failure can be repeated.
    std::mt19937_64 random(20240501);
    for (int i = 0; i < 20000; ++i) {
        double value;
        const std::uint64_t bits = random();
        // Random bit patterns reach every exponent, subnormals included, which a random value from
        // a plain range would hardly do.
        std::memcpy(&value, &bits, sizeof value);
        // Infinities and NaN are passed over because parseDouble refuses their text.
        if (!std::isfinite(value)) continue;
        // Odd rounds swap the raw pattern for an everyday magnitude: a whole number below
        // 100000000 scaled by a power of two from 2^-20 to 2^19. The scaling is exact, so the
        // value often has a short binary fraction or none.
        if (i % 2) value = std::ldexp(static_cast<double>(bits % 100000000), static_cast<int>(bits % 40) - 20);
        const std::string text = formatDouble(value);
        // Text without a point or an exponent would look like an integer to a reader that tells
        // the two apart.
        ASSERT_NE(text.find_first_of(".e"), std::string::npos) << text;
        const auto back = parseDouble(text);
        ASSERT_TRUE(back.has_value()) << text;
        // Bits are compared instead of values, since 0.0 == -0.0 would hide a lost sign.
        std::uint64_t backBits;
        std::memcpy(&backBits, &*back, sizeof backBits);
        std::uint64_t valueBits;
        std::memcpy(&valueBits, &value, sizeof valueBits);
        ASSERT_EQ(backBits, valueBits) << text;
    }
}

TEST(NumbersFormat, IntegersAndFixed) {
    EXPECT_EQ(formatInt(0), "0");
    EXPECT_EQ(formatInt(-42), "-42");
    // The smallest 64-bit integer has no positive counterpart, so an implementation that negates
    // first would overflow here.
    EXPECT_EQ(formatInt(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
    EXPECT_EQ(formatUInt(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");

    // A negative count of decimals acts as zero, large values are written without an exponent, and
    // NaN and infinity ignore the count.
    struct Case {
        double value;
        int decimals;
        const char* text;
    } cases[] = {
        {1.5, 2, "1.50"},
        {3.14159, 3, "3.142"},
        {1.005, 2, "1.00"},  // the double lies just below 1.005
        {-0.5, 1, "-0.5"},
        {42.0, 0, "42"},
        {42.0, -3, "42"},
        {1e20, 1, "100000000000000000000.0"},
        {std::numeric_limits<double>::quiet_NaN(), 2, "nan"},
        {-kInf, 2, "-inf"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatFixed(c.value, c.decimals), c.text) << c.text;
    // The result is 1202 characters long, which rules out a small buffer of fixed size.
    EXPECT_EQ(formatFixed(1.0, 1200), "1." + std::string(1200, '0'));
}

// A process-wide locale with a comma as decimal separator and grouping, as a German or
// Russian desktop session would have.
class CommaLocale : public testing::Test {
protected:
    struct CommaPunct : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        // The string holds the byte 3, not the digit '3': groups of three, with the last size
        // repeating for all higher digits.
        std::string do_grouping() const override { return "\3"; }
    };

    void SetUp() override {
        // With a null name setlocale only reports the current setting. The text is copied at once
        // because a later setlocale call may overwrite it.
        savedC_ = std::setlocale(LC_ALL, nullptr);
        // The first installed name wins. When none is installed the C locale stays as it was and
        // only the C++ side gets the comma.
        for (const char* name : {"de_DE.UTF-8", "ru_RU.UTF-8", "de_DE.utf8", "ru_RU.utf8"})
            if (std::setlocale(LC_ALL, name)) break;
        // The new locale takes ownership of the facet and deletes it with its last user. global
        // returns the previous locale, which TearDown needs.
        savedCpp_ = std::locale::global(std::locale(std::locale::classic(), new CommaPunct));
    }
    void TearDown() override {
        // Order matters: making a named C++ locale global also sets the C locale, so the saved C
        // setting has to be restored after it.
        std::locale::global(savedCpp_);
        std::setlocale(LC_ALL, savedC_.c_str());
    }

private:
    std::string savedC_;
    std::locale savedCpp_;
};

TEST_F(CommaLocale, NumberTextIgnoresTheLocale) {
    // A stream takes the global locale when it is constructed, so it has to be created after SetUp
    // has run.
    std::ostringstream stream;
    stream << 1234.5;
    ASSERT_EQ(stream.str(), "1.234,5");  // the locale really is in force for streams

    EXPECT_EQ(formatDouble(50.0), "50.0");
    EXPECT_EQ(formatDouble(1234.5), "1234.5");
    EXPECT_EQ(formatFixed(1.5, 2), "1.50");
    EXPECT_EQ(formatInt(1234567), "1234567");
    EXPECT_EQ(parseDouble("1.5"), 1.5);
    // The comma stays refused even where it is the locale's decimal sign, and "1.234" below is not
    // read as a grouped 1234.
    EXPECT_EQ(parseDouble("1,5"), std::nullopt);
    EXPECT_EQ(parseInt("1.234"), std::nullopt);
}

// One sign at most, then decimal digits to the very end of the text. Leading zeros do not mean
// octal: "007" is 7. Both ends of the 64-bit range are accepted and one step beyond either is
// refused, not clamped.
TEST(NumbersParse, IntegersAreStrict) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> value;
    } cases[] = {
        {"0", 0},
        {"-0", 0},
        {"123", 123},
        {"+5", 5},
        {"007", 7},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1x", std::nullopt},
        {"+-1", std::nullopt},
        {"-+1", std::nullopt},
        {"++1", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"1.0", std::nullopt},
        {"1e3", std::nullopt},
        {"0x10", std::nullopt},
        {"\uFF11", std::nullopt},  // fullwidth digit one
    };
    for (const auto& c : cases) EXPECT_EQ(parseInt(c.text), c.value) << '"' << c.text << '"';

    // Both bounds are inclusive: with 1 to 10 the texts "1" and "10" pass, "0" and "11" do not.
    EXPECT_EQ(parseInt("10", 1, 10), 10);
    EXPECT_EQ(parseInt("1", 1, 10), 1);
    EXPECT_EQ(parseInt("0", 1, 10), std::nullopt);
    EXPECT_EQ(parseInt("11", 1, 10), std::nullopt);
    EXPECT_EQ(parseInt("x", 1, 10), std::nullopt);

    EXPECT_EQ(parseUInt("18446744073709551615"), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(parseUInt("+1"), 1u);
    EXPECT_EQ(parseUInt("18446744073709551616"), std::nullopt);
    EXPECT_EQ(parseUInt("-1"), std::nullopt);
    // A minus sign is refused for unsigned values even before zero, although parseInt takes "-0".
    EXPECT_EQ(parseUInt("-0"), std::nullopt);
    EXPECT_EQ(parseUInt(""), std::nullopt);
}

// A digit is needed on at least one side of the point, so ".5" and "5." pass and "." fails. Names
// of infinity and NaN are refused, and so is a number too large for a double, so a value that is
// present is finite.
TEST(NumbersParse, DoublesAreStrictAndFinite) {
    struct Case {
        const char* text;
        std::optional<double> value;
    } cases[] = {
        {"1.5", 1.5},
        {"-2", -2.0},
        {"+2.5", 2.5},
        {".5", 0.5},
        {"5.", 5.0},
        {"1e3", 1000.0},
        {"1E-3", 0.001},
        {"1700000000.25", 1700000000.25},
        {"1e-320", 1e-320},  // subnormal
        {"", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1x", std::nullopt},
        {"+-1", std::nullopt},
        {"--1", std::nullopt},
        {"1,5", std::nullopt},
        {".", std::nullopt},
        {"e5", std::nullopt},
        {"inf", std::nullopt},
        {"-inf", std::nullopt},
        {"infinity", std::nullopt},
        {"nan", std::nullopt},
        {"NaN", std::nullopt},
        {"1e400", std::nullopt},
        {"-1e400", std::nullopt},
        {"1e-400", std::nullopt},  // underflow is out of range too
        {"0x1p3", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parseDouble(c.text), c.value) << '"' << c.text << '"';
    const auto negativeZero = parseDouble("-0");
    ASSERT_TRUE(negativeZero.has_value());
    // The table cannot show this, as both zeros compare equal; only the sign bit tells them apart.
    EXPECT_TRUE(*negativeZero == 0.0 && std::signbit(*negativeZero));
}

// Digit runs are compared as numbers of any length: "0.15.100" comes after "0.15.26" because 100
// exceeds 26. Text that is a prefix of the other comes first.
TEST(CompareNumericText, OrdersDigitRunsByValueAndTheRestByCodePoint) {
    struct Case {
        const char* a;
        const char* b;
        int expected;  // -1, 0, 1
    };
    const Case cases[] = {
        {"0.15.100", "0.15.26", 1},
        {"0.16", "0.15.26", 1},
        {"0.15.9", "0.15.26", -1},
        {"0.15.3", "0.15.26", -1},
        {"0.15.26", "0.15.26", 0},
        {"0.15.26.1", "0.15.26", 1},
        {"0.15.26", "0.15.26.1", -1},
        {"1.01", "1.1", 0},                                  // leading zeros do not count
        {"2.0", "10.0", -1},                                 // by value, not by text
        {"1.99999999999999999999999", "1.100000000000000000000000", -1},  // longer than 64 bits
        {"1.0b", "1.0a", 1},
        {"1.0B", "1.0a", -1},                                // case-sensitive: "B" before "a"
        {"1.0-beta", "1.0", 1},
        {"", "", 0},
        {"", "0", -1},
        {"a", "1", 1},                                       // code points: "1" (0x31) before "a"
        {"1.ж", "1.z", 1},                                   // beyond ASCII by code point
    };
    for (const auto& c : cases) {
        const auto order = compareNumericText(c.a, c.b);
        // Only the sign of the result counts, so it is reduced to -1, 0 or 1 before comparing.
        const int got = order < 0 ? -1 : (order > 0 ? 1 : 0);
        EXPECT_EQ(got, c.expected) << '"' << c.a << "\" vs \"" << c.b << '"';
        // Swapping the arguments has to flip the sign; sorting with an order that breaks this rule
        // is undefined.
        const auto reverse = compareNumericText(c.b, c.a);
        EXPECT_EQ(reverse < 0 ? -1 : (reverse > 0 ? 1 : 0), -c.expected) << "reversed " << c.a;
    }
}

}  // namespace
}  // namespace vandrel::numbers
