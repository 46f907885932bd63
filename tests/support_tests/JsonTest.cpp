/*
 * Tests the JSON writer, the parser wrappers, the typed readers and the date helpers, mostly by
 * comparing exact output text. Two value types run through it: json, written with sorted keys, and
 * ordered_json, which keeps insertion order. Many tests close the loop by parsing what was written
 * and comparing it with the start, so the writer and parser check each other. Refusals surface as
 * JsonError, and for the readers the message must also name the key.
 */
#include "support/Json.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

namespace vandrel {
namespace {

using jsonutil::orderedCompact;
using jsonutil::sortedCompact;

// ---- writer ---------------------------------------------------------------------------

TEST(JsonWriter, SortsKeysAndEscapesSlashWhateverTheBuildOrder) {
    json first;
    first["b"] = 1;
    first["a"] = "x/y";
    json second;
    second["a"] = "x/y";
    second["b"] = 1;
    EXPECT_EQ(sortedCompact(first), R"({"a":"x\/y","b":1})");
    EXPECT_EQ(sortedCompact(second), R"({"a":"x\/y","b":1})");
}

TEST(JsonWriter, SortsKeysByUtf8BytesAtEveryLevel) {
    const json value = {{"é", 1}, {"z", 2}, {"a", 3}, {"B", {{"y", 1}, {"x", 2}}}};
    // "B" (0x42) < "a" (0x61) < "z" (0x7A) < "é" (0xC3 0xA9).
    EXPECT_EQ(sortedCompact(value), R"({"B":{"x":2,"y":1},"a":3,"z":2,"é":1})");
}

TEST(JsonWriter, OrderedKeepsInsertionOrder) {
    ordered_json value;
    value["b"] = 1;
    value["a"] = "x/y";
    // array() is spelled out because a bare braced list may be read as an object; the inner list
    // becomes one, since each of its elements is a pair that starts with a string.
    value["c"] = ordered_json::array({ordered_json{{"z", 1}, {"y", 2}}});
    EXPECT_EQ(orderedCompact(value), R"({"b":1,"a":"x\/y","c":[{"z":1,"y":2}]})");
}

TEST(JsonWriter, UnescapedSlashVariantLeavesSlashes) {
    // Holds a slash both in a key and in a value, as the escaping choice has to apply to both.
    const json value = {{"path/key", "/a/b.mov"}, {"n", 2}};
    EXPECT_EQ(jsonutil::sortedCompactUnescapedSlashes(value), R"({"n":2,"path/key":"/a/b.mov"})");
    EXPECT_EQ(sortedCompact(value), R"({"n":2,"path\/key":"\/a\/b.mov"})");
}

TEST(JsonWriter, EscapesStrings) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"plain", R"("plain")"},
        {"a\"b", R"("a\"b")"},
        {"back\\slash", R"("back\\slash")"},
        {"a/b//", R"("a\/b\/\/")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
        {"\x7f", "\"\x7f\""},
        {"Привет, мир", R"("Привет, мир")"},
        {"emoji 😀 and \xE2\x80\xA8", "\"emoji 😀 and \xE2\x80\xA8\""},
        {"", R"("")"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sortedCompact(json(c.text)), c.expected) << c.text;
        // What we write reads back as the same text.
        EXPECT_EQ(jsonutil::parse(sortedCompact(json(c.text))).get<std::string>(), c.text);
    }
}

TEST(JsonWriter, RefusesInvalidUtf8InValuesAndKeys) {
    // nlohmann's json stores string bytes without validating them, so bad UTF-8 is first caught
    // when the value is written.
    const std::string bad[] = {
        "\xff",          // never valid
        "\xc3",          // truncated
        "\xc0\xaf",      // overlong "/"
        "\xed\xa0\x80",  // surrogate U+D800
        "\xf4\x90\x80\x80",  // above U+10FFFF
        "a\x80z",        // stray continuation byte
    };
    for (const auto& text : bad) {
        EXPECT_THROW(sortedCompact(json(text)), JsonError);
        EXPECT_THROW(sortedCompact(json{{text, 1}}), JsonError);
    }
}

TEST(JsonWriter, WritesScalarsAndEmptyContainers) {
    // These are the ends of the signed and unsigned 64-bit ranges. Neither may pass through a
    // double, which would lose the low digits of the larger one.
    const json value = {{"a", json::array()}, {"b", json::object()}, {"c", {nullptr, true, false}},
                        {"d", std::numeric_limits<std::int64_t>::min()},
                        {"e", std::numeric_limits<std::uint64_t>::max()}};
    EXPECT_EQ(sortedCompact(value),
              R"({"a":[],"b":{},"c":[null,true,false],"d":-9223372036854775808,"e":18446744073709551615})");
    EXPECT_EQ(sortedCompact(json(nullptr)), "null");
}

TEST(JsonWriter, WritesDoublesInShortestRoundTripForm) {
    struct Case {
        double value;
        const char* expected;
    };
    // Whole numbers keep ".0" so that they read back as floating point. Plain notation holds from
    // 0.0001 up to values below 1e15; outside that range the exponent form takes over, with a sign
    // and at least two exponent digits, as in "1e-05". Negative zero keeps its sign.
    const Case cases[] = {
        {50.0, "50.0"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {0.1, "0.1"},
        {-2.5, "-2.5"},
        {0.25, "0.25"},
        {1.0 / 3.0, "0.3333333333333333"},
        {0.0001, "0.0001"},
        {0.00001, "1e-05"},
        {123456789012345.0, "123456789012345.0"},
        {999999999999999.0, "999999999999999.0"},
        {1e15, "1e+15"},
        {1234567890123456.0, "1.234567890123456e+15"},
        {1e100, "1e+100"},
        {1.5e300, "1.5e+300"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {818839622.25, "818839622.25"},
        {1'800'000'000.0, "1800000000.0"},
    };
    for (const auto& c : cases) EXPECT_EQ(sortedCompact(json(c.value)), c.expected) << c.expected;
}

// Against nlohmann's own dump(): same layout, never longer, and always the same double
// when read back. (Where both have the same length, the last digit may differ: ours is
// the shortest text closest to the exact value.)
TEST(JsonWriter, DoublesMatchDumpLayoutAndRoundTrip) {
    // Reduces a number to its layout: "1.5e+300" becomes "d.de+ddd", so two texts can be compared
    // for sign, point and exponent while their digits differ.
    const auto skeleton = [](std::string s) {
        for (char& c : s)
            if (c >= '0' && c <= '9') c = 'd';
        return s;
    };
    // A fixed seed makes every run test the same numbers, so a failure can be repeated.
    std::mt19937_64 random(20261213);
    int shorterThanDump = 0;
    for (int i = 0; i < 20'000; ++i) {
        std::uint64_t bits = random();
        double value;
        // Using random bits as a double spreads the samples over all exponents, where random
        // decimal values would cluster. About 1 in 2048 patterns is an infinity or NaN, which the
        // writer refuses, so those are skipped.
        std::memcpy(&value, &bits, sizeof value);
        if (!std::isfinite(value)) continue;
        const std::string ours = sortedCompact(json(value));
        const std::string theirs = json(value).dump();
        const double back = jsonutil::parse(ours).get<double>();
        // Compares bits, not values, because 0.0 == -0.0 would hide a lost sign.
        ASSERT_EQ(std::memcmp(&back, &value, sizeof value), 0) << ours;
        ASSERT_LE(ours.size(), theirs.size()) << ours << " vs " << theirs;
        // Layouts can only be compared at equal length; a shorter text of ours is counted instead.
        if (ours.size() == theirs.size())
            ASSERT_EQ(skeleton(ours), skeleton(theirs)) << ours << " vs " << theirs;
        else
            ++shorterThanDump;
    }
    // 200 is one percent of the samples. More than that would point to a different layout rather
    // than to dump() occasionally missing the shortest digits.
    EXPECT_LT(shorterThanDump, 200) << shorterThanDump;
}

TEST(JsonWriter, RefusesNonFiniteNumbers) {
    // JSON has no notation for these values, and nlohmann's dump() would write null in their
    // place; throwing keeps the loss from going unnoticed. The other two cases put them inside an
    // object and an array.
    EXPECT_THROW(sortedCompact(json(std::nan(""))), JsonError);
    EXPECT_THROW(sortedCompact(json{{"a", std::numeric_limits<double>::infinity()}}), JsonError);
    EXPECT_THROW(orderedCompact(ordered_json::array({-std::numeric_limits<double>::infinity()})), JsonError);
}

TEST(JsonWriter, HandlesDeepNestingWithoutRecursion) {
    // With one stack frame per level, this depth could exhaust the stack. Parsing, writing and
    // freeing the value all have to cope with it.
    constexpr int depth = 100'000;
    const std::string text = std::string(depth, '[') + std::string(depth, ']');
    EXPECT_EQ(sortedCompact(jsonutil::parse(text)), text);
}

TEST(JsonWriter, ReparsedOutputIsIdentical) {
    // The text is already in the writer's own form, with sorted keys, escaped slashes and no
    // spaces, so any difference after the round trip is a change made on the way.
    const std::string text =
        R"({"a":{"b":[1,-2,3.5,"x\/y",null,{"c":true}],"d":"Ступень \"1\""},"e":18446744073709551615})";
    EXPECT_EQ(sortedCompact(jsonutil::parse(text)), text);
}

// ---- parsing ------------------------------------------------------------------------------

TEST(JsonParse, RefusesMalformedText) {
    // Besides broken structure, this covers extensions that some parsers accept: single quotes,
    // bare keys, NaN, comments and trailing commas. Empty text is an error too, not null, and so
    // is anything after the first value.
    const char* bad[] = {"", "{", "{\"a\":1,}", "[1] [2]", "{\"a\":1} x", "'a'", "{a:1}", "[NaN]",
                         "// c\n1", "\"\xff\"", "\"\\ud800\"", "01"};
    for (const char* text : bad) {
        EXPECT_THROW(jsonutil::parse(text), JsonError) << text;
        EXPECT_THROW(jsonutil::parseOrdered(text), JsonError) << text;
    }
}

// The parser takes a NUL byte for the end of the input: without the wrapper's refusal
// these would read as {"a":1}.
TEST(JsonParse, RefusesTextWithANulByte) {
    using namespace std::string_literals;
    // The s suffix keeps the bytes after a NUL, which a plain character pointer would drop. The
    // NUL appears at the end, before more text, inside a string and at the start.
    for (const std::string& text : {"{\"a\":1}\0"s, "{\"a\":1}\0garbage"s, "{\"a\":1}\0{\"b\":2}"s, "\0"s,
                                    "{\"a\":\"x\0y\"}"s, " \0{\"a\":1}"s}) {
        // The size identifies the failing case, as the text itself contains a NUL.
        EXPECT_THROW(jsonutil::parse(text), JsonError) << text.size();
        EXPECT_THROW(jsonutil::parseOrdered(text), JsonError) << text.size();
    }
    // An escaped NUL is text like any other.
    EXPECT_EQ(jsonutil::parse(R"({"a":"x\u0000y"})")["a"].get<std::string>(), "x\0y"s);
    // Trailing whitespace stays acceptable; only the NUL is refused.
    EXPECT_EQ(jsonutil::parse("{\"a\":1} \n\t")["a"], 1);
}

TEST(JsonParse, OrderedKeepsTextOrder) {
    EXPECT_EQ(orderedCompact(jsonutil::parseOrdered(R"({"z":1,"a":{"y":2,"b":3}})")), R"({"z":1,"a":{"y":2,"b":3}})");
    EXPECT_EQ(sortedCompact(jsonutil::parse(R"({"z":1,"a":{"y":2,"b":3}})")), R"({"a":{"b":3,"y":2},"z":1})");
}

// ---- strict readers --------------------------------------------------------------------------

class JsonReaders : public ::testing::Test {
protected:
    // Built afresh for each test. Numbers written with a point or exponent, such as 5.0 and 1e3,
    // parse as floating point even when whole, "huge" is one above the int64 maximum, and
    // "badData" lacks its base64 padding.
    const json object = jsonutil::parse(R"({
        "text": "hello", "flag": true, "int": 42, "negative": -7, "float": 1.5, "integralFloat": 5.0,
        "exponent": 1e3, "huge": 9223372036854775808, "max": 9223372036854775807, "nothing": null,
        "date": 818839622.25, "distant": -63113904000, "tooFar": 1e300, "data": "AAEC/w==", "badData": "AAE",
        "numericText": "1", "object": {}, "list": [] })");

    // Passes only if the call throws JsonError and its message holds the key in double quotes. The
    // quotes matter: without them "int" would also match a message about "integralFloat".
    // Exceptions of other types are not caught here and fail the test through GoogleTest.
    static void expectErrorNaming(const std::function<void()>& call, const std::string& key) {
        try {
            call();
            ADD_FAILURE() << "no JsonError for " << key;
        } catch (const JsonError& e) {
            EXPECT_NE(std::string(e.what()).find('"' + key + '"'), std::string::npos) << e.what();
        }
    }
};

TEST_F(JsonReaders, ReadValuesOfTheRightType) {
    EXPECT_EQ(jsonutil::requireString(object, "text"), "hello");
    EXPECT_TRUE(jsonutil::requireBool(object, "flag"));
    EXPECT_EQ(jsonutil::requireInt(object, "int"), 42);
    EXPECT_EQ(jsonutil::requireInt(object, "negative"), -7);
    EXPECT_EQ(jsonutil::requireInt(object, "max"), std::numeric_limits<std::int64_t>::max());
    // With both limits at 42 the value still passes, so the bounds are inclusive.
    EXPECT_EQ(jsonutil::requireInt(object, "int", 42, 42), 42);
    EXPECT_EQ(jsonutil::requireDouble(object, "float"), 1.5);
    EXPECT_EQ(jsonutil::requireDouble(object, "int"), 42.0);
    // 2^63 is too large for requireInt, but a double holds it exactly.
    EXPECT_EQ(jsonutil::requireDouble(object, "huge"), 9223372036854775808.0);
    EXPECT_EQ(jsonutil::requireDate2001(object, "date"), fromSecondsSince2001(818839622.25));
    // A date two thousand years back is far beyond what a 64-bit count of nanoseconds can hold,
    // about 292 years either way, so the conversion must not pass through one.
    EXPECT_EQ(formatIso8601(jsonutil::requireDate2001(object, "distant")), "0001-01-01T00:00:00Z");
    EXPECT_EQ(jsonutil::requireData(object, "data"), (Bytes{0x00, 0x01, 0x02, 0xff}));
    EXPECT_TRUE(jsonutil::require(object, "object").is_object());
}

TEST_F(JsonReaders, FailNamingTheKey) {
    struct Case {
        const char* key;
        std::function<void()> call;
    };
    using namespace jsonutil;
    // Each entry pairs a call with the key its error must name. The range cases lie just outside
    // the limits, 42 against a maximum of 41 and -7 against a minimum of 0. The optional readers
    // appear too: a value that is present but of the wrong type is an error for them, not an
    // absence.
    const Case cases[] = {
        {"absent", [&] { require(object, "absent"); }},
        {"absent", [&] { requireString(object, "absent"); }},
        {"nothing", [&] { requireString(object, "nothing"); }},  // null is not a value
        {"int", [&] { requireString(object, "int"); }},
        {"numericText", [&] { requireInt(object, "numericText"); }},
        {"float", [&] { requireInt(object, "float"); }},          // 1.5
        {"integralFloat", [&] { requireInt(object, "integralFloat"); }},  // 5.0
        {"exponent", [&] { requireInt(object, "exponent"); }},    // 1e3
        {"huge", [&] { requireInt(object, "huge"); }},            // above int64
        {"int", [&] { requireInt(object, "int", 0, 41); }},
        {"negative", [&] { requireInt(object, "negative", 0, 100); }},
        {"int", [&] { requireBool(object, "int"); }},             // 1/0 are not Booleans
        {"text", [&] { requireDouble(object, "text"); }},
        {"flag", [&] { requireDouble(object, "flag"); }},
        {"text", [&] { requireDate2001(object, "text"); }},
        {"tooFar", [&] { requireDate2001(object, "tooFar"); }},
        {"badData", [&] { requireData(object, "badData"); }},
        {"int", [&] { requireData(object, "int"); }},
        {"list", [&] { optionalString(object, "list"); }},
        {"float", [&] { optionalInt(object, "float"); }},
        {"text", [&] { optionalBool(object, "text"); }},
        {"text", [&] { optionalDouble(object, "text"); }},
        {"flag", [&] { optionalDate2001(object, "flag"); }},
        {"key", [&] { requireString(json::array({1}), "key"); }},  // not an object
    };
    for (const auto& c : cases) expectErrorNaming(c.call, c.key);
}

TEST_F(JsonReaders, OptionalReadersTreatAbsentAndNullAlike) {
    using namespace jsonutil;
    // A null that the require readers refuse gives nullopt here, the same as a missing key.
    EXPECT_EQ(optionalString(object, "absent"), std::nullopt);
    EXPECT_EQ(optionalString(object, "nothing"), std::nullopt);
    EXPECT_EQ(optionalInt(object, "nothing"), std::nullopt);
    EXPECT_EQ(optionalBool(object, "absent"), std::nullopt);
    EXPECT_EQ(optionalDouble(object, "absent"), std::nullopt);
    EXPECT_EQ(optionalDate2001(object, "nothing"), std::nullopt);
    EXPECT_EQ(optionalString(object, "text"), "hello");
    EXPECT_EQ(optionalInt(object, "int"), 42);
    EXPECT_EQ(optionalBool(object, "flag"), true);
    EXPECT_EQ(optionalDouble(object, "float"), 1.5);
    EXPECT_EQ(optionalDate2001(object, "date"), fromSecondsSince2001(818839622.25));
}

// ---- dates and optionals in records -----------------------------------------------------------

TEST(JsonDates, SurviveWriteAndReadExactly) {
    // Dates travel as a double of seconds since 2001. For the 2026 entry that is about 8e8, where
    // neighbouring doubles lie some 0.12 microseconds apart, so the exact microsecond is recovered
    // by rounding to nearest, while truncating could land one lower. The entries before 1970 check
    // that negative counts round correctly as well.
    const SystemTime moments[] = {
        kReferenceDate,
        kDistantPast,
        fromSecondsSince1970(-0.5),
        SystemTime(std::chrono::microseconds(1'781'234'567'123'457)),  // 2026, odd microseconds
        SystemTime(std::chrono::microseconds(-1)),
    };
    for (const SystemTime t : moments) {
        json record;
        jsonutil::putOptionalDate2001(record, "at", std::optional<SystemTime>(t));
        // The two ways of writing are read back crosswise: "at" by the required reader and "plain"
        // by the optional one, so they must agree on one format.
        record["plain"] = jsonutil::dateToJson2001(t);
        const json back = jsonutil::parse(sortedCompact(record));
        EXPECT_EQ(jsonutil::requireDate2001(back, "at"), t) << sortedCompact(record);
        EXPECT_EQ(jsonutil::optionalDate2001(back, "plain"), t);
    }
    EXPECT_EQ(sortedCompact(json{{"at", jsonutil::dateToJson2001(kReferenceDate)}}), R"({"at":0.0})");
    // The same moment counted from 1970 is 978307200 seconds, the distance between the two epochs.
    EXPECT_EQ(jsonutil::dateToJson1970(kReferenceDate), 978307200.0);
}

TEST(JsonDates, AbsentOptionalsAreLeftOut) {
    json record = json::object();
    // An empty optional writes no key at all, not even null, so only "count" reaches the text.
    jsonutil::putOptional(record, "name", std::optional<std::string>());
    jsonutil::putOptionalDate2001(record, "at", std::optional<SystemTime>());
    jsonutil::putOptional(record, "count", std::optional<std::int64_t>(3));
    EXPECT_EQ(sortedCompact(record), R"({"count":3})");
}

}  // namespace
}  // namespace vandrel
