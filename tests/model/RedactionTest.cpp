#include <time.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/Redaction.h"
#include "support/TempDir.h"
#include "support/Unicode.h"

namespace vandrel {
namespace {

std::string repeat(std::string_view unit, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out.append(unit);
    return out;
}

struct RedactionCase {
    const char* name;
    std::string input;
    std::string expected;
};

TEST(RedactionTest, RulesTable) {
    const std::string run24 = "eyJhbGciOiJIUzI1NiIsInR5";   // 24 token characters
    const std::string run16 = "cCI6IkpXVCJ9_x-Y";           // 16
    const std::vector<RedactionCase> cases = {
        // 1: access tokens of the cloud service, both prefixes, case-sensitive
        {"short-lived token", "token sl.AbCdEfGhIjKlMnOpQrSt end", "token «скрыто» end"},
        {"short-lived token, second form", "sl.u.AbCdEfGhIjKlMnOpQr_-12", "«скрыто»"},
        {"token too short", "sl.AbCdEfGhIjKlMnOpQrS", "sl.AbCdEfGhIjKlMnOpQrS"},
        {"prefix is case-sensitive", "SL.AbCdEfGhIjKlMnOpQrStUv", "SL.AbCdEfGhIjKlMnOpQrStUv"},
        // 2: bearer credentials
        {"bearer lower case", "xbearer abcdefghij0123456789", "xBearer «скрыто»"},
        {"bearer mixed case and tab", "Authorization: BeArEr\t\tabc.DEF_ghi~jk+l/m=n-op", "Authorization: Bearer «скрыто»"},
        {"bearer with 15 characters", "bearer 0123456789abcde", "bearer 0123456789abcde"},
        {"bearer without space", "bearerabcdefghijklmnopqrstu", "bearerabcdefghijklmnopqrstu"},
        // 3: compact signed tokens
        {"compact token", "jwt=" + run24 + "." + run16 + "." + run16 + " rest", "jwt=«скрыто» rest"},
        {"first run too short", run24.substr(1) + "." + run16 + "." + run16, run24.substr(1) + "." + run16 + "." + run16},
        {"third run too short", run24 + "." + run16 + "." + run16.substr(1), run24 + "." + run16 + "." + run16.substr(1)},
        {"long first run", "x" + run24 + run24 + "." + run16 + "." + run16 + ".tail", "«скрыто».tail"},
        // 4: key=value secrets
        {"password value too short", R"(password: "abcde")", R"(password: "abcde")"},
        {"capital key with equals", "PASSWORD=abc12345", "PASSWORD=«скрыто»"},
        {"api-key spaced and quoted", R"(api-key = "abcdef12")", R"(api-key = "«скрыто»")"},
        {"api_key and apikey", "api_key:abcdef APIKEY=qwerty1", "api_key:«скрыто» APIKEY=«скрыто»"},
        {"key inside a longer name", "my_password=hunter22", "my_password=«скрыто»"},
        {"json member", R"({"access_token":"abcdefgh","x":1})", R"({"access_token":"«скрыто»","x":1})"},
        {"single-quoted key", R"('client_secret': 'abcdefgh')", R"('client_secret': '«скрыто»')"},
        {"query string", "cb?refresh_token=abcdefgh&device_token=12345678;secret=s3cr3t!",
         "cb?refresh_token=«скрыто»&device_token=«скрыто»;secret=«скрыто»"},
        {"value ends at comma", "password=abcdef,next", "password=«скрыто»,next"},
        {"no separator", "password abcdefgh", "password abcdefgh"},
        // nothing to hide
        {"plain text", "Диск «Архив 1» отключён", "Диск «Архив 1» отключён"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(redactSecrets(c.input, ""), c.expected) << c.name;
    }
}

TEST(RedactionTest, RulesAreListedInOrder) {
    const auto& rules = probeRedactionRules();
    ASSERT_EQ(rules.size(), 4u);
    EXPECT_EQ(rules[0].replacement, "«скрыто»");
    EXPECT_EQ(rules[1].replacement, "Bearer «скрыто»");
    EXPECT_EQ(rules[2].replacement, "«скрыто»");
    EXPECT_EQ(rules[3].replacement, "$1$2«скрыто»");
}

TEST(RedactionTest, HomeFolderIsReplacedEverywhere) {
    EXPECT_EQ(redactSecrets("/home/anna/a and /home/anna/b", "/home/anna"), "~/a and ~/b");
    EXPECT_EQ(redactSecrets("x/home/annabel", "/home/anna"), "x~bel");  // plain text replacement
    EXPECT_EQ(redactSecrets("/HOME/ANNA/a", "/home/anna"), "/HOME/ANNA/a");
    EXPECT_EQ(redactSecrets("/a/b", "/"), "/a/b");  // shorter than 2 characters: not replaced
}

class RedactionHomeTest : public test::TempHomeTest {};

TEST_F(RedactionHomeTest, UsesTheCurrentHomeFolder) {
    const std::string home = this->home().string();
    EXPECT_EQ(redactProbeText(home + "/x.db, " + home + "/y"), "~/x.db, ~/y");
    // A trailing slash in $HOME does not change what is replaced.
    env_.set("HOME", home + "/");
    EXPECT_EQ(redactProbeText(home + "/x.db"), "~/x.db");
}

TEST(RedactionTest, LongTextsAreCutAfterRedaction) {
    EXPECT_EQ(redactProbeText(repeat("a", 4000)), repeat("a", 4000));
    EXPECT_EQ(redactProbeText(repeat("a", 4001)), repeat("a", 4000) + "… (обрезано)");
    // Characters, not bytes: a family emoji is one character and never cut in half.
    const std::string family = "👨‍👩‍👧";
    EXPECT_EQ(redactProbeText(repeat(family, 4000)), repeat(family, 4000));
    EXPECT_EQ(redactProbeText(repeat(family, 4001)), repeat(family, 4000) + "… (обрезано)");
    // A secret is hidden before the cut, so none of it is left near the end.
    // (Cutting first would leave "password=sssss", too short for the rule to see.)
    const std::string text = repeat("x", 3985) + " password=" + repeat("s", 40);
    const std::string redacted = redactProbeText(text);
    EXPECT_EQ(redacted.find("sss"), std::string::npos);
}

// Processor time of this thread: a machine busy with other tests does not count, a
// quadratic scan does.
std::chrono::nanoseconds threadProcessorTime() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

TEST(RedactionTest, LongRunsOfTokenCharactersStayFast) {
    // Hex dumps and long identifiers must not make the token rules scan quadratically.
    const std::string run = repeat("0123456789abcdef", 25'000) + ".";
    const auto start = threadProcessorTime();
    const std::string out = redactSecrets(run + run + "bearer " + run, "");
    const auto elapsed = threadProcessorTime() - start;
    EXPECT_LT(elapsed, std::chrono::seconds(5));
    EXPECT_NE(out.find("Bearer «скрыто»"), std::string::npos);
}

TEST(RedactionTest, InvalidUtf8BecomesReplacementCharacters) {
    EXPECT_EQ(redactSecrets(std::string("ok\xff!"), ""), "ok\xEF\xBF\xBD!");
}

TEST(RedactionTest, ValuesKeepStructureAndKeys) {
    const json value = {
        {"sl.AbCdEfGhIjKlMnOpQrStUv", "bearer abcdefghijklmnopqrstuv"},
        {"list", {1, 2.5, true, nullptr, "password=abcdefgh", {{"nested", "sl.AbCdEfGhIjKlMnOpQrStUv"}}}},
        {"bytes", json::binary({1, 2, 3})},
    };
    const json expected = {
        {"sl.AbCdEfGhIjKlMnOpQrStUv", "Bearer «скрыто»"},  // keys are never redacted
        {"list", {1, 2.5, true, nullptr, "password=«скрыто»", {{"nested", "«скрыто»"}}}},
        {"bytes", "3 bytes"},  // not a JSON value: its description
    };
    EXPECT_EQ(redactProbeValue(value), expected);
    EXPECT_EQ(redactProbeValue(json(42)), json(42));
    EXPECT_EQ(redactProbeValue(json("x")), json("x"));
}

}  // namespace
}  // namespace vandrel
