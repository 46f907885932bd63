#pragma once
// Small text helpers shared by the model's value code (paths, names, labels).
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::text {

// Mixes the hash of `value` into `seed`.
template <class T>
void hashCombine(std::size_t& seed, const T& value) {
    seed ^= std::hash<T>{}(value) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

// The text cut into user-perceived characters (extended grapheme clusters).
std::vector<std::string> graphemes(std::string_view text);
// A character whose first scalar Unicode classifies as numeric (decimal, digit or numeric).
bool isNumberCharacter(std::string_view character);
// A character that is exactly one ASCII digit.
bool isAsciiDigitCharacter(std::string_view character);

// Equal ignoring letter case (full lower-casing, canonical equivalence).
bool equalsIgnoringCase(std::string_view a, std::string_view b);
// Case-insensitive comparison (secondary strength) for lists shown to the user: the user's
// collation (unicode::userCollationLocale), so the order follows the machine's locale.
int compareIgnoringCaseLocalized(std::string_view a, std::string_view b);
// The same with the fixed Russian collation, for orders that are stored, digested or sent
// to a server: they never change with the machine.
int compareIgnoringCaseFixed(std::string_view a, std::string_view b);

// Pieces between separators with the empty ones dropped.
std::vector<std::string> splitNonEmpty(std::string_view text, char separator);
std::string join(const std::vector<std::string>& parts, std::string_view separator);

// Spaces and tabs cut from both ends; line breaks and other white space stay.
std::string trimmedSpacesAndTabs(std::string_view text);

bool startsWith(std::string_view text, std::string_view prefix);
bool endsWith(std::string_view text, std::string_view suffix);
bool contains(std::string_view text, std::string_view needle);
// Every occurrence of `from` replaced by `to` (exact bytes).
std::string replaceAll(std::string text, std::string_view from, std::string_view to);

// Well-formed UTF-8.
bool isValidUtf8(std::string_view text);
// Percent-decoding that fails (nullopt) on a malformed escape or on bytes that are not
// UTF-8 after decoding; "+" stays "+".
std::optional<std::string> percentDecoded(std::string_view text);

}  // namespace vandrel::text
