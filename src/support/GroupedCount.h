#pragma once
// Whole numbers as the user reads them: grouped in the decimal style of the user's locale
// (ICU), so 12345 is "12 345" under ru_RU (U+00A0 between the groups) and "12,345" under
// en_US. The locale is LC_ALL, else LC_NUMERIC, else LANG without its ".codeset" and
// "@modifier"; C, POSIX, nothing set or a locale ICU cannot format count as ru_RU.
// Formatters are kept per thread. Never fails (a formatter that cannot be made gives plain
// digits).
#include <cstdint>
#include <string>

namespace vandrel {

std::string formatGroupedCount(std::int64_t value);
// The ICU locale id formatGroupedCount uses ("ru_RU", "de_DE").
std::string userNumberLocale();

}  // namespace vandrel
