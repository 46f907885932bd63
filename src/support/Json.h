#pragma once
// JSON helpers for the stored forms of records (nlohmann::json).
//  - json sorts keys; ordered_json keeps insertion (declaration) order.
//  - Dates in settings and user defaults are seconds since 2001-01-01 (numbers).
//  - Binary data is base64 text.
//  - Absent optionals are omitted.
//  - Strict decoding throws JsonError naming the key.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "support/Codec.h"
#include "support/Time.h"

namespace vandrel {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

class JsonError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace jsonutil {

// Parses the whole text as one JSON value; throws JsonError on malformed input, on text
// holding a NUL byte (JSON text cannot hold one unescaped; the parser would stop there and
// take what came before it) and on anything after the value but white space. Nesting is
// not limited here (the parser does not recurse); recursive readers bound it themselves.
json parse(std::string_view text);
ordered_json parseOrdered(std::string_view text);

// Compact text with sorted keys, "/" written as "\/" (the byte form other peers hash),
// non-ASCII left as UTF-8. Numbers: integers as integers, doubles shortest round-trip.
// Keys sort by their UTF-8 bytes (= by code point). Strings are escaped as \" \\ \/ \b
// \f \n \r \t and \u00xx for other control characters; nothing else is escaped.
// Doubles are the shortest text that reads back as the same double, laid out like
// nlohmann's dump(): fixed notation from 1e-4 up to below 1e15 with at least one decimal
// (50.0, 0.25, 0.0001), exponent form otherwise (1e+15, 1e-05, 1.5e+300).
// Throws JsonError for text that is not valid UTF-8, non-finite numbers and binary values.
std::string sortedCompact(const json& value);
// The same with "/" left as it is (the canonical form sent to the catalog server).
std::string sortedCompactUnescapedSlashes(const json& value);
// Compact text keeping the object's own key order (ordered_json) with "/" as "\/".
std::string orderedCompact(const ordered_json& value);

// Dates.
inline double dateToJson2001(SystemTime t) { return secondsSince2001(t); }
inline double dateToJson1970(SystemTime t) { return secondsSince1970(t); }

// Strict readers: the key must exist with the exact type; throw JsonError otherwise
// (also when `object` is not an object). The message names the key.
// requireInt takes only numbers written without fraction or exponent ("5", not "5.0").
// Dates must be finite numbers within the range of SystemTime; data must be strict base64.
const json& require(const json& object, std::string_view key);
std::string requireString(const json& object, std::string_view key);
bool requireBool(const json& object, std::string_view key);
std::int64_t requireInt(const json& object, std::string_view key);  // integral number only
std::int64_t requireInt(const json& object, std::string_view key, std::int64_t min, std::int64_t max);
double requireDouble(const json& object, std::string_view key);      // any number
SystemTime requireDate2001(const json& object, std::string_view key);
Bytes requireData(const json& object, std::string_view key);          // base64 text

// Optional readers: absent key or null gives nullopt; a present value of the wrong type throws.
std::optional<std::string> optionalString(const json& object, std::string_view key);
std::optional<bool> optionalBool(const json& object, std::string_view key);
std::optional<std::int64_t> optionalInt(const json& object, std::string_view key);
std::optional<double> optionalDouble(const json& object, std::string_view key);
std::optional<SystemTime> optionalDate2001(const json& object, std::string_view key);

// Writers that omit absent optionals.
template <class J, class T>
void putOptional(J& object, const char* key, const std::optional<T>& value) {
    if (value) object[key] = *value;
}
template <class J>
void putOptionalDate2001(J& object, const char* key, const std::optional<SystemTime>& value) {
    if (value) object[key] = secondsSince2001(*value);
}

}  // namespace jsonutil
}  // namespace vandrel
