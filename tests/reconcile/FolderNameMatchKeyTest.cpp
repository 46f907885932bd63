// The folder-name match key and the order of candidate copies it gives.
#include "reconcile/FolderNameMatchKey.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/TempDir.h"

namespace vandrel {
namespace {

TEST(FolderNameMatchKey, ScoresByDateAndWords) {
    const std::vector<std::string> stopWords = folderNameStopWords("Анна, Pavel");
    struct Case {
        const char* path;
        const char* project;
        int score;
    };
    const std::vector<Case> cases{
        // The date bonus, and 25 for each of "2023" and "свадьба".
        {"/media/u/Disk/RAW VIDEO/2023/2023-07-01 Свадьба/a.mov", "2023.07.01 Свадьба", 1050},
        {"/media/u/Disk/2023.07.01 Свадьба/a.mov", "2023-07-01 Свадьба", 1050},
        {"/media/u/Disk/2024-05-12 Other/a.mov", "2024-05-12 Свадьба в саду", 1025},
        {"/media/u/Disk/2024-05-13 Свадьба в саду/a.mov", "2024-05-12 Свадьба в саду", 75},
        // The first word is not four characters long, or the date does not start with four digits.
        {"/media/u/Disk/Свадьба 2024-05-12/a.mov", "Свадьба 2024-05-12", 50},
        {"/media/u/Disk/12.05.2024 Свадьба/a.mov", "12.05.2024 Свадьба", 50},
        // Stop words earn nothing, configured names included.
        {"/media/u/Disk/Wedding Video/a.mov", "Wedding Video", 0},
        {"/media/u/Disk/Photo Анна Pavel/a.mov", "photo АННА pavel", 0},
        // Case and diacritical marks do not count; a word counts once per occurrence in the name.
        {"/media/u/Disk/ЁЛКА Café/a.mov", "елка cafe", 50},
        {"/media/u/Disk/сад/a.mov", "Сад Сад", 50},
        {"/media/u/Disk/Садовая/a.mov", "Сад", 25},
        // No word longer than two characters.
        {"/media/u/Disk/ab cd/a.mov", "ab cd 12", 0},
        {"/anything", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.project) + " | " + c.path);
        EXPECT_EQ(folderNameMatchKey(c.path, c.project, stopWords), c.score);
    }
}

TEST(FolderNameMatchKey, StopWordsComeFromTheConfiguredNames) {
    EXPECT_EQ(folderNameStopWords(""), (std::vector<std::string>{"wedding", "video", "photo"}));
    EXPECT_EQ(folderNameStopWords(" Анна ,, PÁVEL, Third"),
              (std::vector<std::string>{"wedding", "video", "photo", "анна", "pavel"}));
    // Without the variable this process has no personal names.
    EXPECT_EQ(folderNameStopWords(), (std::vector<std::string>{"wedding", "video", "photo"}));
    EXPECT_EQ(folderNameMatchKey("/d/Анна/a.mov", "Анна"), 25);
}

std::vector<std::string> orderedPaths(const std::vector<std::string>& paths, const std::string& projectName) {
    std::vector<LocalArchiveHashCandidate> candidates;
    for (const auto& path : paths) {
        LocalArchiveHashCandidate candidate;
        candidate.absolutePath = path;
        candidates.push_back(candidate);
    }
    LocalFileCandidate file;
    file.projectName = projectName;
    orderMatchCandidates(candidates, file);
    std::vector<std::string> out;
    for (const auto& c : candidates) out.push_back(c.absolutePath);
    return out;
}

TEST(FolderNameMatchKey, CandidatesByScoreThenPathIgnoringCase) {
    test::ScopedEnv env;
    env.set("LC_ALL", "ru_RU.UTF-8");
    // Equal scores by path; "b" and "B" equal under the comparison keep their query order.
    EXPECT_EQ(orderedPaths({"/d/b/a.mov", "/d/Свадьба/a.mov", "/d/B/a.mov", "/d/a/a.mov", "/d/2023-07-01 Свадьба/a.mov"},
                           "2023-07-01 Свадьба"),
              (std::vector<std::string>{"/d/2023-07-01 Свадьба/a.mov", "/d/Свадьба/a.mov", "/d/a/a.mov",
                                        "/d/b/a.mov", "/d/B/a.mov"}));
}

// The first of identical copies is the one recorded: the order is the Russian one whatever
// the user's locale (Swedish sorts "ä" after "z", Russian with "a").
TEST(FolderNameMatchKey, TheCandidateOrderIsTheSameUnderEveryLocale) {
    for (const char* locale : {"ru_RU.UTF-8", "sv_SE.UTF-8", "de_DE.UTF-8", "C"}) {
        SCOPED_TRACE(locale);
        test::ScopedEnv env;
        env.set("LC_ALL", locale);
        EXPECT_EQ(orderedPaths({"/d/z/a.mov", "/d/ä/a.mov", "/d/Ö/a.mov"}, "Проект"),
                  (std::vector<std::string>{"/d/ä/a.mov", "/d/Ö/a.mov", "/d/z/a.mov"}));
    }
}

}  // namespace
}  // namespace vandrel
