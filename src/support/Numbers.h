#pragma once
// Locale-independent number text: what goes into SQL, JSON or machine-read text.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vandrel::numbers {

std::string formatInt(std::int64_t value);
std::string formatUInt(std::uint64_t value);
// Shortest text that parses back to the same double. Plain decimals from 1e-4 up to 2^53,
// integral values with ".0" ("50.0", "1700000000.0", "-0.0"); exponent form outside
// that range ("1e+16", "1.5e-05"). NaN and infinities are written "nan", "inf" and "-inf".
std::string formatDouble(double value);
// Fixed number of decimals (negative counts as 0), "." separator, never locale dependent.
std::string formatFixed(double value, int decimals);

// Strict parsing: the whole text must be a decimal number (no spaces, no trailing garbage,
// one optional leading "+" or "-"); values out of range are refused.
std::optional<std::int64_t> parseInt(std::string_view text);
std::optional<std::int64_t> parseInt(std::string_view text, std::int64_t min, std::int64_t max);
std::optional<std::uint64_t> parseUInt(std::string_view text);
// Finite doubles only (decimal or exponent form, "1.5", ".5", "2e3"); "inf", "nan",
// hexadecimal and out-of-range values ("1e400") are refused.
std::optional<double> parseDouble(std::string_view text);

// Orders two texts the way version texts are compared: runs of ASCII digits by their
// numeric value ("0.15.100" after "0.15.26", "01" equal to "1", any length), every other
// character by its code point, case-sensitive, no locale. A text that is a prefix of the
// other (in these units) orders first ("0.15.26" before "0.15.26.1").
std::strong_ordering compareNumericText(std::string_view a, std::string_view b);

}  // namespace vandrel::numbers
