// The sort orders, the catalog search grouping, the browser's keys, the dictionary builders
// and the recognition of another service at the catalog address.
#include <gtest/gtest.h>

#include "app_model/AppModelHelpers.h"
#include "app_model/LaunchValueSwitches.h"
#include "model/DriveIntent.h"
#include "support/Json.h"

namespace vandrel::test {
namespace {

// Builds an index row with the size last, as cases vary it most. The default volume and root match
// those of folder() and file(), so a case names them only when they matter.
ArchiveCatalogIndexRow row(const char* path, std::int64_t size, const char* volume = "V", const char* root = "/R") {
    return {volume, root, path, size};
}
// An expected folder hit: `files` and `bytes` are totals over the matching folder's files, so
// a.mov with 2 bytes and b.mov with 3 under W give 2 and 5.
ArchiveCatalogSearchHit folder(const char* path, const char* name, std::int64_t files, std::int64_t bytes,
                               const char* volume = "V", const char* root = "/R") {
    return {volume, root, path, name, true, files, bytes};
}
// An expected file hit, which counts as one file. Volume and root are fixed, so a case that
// expects one must build its rows with row()'s defaults.
ArchiveCatalogSearchHit file(const char* path, const char* name, std::int64_t bytes) {
    return {"V", "/R", path, name, false, 1, bytes};
}

TEST(CatalogSearchGrouping, Cases) {
    const struct {
        const char* what;
        std::vector<ArchiveCatalogIndexRow> rows;
        const char* query;
        std::vector<ArchiveCatalogSearchHit> hits;
    } cases[] = {
        {"case and diacritics ignored", {row("FETE/Fête.MOV", 5), row("x/other.mov", 1)}, "ëte",
         {folder("FETE", "FETE", 1, 5), file("FETE/Fête.MOV", "Fête.MOV", 5)}},
        {"a folder counts its files", {row("2024/Wedding/A001.mov", 7)}, "wedding",
         {folder("2024/Wedding", "Wedding", 1, 7)}},
        {"a file only", {row("2024/Wedding/A001.mov", 7)}, "a001", {file("2024/Wedding/A001.mov", "A001.mov", 7)}},
        {"two files under one folder", {row("W/a.mov", 2), row("W/b.mov", 3)}, "w", {folder("W", "W", 2, 5)}},
        {"leading slash: empty first component", {row("/Shoot/x.mov", 4)}, "shoot", {folder("Shoot", "Shoot", 1, 4)}},
        {"deeper matches count for each folder", {row("Set/Set B/c.raw", 1)}, "set",
         {folder("Set", "Set", 1, 1), folder("Set/Set B", "Set B", 1, 1)}},
        {"folders first, each group by name ignoring case",
         {row("b-match/z.mov", 1), row("A-match/y.mov", 1), row("c/b-match.mov", 2), row("c/A-match.mov", 3)}, "match",
         {folder("A-match", "A-match", 1, 1), folder("b-match", "b-match", 1, 1), file("c/A-match.mov", "A-match.mov", 3),
          file("c/b-match.mov", "b-match.mov", 2)}},
        {"a pipe in a root or folder comes back whole", {row("a|b/x.mov", 1, "V", "/media/a|b")}, "a|b",
         {folder("a|b", "a|b", 1, 1, "V", "/media/a|b")}},
        {"empty query matches nothing", {row("a/b.mov", 1)}, "", {}},
    };
    // The hit lists are compared whole, so order and totals count as much as membership. For
    // "set", the path Set/Set B/c.raw gives two folder hits of 1 file and 1 byte each, and no file
    // hit because c.raw lacks the query. For "ëte", both FETE and Fête.MOV match, so one row gives
    // a folder hit and a file hit.
    for (const auto& c : cases) EXPECT_EQ(groupCatalogSearchHits(c.rows, c.query), c.hits) << c.what;
}

// Shows that the cap is applied in row order and the sort comes after it.
TEST(CatalogSearchGrouping, CapsOf200) {
    std::vector<ArchiveCatalogIndexRow> files, folders;
    for (int i = 0; i < 250; ++i) {
        char name[32];
        // The names run backwards, from clip249 at i = 0 to clip000 at i = 249. Sorting before the
        // cut would keep clip000 to clip199, so the two orders of work give different results.
        std::snprintf(name, sizeof name, "clip%03d.mov", 249 - i);
        files.push_back(row(name, 1));
        // Only the folder part contains "dir"; x.raw does not, so these rows give folder hits
        // alone.
        std::snprintf(name, sizeof name, "dir%03d/x.raw", 249 - i);
        folders.push_back(row(name, 1));
    }
    const auto fileHits = groupCatalogSearchHits(files, "clip");
    // Stops the test here on a wrong size, since front() and back() below need a list that is not
    // empty.
    ASSERT_EQ(fileHits.size(), 200u);
    EXPECT_EQ(fileHits.front().name, "clip050.mov");  // the first 200 rows were 249 … 50
    EXPECT_EQ(fileHits.back().name, "clip249.mov");
    // The same cut for folders: 250 distinct folders, of which rows 249 to 50 are kept, so dir050
    // sorts first.
    const auto folderHits = groupCatalogSearchHits(folders, "dir");
    ASSERT_EQ(folderHits.size(), 200u);
    EXPECT_EQ(folderHits.front().name, "dir050");
    EXPECT_TRUE(folderHits.back().isFolder);
}

// A key joins its parts with pipes, so a pipe or backslash inside a part has to survive the round
// trip.
TEST(CatalogKeys, EscapedPartsComeBackWhole) {
    const struct {
        const char* volume;
        const char* root;
        const char* folder;
    } cases[] = {{"U", "/media/disk", ""}, {"U", "/media/a|b", "2024|x"}, {"U", "C:\\a", "b\\|c"}, {"", "", ""}};
    for (const auto& c : cases) {
        // The split gives an optional: three empty parts are still a valid key and must come back
        // as a value, not as nullopt.
        const auto parts = splitCatalogListingKey(catalogListingKey(c.volume, c.root, c.folder));
        EXPECT_EQ(parts, std::optional(CatalogListingKeyParts{c.volume, c.root, c.folder})) << c.root;
    }
    // Two parts are too few for a listing key.
    EXPECT_EQ(splitCatalogListingKey("U|/r"), std::nullopt);
    // Only the first two bare pipes separate. Whatever follows the root belongs to the folder,
    // further pipes included.
    EXPECT_EQ(splitCatalogListingKey("U|/r|a|b"), std::optional(CatalogListingKeyParts{"U", "/r", "a|b"}));
    // The roots key has the same two-part shape as the key refused above, which sets it apart from
    // a listing key.
    EXPECT_EQ(catalogRootsKey("U1"), "roots|U1");
}

TEST(SortOrders, ReplaceableVolumesByCountThenPlainTitle) {
    // A type local to the test: the sort knows nothing of its fields and reads them through the
    // two functions passed to it.
    struct Summary {
        std::string title;
        std::int64_t jobs;
    };
    const struct {
        const char* what;
        std::vector<std::pair<std::string, Summary>> list;
        std::vector<std::string> order;
    } cases[] = {
        {"counts, then case-sensitive titles",
         {{"1", {"a disk", 1}}, {"2", {"B disk", 1}}, {"3", {"z", 3}}, {"4", {"Cafe\u0301", 1}}, {"5", {"Café", 2}}},
         {"3", "5", "2", "4", "1"}},
        {"equal counts and titles keep their order", {{"x", {"Диск", 2}}, {"y", {"Диск", 2}}, {"z", {"Диск", 2}}},
         {"x", "y", "z"}},
        {"titles equal once composed keep their order",
         {{"d", {"Cafe\u0301", 1}}, {"c", {"Café", 1}}, {"b", {"Cafe\u0301", 1}}},
         {"d", "c", "b"}},
        {"Cyrillic by code point: Ё before А, capitals before small letters, Latin first",
         {{"1", {"архив", 0}}, {"2", {"Архив", 0}}, {"3", {"Ёлка", 0}}, {"4", {"Zeta", 0}}, {"5", {"Яблоко", 0}}},
         {"4", "3", "2", "5", "1"}},
        {"code points beyond the basic plane after the rest", {{"1", {"\U0001D400", 0}}, {"2", {"\uFF21", 0}}},
         {"2", "1"}},
        {"counts first, negatives last", {{"1", {"a", -1}}, {"2", {"b", 0}}, {"3", {"c", 10}}}, {"3", "2", "1"}},
        {"empty", {}, {}},
    };
    for (const auto& c : cases) {
        // The sort works in place, and the untouched input is needed below to check which summary
        // belongs to which UUID.
        auto list = c.list;
        // Titles must be compared by code point, not by UTF-16 unit: U+1D400 begins with the
        // surrogate D835, which would put it before U+FF21, while the case expects it after.
        sortReplaceableVolumes(list, [](const Summary& s) { return s.title; }, [](const Summary& s) { return s.jobs; });
        std::vector<std::string> order;
        for (const auto& [uuid, summary] : list) order.push_back(uuid);
        EXPECT_EQ(order, c.order) << c.what;
        for (const auto& [uuid, summary] : list) {  // each summary moved with its own UUID
            const auto input = std::find_if(c.list.begin(), c.list.end(), [&](const auto& e) { return e.first == uuid; });
            // The iterator is dereferenced next, so a UUID that is not in the input must end the
            // test.
            ASSERT_NE(input, c.list.end()) << c.what;
            EXPECT_EQ(summary.title, input->second.title) << c.what;
            EXPECT_EQ(summary.jobs, input->second.jobs) << c.what;
        }
    }
}

// Equal counts must keep their input order: b stays before d at 5, and a before c at 1.
TEST(SortOrders, CountsDescendingKeepTies) {
    std::vector<std::pair<std::string, std::int64_t>> entries{{"a", 1}, {"b", 5}, {"c", 1}, {"d", 5}};
    sortByCountDescending(entries);
    EXPECT_EQ(entries, (std::vector<std::pair<std::string, std::int64_t>>{{"b", 5}, {"d", 5}, {"a", 1}, {"c", 1}}));
}

TEST(Builders, LaterEntriesWin) {
    DestinationProfile a, b, c;
    a.id = "a", a.mediaTrack = MediaTrack::video;
    b.id = "b", b.mediaTrack = MediaTrack::photo;
    c.id = "c", c.mediaTrack = MediaTrack::video;
    // Profiles a and c share the video track; c comes later in the list and replaces a, while b is
    // alone on photo.
    const auto byTrack = destinationProfilesByTrack({a, b, c});
    EXPECT_EQ(byTrack.at(MediaTrack::video).id, "c");
    EXPECT_EQ(byTrack.at(MediaTrack::photo).id, "b");
    // U appears twice and ends with "02". V keeps its entry although its number is empty.
    EXPECT_EQ(stickerNumbersByVolume({{"U", "01"}, {"V", ""}, {"U", "02"}}),
              (std::map<std::string, std::string>{{"U", "02"}, {"V", ""}}));
}

TEST(NonCatalogServer, ErrorsAndTexts) {
    const struct {
        std::exception_ptr error;
        bool expected;
    } cases[] = {
        {std::make_exception_ptr(JsonError("bad")), true},
        {std::make_exception_ptr(std::runtime_error("The data couldn\u2019t be read because it is missing.")), true},
        {std::make_exception_ptr(std::runtime_error("The data couldn't be read")), true},
        {std::make_exception_ptr(std::runtime_error("HTTP 404")), true},
        {std::make_exception_ptr(std::runtime_error("Not Found")), true},
        {std::make_exception_ptr(std::runtime_error("НЕВЕРНЫЙ ФОРМАТ ответа")), true},
        {std::make_exception_ptr(std::runtime_error("The request timed out.")), false},
    };
    for (const auto& c : cases) {
        try {
            std::rethrow_exception(c.error);
        } catch (const std::exception& e) {
            // Rethrowing the stored pointer and catching by reference keeps the exception's own
            // type, so a JsonError reaches the check as one. A timeout must give false: it says
            // nothing about what kind of service is at the address.
            EXPECT_EQ(isNonCatalogServerError(e), c.expected) << e.what();
        }
    }
    // Takes the error from the real parser, as the table only holds a JsonError made by hand.
    try {
        const json parsed = json::parse("{");
        // Reached only when the unfinished text parses without an error; without this line the
        // test would then pass having checked nothing.
        ADD_FAILURE() << parsed.dump();
    } catch (const std::exception& e) {
        EXPECT_TRUE(isNonCatalogServerError(e));
    }
}

TEST(StoredTrack, OnlyPhotoGivesPhoto) {
    const struct {
        std::optional<platform::DefaultsValue> stored;
        MediaTrack expected;
    } cases[] = {{std::nullopt, MediaTrack::video},
                 {platform::DefaultsValue("photo"), MediaTrack::photo},
                 {platform::DefaultsValue("Photo"), MediaTrack::video},
                 {platform::DefaultsValue("Video"), MediaTrack::video},
                 {platform::DefaultsValue(true), MediaTrack::video}};
    for (const auto& c : cases) {
        // A new store for each case, so that the case with no stored value does not find the one
        // before it.
        platform::MemoryKeyValueStore defaults;
        if (c.stored) defaults.set("selectedArchiveTrack", *c.stored);
        // The match is exact and falls back to video: "Photo" with a capital, a boolean and a
        // missing value all give video.
        EXPECT_EQ(storedSelectedArchiveTrack(defaults), c.expected);
    }
}

TEST(DriveIntents, RawValuesAreTheWizardTitles) {
    const struct {
        DriveIntent intent;
        const char* raw;
    } cases[] = {{DriveIntent::existing, "Наш диск с архивом"},
                 {DriveIntent::newEmpty, "Новый пустой диск"},
                 {DriveIntent::replacement, "Замена сломанного диска"}};
    for (const auto& c : cases) {
        // Both directions are checked, so text written from an intent can be read back to the same
        // intent.
        EXPECT_EQ(rawValue(c.intent), c.raw);
        EXPECT_EQ(driveIntentFromRaw(c.raw), std::optional(c.intent));
    }
    // The enumerator's name is not a raw value.
    EXPECT_EQ(driveIntentFromRaw("existing"), std::nullopt);
}

TEST(ValueSwitches, Parsing) {
    const std::vector<std::string> args{"vandrel", "--x", "1", "--x", "2", "--last"};
    // The first of two equal switches wins.
    EXPECT_EQ(switchValue(args, "--x"), std::optional<std::string>("1"));
    // A switch at the end of the list has no argument after it to take as its value.
    EXPECT_EQ(switchValue(args, "--last"), std::nullopt);
    EXPECT_EQ(switchValue(args, "--missing"), std::nullopt);
    const struct {
        const char* text;
        std::optional<std::int64_t> value;
    } numbers[] = {{"42", 42},          {"+42", 42},          {"-42", -42},         {"12x", std::nullopt},
                   {"", std::nullopt},  {"+", std::nullopt},  {"+-1", std::nullopt}, {" 1", std::nullopt},
                   {"9223372036854775807", INT64_MAX},        {"9223372036854775808", std::nullopt}};
    // The whole text must be a number with at most one sign. INT64_MAX is accepted, and one more
    // gives nullopt instead of wrapping round.
    for (const auto& n : numbers) EXPECT_EQ(parseSignedDecimal(n.text), n.value) << n.text;
    // Empty pieces are dropped and letters raised to capitals, but spaces are not trimmed: " c"
    // becomes " C", a different entry from "C".
    EXPECT_EQ(parseVolumeUUIDList("a,,b, c,"), (std::set<std::string>{"A", "B", " C"}));
}

}  // namespace
}  // namespace vandrel::test
