#include "model/Redaction.h"

#include <memory>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "platform/AppFolders.h"
#include "support/Unicode.h"

namespace vandrel {

namespace {

struct CompiledRule {
    std::unique_ptr<icu::RegexPattern> pattern;
    icu::UnicodeString replacement;
};

// Run starts are anchored with a look-behind and runs are matched possessively, so a long
// run of token characters is scanned once instead of once per starting position.
const std::vector<ProbeRedactionRule>& ruleTexts() {
    static const std::vector<ProbeRedactionRule> rules = {
        // Short-lived access tokens of the cloud service: "sl." and "sl.u." prefixes.
        {R"(sl\.(?:u\.)?[A-Za-z0-9_-]{20,}+)", "«скрыто»"},
        {R"((?i)bearer\s++[A-Za-z0-9._~+/=-]{16,}+)", "Bearer «скрыто»"},
        {R"((?<![A-Za-z0-9_-])[A-Za-z0-9_-]{24,}+\.[A-Za-z0-9_-]{16,}+\.[A-Za-z0-9_-]{16,}+)", "«скрыто»"},
        {R"((?i)(access_token|refresh_token|client_secret|device_token|password|secret|api[_-]?key)(["']?\s*[:=]\s*["']?)[^\s"'&,;]{6,})",
         "$1$2«скрыто»"},
    };
    return rules;
}

const std::vector<CompiledRule>& compiledRules() {
    static const std::vector<CompiledRule> compiled = [] {
        std::vector<CompiledRule> out;
        for (const auto& rule : ruleTexts()) {
            UErrorCode status = U_ZERO_ERROR;
            UParseError parseError{};
            std::unique_ptr<icu::RegexPattern> pattern(
                icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(rule.pattern), 0, parseError, status));
            // A rule that does not compile is left out.
            if (U_FAILURE(status) || !pattern) continue;
            out.push_back({std::move(pattern), icu::UnicodeString::fromUTF8(rule.replacement)});
        }
        return out;
    }();
    return compiled;
}

void replaceAll(std::string& text, std::string_view needle, std::string_view replacement) {
    if (needle.empty()) return;
    std::string out;
    std::size_t from = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, from)) {
        out.append(text, from, at - from);
        out.append(replacement);
        from = at + needle.size();
    }
    if (from == 0) return;
    out.append(text, from, std::string::npos);
    text = std::move(out);
}

std::string binaryDescription(const json::binary_t& data) {
    return std::to_string(data.size()) + " bytes";
}

// The home folder as the platform names it, without a trailing "/"; empty when unknown.
std::string currentHomeDirectory() {
    std::string home;
    try {
        home = platform::homeDirectory().string();
    } catch (const std::exception&) {
        return {};
    }
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    return home;
}

std::string capRedacted(std::string redacted) {
    if (unicode::graphemeCount(redacted) > kRedactedTextMaxCharacters) {
        redacted = unicode::graphemePrefix(redacted, kRedactedTextMaxCharacters);
        redacted.append(kRedactionCutSuffix);
    }
    return redacted;
}

json redactValue(const json& value, const std::string& home) {
    switch (value.type()) {
        case json::value_t::string:
            return capRedacted(redactSecrets(value.get_ref<const std::string&>(), home));
        case json::value_t::object: {
            json out = json::object();
            for (auto it = value.begin(); it != value.end(); ++it) out[it.key()] = redactValue(it.value(), home);
            return out;
        }
        case json::value_t::array: {
            json out = json::array();
            for (const auto& element : value) out.push_back(redactValue(element, home));
            return out;
        }
        case json::value_t::binary:
            return capRedacted(redactSecrets(binaryDescription(value.get_binary()), home));
        case json::value_t::discarded:
            return capRedacted(redactSecrets("<discarded>", home));
        default:
            return value;  // numbers, flags, null
    }
}

}  // namespace

const std::vector<ProbeRedactionRule>& probeRedactionRules() {
    // Compile on first use as well, so the two tables are built together.
    (void)compiledRules();
    return ruleTexts();
}

std::string redactSecrets(std::string_view text, std::string_view homeDirectory) {
    std::string working(text);
    if (unicode::graphemeCount(homeDirectory) >= 2) replaceAll(working, homeDirectory, "~");

    icu::UnicodeString current = icu::UnicodeString::fromUTF8(working);
    for (const auto& rule : compiledRules()) {
        UErrorCode status = U_ZERO_ERROR;
        icu::UnicodeString replaced;
        {
            // The matcher refers to `current`; it is gone before `current` changes.
            std::unique_ptr<icu::RegexMatcher> matcher(rule.pattern->matcher(current, status));
            if (U_FAILURE(status) || !matcher) return std::string(kRedactedSecret);
            replaced = matcher->replaceAll(rule.replacement, status);
        }
        // A rule that fails while running (for example on ICU's backtracking limit) must not
        // let the text through unredacted: hide all of it.
        if (U_FAILURE(status)) return std::string(kRedactedSecret);
        current = std::move(replaced);
    }
    std::string out;
    current.toUTF8String(out);
    return out;
}

std::string redactSecrets(std::string_view text) { return redactSecrets(text, currentHomeDirectory()); }

std::string redactProbeText(std::string_view text) { return capRedacted(redactSecrets(text)); }

json redactProbeValue(const json& value) { return redactValue(value, currentHomeDirectory()); }

}  // namespace vandrel
