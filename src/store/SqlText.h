#pragma once
// Writing values as SQL text. Values normally reach SQL by binding (Statement); these
// functions serve the places where SQL text itself is stored or shown, and they follow the
// quoting rules of SQLite exactly.
#include <cstddef>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <vector>

#include "support/Codec.h"

namespace vandrel {

// The SQL string literal of a value: a single quote, the value with every single quote
// doubled, a single quote. "O'Brien" -> 'O''Brien'.
std::string sqlQuoted(std::string_view value);
inline std::string sqlQuoted(const std::string& value) { return sqlQuoted(std::string_view(value)); }
inline std::string sqlQuoted(const char* value) { return sqlQuoted(std::string_view(value)); }
// An absent value is the bare word NULL.
std::string sqlQuoted(const std::optional<std::string>& value);

// sqlQuoted of every member, in the collection's own iteration order; callers join them
// with commas inside an IN list.
template <std::ranges::input_range Range>
std::vector<std::string> sqlQuotedLiterals(const Range& values) {
    std::vector<std::string> literals;
    for (const auto& value : values) literals.push_back(sqlQuoted(std::string_view(value)));
    return literals;
}

// Each byte as two upper-case hexadecimal digits ("%02X"); empty input gives no pairs.
std::vector<std::string> hexByteStrings(const Bytes& bytes);
// The blob literal X'…' built from hexByteStrings: {0, 10, 255} -> X'000AFF', {} -> X''.
std::string sqlBlobLiteral(const Bytes& bytes);

// A copy of a column blob; a null pointer or a length of 0 gives empty bytes.
Bytes dataFromBlob(const void* data, int length);

}  // namespace vandrel
