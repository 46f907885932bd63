#include "support/Numbers.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <system_error>

namespace vandrel::numbers {
namespace {

template <typename T>
std::string formatInteger(T value) {
    std::array<char, 24> buffer;
    auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}

std::string nonFinite(double value) {
    if (std::isnan(value)) return "nan";
    return value < 0 ? "-inf" : "inf";
}

// A leading "+" is accepted once, as in "+5"; from_chars itself takes only "-".
std::string_view withoutPlus(std::string_view text) {
    if (text.size() >= 2 && text[0] == '+' && text[1] != '-' && text[1] != '+') return text.substr(1);
    return text;
}

template <typename T>
std::optional<T> parseWhole(std::string_view text) {
    text = withoutPlus(text);
    if (text.empty()) return std::nullopt;
    T value{};
    auto result = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::string formatInt(std::int64_t value) { return formatInteger(value); }
std::string formatUInt(std::uint64_t value) { return formatInteger(value); }

std::string formatDouble(double value) {
    if (!std::isfinite(value)) return nonFinite(value);
    // Plain decimal notation from 1e-4 up to 2^53 (where every integer is still exact),
    // exponent notation outside: 50.0 -> "50.0", 0.25 -> "0.25", 1e16 -> "1e+16", 1e-05 -> "1e-05".
    const double magnitude = std::fabs(value);
    const bool exponent = magnitude != 0 && (magnitude < 1e-4 || magnitude > 9007199254740992.0);
    std::array<char, 64> buffer;
    auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                exponent ? std::chars_format::scientific : std::chars_format::fixed);
    std::string text(buffer.data(), result.ptr);
    if (!exponent && text.find('.') == std::string::npos) text += ".0";
    return text;
}

std::string formatFixed(double value, int decimals) {
    if (!std::isfinite(value)) return nonFinite(value);
    // No double has a non-zero digit beyond the 1074th decimal; further places are zeros.
    constexpr int exactDecimals = 1074;
    const int digits = decimals < 0 ? 0 : decimals > exactDecimals ? exactDecimals : decimals;
    // Up to 309 integer digits, sign, point and the decimals.
    std::string buffer(320 + static_cast<std::size_t>(digits), '\0');
    auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, digits);
    buffer.resize(static_cast<std::size_t>(result.ptr - buffer.data()));
    if (decimals > digits) buffer.append(static_cast<std::size_t>(decimals - digits), '0');
    return buffer;
}

std::optional<std::int64_t> parseInt(std::string_view text) { return parseWhole<std::int64_t>(text); }

std::optional<std::int64_t> parseInt(std::string_view text, std::int64_t min, std::int64_t max) {
    auto value = parseInt(text);
    if (!value || *value < min || *value > max) return std::nullopt;
    return value;
}

std::optional<std::uint64_t> parseUInt(std::string_view text) { return parseWhole<std::uint64_t>(text); }

std::optional<double> parseDouble(std::string_view text) {
    text = withoutPlus(text);
    if (text.empty()) return std::nullopt;
    double value = 0;
    auto result = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

namespace {

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// The end of the digit run that starts at `from`.
std::size_t digitRunEnd(std::string_view text, std::size_t from) {
    while (from < text.size() && isAsciiDigit(text[from])) ++from;
    return from;
}

// Two digit runs by value: leading zeros dropped, then the longer run is larger, then the
// digits decide.
std::strong_ordering compareDigitRuns(std::string_view a, std::string_view b) {
    a.remove_prefix(std::min(a.find_first_not_of('0'), a.size()));
    b.remove_prefix(std::min(b.find_first_not_of('0'), b.size()));
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
}

}  // namespace

std::strong_ordering compareNumericText(std::string_view a, std::string_view b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (isAsciiDigit(a[i]) && isAsciiDigit(b[j])) {
            const std::size_t aEnd = digitRunEnd(a, i);
            const std::size_t bEnd = digitRunEnd(b, j);
            if (auto order = compareDigitRuns(a.substr(i, aEnd - i), b.substr(j, bEnd - j)); order != 0) return order;
            i = aEnd;
            j = bEnd;
            continue;
        }
        // UTF-8 bytes compared as unsigned values order as their code points.
        const auto left = static_cast<unsigned char>(a[i]);
        const auto right = static_cast<unsigned char>(b[j]);
        if (left != right) return left <=> right;
        ++i;
        ++j;
    }
    return (a.size() - i != 0) <=> (b.size() - j != 0);
}

}  // namespace vandrel::numbers
