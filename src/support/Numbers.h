#pragma once
// Locale-independent number text: what goes into SQL, JSON or machine-read text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vandrel::numbers {

std::string formatInt(std::int64_t value);
std::string formatUInt(std::uint64_t value);
// Shortest text that parses back to the same double, always with a "." or exponent
// for integral values written as "50.0" (the platform's default description).
// NaN and infinities are written "nan", "inf" and "-inf".
std::string formatDouble(double value);
// Fixed number of decimals, "." separator, never locale dependent.
std::string formatFixed(double value, int decimals);

// Strict parsing: the whole text must be a number (no spaces, no trailing garbage).
std::optional<std::int64_t> parseInt(std::string_view text);
std::optional<std::int64_t> parseInt(std::string_view text, std::int64_t min, std::int64_t max);
std::optional<std::uint64_t> parseUInt(std::string_view text);
// Finite doubles only; "inf", "nan" and out-of-range values are refused.
std::optional<double> parseDouble(std::string_view text);

}  // namespace vandrel::numbers
