#pragma once
// Byte codecs: base64, hex, random bytes and UUIDs.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel {

using Bytes = std::vector<std::uint8_t>;

std::string base64Encode(const void* data, std::size_t size);
std::string base64Encode(std::string_view data);
std::string base64Encode(const Bytes& data);
// Strict: standard alphabet, padding required, no whitespace; nullopt when malformed.
std::optional<Bytes> base64Decode(std::string_view text);
// base64url without padding (for PKCE and the like).
std::string base64UrlEncode(const void* data, std::size_t size);

std::string hexEncode(const void* data, std::size_t size);  // lower case
std::string hexEncode(std::string_view data);
std::optional<Bytes> hexDecode(std::string_view text);      // either case, even length

// Cryptographically secure random bytes (OpenSSL RAND_bytes); throws on failure.
Bytes randomBytes(std::size_t count);
// Random UUID version 4 in upper case, "XXXXXXXX-XXXX-4XXX-YXXX-XXXXXXXXXXXX".
std::string uuidString();

}  // namespace vandrel
