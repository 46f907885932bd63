/*
 * Byte-level and Unicode-aware text operations kept free of state: what a function returns depends
 * on its arguments, apart from the localized comparison, which also asks for the user's collation.
 * Grapheme splitting, case mapping, normalization, collation and UTF-8 checks are delegated to the
 * unicode layer, while splitting, trimming, searching and replacing work on raw bytes.
 * Percent-decoding combines both: it rebuilds bytes first and checks them as UTF-8 at the end.
 */
#include "model/TextHelpers.h"

#include "support/Unicode.h"

namespace vandrel::text {

std::vector<std::string> graphemes(std::string_view text) { return unicode::graphemeClusters(text); }

bool isNumberCharacter(std::string_view character) {
    if (character.empty()) return false;
    // Only the first scalar decides, so a digit followed by combining marks still counts, as does
    // "½", which the ASCII test below rejects.
    const std::u32string scalars = unicode::toUtf32(character);
    return !scalars.empty() && unicode::numericType(scalars.front()) != unicode::NumericType::none;
}

bool isAsciiDigitCharacter(std::string_view character) {
    return character.size() == 1 && character[0] >= '0' && character[0] <= '9';
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    // Normalizing after lower-casing makes a precomposed "é" equal to "e" plus a combining accent.
    return unicode::nfc(unicode::lowercased(a)) == unicode::nfc(unicode::lowercased(b));
}

int compareIgnoringCaseLocalized(std::string_view a, std::string_view b) {
    return unicode::collate(a, b, unicode::userCollationLocale().c_str(), unicode::CollationStrength::secondary);
}

int compareIgnoringCaseFixed(std::string_view a, std::string_view b) {
    return unicode::collate(a, b, unicode::kFixedCollationLocale, unicode::CollationStrength::secondary);
}

std::vector<std::string> splitNonEmpty(std::string_view text, char separator) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // The bound is inclusive, and start becomes size + 1 after the last piece, which ends the
    // loop. "/a//b" with '/' gives "a" and "b".
    while (start <= text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) out.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += separator;
        out += parts[i];
    }
    return out;
}

std::string trimmedSpacesAndTabs(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    // A kept character exists here, so the backward search cannot fail.
    return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool endsWith(std::string_view text, std::string_view suffix) {
    // The size test must come first, since the unsigned subtraction would wrap for a longer
    // suffix.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool contains(std::string_view text, std::string_view needle) { return text.find(needle) != std::string_view::npos; }

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
    // An empty pattern matches at every position, so the loop would not end.
    if (from.empty()) return text;
    std::size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        // Skipping the inserted text keeps "a" to "aa" from matching its own output forever.
        pos += to.size();
    }
    return text;
}

bool isValidUtf8(std::string_view text) { return unicode::isValidUtf8(text); }

namespace {
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

std::optional<std::string> percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        const int hi = hexValue(text[i + 1]);
        const int lo = hexValue(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    // Checked only once all bytes are rebuilt, because one character may span several escapes:
    // "%D0%96" is the single letter "Ж".
    if (!isValidUtf8(out)) return std::nullopt;
    return out;
}

}  // namespace vandrel::text
