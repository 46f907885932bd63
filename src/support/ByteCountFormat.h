#pragma once
// The byte-count text shown to the user: decimal units (1 KB = 1000 bytes), Russian unit
// names and a comma as the decimal separator, in the platform's "file" style:
//   0 → "Ноль КБ", 999 → "999 байт", 1500 → "2 КБ", 12345678 → "12,3 МБ",
//   1234567898 → "1,23 ГБ", 2000000 → "2 МБ".
// Bytes and KB show no fraction, MB at most one digit, GB and above at most two; trailing
// zeros are dropped. A value that rounds up to 1000 of a unit is shown in the next unit.
#include <cstdint>
#include <string>

namespace vandrel {

std::string formatByteCount(std::int64_t bytes);
// The screens' byte counts: formatByteCount with a negative count shown as 0 ("Ноль КБ").
std::string formatByteCountAtLeastZero(std::int64_t bytes);

}  // namespace vandrel
