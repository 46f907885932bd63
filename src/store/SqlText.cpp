/*
 * Builds SQL literals from text and bytes as plain strings, and copies column blobs into bytes the
 * caller owns. The optional overload defers to the plain quoting, and the blob literal is joined
 * from the hexadecimal pairs.
 */
#include "store/SqlText.h"

#include <cstdint>
#include <cstdio>

namespace vandrel {

std::string sqlQuoted(std::string_view value) {
    std::string quoted;
    quoted.reserve(value.size() + 2);
    quoted.push_back('\'');
    for (char c : value) {
        if (c == '\'') quoted.push_back('\'');
        quoted.push_back(c);
    }
    quoted.push_back('\'');
    return quoted;
}

std::string sqlQuoted(const std::optional<std::string>& value) {
    return value ? sqlQuoted(std::string_view(*value)) : std::string("NULL");
}

std::vector<std::string> hexByteStrings(const Bytes& bytes) {
    std::vector<std::string> pairs;
    pairs.reserve(bytes.size());
    for (std::uint8_t byte : bytes) {
        char buffer[3];
        // The third char holds the terminating NUL, which the length of 2 leaves out: byte 10
        // becomes "0A".
        std::snprintf(buffer, sizeof buffer, "%02X", static_cast<unsigned>(byte));
        pairs.emplace_back(buffer, 2);
    }
    return pairs;
}

std::string sqlBlobLiteral(const Bytes& bytes) {
    std::string literal = "X'";
    for (const auto& pair : hexByteStrings(bytes)) literal += pair;
    literal += '\'';
    return literal;
}

Bytes dataFromBlob(const void* data, int length) {
    // A negative length also ends here, before it could form a range that ends ahead of its
    // beginning.
    if (!data || length <= 0) return {};
    const auto* begin = static_cast<const std::uint8_t*>(data);
    return Bytes(begin, begin + length);
}

}  // namespace vandrel
