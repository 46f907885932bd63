/*
 * Writes whole numbers with ICU in the style of the locale that the environment names. Every call
 * reads the variables again, so a change takes effect at the next number, while two per-thread
 * caches keep the slow parts: environment text to locale id, and locale id to formatter.
 */
#include "support/GroupedCount.h"

#include <cstdlib>
#include <map>
#include <memory>

#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/unistr.h>

#include "support/Numbers.h"
#include "support/Unicode.h"

namespace vandrel {

namespace {

constexpr const char* kFallbackLocale = "ru_RU";

// The thread's formatter for a locale id (null when ICU cannot make one).
icu::NumberFormat* formatterFor(const std::string& locale) {
    // One map per thread, so no lock is needed. The map keeps ownership: the returned pointer must
    // stay on this thread.
    thread_local std::map<std::string, std::unique_ptr<icu::NumberFormat>> formatters;
    auto found = formatters.find(locale);
    if (found == formatters.end()) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::NumberFormat> made(icu::NumberFormat::createInstance(icu::Locale(locale.c_str()), status));
        if (U_FAILURE(status)) made.reset();
        if (made) made->setGroupingUsed(true);
        // A failure is stored as null too, so it is not tried again for each number.
        found = formatters.emplace(locale, std::move(made)).first;
    }
    return found->second.get();
}

}  // namespace

std::string userNumberLocale() {
    const std::string name = unicode::userLocaleFromEnvironment("LC_NUMERIC");
    if (name.empty()) return kFallbackLocale;
    // For a language it has no data for, ICU falls back to its default locale or root: use
    // ours then.
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> probe(icu::NumberFormat::createInstance(icu::Locale(name.c_str()), status));
    if (U_FAILURE(status) || !probe) return kFallbackLocale;
    UErrorCode localeStatus = U_ZERO_ERROR;
    const icu::Locale valid = probe->getLocale(ULOC_VALID_LOCALE, localeStatus);
    // Compares languages only: "de_DE" served by ICU's "de" data passes, while an answer in
    // another language means that ICU fell back.
    if (U_FAILURE(localeStatus) || std::string(valid.getLanguage()) != icu::Locale(name.c_str()).getLanguage()) {
        return kFallbackLocale;
    }
    return name;
}

std::string formatGroupedCount(std::int64_t value) {
    thread_local std::map<std::string, std::string> resolved;  // environment text -> locale id
    const char* lcAll = std::getenv("LC_ALL");
    const char* lcNumeric = std::getenv("LC_NUMERIC");
    const char* lang = std::getenv("LANG");
    // The line breaks keep the three fields apart, so the same text in LC_ALL and in LANG gives
    // different keys. An unset variable and an empty one share a key.
    const std::string key = std::string(lcAll ? lcAll : "") + '\n' + (lcNumeric ? lcNumeric : "") + '\n' +
                            (lang ? lang : "");
    auto found = resolved.find(key);
    if (found == resolved.end()) found = resolved.emplace(key, userNumberLocale()).first;

    icu::NumberFormat* formatter = formatterFor(found->second);
    if (!formatter) return numbers::formatInt(value);
    icu::UnicodeString text;
    formatter->format(static_cast<int64_t>(value), text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace vandrel
