/*
 * Pins down the Russian text that formatByteCount gives for a byte count, from zero to both ends
 * of the 64-bit range. A second function, which shows negative counts as zero, is checked against
 * the first.
 */
#include "support/ByteCountFormat.h"

#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace vandrel {
namespace {

const std::string nbsp = "\u00A0";

TEST(ByteCountFormat, FileStyleInRussian) {
    struct Case {
        std::int64_t bytes;
        std::string expected;
    };
    // Units step by 1000, not 1024. КБ shows no decimals, МБ at most one and larger units at most
    // two, with trailing zeros dropped: 12345678 is 12.345678 МБ and reads 12,3, while 5500000000
    // reads 5,5 ГБ.
    const Case cases[] = {
        {0, "Ноль КБ"},
        {1, "1 байт"},
        {999, "999 байт"},
        {1000, "1 КБ"},
        {1024, "1 КБ"},
        {1500, "2 КБ"},     // ties go to the even neighbour
        {2500, "2 КБ"},
        {11999, "12 КБ"},
        {900000, "900 КБ"},
        {999999, "1 МБ"},   // 1000 КБ after rounding is shown in the next unit
        {1000000, "1 МБ"},
        {2000000, "2 МБ"},
        {12345678, "12,3 МБ"},
        {123456789, "123,5 МБ"},
        {999900000, "999,9 МБ"},
        {1234567898, "1,23 ГБ"},
        {12345678987, "12,35 ГБ"},
        {5500000000, "5,5 ГБ"},
        {1000000000000, "1 ТБ"},
        {536870912000, "536,87 ГБ"},
        {std::numeric_limits<std::int64_t>::max(), "9,22 ЭБ"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatByteCount(c.bytes), c.expected) << c.bytes;
}

TEST(ByteCountFormat, NegativeValuesKeepTheirSign) {
    EXPECT_EQ(formatByteCount(-1), "-1 байт");
    EXPECT_EQ(formatByteCount(-1234567898), "-1,23 ГБ");
    // The smallest value has no positive counterpart in 64 bits, so plain negation would overflow.
    EXPECT_EQ(formatByteCount(std::numeric_limits<std::int64_t>::min()), "-9,22 ЭБ");
}

// The screens' texts: a negative count shows as 0, the smallest one too.
TEST(ByteCountFormat, AtLeastZeroShowsNegativesAsZero) {
    const std::int64_t cases[] = {0, -1, -1234567898, std::numeric_limits<std::int64_t>::min()};
    for (const std::int64_t bytes : cases) EXPECT_EQ(formatByteCountAtLeastZero(bytes), formatByteCount(0)) << bytes;
    EXPECT_EQ(formatByteCountAtLeastZero(1'234'567), "1,2 МБ");
}

}  // namespace
}  // namespace vandrel
