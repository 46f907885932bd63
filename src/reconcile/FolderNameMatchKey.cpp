/*
 * Scores how well a disk path fits a project name and sorts candidate copies by that score. Path,
 * project name and personal stop names go through the same folding and lower-casing, so plain byte
 * searches can compare them. The project name is split into words; a shared date adds its bonus
 * once, and words found in the path add points. The sort scores both sides of a comparison and
 * falls back on the paths when the scores tie. The date pattern and the process's stop words are
 * made on first use and then shared by later calls.
 */
#include "reconcile/FolderNameMatchKey.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "model/TextHelpers.h"
#include "support/Unicode.h"

namespace vandrel {

namespace {

std::string foldedLower(std::string_view text) { return unicode::lowercased(unicode::folded(text)); }

// The pieces between characters that are not letters, marks or digits, longer than two
// characters, in order.
std::vector<std::string> wordsOf(std::string_view foldedName) {
    std::vector<std::string> words;
    std::u32string piece;
    const auto finish = [&] {
        if (piece.empty()) return;
        std::string word = unicode::fromUtf32(piece);
        // Length is counted in characters, not bytes: a two-letter Cyrillic word takes four bytes
        // and is still dropped.
        if (unicode::graphemeCount(word) > 2) words.push_back(std::move(word));
        piece.clear();
    };
    for (const char32_t c : unicode::toUtf32(foldedName)) {
        if (unicode::isAlphanumeric(c)) {
            piece.push_back(c);
        } else {
            finish();
        }
    }
    // The last word has no separator after it and would be lost without this call.
    finish();
    return words;
}

// The first "dddd-dd-dd" (or with ".") in the text; empty when there is none.
std::string firstDate(std::string_view text) {
    static const std::unique_ptr<icu::RegexPattern> pattern = [] {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError{};
        std::unique_ptr<icu::RegexPattern> compiled(
            icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(R"(\d{4}[-.]\d{2}[-.]\d{2})"), 0, parseError,
                                       status));
        return U_SUCCESS(status) ? std::move(compiled) : nullptr;
    }();
    // If the pattern could not be compiled, names count as having no date and the score rests on
    // words alone.
    if (!pattern) return {};
    UErrorCode status = U_ZERO_ERROR;
    // The matcher refers to this string without copying it, so it must be a named variable that
    // outlives the matcher.
    const icu::UnicodeString input = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(input, status));
    if (U_FAILURE(status) || !matcher->find(status) || U_FAILURE(status)) return {};
    std::string found;
    matcher->group(status).toUTF8String(found);
    return U_SUCCESS(status) ? found : std::string();
}

std::string dotsAsDashes(std::string text) {
    std::replace(text.begin(), text.end(), '.', '-');
    return text;
}

}  // namespace

std::vector<std::string> folderNameStopWords(std::string_view personalNames) {
    std::vector<std::string> words{"wedding", "video", "photo"};
    int names = 0;
    while (names < 2 && !personalNames.empty()) {
        const std::size_t comma = personalNames.find(',');
        const std::string name = foldedLower(unicode::trimmed(personalNames.substr(0, comma)));
        // The rest must be advanced before the empty-name check, or an empty entry would loop
        // forever. "Anna,,Boris,Carl" gives "anna" and "boris"; the third name is not read.
        personalNames = comma == std::string_view::npos ? std::string_view() : personalNames.substr(comma + 1);
        if (name.empty()) continue;
        words.push_back(name);
        ++names;
    }
    return words;
}

const std::vector<std::string>& folderNameStopWords() {
    // Later changes of the environment variable have no effect in a running process.
    static const std::vector<std::string> words = [] {
        const char* names = std::getenv(kPersonalStopNamesVariable);
        return folderNameStopWords(names != nullptr ? names : "");
    }();
    return words;
}

int folderNameMatchKey(std::string_view path, std::string_view projectName) {
    return folderNameMatchKey(path, projectName, folderNameStopWords());
}

int folderNameMatchKey(std::string_view path, std::string_view projectName, const std::vector<std::string>& stopWords) {
    const std::string foldedPath = foldedLower(path);
    const std::string foldedName = foldedLower(projectName);
    const std::vector<std::string> words = wordsOf(foldedName);
    if (words.empty()) return 0;

    int score = 0;
    // Name "2024-05-17 Anna Wedding" has the words "2024", "anna" and "wedding". Against
    // "/v/2024.05.17 anna" the date earns 1000, "2024" and "anna" 25 each, and the stop word
    // nothing: 1050.
    if (unicode::graphemeCount(words.front()) == 4) {
        if (const std::string date = firstDate(foldedName); !date.empty()) {
            if (dotsAsDashes(foldedPath).find(dotsAsDashes(date)) != std::string::npos) score += kFolderNameDateBonus;
        }
    }
    for (const auto& word : words) {
        if (std::find(stopWords.begin(), stopWords.end(), word) != stopWords.end()) continue;
        // A word also counts inside a longer one: "ann" is found in "hannah".
        if (foldedPath.find(word) != std::string::npos) score += kFolderNameWordPoints;
    }
    return score;
}

void orderMatchCandidates(std::vector<LocalArchiveHashCandidate>& candidates, const LocalFileCandidate& file) {
    // The order picks the copy that is recorded among identical ones: it must not depend
    // on the machine's locale, as no stored order does.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&](const LocalArchiveHashCandidate& a, const LocalArchiveHashCandidate& b) {
                         const int scoreA = folderNameMatchKey(a.absolutePath, file.projectName);
                         const int scoreB = folderNameMatchKey(b.absolutePath, file.projectName);
                         if (scoreA != scoreB) return scoreA > scoreB;
                         return text::compareIgnoringCaseFixed(a.absolutePath, b.absolutePath) < 0;
                     });
}

}  // namespace vandrel
