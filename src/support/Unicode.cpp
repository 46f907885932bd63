/*
 * Splits most text work into two paths: pure ASCII is handled byte by byte, and anything else is
 * converted to UTF-16, passed to ICU and converted back to UTF-8. On the ICU path ill-formed bytes
 * therefore come back as U+FFFD. Break iterators, collators, plural rules and locale probe results
 * are built on first use and kept per thread, so calls need no locking and no set-up. ICU errors
 * surface as std::runtime_error, and text too long for ICU's 32-bit lengths as std::length_error.
 */
#include "support/Unicode.h"

#include <unicode/brkiter.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/plurrule.h>
#include <unicode/stringpiece.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <climits>
#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <utility>

namespace vandrel::unicode {
namespace {

[[noreturn]] void icuFailure(const char* what, UErrorCode status) {
    throw std::runtime_error(std::string("ICU ") + what + " failed: " + u_errorName(status));
}

// ICU counts in int32_t. The check comes before the cast, so an oversized text throws instead of
// turning into a wrong or negative length.
std::int32_t length32(std::string_view text) {
    if (text.size() > static_cast<std::size_t>(INT32_MAX)) throw std::length_error("text too long for Unicode processing");
    return static_cast<std::int32_t>(text.size());
}

icu::StringPiece piece(std::string_view text) { return icu::StringPiece(text.data(), length32(text)); }

bool isAscii(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

// UTF-8 -> UTF-16; ill-formed sequences become U+FFFD.
icu::UnicodeString toUnicode(std::string_view text) { return icu::UnicodeString::fromUTF8(piece(text)); }

std::string toUtf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// U8_APPEND_UNSAFE checks nothing, so surrogates and values above U+10FFFF must be replaced before
// it runs. U+0416, for example, is written as the two bytes D0 96.
void appendCodePoint(std::string& out, char32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    std::uint8_t buffer[U8_MAX_LENGTH];
    std::int32_t n = 0;
    U8_APPEND_UNSAFE(buffer, n, static_cast<UChar32>(cp));
    out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
}

// Gives a mask with the single bit of the code point's general category set, so membership in a
// set of categories is one AND with the combined mask.
std::uint32_t categoryMask(char32_t cp) { return U_GET_GC_MASK(static_cast<UChar32>(cp)); }

icu::UnicodeString normalized(const icu::Normalizer2& normalizer, const icu::UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString out = normalizer.normalize(text, status);
    if (U_FAILURE(status)) icuFailure("normalization", status);
    return out;
}

// The normalizer is a shared instance owned by ICU. Callers borrow the reference and must not
// delete it.
const icu::Normalizer2& nfcInstance() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || n == nullptr) icuFailure("NFC instance", status);
    return *n;
}

const icu::Normalizer2& nfdInstance() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status) || n == nullptr) icuFailure("NFD instance", status);
    return *n;
}

// Break iterators keep per-text state, so every thread owns one.
icu::BreakIterator& graphemeIterator() {
    // Uses the root locale, so cluster boundaries do not depend on the user's settings. If
    // creation fails the pointer stays empty and the next call tries again.
    thread_local std::unique_ptr<icu::BreakIterator> iterator;
    if (!iterator) {
        UErrorCode status = U_ZERO_ERROR;
        iterator.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status) || !iterator) icuFailure("grapheme break iterator", status);
    }
    return *iterator;
}

// Runs `body` with the iterator set on `text`, then detaches it so it never refers to a dead string.
template <typename Body>
auto withGraphemes(const icu::UnicodeString& text, Body&& body) {
    // This is the thread's one iterator, so `body` must not call anything that reaches
    // withGraphemes again: that would replace the text under the running loop.
    icu::BreakIterator& it = graphemeIterator();
    it.setText(text);
    struct Detach {
        icu::BreakIterator& it;
        ~Detach() { it.setText(icu::UnicodeString()); }
    } detach{it};
    return body(it);
}

// In ASCII the only cluster longer than one character is CR LF.
std::size_t asciiGraphemeCount(std::string_view text) {
    std::size_t count = text.size();
    // Written as i + 1 < size() because size() - 1 would wrap around for an empty text. "a\r\nb"
    // starts at 4 and loses one for the pair, giving 3.
    for (std::size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == '\r' && text[i + 1] == '\n') --count;
    return count;
}

icu::Collator& collator(const char* locale, CollationStrength strength) {
    // Strength is part of the key because it is a setting inside the collator; sharing one object
    // between strengths would change the results of earlier users. Entries are never erased, so a
    // returned reference stays valid until the thread ends.
    thread_local std::map<std::pair<std::string, CollationStrength>, std::unique_ptr<icu::Collator>> cache;
    auto key = std::make_pair(std::string(locale ? locale : ""), strength);
    auto found = cache.find(key);
    if (found != cache.end()) return *found->second;

    UErrorCode status = U_ZERO_ERROR;
    // A fallback to a parent locale comes back as a warning, which is fine.
    std::unique_ptr<icu::Collator> created(icu::Collator::createInstance(icu::Locale(key.first.c_str()), status));
    if (U_FAILURE(status) || !created) icuFailure("collator", status);
    switch (strength) {
        case CollationStrength::primary: created->setStrength(icu::Collator::PRIMARY); break;
        case CollationStrength::secondary: created->setStrength(icu::Collator::SECONDARY); break;
        case CollationStrength::tertiary: created->setStrength(icu::Collator::TERTIARY); break;
    }
    // Reached only with a fully configured collator, since a failure above throws first. The key
    // may be moved from here because its locale string has already been used.
    return *cache.emplace(std::move(key), std::move(created)).first->second;
}

const icu::PluralRules& russianPluralRules() {
    thread_local std::unique_ptr<icu::PluralRules> rules;
    if (!rules) {
        UErrorCode status = U_ZERO_ERROR;
        rules.reset(icu::PluralRules::forLocale(icu::Locale("ru"), status));
        if (U_FAILURE(status) || !rules) icuFailure("plural rules", status);
    }
    return *rules;
}

}  // namespace

bool isValidUtf8(std::string_view text) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::int32_t length = length32(text);
    std::int32_t i = 0;
    while (i < length) {
        UChar32 c;
        // An ill-formed sequence sets c to a negative value, which is what the next line tests.
        U8_NEXT(s, i, length, c);  // strict: no overlong forms, surrogates or values above U+10FFFF
        if (c < 0) return false;
    }
    return true;
}

std::string nfc(std::string_view text) {
    // ASCII text is already in both NFC and NFD, so a copy is enough. Ill-formed bytes are never
    // ASCII and so always take the ICU path.
    if (isAscii(text)) return std::string(text);
    return toUtf8(normalized(nfcInstance(), toUnicode(text)));
}

std::string nfd(std::string_view text) {
    if (isAscii(text)) return std::string(text);
    return toUtf8(normalized(nfdInstance(), toUnicode(text)));
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
    // Identical bytes need no normalizing. Past this point ill-formed input is compared after
    // replacement, so the single bytes FF and FE count as equal, both being U+FFFD.
    if (a == b) return true;
    return nfc(a) == nfc(b);
}

std::string lowercased(std::string_view text) {
    if (isAscii(text)) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    icu::UnicodeString u = toUnicode(text);
    // The root locale must be passed explicitly: without it ICU uses the process default, and
    // under Turkish rules "I" would become a dotless "ı", at odds with the ASCII branch.
    u.toLower(icu::Locale::getRoot());
    return toUtf8(u);
}

std::string uppercased(std::string_view text) {
    if (isAscii(text)) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return out;
    }
    icu::UnicodeString u = toUnicode(text);
    // The result can be longer than the input: "ß" becomes "SS".
    u.toUpper(icu::Locale::getRoot());
    return toUtf8(u);
}

std::string folded(std::string_view text) {
    if (isAscii(text)) return lowercased(text);
    // Case folding first: it can produce combining marks (U+0130 folds to "i" + U+0307).
    icu::UnicodeString u = toUnicode(text);
    u.foldCase(U_FOLD_CASE_DEFAULT);
    // Decomposing splits letters from their marks so that the loop below can drop the marks: "Ё"
    // folds to "ё", which becomes "е" + U+0308, and only "е" is kept. In the same way "й" folds to
    // "и".
    icu::UnicodeString decomposed = normalized(nfdInstance(), u);

    icu::UnicodeString stripped;
    for (std::int32_t i = 0; i < decomposed.length();) {
        UChar32 c = decomposed.char32At(i);
        // Steps over one or two UTF-16 units, and does so before the `continue`, without which a
        // skipped mark would be read forever.
        i += U16_LENGTH(c);
        // Spacing marks (Mc) are not in the mask and stay in the text.
        if (categoryMask(static_cast<char32_t>(c)) & (U_GC_MN_MASK | U_GC_ME_MASK)) continue;
        stripped.append(c);
    }
    // Composes again what NFD split but the loop kept, such as Hangul syllables.
    return toUtf8(normalized(nfcInstance(), stripped));
}

std::size_t graphemeCount(std::string_view text) {
    if (isAscii(text)) return asciiGraphemeCount(text);
    // The temporary UTF-16 string lives until the whole call has returned, so the iterator can
    // refer to it throughout the count.
    return withGraphemes(toUnicode(text), [](icu::BreakIterator& it) {
        std::size_t count = 0;
        it.first();
        while (it.next() != icu::BreakIterator::DONE) ++count;
        return count;
    });
}

std::string graphemePrefix(std::string_view text, std::size_t count) {
    if (count == 0) return {};
    if (isAscii(text)) {
        // Counts clusters in `taken` and bytes in `i`. For "a\r\nb" and a count of 2, i goes 0, 1,
        // 3 and the result is "a\r\n".
        std::size_t i = 0;
        for (std::size_t taken = 0; taken < count && i < text.size(); ++taken)
            i += (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
        return std::string(text.substr(0, i));
    }
    icu::UnicodeString u = toUnicode(text);
    std::int32_t end = withGraphemes(u, [count](icu::BreakIterator& it) {
        std::int32_t position = it.first();
        for (std::size_t taken = 0; taken < count; ++taken) {
            std::int32_t next = it.next();
            // DONE is not a text offset, so the last real boundary is kept. A count beyond the
            // number of clusters thus returns the whole text.
            if (next == icu::BreakIterator::DONE) break;
            position = next;
        }
        return position;
    });
    // `end` is a UTF-16 offset into u, not a byte offset into `text`, so the prefix has to be cut
    // from u.
    return toUtf8(icu::UnicodeString(u, 0, end));
}

std::vector<std::string> graphemeClusters(std::string_view text) {
    std::vector<std::string> out;
    if (isAscii(text)) {
        for (std::size_t i = 0; i < text.size();) {
            std::size_t n = (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
            out.emplace_back(text.substr(i, n));
            i += n;
        }
        return out;
    }
    icu::UnicodeString u = toUnicode(text);
    withGraphemes(u, [&](icu::BreakIterator& it) {
        std::int32_t start = it.first();
        // Each cluster is the range from one boundary to the next; `start` must take the old
        // boundary before `next` moves on.
        for (std::int32_t next = it.next(); next != icu::BreakIterator::DONE; start = next, next = it.next())
            out.push_back(toUtf8(icu::UnicodeString(u, start, next - start)));
        return 0;
    });
    return out;
}

std::u32string toUtf32(std::string_view text) {
    std::u32string out;
    // The byte count is an upper bound, as each decoded code point uses up at least one byte.
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::int32_t length = length32(text);
    for (std::int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT_OR_FFFD(s, i, length, c);
        out.push_back(static_cast<char32_t>(c));
    }
    return out;
}

std::string fromUtf32(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t cp : text) appendCodePoint(out, cp);
    return out;
}

std::string fromCodePoint(char32_t cp) {
    std::string out;
    appendCodePoint(out, cp);
    return out;
}

bool isWhiteSpace(char32_t cp) { return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_WHITE_SPACE); }

bool isNewline(char32_t cp) {
    return (cp >= 0x0A && cp <= 0x0D) || cp == 0x85 || cp == 0x2028 || cp == 0x2029;
}

bool isControlOrFormat(char32_t cp) { return categoryMask(cp) & (U_GC_CC_MASK | U_GC_CF_MASK); }
bool isLetter(char32_t cp) { return categoryMask(cp) & U_GC_L_MASK; }
bool isMark(char32_t cp) { return categoryMask(cp) & U_GC_M_MASK; }
bool isNumber(char32_t cp) { return categoryMask(cp) & U_GC_N_MASK; }
// Marks are included so that a decomposed letter such as "e" + U+0301 is alphanumeric throughout.
bool isAlphanumeric(char32_t cp) { return categoryMask(cp) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK); }
bool isDecimalDigit(char32_t cp) { return numericType(cp) == NumericType::decimal; }

// Separates "5" (decimal), "²" (digit) and "½" (numeric). isDecimalDigit relies on this and
// accepts only the first kind.
NumericType numericType(char32_t cp) {
    switch (u_getIntPropertyValue(static_cast<UChar32>(cp), UCHAR_NUMERIC_TYPE)) {
        case U_NT_DECIMAL: return NumericType::decimal;
        case U_NT_DIGIT: return NumericType::digit;
        case U_NT_NUMERIC: return NumericType::numeric;
        default: return NumericType::none;
    }
}

std::string trimmed(std::string_view text) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::int32_t length = length32(text);
    std::int32_t begin = 0;
    while (begin < length) {
        // Decodes with a copy of the position, so `begin` moves only once the code point is known
        // to be white space. Ill-formed bytes read as U+FFFD, which is not white space, and end
        // the trimming.
        std::int32_t next = begin;
        UChar32 c;
        U8_NEXT_OR_FFFD(s, next, length, c);
        if (!isWhiteSpace(static_cast<char32_t>(c))) break;
        begin = next;
    }
    std::int32_t end = length;
    while (end > begin) {
        std::int32_t previous = end;
        UChar32 c;
        // `begin` is the lower limit, so the backward step never re-enters the part already
        // trimmed. For a text of white space only, begin equals length and this loop does not run.
        U8_PREV_OR_FFFD(s, begin, previous, c);
        if (!isWhiteSpace(static_cast<char32_t>(c))) break;
        end = previous;
    }
    std::string_view middle = text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
    // Well-formed text is copied as it is; otherwise the round trip through UTF-32 puts U+FFFD in
    // place of the bad sequences.
    if (isValidUtf8(middle)) return std::string(middle);
    return fromUtf32(toUtf32(middle));
}

std::string userLocaleFromEnvironment(const char* categoryVariable) {
    std::string name;
    // The order is the precedence. A variable that is set but empty is passed over like an unset
    // one. categoryVariable must not be null, as it goes straight to getenv.
    for (const char* variable : {"LC_ALL", categoryVariable, "LANG"}) {
        const char* value = std::getenv(variable);
        if (value && *value) {
            name = value;
            break;
        }
    }
    // Cut before the comparison below, so that "C.UTF-8" is recognized as "C". With neither
    // separator present the whole name is kept.
    name = name.substr(0, name.find_first_of(".@"));
    if (name == "C" || name == "POSIX") return {};
    return name;
}

std::string userCollationLocale() {
    const std::string name = userLocaleFromEnvironment("LC_COLLATE");
    if (name.empty()) return kFixedCollationLocale;

    // Known results are kept per thread, as the collators are.
    thread_local std::map<std::string, bool> known;
    auto found = known.find(name);
    if (found == known.end()) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> probe(icu::Collator::createInstance(icu::Locale(name.c_str()), status));
        // In the condition below, the probe is tested before it is dereferenced, and localeStatus
        // is read only after getLocale has set it.
        UErrorCode localeStatus = U_ZERO_ERROR;
        // ICU names no valid locale when it has nothing for the language and fell back to root.
        const bool hasCollation = U_SUCCESS(status) && probe &&
                                  *probe->getLocale(ULOC_VALID_LOCALE, localeStatus).getName() != '\0' &&
                                  U_SUCCESS(localeStatus);
        // Negative answers are stored too, so an unsupported locale is probed once per thread
        // although the environment is read at each call.
        found = known.emplace(name, hasCollation).first;
    }
    return found->second ? name : std::string(kFixedCollationLocale);
}

int collate(std::string_view a, std::string_view b, const char* locale, CollationStrength strength) {
    UErrorCode status = U_ZERO_ERROR;
    UCollationResult result = collator(locale, strength).compareUTF8(piece(a), piece(b), status);
    if (U_FAILURE(status)) icuFailure("collation", status);
    // Zero means equal at the given strength, not identical bytes: "a" and "A" give 0 at primary
    // strength.
    return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
}

std::string collationKey(std::string_view text, const char* locale, CollationStrength strength) {
    const icu::UnicodeString unicodeText = toUnicode(text);
    const icu::Collator& c = collator(locale, strength);
    // A first guess at the size, meant to fit in one pass: three UTF-16 units give 25 bytes.
    std::string key(std::size_t(unicodeText.length()) * 3 + 16, '\0');
    for (;;) {
        // The length with the terminating zero byte, which the key does not keep.
        const std::int32_t length =
            c.getSortKey(unicodeText, reinterpret_cast<std::uint8_t*>(key.data()), std::int32_t(key.size()));
        if (length <= 0) icuFailure("sort key", U_INTERNAL_PROGRAM_ERROR);
        if (std::size_t(length) <= key.size()) {
            key.resize(std::size_t(length) - 1);
            return key;
        }
        // getSortKey reports the full length needed even when the buffer is too small, so the next
        // pass has exactly enough room.
        key.resize(std::size_t(length));
    }
}

PluralForm russianPluralForm(std::int64_t n) {
    // The rules look only at trailing digits; keep the last six so that any 64-bit value
    // maps exactly onto the 32-bit overload.
    std::uint64_t magnitude = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
    // Adding a million keeps a large number from shrinking to a small one while leaving its last
    // six digits alone: 5,000,011 becomes 1,000,011, still "many". The result stays below
    // 2,000,000 and fits int32_t. The sign was dropped in unsigned arithmetic, which also holds
    // for the smallest int64_t, where a signed negation would overflow.
    if (magnitude >= 1'000'000) magnitude = magnitude % 1'000'000 + 1'000'000;
    icu::UnicodeString keyword = russianPluralRules().select(static_cast<std::int32_t>(magnitude));
    if (keyword == icu::UnicodeString(u"one")) return PluralForm::one;
    if (keyword == icu::UnicodeString(u"few")) return PluralForm::few;
    // Takes every remaining keyword, so 0, 5 and 11 end here, while 21 is "one" and 22 is "few".
    return PluralForm::many;
}

// Returns one of the three views passed in, without copying, so the caller's strings must outlive
// the result.
std::string_view pluralRu(std::int64_t n, std::string_view one, std::string_view few, std::string_view many) {
    switch (russianPluralForm(n)) {
        case PluralForm::one: return one;
        case PluralForm::few: return few;
        case PluralForm::many: break;
    }
    return many;
}

}  // namespace vandrel::unicode
