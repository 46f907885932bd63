// The settings screen's decisions over plain values: the source card's summary and folder rows
// with their ticks (a folder renamed in the cloud or named in decomposed form listed once),
// the catalog card's state line, button set and banner texts, the four latest sends, the
// probe titles and the five latest service access answers. Exact texts.
#include "ui/screens/SettingsDerivations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/Time.h"

namespace vandrel {
namespace {

// The lower-case path gets the same text as the display path, with no case folding: "Alpha" yields
// "/Alpha" for both. A case that needs a properly folded path has to spell out all four fields, as
// the nested and renamed folders below do. The name is copied, not moved, because it is used three
// times.
DropboxSourceFolder folder(std::string id, std::string name) {
    return {std::move(id), name, "/" + name, "/" + name};
}

// The fields are filled by position, so their order here must match the declaration of
// SourceFolderReference. Swapping two strings would still compile.
SourceFolderReference reference(const DropboxSourceFolder& f) { return {f.id, f.name, f.pathDisplay, f.pathLower}; }

// Flattens each row to its id plus "+" for ticked or "-" for unticked, so one vector comparison
// checks membership, order and ticks together. Names and paths are not part of the result.
std::vector<std::string> ids(const std::vector<SourceFolderRow>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) out.push_back(row.folder.id + (row.selected ? "+" : "-"));
    return out;
}

TEST(SourceCard, SummaryFollowsTheConnection) {
    EXPECT_EQ(sourceCardSummary(true),
              "Подключён · только чтение · ключ доступа хранится в хранилище паролей этого компьютера");
    EXPECT_EQ(sourceCardSummary(false), "Не подключён — нужен вход на этом компьютере");
}

TEST(SourceCard, FolderRows) {
    const auto a = folder("id:a", "Alpha");
    const auto b = folder("id:b", "Bravo");
    const auto c = folder("id:c", "Charlie");
    const auto d = folder("id:d", "Delta");
    const auto e = folder("id:e", "Echo");
    const auto deep = DropboxSourceFolder{"id:deep", "Deep", "/Alpha/Deep", "/alpha/deep"};
    // Renamed in the cloud: the stored reference keeps the old name and path, the listing
    // has the same id under the new one.
    const auto renamedStored = DropboxSourceFolder{"id:r", "Old", "/Old", "/old"};
    const auto renamedListed = DropboxSourceFolder{"id:r", "New", "/New", "/new"};
    // A legacy reference stored in decomposed form ("й" as "и" + U+0306); the listing
    // names it precomposed under its real id.
    const auto nfdStored = DropboxSourceFolder{"legacy:/съемки/зимнии\u0306", "Зимний", "/Съемки/Зимнии\u0306",
                                               "/съемки/зимнии\u0306"};
    // The ids differ and the paths differ byte for byte, so neither a match by id nor a plain
    // string comparison would join this folder to the stored one. Only treating both spellings of
    // the path as equal gives a single row.
    const auto nfcListed = DropboxSourceFolder{"id:w", "Зимний", "/Съемки/Зимний", "/съемки/зимний"};

    struct Case {
        const char* name;
        std::vector<DropboxSourceFolder> selected;
        std::vector<DropboxSourceFolder> listed;
        std::vector<std::string> rows;
    };
    // Expected order: selected folders first, ticked and in their stored order, then the listed
    // folders that match no selection, unticked and in listing order. In the six-row case, two
    // selected plus five listed minus the shared id:c gives six.
    const std::vector<Case> cases = {
        {"nothing", {}, {}, {}},
        {"listing only", {}, {a, b}, {"id:a-", "id:b-"}},
        // Two selected (one not in the listing), five listed containing the other: six rows.
        {"six rows", {deep, c}, {a, b, c, d, e}, {"id:deep+", "id:c+", "id:a-", "id:b-", "id:d-", "id:e-"}},
        {"selected only", {b, a}, {}, {"id:b+", "id:a+"}},
        {"renamed in the cloud", {renamedStored}, {a, renamedListed}, {"id:r+", "id:a-"}},
        {"decomposed name", {nfdStored}, {nfcListed, b}, {"legacy:/съемки/зимнии\u0306+", "id:b-"}},
    };
    // Inside this loop c is the table case and hides the folder c declared above.
    for (const auto& c : cases) {
        SourceConfiguration configuration;
        for (const auto& s : c.selected) configuration.selectedFolders.push_back(reference(s));
        EXPECT_EQ(ids(sourceFolderRows(configuration, c.listed)), c.rows) << c.name;
    }

    // The renamed folder's row is the stored reference, shown under its stored name.
    SourceConfiguration configuration;
    configuration.selectedFolders = {reference(renamedStored)};
    // Compares the whole folder, because the ids helper prints "id:r+" whether the stored or the
    // listed version was used.
    EXPECT_EQ(sourceFolderRows(configuration, std::vector{renamedListed}).front().folder, renamedStored);
}

TEST(CatalogCard, StateLineAndButtons) {
    // The server address is fixed because no expected state line contains it; only the flag,
    // device and reason vary.
    const auto settings = [](bool enabled, std::optional<std::string> device, std::optional<std::string> reason) {
        return std::optional<CatalogSyncSettings>(
            CatalogSyncSettings{enabled, "https://catalog.example", std::move(device), std::move(reason)});
    };
    struct Case {
        std::optional<CatalogSyncSettings> settings;
        bool unavailable;
        std::string line;
        CatalogButtonSet buttons;
    };
    // Enabled settings give enabledSync whatever the server's state. Otherwise, with settings off
    // or not read yet, an unavailable server selects recheckServer and an available one
    // connectDevice. A missing device shows as a dash when enabled, while the disabled line leaves
    // the device out and appends the reason if there is one.
    const std::vector<Case> cases = {
        {std::nullopt, false, "Состояние ещё не прочитано", CatalogButtonSet::connectDevice},
        {std::nullopt, true, "Состояние ещё не прочитано", CatalogButtonSet::recheckServer},
        {settings(true, "dev-7", std::nullopt), false, "Включена · устройство dev-7", CatalogButtonSet::enabledSync},
        {settings(true, std::nullopt, std::nullopt), false, "Включена · устройство —", CatalogButtonSet::enabledSync},
        // Enabled with an unavailable server: still the three buttons.
        {settings(true, "dev-7", std::nullopt), true, "Включена · устройство dev-7", CatalogButtonSet::enabledSync},
        {settings(false, "dev-7", std::nullopt), false, "Выключена", CatalogButtonSet::connectDevice},
        {settings(false, std::nullopt, "Отключено вручную"), true, "Выключена · Отключено вручную",
         CatalogButtonSet::recheckServer},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(catalogStateLine(c.settings), c.line);
        // The line printed on failure does not identify a unique case: some rows share their text
        // and differ only in the unavailable flag.
        EXPECT_EQ(catalogButtonSet(c.settings, c.unavailable), c.buttons) << c.line;
    }
}

TEST(CatalogCard, TitlesNameTheHost) {
    EXPECT_EQ(catalogCardTitle("catalog.example"), "Онлайн-каталог catalog.example");
    EXPECT_EQ(catalogUnavailableDetail("catalog.example"),
              "По адресу catalog.example отвечает другой сервис, а не сервер каталога. Подключить устройство не "
              "получится, пока сервер не будет развёрнут; архивирование на дисках от этого не зависит.");
    EXPECT_EQ(catalogAuthorizationTitle("ABCD-1234"), "Подтвердите код ABCD-1234 в браузере");
}

TEST(CatalogCard, HistoryShowsTheFourNewest) {
    std::vector<CatalogSyncHistoryEntry> history;
    // Entries are built newest first, and the expected rows keep that order. The single-digit
    // index also keeps the day valid, since "0" is put in front of it.
    for (int i = 7; i >= 1; --i) {
        CatalogSyncHistoryEntry entry;
        entry.id = i;
        entry.event = "upload";
        entry.records = 1000 * i;
        entry.createdAt = "2026-12-0" + std::to_string(i) + " 10:00:00";
        // The error sits on the second newest entry, so it falls within the four visible rows,
        // beside one without an error.
        if (i == 6) entry.errorCode = "http_503";
        history.push_back(entry);
    }
    const auto rows = catalogHistoryRows(history);
    // A fatal check, because the indexing below would read out of bounds on a shorter result.
    ASSERT_EQ(rows.size(), 4u);
    // The outer parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ(rows[0], (CatalogHistoryRow{7, "2026-12-07 10:00:00", "upload", "записей: 7000", std::nullopt}));
    EXPECT_EQ(rows[1], (CatalogHistoryRow{6, "2026-12-06 10:00:00", "upload", "записей: 6000", "http_503"}));
    // With seven entries and four shown, the last visible id is 7 - 3 = 4.
    EXPECT_EQ(rows[3].id, 4);
    EXPECT_TRUE(catalogHistoryRows({}).empty());
}

TEST(ServiceAccess, ProbeTitles) {
    // The last pair has no title of its own, so the probe's name comes back unchanged.
    const std::vector<std::pair<std::string, std::string>> table = {
        {"status", "что делает"}, {"activity", "журнал событий"}, {"errors", "ошибки"}, {"queue", "очередь"},
        {"volumes", "диски"},     {"versions", "версии"},         {"pipeline", "этапы проверки"},
        {"disk_smart", "disk_smart"},
    };
    for (const auto& [name, title] : table) EXPECT_EQ(probeTitle(name), title);
    EXPECT_EQ(probeTitles(std::vector<std::string>{"status", "queue"}), "что делает, очередь");
    EXPECT_EQ(probeTitles(std::vector<std::string>{}), "");
}

TEST(ServiceAccess, AnswersShowTheFiveNewest) {
    std::vector<ServiceAccessAnswerRecord> recent;
    for (int i = 10; i >= 1; --i) {
        // Each answer is dated i days after the reference date, so q10 is the newest. The final
        // flag is false only for q9, which is the row expected to come out as refused.
        recent.push_back({"q" + std::to_string(i), kReferenceDate + std::chrono::hours(24 * i),
                          {"status", "other"}, i != 9});
    }
    const auto rows = serviceAnswerRows(recent);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].id, "q10");
    // Ten days after the reference date gives 11 January, so the reference reads as midnight on 1
    // January 2001.
    EXPECT_EQ(rows[0].answeredAt, "11 янв. 2001, 00:00");
    // Titles are joined in the order given, and "other", which has no title, passes through as it
    // is.
    EXPECT_EQ(rows[0].probes, "что делает, other");
    EXPECT_FALSE(rows[0].refused);
    EXPECT_TRUE(rows[1].refused);
    // Ten answers cut to five leave q10 down to q6.
    EXPECT_EQ(rows[4].id, "q6");
    EXPECT_TRUE(serviceAnswerRows({}).empty());
}

}  // namespace
}  // namespace vandrel
