/*
 * Turns bytes into base64, base64url and hex text, reads base64 and hex back, and draws random
 * bytes and UUIDs. The base64 encoders share one helper that takes the alphabet and the padding
 * choice as arguments. The decoders look up one character at a time and return nullopt at the
 * first one that does not fit, so a caller gets the whole result or none. UUIDs are formatted from
 * the same random source that callers can use directly. Nothing is remembered between calls.
 */
#include "support/Codec.h"

#include <algorithm>
#include <climits>
#include <stdexcept>

#include <openssl/err.h>
#include <openssl/rand.h>

namespace vandrel {

namespace {

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kBase64UrlAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr char kHexLower[] = "0123456789abcdef";
constexpr char kHexUpper[] = "0123456789ABCDEF";

// Reads three bytes as one 24-bit number and cuts it into four 6-bit indexes, highest first: 4D 61
// 6E gives 19, 22, 5, 46, which is "TWFu" in the standard alphabet.
std::string base64With(const void* data, std::size_t size, const char* alphabet, bool pad) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::string out;
    out.reserve((size + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const std::uint32_t n = (std::uint32_t(bytes[i]) << 16) | (std::uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += alphabet[(n >> 6) & 63];
        out += alphabet[n & 63];
    }
    // One or two bytes may be left. The missing low bytes count as zero, so the unused bits of the
    // last character are zero, as base64Decode demands: a lone 4D becomes "TQ==".
    const std::size_t rest = size - i;
    if (rest == 1) {
        const std::uint32_t n = std::uint32_t(bytes[i]) << 16;
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        if (pad) out += "==";
    } else if (rest == 2) {
        const std::uint32_t n = (std::uint32_t(bytes[i]) << 16) | (std::uint32_t(bytes[i + 1]) << 8);
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += alphabet[(n >> 6) & 63];
        if (pad) out += '=';
    }
    return out;
}

// Knows the standard alphabet only. "-" and "_" give -1, so base64UrlEncode output that contains
// them cannot be read by base64Decode.
int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string base64Encode(const void* data, std::size_t size) { return base64With(data, size, kBase64Alphabet, true); }
std::string base64Encode(std::string_view data) { return base64Encode(data.data(), data.size()); }
std::string base64Encode(const Bytes& data) { return base64Encode(data.data(), data.size()); }

std::optional<Bytes> base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    // A non-empty text has at least four characters here, so the index size - 2 is in range. A
    // third "=" stays in the significant part and is refused in the loop.
    if (!text.empty() && text.back() == '=') padding = (text[text.size() - 2] == '=') ? 2 : 1;
    const std::size_t significant = text.size() - padding;

    Bytes out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t buffer = 0;
    int bits = 0;
    for (std::size_t i = 0; i < significant; ++i) {
        const int v = base64Value(text[i]);
        if (v < 0) return std::nullopt;  // foreign character, whitespace or "=" inside the text
        // Old bits simply fall off the top of the unsigned buffer; only the low `bits` bits still
        // count, and there are never more than 12 of them.
        buffer = (buffer << 6) | std::uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(std::uint8_t((buffer >> bits) & 0xFF));
        }
    }
    // What is left must be only the unused low bits of the last character, all zero.
    // Two padding characters leave 4 bits, one leaves 2; a full group leaves none.
    if (bits != int(padding) * 2) return std::nullopt;
    // Without this test "TQ==" and "TR==" would both decode to 4D; "R" is 17, which leaves 0001 in
    // the four spare bits.
    if ((buffer & ((1u << bits) - 1)) != 0) return std::nullopt;
    return out;
}

std::string base64UrlEncode(const void* data, std::size_t size) {
    return base64With(data, size, kBase64UrlAlphabet, false);
}

std::string hexEncode(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        out += kHexLower[bytes[i] >> 4];
        out += kHexLower[bytes[i] & 0x0F];
    }
    return out;
}

std::string hexEncode(std::string_view data) { return hexEncode(data.data(), data.size()); }

std::optional<Bytes> hexDecode(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    Bytes out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        // The even length checked above keeps i + 1 inside the text. Both digits are tested for -1
        // before they are combined.
        const int high = hexValue(text[i]);
        const int low = hexValue(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(std::uint8_t((high << 4) | low));
    }
    return out;
}

Bytes randomBytes(std::size_t count) {
    Bytes out(count);
    std::size_t done = 0;
    while (done < count) {
        // RAND_bytes takes its length as an int, so a larger request is filled in several chunks.
        // A count of zero skips the loop and returns an empty vector.
        const std::size_t chunk = std::min<std::size_t>(count - done, INT_MAX);
        if (RAND_bytes(out.data() + done, int(chunk)) != 1) {
            // Empties this thread's OpenSSL error queue, so that a later OpenSSL call does not
            // appear to have caused this failure.
            ERR_clear_error();
            throw std::runtime_error("The system's random number generator failed");
        }
        done += chunk;
    }
    return out;
}

std::string uuidString() {
    Bytes bytes = randomBytes(16);
    // Only the high four bits are replaced: AB becomes 4B.
    bytes[6] = std::uint8_t((bytes[6] & 0x0F) | 0x40);  // version 4
    // Only the top two bits are replaced, so this group starts with 8, 9, A or B.
    bytes[8] = std::uint8_t((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits: 32 digits
        // and 4 dashes, the 36 reserved.
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += kHexUpper[bytes[i] >> 4];
        out += kHexUpper[bytes[i] & 0x0F];
    }
    return out;
}

}  // namespace vandrel
