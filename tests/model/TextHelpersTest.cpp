#include "model/TextHelpers.h"

#include <gtest/gtest.h>

namespace vandrel {
namespace {

TEST(TextHelpers, GraphemesOnBothPaths) {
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

TEST(TextHelpers, PercentDecoding) {
    EXPECT_EQ(text::percentDecoded("a%20b+c"), "a b+c");
    EXPECT_EQ(text::percentDecoded("%D0%AF"), "Я");
    EXPECT_FALSE(text::percentDecoded("50%"));
    EXPECT_FALSE(text::percentDecoded("%4"));
    EXPECT_FALSE(text::percentDecoded("%zz"));
    EXPECT_FALSE(text::percentDecoded("%C0%AF"));  // overlong form, not UTF-8
    EXPECT_FALSE(text::percentDecoded("%ED%A0%80"));  // surrogate
}

}  // namespace
}  // namespace vandrel
