#pragma once
// Redaction of texts that leave the program (service probe answers) or are kept in the
// diagnostics log: the home folder becomes "~", and cloud access tokens, bearer
// credentials, compact signed tokens and key=value secrets become "«скрыто»".
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "support/Json.h"

namespace vandrel {

inline constexpr std::string_view kRedactedSecret = "«скрыто»";
inline constexpr std::string_view kRedactionCutSuffix = "… (обрезано)";
// Longest redacted probe text, in user-perceived characters, before the suffix is added.
inline constexpr std::size_t kRedactedTextMaxCharacters = 4000;

struct ProbeRedactionRule {
    std::string pattern;      // ICU regular expression
    std::string replacement;  // ICU replacement template ($1, $2 are capture groups)
};

// The four rules in the order they are applied: cloud access token, bearer credential,
// compact signed token (three dotted runs), key=value secret. Built and compiled once.
const std::vector<ProbeRedactionRule>& probeRedactionRules();

// The home folder (when at least 2 characters long) replaced by "~", then every rule
// applied. No length cap. Invalid UTF-8 comes out with U+FFFD in its place.
std::string redactSecrets(std::string_view text);
std::string redactSecrets(std::string_view text, std::string_view homeDirectory);

// redactSecrets, then cut to 4000 characters followed by "… (обрезано)" when longer.
std::string redactProbeText(std::string_view text);

// The same structure with every text redacted by redactProbeText; keys stay unchanged;
// numbers, flags and null unchanged. A value that JSON cannot hold (binary data) becomes
// its plain description, redacted as well.
json redactProbeValue(const json& value);

}  // namespace vandrel
