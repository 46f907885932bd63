/*
 * Turns a signed byte count into display text by working on its unsigned magnitude and putting the
 * minus sign back last. Counts below 1000 are printed exactly; larger ones pick a unit from a
 * table, are rounded as a scaled whole number, and only then split into integer and fraction
 * digits. There is no shared mutable state.
 */
#include "support/ByteCountFormat.h"

#include <array>
#include <cmath>
#include <string_view>

namespace vandrel {

namespace {

struct Unit {
    std::string_view name;
    int maxFractionDigits;
};

// Ordered by rising powers of 1000: the formatter advances index and divisor together, so the
// order matters.
constexpr std::array<Unit, 7> kUnits{{
    {"байт", 0},
    {"КБ", 0},
    {"МБ", 1},
    {"ГБ", 2},
    {"ТБ", 2},
    {"ПБ", 2},
    {"ЭБ", 2},
}};

// No-break space: the Russian digit-group separator.
constexpr std::string_view kGroupSeparator = "\u00A0";

std::string groupedInteger(std::uint64_t value) {
    std::string digits = std::to_string(value);
    std::string out;
    const std::size_t n = digits.size();
    for (std::size_t i = 0; i < n; ++i) {
        // True when the digits left form whole groups of three: 1234567 gets separators before
        // indexes 1 and 4.
        if (i > 0 && (n - i) % 3 == 0) out += kGroupSeparator;
        out += digits[i];
    }
    return out;
}

// `scaled` is the value in units of 10^-digits, already rounded.
std::string decimalText(std::uint64_t scaled, int digits) {
    std::uint64_t divisor = 1;
    for (int i = 0; i < digits; ++i) divisor *= 10;
    std::uint64_t whole = scaled / divisor;
    std::uint64_t fraction = scaled % divisor;
    std::string text = groupedInteger(whole);
    if (fraction != 0) {
        std::string f = std::to_string(fraction);
        // Restores leading zeros lost by to_string: scaled 105 with two digits leaves fraction 5,
        // which becomes "05", giving "1,05".
        f.insert(0, static_cast<std::size_t>(digits) - f.size(), '0');
        while (!f.empty() && f.back() == '0') f.pop_back();
        text += ',';
        text += f;
    }
    return text;
}

}  // namespace

std::string formatByteCount(std::int64_t bytes) {
    if (bytes == 0) return "Ноль КБ";
    const bool negative = bytes < 0;
    // Magnitude without overflow for the smallest value.
    const std::uint64_t magnitude =
        negative ? static_cast<std::uint64_t>(-(bytes + 1)) + 1 : static_cast<std::uint64_t>(bytes);

    std::string text;
    if (magnitude < 1000) {
        text = std::to_string(magnitude) + " " + std::string(kUnits[0].name);
    } else {
        std::size_t unit = 1;
        double base = 1000.0;
        while (unit + 1 < kUnits.size() && static_cast<double>(magnitude) >= base * 1000.0) {
            ++unit;
            base *= 1000.0;
        }
        for (;;) {
            const int digits = kUnits[unit].maxFractionDigits;
            const double factor = std::pow(10.0, digits);
            // Ties go to the even neighbour, as the platform's number formatter does.
            const double scaled = std::nearbyint(static_cast<double>(magnitude) / base * factor);
            // Rounding can reach the next unit: 999950 bytes round to 1000 КБ, so the loop
            // recomputes from the magnitude and yields "1 МБ".
            if (scaled >= 1000.0 * factor && unit + 1 < kUnits.size()) {
                ++unit;
                base *= 1000.0;
                continue;
            }
            text = decimalText(static_cast<std::uint64_t>(scaled), digits) + " " + std::string(kUnits[unit].name);
            break;
        }
    }
    return negative ? "-" + text : text;
}

std::string formatByteCountAtLeastZero(std::int64_t bytes) { return formatByteCount(bytes < 0 ? 0 : bytes); }

}  // namespace vandrel
