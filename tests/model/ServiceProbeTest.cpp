/*
 * Checks how a probe request is decoded, how an answer is redacted, encoded and cut to
 * kProbeAnswerMaxBytes, and how recent answers are kept in a key-value store. The size tests build
 * an answer, let padTo bring its encoded length to an exact byte count, and compare the decoded
 * result of encodeProbeAnswer with the input. They follow the encoder's stages: the whole answer
 * if it fits, then shortened lists, then sections replaced one after another by a marker, then no
 * answer. Sizes are measured with jsonutil::sortedCompact, the form in which the encoder's bytes
 * are expected.
 */
#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/ServiceProbe.h"
#include "platform/KeyValueStore.h"
#include "support/TempDir.h"

namespace vandrel {
namespace {

using platform::MemoryKeyValueStore;

// ---------------------------------------------------------------- requests and sections

TEST(ServiceProbeTest, KnownSectionsKeepOrderAndRepeats) {
    // "disk" is not a known section and is dropped, while the second "status" stays: the result
    // follows the request and is not a set.
    CatalogProbeRequest request{"r1", {"status", "disk", "status", "pipeline"}, "c", "e"};
    EXPECT_EQ(knownProbeSections(request), (std::vector<std::string>{"status", "status", "pipeline"}));
    // Names match case-sensitively, so "Status" is dropped, as is the empty name. The other five
    // keep the request's order.
    request.probes = {"Status", "", "versions", "activity", "errors", "queue", "volumes"};
    EXPECT_EQ(knownProbeSections(request),
              (std::vector<std::string>{"versions", "activity", "errors", "queue", "volumes"}));

    // The count and the map below belong together: a new section needs a title too, or one of the
    // two checks fails.
    EXPECT_EQ(knownProbeSectionNames().size(), 7u);
    const std::map<std::string, std::string, std::less<>> titles = {
        {"status", "что делает"}, {"activity", "журнал событий"}, {"errors", "ошибки"}, {"queue", "очередь"},
        {"volumes", "диски"},     {"versions", "версии"},         {"pipeline", "этапы проверки"}};
    EXPECT_EQ(probeSectionTitles(), titles);
}

TEST(ServiceProbeTest, RequestDecodingIsStrict) {
    // The extra member "more" is ignored. Dates are carried as plain text and not parsed here,
    // which is why "x" passes as expiresAt.
    const json good = json::parse(
        R"({"requestId":"R-1","probes":["status","queue"],"createdAt":"2025-03-01T10:00:00Z","expiresAt":"x","more":1})");
    const auto request = good.get<CatalogProbeRequest>();
    EXPECT_EQ(request, (CatalogProbeRequest{"R-1", {"status", "queue"}, "2025-03-01T10:00:00Z", "x"}));

    // One defect per text: each of the four members missing in turn, then a number as id, a text
    // as list, a number inside the list, null as a date, and an array in place of the object.
    const std::vector<std::string> bad = {
        R"({"probes":[],"createdAt":"a","expiresAt":"b"})",
        R"({"requestId":"R","createdAt":"a","expiresAt":"b"})",
        R"({"requestId":"R","probes":[],"expiresAt":"b"})",
        R"({"requestId":"R","probes":[],"createdAt":"a"})",
        R"({"requestId":1,"probes":[],"createdAt":"a","expiresAt":"b"})",
        R"({"requestId":"R","probes":"status","createdAt":"a","expiresAt":"b"})",
        R"({"requestId":"R","probes":["status",2],"createdAt":"a","expiresAt":"b"})",
        R"({"requestId":"R","probes":[],"createdAt":null,"expiresAt":"b"})",
        R"(["R"])",
    };
    for (const auto& text : bad) {
        // The texts must stay valid JSON. Parsing happens inside the macro, so a syntax error
        // would also count as a throw and the decoder would not be reached.
        EXPECT_ANY_THROW(json::parse(text).get<CatalogProbeRequest>()) << text;
    }
}

// ---------------------------------------------------------------- list trimming

json numbers(int count) {
    // Starts from an array, since a default json value is null and numbers(0) would not be a list.
    // Each value equals its index, which shows which end a trim has cut.
    json list = json::array();
    for (int i = 0; i < count; ++i) list.push_back(i);
    return list;
}

// Takes the tail in its old order: lastOf(numbers(12), 8) is 4 to 11. The count must not exceed
// the list's size, because the subtraction is unsigned and would wrap.
json lastOf(const json& list, int count) {
    json out = json::array();
    for (std::size_t i = list.size() - std::size_t(count); i < list.size(); ++i) out.push_back(list[i]);
    return out;
}

TEST(ServiceProbeTest, TrimShortensTheThreeLongLists) {
    // Three lists are past their limits: 30 over 25, 12 over 8 and 15 over 10. Counters and
    // volumes have 40 entries each and must stay whole, so length alone does not cause a cut.
    const json answer = {{"activity", numbers(30)},
                         {"errors", {{"counters", numbers(40)}, {"dumps", numbers(12)}}},
                         {"queue", numbers(15)},
                         {"volumes", numbers(40)}};
    const json trimmed = trimProbeAnswerLists(answer);
    // Activity and queue keep their front, here 0 to 24 and 0 to 9, whereas dumps keep their end.
    EXPECT_EQ(trimmed.at("activity"), numbers(25));
    EXPECT_EQ(trimmed.at("errors").at("dumps"), lastOf(numbers(12), 8));  // the newest
    EXPECT_EQ(trimmed.at("errors").at("counters"), numbers(40));
    EXPECT_EQ(trimmed.at("queue"), numbers(10));
    EXPECT_EQ(trimmed.at("volumes"), numbers(40));

    // Other shapes and short lists are left as they are.
    const json other = {{"activity", {{"a", 1}}}, {"errors", {{"dumps", "none"}}}, {"queue", numbers(10)}};
    EXPECT_EQ(trimProbeAnswerLists(other), other);
    // Here errors is itself a list with no dumps member to look up, so its 20 entries stay.
    EXPECT_EQ(trimProbeAnswerLists(json{{"errors", numbers(20)}}), (json{{"errors", numbers(20)}}));
}

// ---------------------------------------------------------------- encoding and the size cap

std::size_t encodedSize(const json& answer) { return jsonutil::sortedCompact(answer).size(); }

json textList(int count, std::size_t length) {
    // Runs of one plain letter are not changed by redaction while they stay below its cut, so a
    // size computed before encoding still holds afterwards.
    json list = json::array();
    for (int i = 0; i < count; ++i) list.push_back(std::string(length, 'a'));
    return list;
}

// Sets answer[key] to a list of plain texts so that the whole answer encodes to exactly
// `target` bytes. Texts stay below the 4000-character redaction cut.
void padTo(json& answer, const char* key, std::size_t target) {
    // The empty array is set first so that the measured size already includes the key, the colon
    // and the brackets. It also discards earlier padding, so padTo can be called again on the same
    // answer.
    answer[key] = json::array();
    std::size_t size = encodedSize(answer);
    ASSERT_LE(size, target);
    json& list = answer[key];
    // Each plain text adds its length, two quotes and, after the first, a comma.
    while (target - size > 3010) {
        // A pass starts with at least 3011 bytes to go and takes at most 3003, so at least 8
        // remain for the closing text below.
        size += 3000 + (list.empty() ? 2 : 3);
        list.push_back(std::string(3000, 'a'));
    }
    // The last text fills the gap exactly: with 8 bytes to go and an overhead of 3 it gets 5
    // letters.
    const std::size_t need = target - size;
    const std::size_t overhead = list.empty() ? 2 : 3;
    if (need >= overhead) {
        list.push_back(std::string(need - overhead, 'a'));
    } else if (need > 0) {
        ASSERT_FALSE(list.empty());
        list.back() = list.back().get<std::string>() + std::string(need, 'a');
    }
    // Measures again with the real writer, so a slip in the sums above shows here and not as a
    // puzzling result at the cap. A failed ASSERT leaves padTo only; the calling test runs on.
    ASSERT_EQ(encodedSize(answer), target);
}

json truncatedMarker() { return json{{"truncated", true}}; }

json longListsAnswer() {
    // Each of the three lists is longer than its trim limit, so a trim that happens too early or
    // not at all changes their sizes.
    return json{{"activity", textList(30, 10)},
                {"errors", {{"counters", json::array()}, {"dumps", textList(12, 10)}}},
                {"queue", textList(15, 10)},
                {"status", {{"phase", "idle"}}}};
}

TEST(ServiceProbeTest, AnswerOfExactlyTheCapIsReturnedUnchanged) {
    json answer = longListsAnswer();
    // The cap itself is still allowed; the limit is inclusive.
    padTo(answer, "versions", kProbeAnswerMaxBytes);
    const auto bytes = encodeProbeAnswer(answer);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, jsonutil::sortedCompact(answer));  // long lists untouched
}

TEST(ServiceProbeTest, OneByteOverShortensTheListsFirst) {
    // Trimming drops 5, 4 and 5 texts of 13 bytes each with quotes and comma, 182 bytes in total.
    // That covers the one byte over, so no section needs the marker.
    json answer = longListsAnswer();
    padTo(answer, "versions", kProbeAnswerMaxBytes + 1);
    const auto bytes = encodeProbeAnswer(answer);
    ASSERT_TRUE(bytes);
    const json decoded = json::parse(*bytes);
    EXPECT_EQ(decoded.at("activity").size(), 25u);
    EXPECT_EQ(decoded.at("errors").at("dumps").size(), 8u);
    EXPECT_EQ(decoded.at("queue").size(), 10u);
    EXPECT_EQ(decoded.at("status"), answer.at("status"));
    EXPECT_EQ(decoded.at("versions"), answer.at("versions"));
}

TEST(ServiceProbeTest, OneByteOverWithShortListsReplacesActivityFirst) {
    // These lists are within their limits, so trimming frees nothing. Replacing activity alone
    // turns 516 bytes into the marker's 18, which is enough, and queue stays.
    json answer = {{"activity", textList(5, 100)}, {"queue", textList(3, 100)}, {"status", {{"phase", "idle"}}}};
    padTo(answer, "versions", kProbeAnswerMaxBytes + 1);
    const auto bytes = encodeProbeAnswer(answer);
    ASSERT_TRUE(bytes);
    const json decoded = json::parse(*bytes);
    EXPECT_EQ(decoded.at("activity"), truncatedMarker());
    EXPECT_EQ(decoded.at("queue"), answer.at("queue"));
    EXPECT_EQ(decoded.at("status"), answer.at("status"));
}

TEST(ServiceProbeTest, SectionsAreReplacedInTheFixedOrderUntilTheAnswerFits) {
    // After trimming, activity (75 kB), errors (24 kB) and queue (30 kB) must all go before the
    // remaining 3 × 130 kB fit.
    const json answer = {{"activity", textList(30, 3000)},
                         {"errors", {{"dumps", textList(12, 3000)}}},
                         {"queue", textList(15, 3000)},
                         {"pipeline", textList(43, 3000)},
                         {"volumes", textList(43, 3000)},
                         {"status", textList(43, 3000)},
                         {"versions", {{"app", "1.0"}}}};
    // Each text costs 3003 bytes with its quotes and comma. The 25, 8 and 10 entries left by the
    // trim give the sizes named above, and 43 entries give about 129 kB.
    const auto bytes = encodeProbeAnswer(answer);
    ASSERT_TRUE(bytes);
    EXPECT_LE(bytes->size(), kProbeAnswerMaxBytes);
    const json decoded = json::parse(*bytes);
    EXPECT_EQ(decoded.at("activity"), truncatedMarker());
    EXPECT_EQ(decoded.at("errors"), truncatedMarker());
    EXPECT_EQ(decoded.at("queue"), truncatedMarker());
    // Pipeline is larger than any of the three replaced sections. That it survives shows that the
    // choice goes by the fixed order and not by size.
    EXPECT_EQ(decoded.at("pipeline"), answer.at("pipeline"));
    EXPECT_EQ(decoded.at("volumes"), answer.at("volumes"));
    EXPECT_EQ(decoded.at("status"), answer.at("status"));
    EXPECT_EQ(decoded.at("versions"), answer.at("versions"));
}

TEST(ServiceProbeTest, VersionsAreNeverReplaced) {
    json answer = {{"activity", textList(2, 3000)}, {"errors", textList(2, 3000)}, {"queue", textList(2, 3000)},
                   {"pipeline", textList(2, 3000)}, {"volumes", textList(2, 3000)}, {"status", textList(2, 3000)}};
    // Fits only once every other section is replaced.
    json fitting = answer;
    // Builds the expected result by hand: six markers, with versions then padded until the whole
    // is exactly at the cap.
    for (const char* key : {"activity", "errors", "queue", "pipeline", "volumes", "status"}) fitting[key] = truncatedMarker();
    padTo(fitting, "versions", kProbeAnswerMaxBytes);
    // The full answer gets the padding computed for the marked form, so it fits only after the
    // sixth replacement.
    answer["versions"] = fitting["versions"];
    const auto bytes = encodeProbeAnswer(answer);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, jsonutil::sortedCompact(fitting));

    // One byte more and nothing is left to give up: no answer.
    padTo(fitting, "versions", kProbeAnswerMaxBytes + 1);
    // padTo has rebuilt versions from an empty array, so this is one byte more than before and not
    // a second padding.
    answer["versions"] = fitting["versions"];
    EXPECT_FALSE(encodeProbeAnswer(answer));
}

TEST(ServiceProbeTest, UnencodableAnswersGiveNothing) {
    // An empty object could be written as JSON, yet it counts as no answer, as do values that are
    // not objects.
    EXPECT_FALSE(encodeProbeAnswer(json::object()));
    EXPECT_FALSE(encodeProbeAnswer(json::array({1})));
    EXPECT_FALSE(encodeProbeAnswer(json("status")));
    // JSON has no NaN or infinity. A plain dump would write null for them; here they make the
    // whole answer fail, at any depth.
    EXPECT_FALSE(encodeProbeAnswer(json{{"status", {{"rate", std::numeric_limits<double>::quiet_NaN()}}}}));
    EXPECT_FALSE(encodeProbeAnswer(json{{"status", std::numeric_limits<double>::infinity()}}));
    // Redaction leaves keys as they are, so a bad byte in a key is not repaired on the way.
    EXPECT_FALSE(encodeProbeAnswer(json{{std::string("bad\xff key"), 1}}));
}

class ServiceProbeHomeTest : public test::TempHomeTest {};

TEST_F(ServiceProbeHomeTest, AnswerIsRedactedSortedAndCompact) {
    const json answer = {
        {"status", {{"b", "bearer abcdefghijklmnopqrstuv"}, {"a", "x/y"}, {"n", 1.5}}},
        {"volumes", {{{"path", home().string() + "/Archive"}, {"free", 10}}}},
        {"errors", {{"sl.AbCdEfGhIjKlMnOpQrStUv", true}}},
    };
    const auto bytes = encodeProbeAnswer(answer);
    ASSERT_TRUE(bytes);
    // Keys come out sorted at both levels whatever the order above, slashes are escaped, and the
    // home folder becomes "~". The token used as a key under errors stays readable because only
    // values are redacted.
    EXPECT_EQ(*bytes, R"({"errors":{"sl.AbCdEfGhIjKlMnOpQrStUv":true},)"
                      R"("status":{"a":"x\/y","b":"Bearer «скрыто»","n":1.5},)"
                      R"("volumes":[{"free":10,"path":"~\/Archive"}]})");
}

// ---------------------------------------------------------------- recent answers

SystemTime at2001(double seconds) {
    // Adding kReferenceDateOffset moves a count of seconds since 2001 to the clock's own epoch;
    // the cast then brings the double to the clock's tick.
    return SystemTime(std::chrono::duration_cast<SystemTime::duration>(
        std::chrono::duration<double>(seconds + kReferenceDateOffset)));
}

// Records lie one second apart and carry a half second, so a store that drops fractions fails the
// comparison. Even indexes are accepted and odd ones not, so both values make the round trip.
std::vector<ServiceAccessAnswerRecord> records(int count) {
    std::vector<ServiceAccessAnswerRecord> out;
    for (int i = 0; i < count; ++i)
        out.push_back({"req-" + std::to_string(i), at2001(760'000'000.0 + i + 0.5), {"status", "queue"}, i % 2 == 0});
    return out;
}

TEST(ServiceProbeTest, RecentAnswersKeepTheFirstTen) {
    MemoryKeyValueStore store;
    EXPECT_TRUE(loadRecentServiceAccessAnswers(store).empty());

    const auto twelve = records(12);
    // The caller's order decides what is lost: req-10 and req-11 go, whatever their dates.
    saveRecentServiceAccessAnswers(twelve, store);
    EXPECT_EQ(loadRecentServiceAccessAnswers(store),
              std::vector<ServiceAccessAnswerRecord>(twelve.begin(), twelve.begin() + 10));

    // Stored as the bytes of a JSON array with the dates as seconds since 2001.
    const auto bytes = store.data(kServiceAccessRecentAnswersKey);
    ASSERT_TRUE(bytes);
    const json stored = json::parse(std::string(bytes->begin(), bytes->end()));
    ASSERT_EQ(stored.size(), 10u);
    // This number is exact in a double, so it can be compared without a tolerance.
    EXPECT_EQ(stored[0].at("answeredAt"), 760'000'000.5);
    EXPECT_EQ(stored[0].at("id"), "req-0");
    EXPECT_EQ(stored[0].at("accepted"), true);
}

TEST(ServiceProbeTest, UndecodableRecentAnswersReadAsEmpty) {
    // The last text holds one good record followed by a number. The whole list is given up then,
    // not just the bad entry.
    const std::vector<std::string> garbage = {
        "not json", "{}", R"([{"id":"a","answeredAt":1,"probes":[]}])",
        R"([{"id":"a","answeredAt":"x","probes":[],"accepted":true}])",
        R"([{"id":"a","answeredAt":1,"probes":[],"accepted":true},5])",
    };
    for (const auto& text : garbage) {
        MemoryKeyValueStore store;
        store.set(kServiceAccessRecentAnswersKey, platform::DefaultsValue(Bytes(text.begin(), text.end())));
        EXPECT_TRUE(loadRecentServiceAccessAnswers(store).empty()) << text;
    }
    MemoryKeyValueStore store;
    store.set(kServiceAccessRecentAnswersKey, platform::DefaultsValue("[]"));  // a text, not data
    EXPECT_TRUE(loadRecentServiceAccessAnswers(store).empty());

    // The next save replaces the damaged value.
    const std::string text = "garbage";
    store.set(kServiceAccessRecentAnswersKey, platform::DefaultsValue(Bytes(text.begin(), text.end())));
    saveRecentServiceAccessAnswers(records(1), store);
    EXPECT_EQ(loadRecentServiceAccessAnswers(store), records(1));
}

}  // namespace
}  // namespace vandrel
