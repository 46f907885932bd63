/*
 * Runs the text helpers over input and result pairs: splitting into grapheme clusters, caseless
 * comparison in a locale-dependent and in a fixed order, trimming, and percent-decoding. The
 * comparison test switches locale through environment variables within one process, so the
 * localized helper has to notice a new LANG between calls.
 */
#include "model/TextHelpers.h"

#include <gtest/gtest.h>

#include "support/TempDir.h"

namespace vandrel {
namespace {

TEST(TextHelpers, GraphemesOnBothPaths) {
    // Four regional indicators in a row pair off from the left, giving two flags, while zero-width
    // joiners hold three emoji in one cluster that ends before "!".
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
        {"", {}},
        {"a b", {"a", " ", "b"}},
        {"Съёмка", {"С", "ъ", "ё", "м", "к", "а"}},
        {"е\u0308ж", {"е\u0308", "ж"}},                 // combining mark joins its base
        {"a\r\nb", {"a", "\r\n", "b"}},                 // CR LF is one cluster
        {"x\U0001F1F7\U0001F1FA\U0001F1FA\U0001F1F8", {"x", "\U0001F1F7\U0001F1FA", "\U0001F1FA\U0001F1F8"}},
        {"\U0001F468\u200D\U0001F469\u200D\U0001F467!", {"\U0001F468\u200D\U0001F469\u200D\U0001F467", "!"}},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(text::graphemes(input), expected) << input;
}

TEST(TextHelpers, ShownOrdersFollowTheUsersLocaleFixedOnesStayRussian) {
    // ru_RU sorts Cyrillic before Latin, en_US and sv_SE after it; sv_SE sorts ä after z.
    struct Case {
        const char* lang;
        // Exact result expected for "альфа" against "Zeta": -1 when Cyrillic sorts first, 1 when
        // Latin does.
        int cyrillicBeforeLatin;
        int aUmlautBeforeZ;
    };
    test::ScopedEnv locale;
    // LC_ALL and LC_COLLATE take precedence over LANG, so a value inherited from the host would
    // mask the one set in the loop.
    locale.unset("LC_ALL");
    locale.unset("LC_COLLATE");
    // "C" and the unknown "xx_YY" must give the same signs as ru_RU.
    for (const Case& c : {Case{"en_US.UTF-8", 1, -1}, Case{"sv_SE.UTF-8", 1, 1}, Case{"ru_RU.UTF-8", -1, -1},
                          Case{"C", -1, -1}, Case{"xx_YY", -1, -1}}) {
        SCOPED_TRACE(c.lang);
        locale.set("LANG", c.lang);
        EXPECT_EQ(text::compareIgnoringCaseLocalized("альфа", "Zeta"), c.cyrillicBeforeLatin);
        EXPECT_EQ(text::compareIgnoringCaseLocalized("\u00E4", "z"), c.aUmlautBeforeZ);
        EXPECT_EQ(text::compareIgnoringCaseLocalized("Альфа", "альфа"), 0);
        // Stays -1 in each round, even where the localized call above gives 1.
        EXPECT_EQ(text::compareIgnoringCaseFixed("альфа", "Zeta"), -1);
        EXPECT_EQ(text::compareIgnoringCaseFixed("\u00E4", "z"), -1);
    }
}

// Only spaces and tabs are cut, from both ends; line breaks, no-break spaces and inner blanks stay.
TEST(TextHelpers, TrimmedSpacesAndTabs) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {" \t \t", ""},
        {"  12 Фото\t", "12 Фото"},
        {"\t a  b \t", "a  b"},
        {"\n12\n", "\n12\n"},
        {" \r\n ", "\r\n"},
        {"\xc2\xa012\xc2\xa0", "\xc2\xa012\xc2\xa0"},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(text::trimmedSpacesAndTabs(input), expected) << input;
}

TEST(TextHelpers, PercentDecoding) {
    // The plus sign stays a plus; it is not read as a space, as form encoding would do.
    EXPECT_EQ(text::percentDecoded("a%20b+c"), "a b+c");
    EXPECT_EQ(text::percentDecoded("%D0%AF"), "Я");
    // A percent sign without two hex digits after it fails the whole input, with no partly decoded
    // text returned.
    EXPECT_FALSE(text::percentDecoded("50%"));
    EXPECT_FALSE(text::percentDecoded("%4"));
    EXPECT_FALSE(text::percentDecoded("%zz"));
    EXPECT_FALSE(text::percentDecoded("%C0%AF"));  // overlong form, not UTF-8
    EXPECT_FALSE(text::percentDecoded("%ED%A0%80"));  // surrogate
}

}  // namespace
}  // namespace vandrel
