// Mutated inputs for the readers of outside input: the JSON wrapper, cloud entries and file
// requests, token answers and stored tokens, "Retry-After", the user defaults file and the
// loopback receiver. Each input is either read completely or refused with the reader's own
// error; nothing crashes, nothing else is thrown. A fixed seed feeds the same inputs on
// every run.
#include "cloud/DropboxClient.h"
#include "cloud/DropboxErrors.h"
#include "cloud/DropboxOAuthToken.h"
#include "cloud/HttpSession.h"
#include "cloud/LoopbackOAuthReceiver.h"
#include "cloud/OAuthCoordinator.h"
#include "model/DropboxEntry.h"
#include "platform/KeyValueStore.h"
#include "support/Json.h"
#include "support/LoopbackClient.h"
#include "support/TempDir.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel {
namespace {

using namespace std::string_view_literals;

// The default for fuzz; the defaults file test passes 1000 instead.
constexpr int kInputsPerReader = 3000;
constexpr std::uint64_t kSeed = 19;

// Edits a valid example a few times: bytes changed, inserted (tokens that readers trip
// over), removed, repeated, cut off, or the whole wrapped in many levels of nesting.
class Mutator {
public:
    // Makes one to four edits, each working on the result of the one before. The list of examples
    // must not be empty, since index 0 is read even then.
    std::string next(const std::vector<std::string>& examples) {
        std::string text = examples[below(examples.size())];
        const std::size_t edits = 1 + below(4);
        for (std::size_t i = 0; i < edits; ++i)
            edit(text);
        return text;
    }

private:
    // Returns a number from 0 to n - 1, and 0 for an empty range, where the remainder would divide
    // by zero. Taking the remainder directly keeps the inputs equal across standard libraries,
    // which a std distribution does not promise.
    std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(random_() % n); }

    void edit(std::string& text) {
        // The sv suffix keeps the length, so "\0" is one NUL byte and not an empty string. "\xff"
        // and a lone "\xc3" break UTF-8, and the two long integers lie one step outside the signed
        // 64-bit range.
        static constexpr std::string_view kTokens[] = {
            "\0"sv, "\""sv, "["sv, "{"sv, "]"sv, "}"sv, ","sv, ":"sv, "\\"sv, "\\u0000"sv, "\\ud800"sv,
            "\xff"sv, "\xc3"sv, "-"sv, "+"sv, "."sv, "e"sv, "0"sv, "-1"sv, "1e300"sv, "-1e300"sv, "9.3e12"sv,
            "9223372036854775808"sv, "-9223372036854775809"sv, "-0"sv, "1.5"sv, "null"sv, "true"sv, "\"x\""sv,
            "\r\n"sv, "\r\n\r\n"sv, " "sv, "\t"sv, "/"sv, "?"sv, "&"sv, "="sv, "%"sv, "%zz"sv, "GET "sv, "0x10"sv,
            "inf"sv, "nan"sv};
        // The position may equal the size, which lets insertions land at the very end; erase and
        // substr accept that position too and then take nothing.
        const std::size_t at = below(text.size() + 1);
        switch (below(7)) {
            case 0:
                // Earlier edits can leave the text empty, and then there is no byte to change.
                if (!text.empty())
                    text[below(text.size())] = static_cast<char>(random_());
                break;
            case 1:
            case 2:
                text.insert(at, kTokens[below(std::size(kTokens))]);
                break;
            case 3:
                // Counts bytes, not characters, so a Cyrillic letter can be cut in half. A count
                // running past the end is clipped.
                text.erase(at, 1 + below(8));
                break;
            case 4: {
                const std::string span = text.substr(at, 1 + below(16));
                text.insert(below(text.size() + 1), span);
                break;
            }
            case 5:
                // At position 0 this empties the text.
                text.resize(at);
                break;
            // Fifteen times in sixteen the wrap is 1 to 8 levels deep, otherwise 1 to 700.
            case 6: {
                // Now and then deep enough to pass every nesting limit.
                const std::size_t levels = 1 + (below(16) == 0 ? below(700) : below(8));
                const bool arrays = below(2) == 0;
                std::string wrapped;
                for (std::size_t i = 0; i < levels; ++i)
                    wrapped += arrays ? "[" : "{\"k\":";
                wrapped += text;
                // As many brackets are closed as were opened, so wrapping alone keeps valid JSON
                // valid: two levels around 1 give [[1]] or {"k":{"k":1}}.
                wrapped.append(levels, arrays ? ']' : '}');
                text = std::move(wrapped);
                break;
            }
        }
    }

    // The state runs on from input to input, so input i can be made again only by drawing all
    // those before it.
    std::mt19937_64 random_{kSeed};
};

// Runs `read` on every input; `read` returns normally when the input was read (and checks
// it was read completely) and lets the reader's error out; the error must be an `Error`.
template <class Error, class Read>
void fuzz(const std::vector<std::string>& examples, Read read, int count = kInputsPerReader) {
    // A new mutator for every call restarts the sequence from the seed, so one test's inputs do
    // not depend on which tests ran before it.
    Mutator mutator;
    int refused = 0;
    for (int i = 0; i < count; ++i) {
        const std::string input = mutator.next(examples);
        try {
            // A failed EXPECT inside read does not throw, so the loop goes on and such an input is
            // not counted as refused.
            read(input);
        } catch (const Error&) {
            ++refused;
        } catch (const std::exception& other) {
            // Stops at the first foreign error and prints the input; the check of the refused
            // share is then skipped.
            ADD_FAILURE() << "input " << i << " threw another error: " << other.what() << "\n" << input;
            return;
        }
    }
    // The inputs must exercise both outcomes to mean anything.
    EXPECT_GT(refused, count / 10);
    // With 3000 inputs, between 301 and 2999 must be refused. A reader that accepts nearly
    // everything fails, and so does one that refuses everything.
    EXPECT_LT(refused, count);
}

const std::string kHash = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// One list serves all the JSON readers, so each also meets well-formed JSON meant for another,
// such as a token answer given to the entry reader. The last example ends in the largest unsigned
// 64-bit integer.
const std::vector<std::string>& jsonExamples() {
    static const std::vector<std::string> examples = {
        R"({".tag":"file","name":"A.mov","id":"id:1","path_lower":"/p/a.mov","path_display":"/P/A.mov",)"
        R"("rev":"015a","size":12,"content_hash":")" + kHash + R"(","client_modified":"2015-05-12T15:50:38Z",)"
        R"("server_modified":"2015-05-13T00:00:00Z"})",
        R"({"name":"Свадьба.mov","rev":"1","size":0})",
        R"({".tag":"deleted","name":"x.mov","path_lower":"/x.mov","path_display":"/X.mov"})",
        R"({"id":"r","title":"Съёмка","destination":"/Входящие","is_open":true,"file_count":3})",
        R"({"access_token":"at","refresh_token":"rt","account_id":"dbid:9","expires_in":14400})",
        R"({"access_token":"at","expires_in":0.25,"uid":"1"})",
        R"({"appKey":"k","accessToken":"a","refreshToken":"r","accountID":"dbid:1","expiresAt":820000000.123456})",
        R"({"entries":[{"name":"a","size":1,"rev":"1"}],"cursor":"c","has_more":false})",
        R"([1,-2,3.5,"x\/y",null,{"c":true},18446744073709551615])",
    };
    return examples;
}

TEST(ReaderFuzz, JsonWrapperReadsWholeTextsOrRefusesThem) {
    fuzz<JsonError>(jsonExamples(), [](const std::string& text) {
        // A refusal throws JsonError out of the lambda here, so the checks below see only texts
        // that were accepted.
        const json value = jsonutil::parse(text);
        EXPECT_EQ(text.find('\0'), std::string::npos) << "a NUL byte was read past";
        EXPECT_EQ(jsonutil::parse(jsonutil::sortedCompact(value)), value);
        EXPECT_EQ(jsonutil::parseOrdered(text), jsonutil::parseOrdered(jsonutil::orderedCompact(jsonutil::parseOrdered(text))));
    });
}

TEST(ReaderFuzz, CloudEntriesAndFileRequests) {
    fuzz<JsonError>(jsonExamples(), [](const std::string& text) {
        // A minus sign inserted before 12 still leaves valid JSON, but -12 must not come out as a
        // size; likewise a hash that lost a character must not come out as a hash.
        const DropboxEntry entry = DropboxClient::decodeEntry(text);
        EXPECT_TRUE(!entry.size || *entry.size >= 0);
        EXPECT_TRUE(!entry.contentHash || entry.contentHash->size() == 64);
        EXPECT_EQ(json(entry).get<DropboxEntry>(), entry);
    });
    fuzz<JsonError>(jsonExamples(), [](const std::string& text) {
        // Both steps, the parsing and the conversion to the type, must fail with JsonError, or
        // fuzz reports another error.
        const auto request = jsonutil::parse(text).get<DropboxFileRequest>();
        EXPECT_TRUE(!request.fileCount || *request.fileCount >= 0);
        EXPECT_EQ(json(request).get<DropboxFileRequest>(), request);
    });
}

TEST(ReaderFuzz, TokenAnswersAndStoredTokensReadBack) {
    // A fixed time with half a second, so that fractions are carried through the round trip: an
    // expires_in of 0.25 gives an expiry ending in 822.75.
    const SystemTime now = fromSecondsSince1970(1'765'610'822.5);
    fuzz<JsonError>(jsonExamples(), [&](const std::string& text) {
        const auto response = OAuthCoordinator::Response::decode(text);
        // The token built from the answer, as the code exchange builds it, reads back.
        DropboxOAuthToken token{"k", response.accessToken, response.refreshToken, response.accountID, std::nullopt};
        if (response.expiresIn)
            token.expiresAt = fromSecondsSince1970(secondsSince1970(now) + *response.expiresIn);
        EXPECT_EQ(DropboxOAuthToken::decode(token.encode()), token) << text;
    });
    // Here the text is taken as a stored token. A JsonError from the first decode is an ordinary
    // refusal, while one from decoding the re-encoded token is a failure. Equality is not checked
    // in this half.
    fuzz<JsonError>(jsonExamples(), [](const std::string& text) {
        const DropboxOAuthToken token = DropboxOAuthToken::decode(text);
        EXPECT_NO_THROW(DropboxOAuthToken::decode(token.encode())) << text;
    });
}

TEST(ReaderFuzz, RetryAfterIsANonNegativeDecimalOrAbsent) {
    // The reader reports refusal with an empty optional, not an exception; this local type turns
    // that into the throw that fuzz counts.
    struct Absent : std::exception {};
    fuzz<Absent>({"120", "1.9", "0", "2e1"}, [](const std::string& text) {
        const auto seconds = parseRetryAfter(text);
        if (!seconds)
            throw Absent();
        // The bound lies just under the largest signed 64-bit integer, about 9.22e18, so the
        // seconds still fit one.
        EXPECT_TRUE(std::isfinite(*seconds) && *seconds >= 0 && *seconds < 9.2e18) << text;
        // Compared with the C library's reading: "2e1" may be refused or read as 20, but not as 2.
        EXPECT_EQ(*seconds, std::strtod(text.c_str(), nullptr)) << text;
    });
}

// A suite of its own, because GoogleTest does not allow TEST and TEST_F under one suite name.
class ReaderFuzzFiles : public test::TempHomeTest {};

TEST_F(ReaderFuzzFiles, DefaultsFileLoadsWholeOrIsSetAside) {
    const std::filesystem::path file = home() / "defaults.json";
    const std::filesystem::path aside = file.string() + ".damaged";
    std::string nested = R"({"type":"integer","value":1})";
    // Each round adds an object and an array, so the second example is 130 levels deep: 128 from
    // here, the innermost object and the outer one.
    for (int i = 0; i < 64; ++i)
        nested = R"({"type":"array","value":[)" + nested + "]}";
    const std::vector<std::string> examples = {
        R"({"s":{"type":"string","value":"Съёмки"},"i":{"type":"integer","value":-7},)"
        R"("r":{"type":"real","value":1.5},"n":{"type":"real","value":"nan"},"b":{"type":"boolean","value":true},)"
        R"("d":{"type":"date","value":820000000.5},"x":{"type":"data","value":"AAEC"},)"
        R"("a":{"type":"array","value":[{"type":"integer","value":1}]},)"
        R"("m":{"type":"dictionary","value":{"k":{"type":"string","value":"v"}}}})",
        "{\"deep\":" + nested + "}",
    };
    struct Damaged : std::exception {};
    fuzz<Damaged>(examples, [&](const std::string& text) {
        // Clears what an earlier input left, so that a file found aside later belongs to this
        // input.
        std::filesystem::remove(aside);
        test::writeFile(file, text);
        platform::FileKeyValueStore store(file);
        // The constructor has already loaded the file. If it is gone from its place, the store
        // must have started empty and kept the damaged bytes unchanged under the other name.
        if (!std::filesystem::exists(file)) {
            EXPECT_TRUE(store.snapshot().empty());
            EXPECT_EQ(test::readFile(aside), text);
            throw Damaged();
        }
        // Read completely: every key of the file is there.
        EXPECT_EQ(store.snapshot().size(), jsonutil::parse(text).size()) << text;
    }, 1000);
}

// ---- The loopback receiver, over real connections

TEST(ReaderFuzz, LoopbackReceiverAnswersOrDropsEveryRequestAndWaitsOn) {
    // Port 0 lets the system choose a free one, read back through port(). Listening starts before
    // the thread, so the first client cannot arrive too early.
    LoopbackOAuthReceiver receiver(0);
    receiver.listen();
    // Only the finishing request below is accepted; no mutation can make it.
    auto result = std::async(std::launch::async, [&] {
        // Receiving blocks, hence the separate thread. The future is declared after the receiver
        // and destroyed before it, and its destructor waits for the thread, so the references
        // captured here stay valid even when an ASSERT leaves the test early.
        return receiver.receive(120, [](const std::string& url) { return url.find("state=finish") != std::string::npos; });
    });
    const std::vector<std::string> examples = {
        "GET /oauth/callback?code=ab%2Bc-_&state=xyz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
        "GET   /oauth/callback?code=1&state=2  HTTP/1.1\r\n\r\n",
        "POST /oauth/callback HTTP/1.1\r\nContent-Length: 0\r\n\r\n",
        "GET /favicon.ico HTTP/1.1\r\nUser-Agent: Браузер\r\n\r\n",
    };
    // Used directly instead of through fuzz, since the receiver shows a refusal in its reply and
    // not by throwing.
    Mutator mutator;
    for (int i = 0; i < 1500; ++i) {
        const std::string request = mutator.next(examples);
        const std::string reply = test::exchange(receiver.port(), request, /*endSending=*/true);
        ASSERT_NE(reply, "<connect failed>") << i;
        // Checks that the reply does not begin with a 200 status; an empty reply, from a dropped
        // connection, passes too.
        EXPECT_NE(reply.rfind("HTTP/1.1 200", 0), 0u) << request;
        // A zero wait only asks whether the receiver is still waiting. If a mutated request had
        // ended it, the remaining requests would prove nothing, so the test stops.
        ASSERT_EQ(result.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << request;
    }
    // Sent after all the mutated requests, this shows that the receiver still works: get waits for
    // it and returns the complete callback address, query included.
    test::exchange(receiver.port(), "GET /oauth/callback?code=1&state=finish HTTP/1.1\r\n\r\n");
    EXPECT_EQ(result.get(), receiver.callbackBase() + "/oauth/callback?code=1&state=finish");
}

}  // namespace
}  // namespace vandrel
