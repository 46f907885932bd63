#pragma once
// Unicode text operations over UTF-8 std::string, backed by ICU.
// Invalid UTF-8 input is treated leniently: ill-formed sequences become U+FFFD.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::unicode {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view text);

std::string nfc(std::string_view text);
std::string nfd(std::string_view text);

// Canonical equivalence: equal after NFC.
bool canonicallyEqual(std::string_view a, std::string_view b);

// Full case mapping with the root locale ("İ" lower-cases to "i" + U+0307).
std::string lowercased(std::string_view text);
std::string uppercased(std::string_view text);

// Case- and diacritic-insensitive folding: full case folding, NFD, nonspacing and
// enclosing marks (Mn, Me) removed, NFC. "Ёлка" and "елка", "Café" and "cafe" fold alike.
// Two texts match insensitively when their folds are equal.
std::string folded(std::string_view text);

// User-perceived characters (extended grapheme clusters).
std::size_t graphemeCount(std::string_view text);
// The first `count` grapheme clusters; never cuts a cluster in half.
std::string graphemePrefix(std::string_view text, std::size_t count);
// The text cut into its grapheme clusters, in one pass.
std::vector<std::string> graphemeClusters(std::string_view text);

// Code points.
std::u32string toUtf32(std::string_view text);
std::string fromUtf32(std::u32string_view text);
std::string fromCodePoint(char32_t cp);

// Character classes (Unicode properties).
bool isWhiteSpace(char32_t cp);        // White_Space
bool isNewline(char32_t cp);           // LF, VT, FF, CR, NEL, LS, PS
bool isControlOrFormat(char32_t cp);   // general category Cc or Cf
bool isLetter(char32_t cp);            // L*
bool isMark(char32_t cp);              // M*
bool isNumber(char32_t cp);            // N*
bool isAlphanumeric(char32_t cp);      // letter, mark or number
bool isDecimalDigit(char32_t cp);      // numeric type Decimal (Nd)
enum class NumericType { none, decimal, digit, numeric };
NumericType numericType(char32_t cp);

// Removes White_Space (and newline) code points from both ends.
std::string trimmed(std::string_view text);

// Locale collation (for display sorting); strength as ICU's: primary ignores case and
// diacritics, secondary ignores case only, tertiary distinguishes both.
// Collators are cached per thread.
enum class CollationStrength { primary, secondary, tertiary };
// Returns <0, 0 or >0. The locale is an ICU locale id such as "ru_RU".
int collate(std::string_view a, std::string_view b, const char* locale = "ru_RU",
            CollationStrength strength = CollationStrength::tertiary);
// The text's sort key: bytes whose plain order (std::string's <) is collate's order for the
// same locale and strength, equal keys for texts that collate equal. Cheaper than collate
// when one text is compared many times (sorting with keys kept).
std::string collationKey(std::string_view text, const char* locale = "ru_RU",
                         CollationStrength strength = CollationStrength::tertiary);

// The collation of orders that are stored, digested or sent: the same on every machine.
inline constexpr const char* kFixedCollationLocale = "ru_RU";
// The collation locale of lists shown to the user: LC_ALL, else LC_COLLATE, else LANG (the
// first one set and not empty), without its encoding and modifier ("de_DE.UTF-8@euro" →
// "de_DE"); kFixedCollationLocale when that is C or POSIX, or a locale ICU has no collation
// for. Read from the environment at each call.
std::string userCollationLocale();
// The user's locale for one category: LC_ALL, else the category's variable ("LC_COLLATE",
// "LC_NUMERIC"), else LANG (the first one set and not empty), without its encoding and
// modifier; empty when that is C, POSIX or nothing. Read from the environment at each call.
std::string userLocaleFromEnvironment(const char* categoryVariable);

// Russian plural category of an integer.
enum class PluralForm { one, few, many };
PluralForm russianPluralForm(std::int64_t n);
// Picks the form matching n, e.g. pluralRu(5, "файл", "файла", "файлов") -> "файлов".
std::string_view pluralRu(std::int64_t n, std::string_view one, std::string_view few, std::string_view many);

}  // namespace vandrel::unicode
