/*
 * Parses JSON text strictly, writes it compactly and reads typed members out of objects, on top of
 * nlohmann's json types. Writing goes through one loop that hands strings, integers and doubles to
 * their own append functions. Typed reading has two steps: look the member up, then check and
 * convert it. The require functions throw when the key is absent, the optional ones return nullopt
 * when it is absent or null, and both share the same converters, so a wrong type throws either
 * way. Refusals are reported as JsonError.
 */
#include "support/Json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace vandrel::jsonutil {
namespace {

// ---- writer ---------------------------------------------------------------------------
//
// Our own writer rather than dump(): dump() has no option to escape "/" and its doubles
// come from Grisu2, which round-trips but is not always the shortest text. (Replacing
// "/" in dump()'s output would be safe, since "/" occurs in JSON text only inside
// strings and never inside a multi-byte UTF-8 sequence, but the number form would
// remain.) The writer walks the value with an explicit stack, so nesting depth is
// bounded by memory, not by the thread's stack.

enum class Slashes { escaped, plain };

// Escapes ASCII where JSON needs it and checks every multi-byte sequence itself. A throw can leave
// half a string in `out`, so the caller must discard the buffer, as writeCompact does with its
// local one.
void appendEscapedString(std::string& out, const std::string& text, Slashes slashes) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    // Read as unsigned, since a signed char would make bytes from 0x80 up negative and break the
    // range tests below.
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            switch (c) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '/':
                    if (slashes == Slashes::escaped)
                        out += "\\/";
                    else
                        out.push_back('/');
                    break;
                case '\b': out += "\\b"; break;
                case '\f': out += "\\f"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                default:
                    if (c < 0x20) {
                        out += "\\u00";
                        out.push_back(kHex[c >> 4]);
                        out.push_back(kHex[c & 0xF]);
                    } else {
                        out.push_back(static_cast<char>(c));
                    }
            }
            ++p;
            continue;
        }
        // A multi-byte UTF-8 sequence, copied as it is once it is known to be well formed
        // (shortest form, no surrogates, at most U+10FFFF).
        std::size_t length;
        std::uint32_t cp;
        // C0 and C1 are left out because they could only begin an overlong form, so two-byte
        // sequences need no check after decoding. Bytes 80 to BF cannot start a sequence, and F5
        // and up would pass U+10FFFF.
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            cp = c & 0x07;
        } else {
            throw JsonError("JSON text is not valid UTF-8");
        }
        // Must come before the loop, which would otherwise read past the end of a text cut off in
        // mid-sequence.
        if (static_cast<std::size_t>(end - p) < length) throw JsonError("JSON text is not valid UTF-8");
        for (std::size_t i = 1; i < length; ++i) {
            if ((p[i] & 0xC0) != 0x80) throw JsonError("JSON text is not valid UTF-8");
            // Each following byte adds six bits: C3 A9 starts with 3 and becomes (3 << 6) | 0x29 =
            // U+00E9.
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        // Refuses what the lead byte alone cannot show: E0 80 80 decodes to 0 (overlong), ED A0 80
        // to U+D800 (a surrogate) and F4 90 80 80 to 0x110000 (too large).
        if ((length == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
            (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
            throw JsonError("JSON text is not valid UTF-8");
        out.append(reinterpret_cast<const char*>(p), length);
        p += length;
    }
    out.push_back('"');
}

template <class Int>
void appendInteger(std::string& out, Int value) {
    // The longest 64-bit integer takes 20 characters, sign included, so to_chars cannot run out of
    // room and its error code is not looked at.
    char buf[24];
    const auto result = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, result.ptr);
}

// Takes the shortest digits from to_chars and lays them out as a plain decimal or with an
// exponent. The result has a "." or an "e" in every layout, so it reads back as a floating-point
// number and not as an integer.
void appendDouble(std::string& out, double value) {
    if (!std::isfinite(value)) throw JsonError("JSON cannot hold a number that is not finite");
    // signbit also sees the sign of negative zero, which `value < 0` would miss; it is written as
    // "-0.0".
    if (std::signbit(value)) {
        out.push_back('-');
        value = -value;
    }
    if (value == 0) {
        out += "0.0";
        return;
    }
    // Shortest round-trip digits from to_chars in scientific form: "d[.ddd]e±XX".
    char sci[32];
    const auto result = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
    const char* e = std::find(sci, result.ptr, 'e');
    char digits[24];
    int k = 0;  // number of significant digits
    for (const char* q = sci; q < e; ++q)
        if (*q != '.') digits[k++] = *q;
    int exponent = 0;
    const char* expBegin = e + 1;
    // from_chars accepts a leading minus but not a plus, so the plus has to be skipped.
    if (*expBegin == '+') ++expBegin;
    std::from_chars(expBegin, result.ptr, exponent);
    // value = 0.d1d2...dk * 10^n: n is where the decimal point goes among the digits.
    const int n = exponent + 1;
    // Plain decimals are used for n from -3 to 15. So 0.0001 (n = -3) stays plain and 0.00001
    // becomes "1e-05"; 1e14 is written out with its zeros and 1e15 becomes "1e+15".
    constexpr int kMinExp = -4;
    constexpr int kMaxExp = std::numeric_limits<double>::digits10;  // 15
    // A whole number, filled up with zeros: 1200 has the digits 12 and n = 4, which gives
    // "1200.0".
    if (k <= n && n <= kMaxExp) {
        out.append(digits, static_cast<std::size_t>(k));
        out.append(static_cast<std::size_t>(n - k), '0');
        out += ".0";
    } else if (0 < n && n <= kMaxExp) {
        out.append(digits, static_cast<std::size_t>(n));
        out.push_back('.');
        out.append(digits + n, static_cast<std::size_t>(k - n));
    } else if (kMinExp < n && n <= 0) {
        // -n zeros follow the point: 0.025 has the digits 25 and n = -1, which gives "0.025".
        out += "0.";
        out.append(static_cast<std::size_t>(-n), '0');
        out.append(digits, static_cast<std::size_t>(k));
    } else {
        // One digit stands before the point, so the exponent is n - 1: digits 15 with n = -6 give
        // "1.5e-07".
        out.push_back(digits[0]);
        if (k > 1) {
            out.push_back('.');
            out.append(digits + 1, static_cast<std::size_t>(k - 1));
        }
        out.push_back('e');
        int x = n - 1;
        out.push_back(x < 0 ? '-' : '+');
        if (x < 0) x = -x;
        if (x < 10) out.push_back('0');  // at least two exponent digits, as printf("%g")
        appendInteger(out, x);
    }
}

template <class J>
void appendScalar(std::string& out, const J& value, Slashes slashes) {
    using nlohmann::detail::value_t;
    // Signed and unsigned integers are fetched as their own types, so a value above the int64
    // maximum is written unchanged.
    switch (value.type()) {
        case value_t::null: out += "null"; break;
        case value_t::boolean: out += value.template get<bool>() ? "true" : "false"; break;
        case value_t::string:
            appendEscapedString(out, value.template get_ref<const typename J::string_t&>(), slashes);
            break;
        case value_t::number_integer:
            appendInteger(out, value.template get<typename J::number_integer_t>());
            break;
        case value_t::number_unsigned:
            appendInteger(out, value.template get<typename J::number_unsigned_t>());
            break;
        case value_t::number_float: appendDouble(out, value.template get<double>()); break;
        case value_t::binary: throw JsonError("JSON text cannot hold binary values");
        case value_t::discarded: throw JsonError("JSON value was discarded");
        case value_t::object:
        case value_t::array: break;  // handled by the caller
    }
}

// `J` is json (object keys iterate in sorted order) or ordered_json (insertion order).
template <class J>
std::string writeCompact(const J& root, Slashes slashes) {
    // An open container and its next child to write. Both point into the tree under `root`, which
    // must not change during the walk.
    struct Frame {
        const J* container;
        typename J::const_iterator next;
    };
    std::string out;
    std::vector<Frame> stack;
    // The value to write next; null means carry on with the innermost open container. For
    // {"a":[1]} the loop opens the object, writes the key, opens the array, writes 1, then closes
    // both on the way back.
    const J* value = &root;
    for (;;) {
        if (value) {
            if (value->is_object() || value->is_array()) {
                out.push_back(value->is_object() ? '{' : '[');
                stack.push_back(Frame{value, value->cbegin()});
            } else {
                appendScalar(out, *value, slashes);
            }
            value = nullptr;
        }
        // Reached after a scalar root, or once the outermost container has been closed.
        if (stack.empty()) break;
        // Fetched anew in each round, because a push may move the vector's frames.
        Frame& top = stack.back();
        // An empty container gets here straight after its opening bracket and comes out as "{}" or
        // "[]".
        if (top.next == top.container->cend()) {
            out.push_back(top.container->is_object() ? '}' : ']');
            stack.pop_back();
            continue;
        }
        if (top.next != top.container->cbegin()) out.push_back(',');
        if (top.container->is_object()) {
            appendEscapedString(out, top.next.key(), slashes);
            out.push_back(':');
        }
        // The child's address is taken before the iterator moves on. When the child is done, the
        // frame already stands at the following one.
        value = &*top.next;
        ++top.next;
    }
    return out;
}

// ---- strict readers -------------------------------------------------------------------

std::string quoted(std::string_view key) {
    // The key goes in unescaped: the result is used in error messages, not as JSON text.
    std::string s;
    s.reserve(key.size() + 2);
    s.push_back('"');
    s.append(key);
    s.push_back('"');
    return s;
}

[[noreturn]] void wrongType(std::string_view key, const char* expected) {
    throw JsonError("JSON key " + quoted(key) + " is not " + expected);
}

// The member, or nullptr when absent.
const json* find(const json& object, std::string_view key) {
    // The library's find() reports "not found" on a value that is no object, so without this test
    // a wrong container would look like a missing key.
    if (!object.is_object()) throw JsonError("expected a JSON object holding the key " + quoted(key));
    const auto it = object.find(key);
    // The pointer leads into `object` and is good only while that object lives unchanged.
    return it == object.end() ? nullptr : &*it;
}

// The member, or nullptr when absent or null.
const json* findPresent(const json& object, std::string_view key) {
    const json* member = find(object, key);
    // Only the optional readers treat null as absent. The require functions use find, so a null
    // reaches the converter and throws as a wrong type.
    return member && !member->is_null() ? member : nullptr;
}

std::string stringValue(const json& v, std::string_view key) {
    if (!v.is_string()) wrongType(key, "a string");
    return v.get<std::string>();
}

bool boolValue(const json& v, std::string_view key) {
    if (!v.is_boolean()) wrongType(key, "a Boolean");
    return v.get<bool>();
}

std::int64_t intValue(const json& v, std::string_view key) {
    // Must be tested first: is_number_integer() is true for unsigned values as well, and
    // 9223372036854775808 would then slip past the range check. A number with a fraction or
    // exponent, even 1.0, is refused as no integer.
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            throw JsonError("JSON key " + quoted(key) + " is out of range");
        return static_cast<std::int64_t>(u);
    }
    if (v.is_number_integer()) return v.get<std::int64_t>();
    wrongType(key, "an integer");
}

double doubleValue(const json& v, std::string_view key) {
    // Integers pass too, so 5 reads as 5.0; those beyond 2^53 may be rounded.
    if (!v.is_number()) wrongType(key, "a number");
    return v.get<double>();
}

SystemTime dateValue(const json& v, std::string_view key) {
    const double seconds = doubleValue(v, key);
    // Checked before the conversion, so a number outside the time type's range throws and is never
    // converted.
    if (!isRepresentableSecondsSince2001(seconds)) throw JsonError("JSON key " + quoted(key) + " is out of range");
    return fromSecondsSince2001(seconds);
}

Bytes dataValue(const json& v, std::string_view key) {
    if (!v.is_string()) wrongType(key, "base64 text");
    auto bytes = base64Decode(v.get_ref<const std::string&>());
    if (!bytes) wrongType(key, "valid base64 text");
    // Moves the bytes out of the local optional; returning *bytes alone would copy them.
    return std::move(*bytes);
}

}  // namespace

namespace {

// JSON text cannot hold a NUL byte unescaped; the parser takes one as the end of the input
// and would return what came before it.
void refuseNulBytes(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) throw JsonError("invalid JSON: the text holds a NUL byte");
}

// Shared by both parse functions; J decides whether objects iterate by sorted key or in the order
// of the text.
template <class J>
J parseWhole(std::string_view text) {
    refuseNulBytes(text);
    try {
        // Strict: the value must be followed by nothing but white space up to the end.
        return J::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/true, /*ignore_comments=*/false);
    } catch (const typename J::exception& e) {
        // Translates the library's exception, so callers need to catch only JsonError for
        // malformed text.
        throw JsonError(std::string("invalid JSON: ") + e.what());
    }
}

}  // namespace

json parse(std::string_view text) { return parseWhole<json>(text); }

ordered_json parseOrdered(std::string_view text) { return parseWhole<ordered_json>(text); }

// Keys come out sorted, so equal objects give the same text whatever order their members were
// added in.
std::string sortedCompact(const json& value) { return writeCompact(value, Slashes::escaped); }

std::string sortedCompactUnescapedSlashes(const json& value) { return writeCompact(value, Slashes::plain); }

std::string orderedCompact(const ordered_json& value) { return writeCompact(value, Slashes::escaped); }

// Returns a reference into `object`, so the result must not outlive it. A member that is present
// but null is returned, not refused.
const json& require(const json& object, std::string_view key) {
    const json* member = find(object, key);
    if (!member) throw JsonError("missing JSON key " + quoted(key));
    return *member;
}

std::string requireString(const json& object, std::string_view key) {
    return stringValue(require(object, key), key);
}

bool requireBool(const json& object, std::string_view key) { return boolValue(require(object, key), key); }

std::int64_t requireInt(const json& object, std::string_view key) { return intValue(require(object, key), key); }

std::int64_t requireInt(const json& object, std::string_view key, std::int64_t min, std::int64_t max) {
    // Type and int64 range are checked first; the limits, both inclusive, apply to what passed.
    const std::int64_t value = requireInt(object, key);
    if (value < min || value > max) throw JsonError("JSON key " + quoted(key) + " is out of range");
    return value;
}

double requireDouble(const json& object, std::string_view key) { return doubleValue(require(object, key), key); }

SystemTime requireDate2001(const json& object, std::string_view key) {
    return dateValue(require(object, key), key);
}

Bytes requireData(const json& object, std::string_view key) { return dataValue(require(object, key), key); }

// Only absence and null give nullopt. A member of the wrong type throws, as with requireString.
std::optional<std::string> optionalString(const json& object, std::string_view key) {
    const json* v = findPresent(object, key);
    if (!v) return std::nullopt;
    return stringValue(*v, key);
}

// A present false is an optional that holds false, so callers must keep it apart from an empty
// one.
std::optional<bool> optionalBool(const json& object, std::string_view key) {
    const json* v = findPresent(object, key);
    if (!v) return std::nullopt;
    return boolValue(*v, key);
}

std::optional<std::int64_t> optionalInt(const json& object, std::string_view key) {
    const json* v = findPresent(object, key);
    if (!v) return std::nullopt;
    return intValue(*v, key);
}

std::optional<double> optionalDouble(const json& object, std::string_view key) {
    const json* v = findPresent(object, key);
    if (!v) return std::nullopt;
    return doubleValue(*v, key);
}

// An out-of-range number throws, just as in requireDate2001; it does not count as absent.
std::optional<SystemTime> optionalDate2001(const json& object, std::string_view key) {
    const json* v = findPresent(object, key);
    if (!v) return std::nullopt;
    return dateValue(*v, key);
}

}  // namespace vandrel::jsonutil
