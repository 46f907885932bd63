/*
 * Pins the behaviour of the text functions on UTF-8 strings: normalization, case, grapheme
 * clusters, UTF-32, character classes, trimming, collation and Russian plural forms. Test text is
 * mostly spelled with escapes, so that composed and decomposed forms stay distinct whatever an
 * editor does to the source. Where functions have to agree, as the cluster functions or
 * collationKey and collate do, they are checked against each other and not only against constants.
 * Collation is also tried with changed environment variables and from several threads at once.
 */
#include "support/Unicode.h"

#include <gtest/gtest.h>

#include "support/TempDir.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace vandrel::unicode {
namespace {

// Four emoji held together by three zero width joiners: seven code points and 25 bytes, yet one
// character to the reader.
const std::string kFamily = "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466";  // 👨‍👩‍👧‍👦

TEST(UnicodeNormalization, CanonicalEquivalence) {
    // Combining marks of different classes have a fixed canonical order, so a dot below and a
    // circumflex match in either order. Canonical forms leave the "fi" ligature alone, since it
    // only resembles the two letters.
    struct Case {
        std::string a, b;
        bool equal;
    } cases[] = {
        {"\u00E9", "e\u0301", true},                      // é precomposed vs e + combining acute
        {"Caf\u00E9.mov", "Cafe\u0301.mov", true},
        {"\u212B", "\u00C5", true},                       // Angstrom sign vs Å
        {"\u0415\u0308\u043B\u043A\u0430", "\u0401\u043B\u043A\u0430", true},  // Ёлка decomposed
        {"e\u0323\u0302", "e\u0302\u0323", true},         // combining marks in either order
        {"\uFB01", "fi", false},                          // compatibility only
        {"e", "\u00E9", false},
        {"abc", "abc", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(canonicallyEqual(c.a, c.b), c.equal) << c.a << " / " << c.b;
        // Comparing composed forms has to give the same verdict as canonicallyEqual, so either may
        // be used to match names.
        EXPECT_EQ(nfc(c.a) == nfc(c.b), c.equal) << c.a << " / " << c.b;
    }
    EXPECT_EQ(nfc("e\u0301"), "\u00E9");
    EXPECT_EQ(nfd("\u00E9"), "e\u0301");
    EXPECT_EQ(nfd("\u0439"), "\u0438\u0306");  // й
    EXPECT_EQ(nfc("\u0438\u0306"), "\u0439");
}

TEST(UnicodeNormalization, IllFormedInputBecomesReplacementCharacter) {
    // The literal is split because a hex escape swallows every hex digit after it, and "b" is one.
    EXPECT_EQ(nfc("a\xFF" "b"), "a\uFFFDb");
    EXPECT_EQ(nfd("\xC3"), "\uFFFD");
    // 0xC0 can never start a sequence, so it and the stray 0xAF are replaced one by one, while the
    // truncated sequence in the next check gives a single replacement.
    EXPECT_EQ(lowercased("\xC0\xAF\u0416"), "\uFFFD\uFFFD\u0436");
    EXPECT_EQ(toUtf32("\xE2\x82"), std::u32string(U"\uFFFD"));  // truncated sequence: one replacement
    EXPECT_EQ(graphemeCount("a\xFF" "b"), 3u);
    // The prefix holds the replacement character, three bytes, in place of the bad byte. For
    // ill-formed input its size is therefore no offset into the original text.
    EXPECT_EQ(graphemePrefix("\xFF" "abc", 2), "\uFFFDa");
    EXPECT_EQ(trimmed(" \xFF "), "\uFFFD");
}

// Mapping may change the length, as ß becomes SS, and may depend on position: the last sigma of a
// word has a lower-case form of its own. Converting character by character with a fixed table
// would miss both.
TEST(UnicodeCase, FullRootLocaleMapping) {
    struct Case {
        std::string text, lower, upper;
    } cases[] = {
        {"\u0130STANBUL", "i\u0307stanbul", "\u0130STANBUL"},                      // İ keeps its dot as U+0307
        {"\u0424\u041E\u0422\u041E", "\u0444\u043E\u0442\u043E", "\u0424\u041E\u0422\u041E"},  // ФОТО
        {"\u0401\u043B\u043A\u0430", "\u0451\u043B\u043A\u0430", "\u0401\u041B\u041A\u0410"},  // Ёлка
        {"stra\u00DFe", "stra\u00DFe", "STRASSE"},                                 // ß upper-cases to SS
        {"\uFB01le", "\uFB01le", "FILE"},                                          // ﬁ ligature
        {"\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2", "\u039F\u0394\u039F\u03A3"},  // final sigma
        {"TITLE i I", "title i i", "TITLE I I"},                                   // no Turkish dotless i
        {"Mixed 123 _-", "mixed 123 _-", "MIXED 123 _-"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lowercased(c.text), c.lower) << c.text;
        EXPECT_EQ(uppercased(c.text), c.upper) << c.text;
    }
}

// Folded text is a key for matching and not for display: case and diacritics are gone, so Ё, ё and
// е all become е, and й becomes и. Different letters and different lengths still keep words apart.
TEST(UnicodeCase, FoldingIgnoresCaseAndDiacritics) {
    struct Case {
        std::string a, b;
        bool equal;
    } cases[] = {
        {"\u0401\u043B\u043A\u0430", "\u0435\u043B\u043A\u0430", true},  // Ёлка / елка
        {"Caf\u00E9", "cafe", true},
        {"CAFE\u0301", "caf\u00E9", true},
        {"\u0130stanbul", "ISTANBUL", true},
        {"Stra\u00DFe", "STRASSE", true},
        {"\u0419\u043E\u0434", "\u0438\u043E\u0434", true},  // Йод / иод: breve is a diacritic too
        {"\u043A\u043E\u0442", "\u043A\u043E\u0434", false},  // кот / код
        {"cafe", "cafes", false},
    };
    for (const auto& c : cases) EXPECT_EQ(folded(c.a) == folded(c.b), c.equal) << c.a << " / " << c.b;
    // Fixes the form of the key itself, which comparing two folded texts would not reveal.
    EXPECT_EQ(folded("\u0401\u041B\u041A\u0410"), "\u0435\u043B\u043A\u0430");
    EXPECT_EQ(folded("Hello World"), "hello world");
}

TEST(UnicodeGraphemes, CountsUserPerceivedCharacters) {
    // A carriage return followed by a line feed is one cluster, but the reverse order is two, so
    // "a\r\nb\n\r" counts 5. Regional indicators pair up from the left: four of them make two
    // flags.
    struct Case {
        std::string text;
        std::size_t count;
    } cases[] = {
        {"", 0},
        {"abc", 3},
        {"\r\n", 1},
        {"a\r\nb\n\r", 5},
        {kFamily, 1},
        {kFamily + kFamily, 2},
        {"e\u0301", 1},
        {"e\u0301\u0302x", 2},
        {"\u0415\u0308\u043B\u043A\u0430", 4},  // Ёлка with a decomposed Ё
        {"\U0001F1F7\U0001F1FA\U0001F1E9\U0001F1EA", 2},  // two flags
        {"\U0001F44D\U0001F3FD", 1},                      // thumbs up with skin tone
        {"\u1100\u1161\u11A8", 1},                        // Hangul jamo syllable
        {"\u0444\u043E\u0442\u043E.mov", 8},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(graphemeCount(c.text), c.count) << c.text;
        // The clusters cover the text exactly and agree with the count.
        auto clusters = graphemeClusters(c.text);
        EXPECT_EQ(clusters.size(), c.count) << c.text;
        std::string joined;
        // Joining the clusters has to give back the input, which shows that no byte is lost,
        // repeated or moved.
        for (const auto& cluster : clusters) joined += cluster;
        EXPECT_EQ(joined, c.text);
    }
}

TEST(UnicodeGraphemes, PrefixNeverCutsACluster) {
    EXPECT_EQ(graphemePrefix(kFamily + "ab", 1), kFamily);
    EXPECT_EQ(graphemePrefix("x" + kFamily + "ab", 2), "x" + kFamily);
    EXPECT_EQ(graphemePrefix("e\u0301x", 1), "e\u0301");
    // The limit counts clusters, not bytes: two clusters here are three bytes, because the line
    // ending stays whole.
    EXPECT_EQ(graphemePrefix("a\r\nb", 2), "a\r\n");
    EXPECT_EQ(graphemePrefix("abc", 0), "");
    // A limit beyond the end returns the whole text and is no error.
    EXPECT_EQ(graphemePrefix("abc", 10), "abc");

    const std::string samples[] = {
        "plain ascii\r\ntext",
        "x" + kFamily + "y" + kFamily,
        "Cafe\u0301 \u0415\u0308\u043B\u043A\u0430 \U0001F1F7\U0001F1FA\U0001F44D\U0001F3FD",
    };
    for (const auto& text : samples) {
        const std::size_t total = graphemeCount(text);
        // Runs from an empty prefix to one more than the text holds, so both extremes and every
        // boundary between them are tried.
        for (std::size_t n = 0; n <= total + 1; ++n) {
            const std::string prefix = graphemePrefix(text, n);
            // For well-formed text the prefix is a bytewise copy of the start, which lets its size
            // serve as the offset of the remainder below.
            EXPECT_EQ(text.compare(0, prefix.size(), prefix), 0) << text << " @" << n;
            EXPECT_EQ(graphemeCount(prefix), std::min(n, total)) << text << " @" << n;
            // The rest starts on a cluster boundary: the two parts count as much as the whole.
            EXPECT_EQ(graphemeCount(prefix) + graphemeCount(text.substr(prefix.size())), total) << text << " @" << n;
        }
    }
}

TEST(UnicodeCodePoints, Utf32RoundTripAndInvalidScalars) {
    const std::string text = "a\u0401\u00E9" + kFamily;
    const std::u32string points = toUtf32(text);
    EXPECT_EQ(points, std::u32string(U"a\u0401\u00E9\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466"));
    EXPECT_EQ(fromUtf32(points), text);
    EXPECT_EQ(fromCodePoint(U'\u0416'), "\u0416");
    // 0xD800 is a surrogate and 0x110000 lies one past the last code point. Neither is a valid
    // scalar, so both become U+FFFD instead of ill-formed UTF-8.
    EXPECT_EQ(fromCodePoint(0xD800), "\uFFFD");
    EXPECT_EQ(fromCodePoint(0x110000), "\uFFFD");
    // The string is built from single values because a surrogate cannot be written as a universal
    // character name in a literal.
    EXPECT_EQ(fromUtf32(std::u32string{U'a', char32_t(0xDFFF), U'b'}), "a\uFFFDb");
}

TEST(UnicodeCharacterClasses, Properties) {
    struct Case {
        // In every row alnum is true exactly when letter, mark or number is. The numeric type is
        // independent of that: 三 is a letter and still has a numeric value. U+2028 shows that a
        // newline need not be a control character.
        char32_t cp;
        bool space, newline, control, letter, mark, number, alnum;
        NumericType numeric;
    } cases[] = {
        {U' ', true, false, false, false, false, false, false, NumericType::none},
        {U'\n', true, true, true, false, false, false, false, NumericType::none},
        {U'\v', true, true, true, false, false, false, false, NumericType::none},
        {0x85, true, true, true, false, false, false, false, NumericType::none},      // NEL
        {0x2028, true, true, false, false, false, false, false, NumericType::none},   // line separator
        {0x00A0, true, false, false, false, false, false, false, NumericType::none},  // no-break space
        {0x3000, true, false, false, false, false, false, false, NumericType::none},  // ideographic space
        {0x200B, false, false, true, false, false, false, false, NumericType::none},  // zero width space (Cf)
        {0xFEFF, false, false, true, false, false, false, false, NumericType::none},  // BOM (Cf)
        {0x7F, false, false, true, false, false, false, false, NumericType::none},
        {U'A', false, false, false, true, false, false, true, NumericType::none},
        {0x0416, false, false, false, true, false, false, true, NumericType::none},   // Ж
        {0x0301, false, false, false, false, true, false, true, NumericType::none},   // combining acute
        {U'7', false, false, false, false, false, true, true, NumericType::decimal},
        {0x0667, false, false, false, false, false, true, true, NumericType::decimal},  // Arabic-Indic seven
        {0x00B2, false, false, false, false, false, true, true, NumericType::digit},    // superscript two
        {0x2155, false, false, false, false, false, true, true, NumericType::numeric},  // one fifth
        {0x4E09, false, false, false, true, false, false, true, NumericType::numeric},  // 三: a letter with a value
        {U'_', false, false, false, false, false, false, false, NumericType::none},
        {0x1F600, false, false, false, false, false, false, false, NumericType::none},
        {0x110000, false, false, false, false, false, false, false, NumericType::none},
    };
    for (const auto& c : cases) {
        // Names the code point in hex, since many of these characters would be invisible in a
        // failure message.
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<std::uint32_t>(c.cp));
        EXPECT_EQ(isWhiteSpace(c.cp), c.space);
        EXPECT_EQ(isNewline(c.cp), c.newline);
        EXPECT_EQ(isControlOrFormat(c.cp), c.control);
        EXPECT_EQ(isLetter(c.cp), c.letter);
        EXPECT_EQ(isMark(c.cp), c.mark);
        EXPECT_EQ(isNumber(c.cp), c.number);
        EXPECT_EQ(isAlphanumeric(c.cp), c.alnum);
        EXPECT_EQ(numericType(c.cp), c.numeric);
        // Only the decimal type counts as a decimal digit: the Arabic-Indic seven does,
        // superscript two does not.
        EXPECT_EQ(isDecimalDigit(c.cp), c.numeric == NumericType::decimal);
    }
}

// Works on code points, not clusters: the space before a lone combining acute goes although the
// two would form one cluster. White space inside the text stays.
TEST(UnicodeTrim, RemovesWhiteSpaceAndNewlinesAtBothEnds) {
    struct Case {
        std::string text, expected;
    } cases[] = {
        {" \t abc \n", "abc"},
        {"\u00A0x\u2029", "x"},
        {"\u3000\u0451\u3000", "\u0451"},
        {"x\r\n", "x"},
        {"a  b", "a  b"},
        {"\u200Bx", "\u200Bx"},  // zero width space is not white space
        {" \u0301", "\u0301"},
        {"   ", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(trimmed(c.text), c.expected) << c.text;
}

TEST(UnicodeCollation, RussianOrder) {
    const std::string ezh = "\u0435\u0436", yozh = "\u0451\u0436", ez = "\u0435\u0437", Ezh = "\u0415\u0436";
    EXPECT_LT(collate(ezh, yozh), 0);
    // The second letters decide: е and ё are the same at the primary level, and ж comes before з.
    // The accent matters only when everything else ties.
    EXPECT_LT(collate(yozh, ez), 0);  // ё sorts with е, not after я
    EXPECT_GT(collate(ez, yozh), 0);
    // Each strength adds a distinction: primary sees only base letters, secondary also tells ё
    // from е, tertiary also tells upper case from lower.
    EXPECT_EQ(collate(ezh, yozh, "ru_RU", CollationStrength::primary), 0);
    EXPECT_NE(collate(ezh, yozh, "ru_RU", CollationStrength::secondary), 0);
    EXPECT_EQ(collate(Ezh, ezh, "ru_RU", CollationStrength::secondary), 0);
    EXPECT_NE(collate(Ezh, ezh, "ru_RU", CollationStrength::tertiary), 0);
    EXPECT_EQ(collate("same", "same"), 0);

    std::vector<std::string> words = {"\u044F\u0431\u043B\u043E\u043A\u043E", yozh, "Zebra", "\u0411\u0430\u043D\u0430\u043D",
                                      "apple", ezh, ez, "Apple"};
    // At secondary strength "apple" and "Apple" tie, so a stable sort is needed to keep them in
    // input order, which the expected list relies on.
    std::stable_sort(words.begin(), words.end(), [](const std::string& a, const std::string& b) {
        return collate(a, b, "ru_RU", CollationStrength::secondary) < 0;
    });
    // A first byte below 0x80 is ASCII; Cyrillic letters begin with a higher byte in UTF-8.
    auto isLatin = [](const std::string& w) { return static_cast<unsigned char>(w[0]) < 0x80; };
    // Each script stays together, in alphabetical order ignoring case; which script comes first is ICU's choice.
    const std::vector<std::string> latin = {"apple", "Apple", "Zebra"};
    const std::vector<std::string> cyrillic = {"\u0411\u0430\u043D\u0430\u043D", ezh, yozh, ez,
                                               "\u044F\u0431\u043B\u043E\u043A\u043E"};
    // Takes the leading script from the sorted result, then demands the full order for both
    // groups.
    std::vector<std::string> expected = isLatin(words.front()) ? latin : cyrillic;
    const auto& second = isLatin(words.front()) ? cyrillic : latin;
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(words, expected);
}

// Sort keys order every pair as collate does, at each strength, over case, ё, Unicode forms,
// shared prefixes, long texts, ignorable characters and ill-formed UTF-8.
TEST(UnicodeCollation, SortKeysOrderAsCollateDoes) {
    // The last text is given its length because it contains a zero byte that would otherwise end
    // it. The two texts of 300 characters differ only in the last one, so a key cut short would
    // make them equal.
    const std::vector<std::string> texts = {
        "", "/", "/a", "/A", "/a/b", "/ab", "/a b", "/\u0435\u0436", "/\u0451\u0436", "/\u0401\u0436",
        "/\u0435\u0301\u0436", "/caf\u00E9", "/cafe\u0301", "/Cafe", "/\u043A\u043B\u0438\u0435\u043D\u0442\u044B 12/x",
        "/\u043A\u043B\u0438\u0435\u043D\u0442\u044B 120/x", "/\u041A\u043B\u0438\u0435\u043D\u0442\u044B 2", "/x\u00ADy", "/xy",
        "/\U0001F4F7 shoot", "/10", "/9", std::string(300, 'z'), std::string(299, 'z') + "\u0451",
        "/bad\xC3", "/bad\xFF\xFE", "/bad", std::string("/a\0b", 4),
    };
    for (const CollationStrength strength :
         {CollationStrength::primary, CollationStrength::secondary, CollationStrength::tertiary}) {
        for (const std::string& a : texts) {
            const std::string keyA = collationKey(a, "ru_RU", strength);
            for (const std::string& b : texts) {
                const std::string keyB = collationKey(b, "ru_RU", strength);
                // std::string compares bytes as unsigned values, so bytes from 0x80 up in a key
                // sort after the lower ones.
                const int byKeys = keyA < keyB ? -1 : keyA == keyB ? 0 : 1;
                // The comparison is exact, so collate has to return -1, 0 or 1 and not just a
                // value of the right sign.
                EXPECT_EQ(byKeys, collate(a, b, "ru_RU", strength)) << a << " | " << b << " at " << int(strength);
            }
        }
    }
}

// The first non-empty variable decides, in the order LC_ALL, LC_COLLATE, LANG. Encoding and
// modifier are cut off, so "sv_SE.UTF-8@euro" gives "sv_SE". When the deciding value is "C" or
// "POSIX" the result is Russian, and a later variable is not consulted.
TEST(UnicodeCollation, UserLocaleComesFromTheEnvironmentWithRussianAsFallback) {
    struct Case {
        const char* lcAll;
        const char* lcCollate;
        const char* lang;
        const char* expected;
    };
    const Case cases[] = {
        {nullptr, nullptr, "de_DE.UTF-8", "de_DE"},
        {nullptr, "sv_SE.UTF-8@euro", "de_DE.UTF-8", "sv_SE"},
        {"en_US.UTF-8", "sv_SE", "de_DE", "en_US"},
        {"", "", "fr_FR", "fr_FR"},  // empty values do not count
        {nullptr, nullptr, "C.UTF-8", "ru_RU"},
        {"POSIX", nullptr, "de_DE", "ru_RU"},
        {nullptr, "C", "de_DE", "ru_RU"},
        {nullptr, nullptr, "xx_YY.UTF-8", "ru_RU"},  // no collation for it in ICU
        {nullptr, nullptr, nullptr, "ru_RU"},
    };
    test::ScopedEnv env;
    for (const Case& c : cases) {
        const std::pair<const char*, const char*> variables[] = {
            {"LC_ALL", c.lcAll}, {"LC_COLLATE", c.lcCollate}, {"LANG", c.lang}};
        // Each row sets or unsets all three variables; otherwise a value from the row before would
        // leak into this one.
        for (const auto& [name, value] : variables) {
            if (value) {
                env.set(name, value);
            } else {
                // Unset differs from set to an empty string, and the table covers both.
                env.unset(name);
            }
        }
        // Rows follow one another in a single process, so the environment has to be read on each
        // call and not remembered from the first.
        EXPECT_EQ(userCollationLocale(), c.expected) << (c.lang ? c.lang : "-");
    }
}

TEST(UnicodeCollation, OtherLocalesAndThreads) {
    EXPECT_LT(collate("a", "B", ""), 0);
    EXPECT_LT(collate("a", "B", "xx_YY"), 0);  // unknown locales fall back to the root order
    EXPECT_LT(collate("\u00E9", "f", "en_US", CollationStrength::primary), 0);

    std::vector<std::thread> threads;
    // Each thread counts in its own element, so no lock is needed. The counts are read only after
    // every thread has been joined.
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        // The thread number is copied into the lambda, because the loop changes it while earlier
        // threads are still running.
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < 200; ++i) {
                if (collate("\u0435\u0436", "\u0451\u0436") >= 0) ++failures[t];
                if (graphemeCount(kFamily + "e\u0301") != 2) ++failures[t];
                // Only the last two digits choose the form, so adding 100 must never change it.
                if (russianPluralForm(i) != russianPluralForm(i + 100)) ++failures[t];
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}

// Numbers ending in 1 take one, those ending in 2 to 4 take few, and the rest take many; endings
// 11 to 14 are always many, so 21 is one but 111 is many. Negative numbers go by magnitude. The
// smallest 64-bit value cannot be negated without overflow, yet still has to give the form for its
// ending 08.
TEST(UnicodePlural, RussianForms) {
    struct Case {
        std::int64_t n;
        PluralForm form;
    } cases[] = {
        {0, PluralForm::many},    {1, PluralForm::one},     {2, PluralForm::few},     {4, PluralForm::few},
        {5, PluralForm::many},    {11, PluralForm::many},   {12, PluralForm::many},   {14, PluralForm::many},
        {21, PluralForm::one},    {22, PluralForm::few},    {25, PluralForm::many},   {101, PluralForm::one},
        {111, PluralForm::many},  {112, PluralForm::many},  {1000001, PluralForm::one}, {-1, PluralForm::one},
        {-22, PluralForm::few},   {4000000002, PluralForm::few}, {1000000011, PluralForm::many},
        {std::numeric_limits<std::int64_t>::max(), PluralForm::many},  // ...807
        {std::numeric_limits<std::int64_t>::min(), PluralForm::many},  // ...808
        {9223372036854775801, PluralForm::one},
    };
    for (const auto& c : cases) EXPECT_EQ(russianPluralForm(c.n), c.form) << c.n;

    // Three different forms of one noun, so that a mix-up of the arguments would show.
    const char* one = "\u0444\u0430\u0439\u043B";
    const char* few = "\u0444\u0430\u0439\u043B\u0430";
    const char* many = "\u0444\u0430\u0439\u043B\u043E\u0432";
    EXPECT_EQ(pluralRu(1, one, few, many), one);
    EXPECT_EQ(pluralRu(3, one, few, many), few);
    EXPECT_EQ(pluralRu(5, one, few, many), many);
}

}  // namespace
}  // namespace vandrel::unicode
