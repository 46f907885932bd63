// What the archive and storage screen decides from plain values: the tree area's four states
// (first match wins, a failed later root page over a loaded list included), when "Найти" and
// "Перейти" are enabled, the summary of the checked folders (none, four, five, a folder with
// its parent) and the reservation button.
#include "support/Unicode.h"
#include "ui/sections/RetentionViewDerivations.h"

#include <gtest/gtest.h>
#include <string>

namespace vandrel {
namespace retention_logic_test {

// The name is everything after the last slash, so "/Архив/День" is named "День". A path without a
// slash would be its own name, because npos + 1 wraps to 0. The lower-casing goes through
// unicode::lowercased because the paths here are Cyrillic, which a byte-wise tolower in the C
// locale leaves as it is.
DropboxSourceFolder folder(const std::string& id, const std::string& path) {
    const auto slash = path.find_last_of('/');
    return {id, path.substr(slash + 1), path, unicode::lowercased(path)};
}

// The cases fix the order of the checks: loading with nothing listed wins over a failure, a
// failure wins over rows, rows win over the rest, and what is left is the empty state.
TEST(RetentionTreeAreaTest, FirstMatchWins) {
    using A = RetentionTreeArea;
    const struct {
        const char* name;
        // The four flags stand in the order in which retentionTreeArea takes them, so a swap here
        // would still compile and silently test something else.
        bool listed, loading, failed, rows;
        A area;
    } cases[] = {
        {"never listed, the root loading", false, true, false, false, A::rootLoading},
        {"never listed, loading after a failure: still the spinner", false, true, true, false, A::rootLoading},
        {"listed, a further root page loading: the list, no spinner", true, true, false, true, A::list},
        {"listed empty, loading again: the empty state", true, true, false, false, A::empty},
        {"the first page failed", false, false, true, false, A::rootError},
        {"a later root page failed over a loaded list", true, false, true, true, A::rootError},
        {"rows", true, false, false, true, A::list},
        {"never listed, nothing loading (no engine)", false, false, false, false, A::empty},
        {"listed, no folders", true, false, false, false, A::empty},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(retentionTreeArea(c.listed, c.loading, c.failed, c.rows), c.area) << c.name;
    }
    // The names are part of the contract: the presenter's treeArea() hands out these same strings,
    // so renaming one breaks whoever compares them.
    EXPECT_EQ(rawValue(A::rootLoading), "rootLoading");
    EXPECT_EQ(rawValue(A::rootError), "rootError");
    EXPECT_EQ(rawValue(A::list), "list");
    EXPECT_EQ(rawValue(A::empty), "empty");
}

TEST(RetentionSearchTest, EnabledByATrimmedQueryAndNoSearchRunning) {
    const struct {
        const char* query;
        bool running;
        bool enabled;
    } cases[] = {
        {"", false, false},
        {" ", false, false},
        {" \t\n\u00a0\u2003", false, false},  // every white space, no-break and em spaces too
        {"Свадьба", false, true},
        {"  /Клиенты/Acme ", false, true},
        {"Свадьба", true, false},
        {"id:abc", false, true},
    };
    for (const auto& c : cases) {
        // The query is printed in quotes so that a failing blank one can be seen in the message.
        EXPECT_EQ(retentionSearchEnabled(c.query, c.running), c.enabled) << '"' << c.query << "\" " << c.running;
    }
}

// The count is taken after nested folders are dropped: six checked with "/Архив/День" under
// "/Архив" give 5, of which four are listed and 5 - 4 = 1 goes to the overflow line. Top-level
// folders come before deeper ones, and by path within a level: "/Клиенты/Бета" follows
// "/Клиенты/Альфа" although it is shorter.
TEST(RetentionSelectionSummaryTest, NestedDroppedFourListedOverflowFromFive) {
    const auto a = folder("id:a", "/Архив");
    const auto aDay = folder("id:ad", "/Архив/День");
    const auto b = folder("id:b", "/Клиенты/Альфа");
    const auto c = folder("id:c", "/Клиенты/Бета");
    const auto d = folder("id:d", "/Проекты");
    const auto e = folder("id:e", "/Видео");
    // The map is ordered by id, not by path, so "/Проекты" (id:d) listed before "/Клиенты/Альфа"
    // (id:b) shows that the summary does its own sorting.
    const auto keyed = [](std::initializer_list<DropboxSourceFolder> folders) {
        std::map<std::string, DropboxSourceFolder> out;
        for (const auto& f : folders) out.emplace(f.id, f);
        return out;
    };
    const struct {
        const char* name;
        std::map<std::string, DropboxSourceFolder> checked;
        RetentionSelectionSummary summary;
    } cases[] = {
        {"none", {}, {0, "Выбрано: 0", {}, ""}},
        {"a folder with its parent: the parent alone", keyed({a, aDay}), {1, "Выбрано: 1", {"/Архив"}, ""}},
        {"four: four lines, no overflow", keyed({a, b, c, d}),
         {4, "Выбрано: 4", {"/Архив", "/Проекты", "/Клиенты/Альфа", "/Клиенты/Бета"}, ""}},
        {"five: four lines and one more", keyed({a, b, c, d, e}),
         {5, "Выбрано: 5", {"/Архив", "/Видео", "/Проекты", "/Клиенты/Альфа"}, "…и ещё 1"}},
        {"six with a nested one: five counted", keyed({a, aDay, b, c, d, e}),
         {5, "Выбрано: 5", {"/Архив", "/Видео", "/Проекты", "/Клиенты/Альфа"}, "…и ещё 1"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(retentionSelectionSummary(c.checked), c.summary) << c.name;
    }
}

TEST(RetentionReservationButtonTest, SomethingCheckedAndNothingPending) {
    EXPECT_FALSE(reservationButtonEnabled(0, false));
    EXPECT_FALSE(reservationButtonEnabled(0, true));
    EXPECT_TRUE(reservationButtonEnabled(1, false));
    EXPECT_FALSE(reservationButtonEnabled(3, true));
}

TEST(RetentionIndentTest, RowsAndTheLinesUnderAFolder) {
    const struct {
        std::int64_t depth;
        int row, error, status;
    } cases[] = {{0, 0, 18, 52}, {2, 36, 54, 88}};
    for (const auto& c : cases) {
        EXPECT_EQ(retentionRowIndent(c.depth), c.row) << c.depth;
        EXPECT_EQ(retentionErrorIndent(c.depth), c.error) << c.depth;
        EXPECT_EQ(retentionStatusIndent(c.depth), c.status) << c.depth;
    }
}

}  // namespace retention_logic_test
}  // namespace vandrel
