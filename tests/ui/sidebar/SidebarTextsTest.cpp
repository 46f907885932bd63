// The sidebar's and the attention sheet's decisions as tables: counts per job state, the
// footer's status rows, the update section per case and message, explanation, tint, symbol
// and actions of every job state, and the damaged-in-cloud banner.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ui/shell/AttentionStates.h"
#include "ui/shell/SidebarTexts.h"

namespace vandrel {
namespace {

using TS = TransferState;
using Kind = SidebarUpdateSection::Kind;

// The id is built from the state's raw name so that a failed check names its state. Rows with the
// same state therefore share an id, which is harmless as long as counting goes by row. The
// counters matter only to the verified cases.
QueueSnapshot job(TS state, std::int64_t selected = 0, std::int64_t verified = 0) {
    QueueSnapshot row;
    row.id = "job-" + std::string(rawValue(state));
    row.state = state;
    row.selectedFiles = selected;
    row.verifiedFiles = verified;
    return row;
}

// Checks two independent counts: projects with work left, and projects that need the user. Every
// attention row in the table is also a remaining one, but not the reverse: a paused job remains
// without needing attention.
TEST(SidebarCounts, PerState) {
    struct Case {
        QueueSnapshot row;
        std::int64_t remaining;
        std::int64_t attention;
    };
    // A verified job is finished only when it has selected files and all of them are verified: 3
    // of 3 leaves 0 remaining, while 2 of 3 and 0 of 0 each still count as 1. A skipped job counts
    // nowhere, whatever its counters say.
    const Case cases[] = {
        {job(TS::queued), 1, 0},
        {job(TS::downloading), 1, 0},
        {job(TS::pause_requested), 1, 0},
        {job(TS::waiting_for_disk), 1, 1},
        {job(TS::waiting_for_network), 1, 0},
        {job(TS::paused), 1, 0},
        {job(TS::verifying), 1, 0},
        {job(TS::verified, 3, 3), 0, 0},
        {job(TS::verified, 0, 0), 1, 0},
        {job(TS::verified, 3, 2), 1, 0},
        {job(TS::retry_backoff), 1, 0},
        {job(TS::failed_needs_attention), 1, 1},
        {job(TS::skipped_for_now), 0, 0},
        {job(TS::skipped_for_now, 3, 3), 0, 0},
        {job(TS::waiting_for_new_disk), 1, 1},
        {job(TS::insufficient_space), 1, 1},
    };
    // Collects every row for a second check on a mixed queue, with the expected totals summed from
    // the table, so a new row needs no totals edited by hand. The present rows give 13 remaining
    // and 4 needing attention.
    std::vector<QueueSnapshot> all;
    std::int64_t remaining = 0, attention = 0;
    for (const Case& c : cases) {
        // A queue of one row isolates its state, so a wrong count points at that state and cannot
        // be cancelled out by another row.
        const std::vector<QueueSnapshot> one{c.row};
        EXPECT_EQ(remainingProjectCount(one), c.remaining) << c.row.id;
        EXPECT_EQ(attentionProjectCount(one), c.attention) << c.row.id;
        // The predicate and the count must agree on which states need the user, or a job could be
        // counted without being treated as an attention job.
        EXPECT_EQ(isAttentionState(c.row.state), c.attention == 1) << c.row.id;
        all.push_back(c.row);
        remaining += c.remaining;
        attention += c.attention;
    }
    EXPECT_EQ(remainingProjectCount(all), remaining);
    EXPECT_EQ(attentionProjectCount(all), attention);
    // An empty queue gives zero for both counts.
    EXPECT_EQ(remainingProjectCount({}), 0);
    EXPECT_EQ(attentionProjectCount({}), 0);
}

// The catalog row is present in every case, but the account row is optional: without an enabled
// catalog there is no account row at all, not a row with a fallback text.
TEST(SidebarStatusRows, CatalogAccountAndCloud) {
    const std::optional<CatalogSyncSettings> absent;
    CatalogSyncSettings disabled;
    disabled.enabled = false;
    CatalogSyncSettings enabled;
    enabled.enabled = true;
    const std::optional<std::string> none;
    struct Case {
        std::optional<CatalogSyncSettings> settings;
        std::optional<std::string> sharedName;
        std::optional<std::string> accountLabel;
        SidebarStatusRow catalog;
        std::optional<SidebarStatusRow> account;
    };
    // Absent settings and disabled settings must look the same, even when a shared name and an
    // account label are still known. With the catalog enabled, an absent name is replaced by a
    // default and an absent label by a text saying that the server gave none.
    const Case cases[] = {
        {absent, "Съёмки", "anna@example.ru", {false, "Каталог", "не подключён"}, std::nullopt},
        {disabled, "Съёмки", "anna@example.ru", {false, "Каталог", "не подключён"}, std::nullopt},
        {enabled, none, none,
         {true, "Каталог", "Quorvex Moments · общий"},
         SidebarStatusRow{true, "Аккаунт", "аккаунт не назван сервером"}},
        {enabled, "", "",
         {true, "Каталог", " · общий"},
         SidebarStatusRow{true, "Аккаунт", "аккаунт не назван сервером"}},
        {enabled, "Съёмки", "anna@example.ru",
         {true, "Каталог", "Съёмки · общий"},
         SidebarStatusRow{true, "Аккаунт", "anna@example.ru"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(catalogStatusRow(c.settings, c.sharedName), c.catalog) << c.catalog.value;
        EXPECT_EQ(accountStatusRow(c.settings, c.accountLabel), c.account) << c.catalog.value;
        // The text form has to follow the row: it repeats the row's value when there is one and
        // says "не подключён" when there is none.
        EXPECT_EQ(catalogAccountText(c.settings, c.accountLabel), c.account ? c.account->value : "не подключён");
    }

    struct CloudCase {
        bool connected;
        std::optional<std::string> label;
        SidebarStatusRow row;
    };
    // The connection flag is decided first, so a label left from a disconnected account is
    // ignored. Once connected, a given label replaces the whole status text, including the
    // read-only note, which appears only when the label is absent.
    const CloudCase clouds[] = {
        {false, none, {false, "Источник Dropbox", "не подключён"}},
        {false, "anna@example.ru", {false, "Источник Dropbox", "не подключён"}},
        {true, none, {true, "Источник Dropbox", "подключён · только чтение"}},
        {true, "", {true, "Источник Dropbox", ""}},
        {true, "Анна · Dropbox", {true, "Источник Dropbox", "Анна · Dropbox"}},
    };
    for (const CloudCase& c : clouds) EXPECT_EQ(cloudStatusRow(c.connected, c.label), c.row) << c.row.value;
}

TEST(SidebarUpdate, SectionPerCaseAndMessage) {
    // The fixed closing sentence of every install confirmation. Release notes, when present, go
    // before it, separated by a blank line.
    const std::string sentence =
        "Программа закроется и запустится заново. Копирование остановится на безопасной точке, ничего скачанного не "
        "потеряется.";
    // Notes and build are separate optionals because each changes the texts on its own: the build
    // adds "(сборка 57)" to both the offer and the question, and the notes change only the
    // confirmation body.
    const auto candidate = [](std::optional<std::string> notes, std::optional<std::int64_t> build) {
        UpdateCandidate c;
        c.version = "1.4.0";
        c.releaseNotes = std::move(notes);
        c.build = build;
        return c;
    };
    using namespace update_check;
    struct Case {
        const char* name;
        UpdateCheckState state;
        SidebarUpdateSection section;
    };
    // States with nothing to tell the user expect a default section. Absent notes leave the
    // closing sentence alone, while notes that are present but empty still put the blank line
    // before it. The failure prefix is added unless the message already starts with it: the
    // installation failure keeps its single prefix, but a message with the same words further in
    // still gets one in front.
    const Case cases[] = {
        {"idle", Idle{}, {}},
        {"checking", Checking{}, {}},
        {"up to date", UpToDate{}, {}},
        {"one-line notes", Available{candidate("Исправлена пауза.", std::nullopt)},
         {Kind::available, "Доступна версия 1.4.0 · обновить", "Установить версию 1.4.0?",
          "Исправлена пауза.\n\n" + sentence}},
        {"empty notes", Available{candidate("", 57)},
         {Kind::available, "Доступна версия 1.4.0 (сборка 57) · обновить", "Установить версию 1.4.0 (сборка 57)?",
          "\n\n" + sentence}},
        {"absent notes", Available{candidate(std::nullopt, std::nullopt)},
         {Kind::available, "Доступна версия 1.4.0 · обновить", "Установить версию 1.4.0?", sentence}},
        {"downloading", Downloading{"1.4.0"}, {Kind::progress, "Загружаем 1.4.0…", "", ""}},
        {"waiting", WaitingForCheckpoint{"1.4.0"}, {Kind::progress, "Ждём безопасной точки для 1.4.0…", "", ""}},
        {"installing", Installing{"1.4.0"}, {Kind::progress, "Устанавливаем 1.4.0…", "", ""}},
        {"check failure", Failed{"Подпись обновления не сходится."},
         {Kind::failed, "Обновление не установлено: Подпись обновления не сходится.", "", ""}},
        {"installation failure", Failed{"Обновление не установлено: диск полон. Очередь оставлена на безопасной паузе."},
         {Kind::failed, "Обновление не установлено: диск полон. Очередь оставлена на безопасной паузе.", "", ""}},
        {"empty failure", Failed{""}, {Kind::failed, "Обновление не установлено: ", "", ""}},
        {"prefix inside", Failed{"Сервер: Обновление не установлено: "},
         {Kind::failed, "Обновление не установлено: Сервер: Обновление не установлено: ", "", ""}},
    };
    // Sections are compared whole, so a progress or failure case also proves that its confirmation
    // title and body stay empty.
    for (const Case& c : cases) EXPECT_EQ(sidebarUpdateSection(c.state), c.section) << c.name;
    // These raw names are the strings the presenter hands out as its update kind, so renaming one
    // changes what its readers compare against.
    EXPECT_EQ(rawValue(Kind::none), "none");
    EXPECT_EQ(rawValue(Kind::available), "available");
    EXPECT_EQ(rawValue(Kind::progress), "progress");
    EXPECT_EQ(rawValue(Kind::failed), "failed");
}

// Comparing the full list pins both the symbol of each route and the order of the routes, so
// adding, removing or moving a route fails here until the list is updated.
TEST(SidebarRoutes, SymbolsInOrder) {
    std::vector<std::string_view> symbols;
    for (VandrelRoute route : kVandrelRoutes) symbols.push_back(routeSymbol(route));
    EXPECT_EQ(symbols, (std::vector<std::string_view>{"archivebox.fill", "list.bullet.rectangle",
                                                      "externaldrive.fill", "magnifyingglass", "gearshape.fill"}));
}

// For each state, the explanation may also depend on the last error, while the tint, the symbol
// and the actions take the state alone.
TEST(AttentionStates, ExplanationTintSymbolAndActionsOfEveryState) {
    const std::string checkpoint = "Копирование прервано. Можно повторить с сохранённой контрольной точки.";
    // Expected only for a failed job whose error mentions ffprobe; other failures get the
    // checkpoint text.
    const std::string playback =
        "Файл скачан полностью, но как видео не открывается. Нажмите «Повторить»: если байты совпадут с Dropbox, "
        "файл сохранится как есть, с пометкой, и съёмка пойдёт дальше.";
    const std::optional<std::string> none;
    const std::string triangle = "exclamationmark.triangle.fill";
    struct Case {
        TS state;
        std::optional<std::string> lastError;
        std::string explanation;
        std::string tint;
        std::string symbol;
        AttentionActions actions;
    };
    // The ffprobe match finds the word anywhere in the error but is case-sensitive: "Проверка:
    // ffprobe завершился с кодом 1" gives the playback text and "FFPROBE: moov atom not found"
    // does not. The verified row carries the same word to show that the error is ignored outside
    // the failed state. The rows that offer an action are the same four states that count as
    // needing attention, and only insufficient space has its own symbol.
    const Case cases[] = {
        {TS::queued, none, "В очереди", "textSecondary", triangle, AttentionActions::none},
        {TS::downloading, none, "Скачивается", "accent", triangle, AttentionActions::none},
        {TS::pause_requested, none, "Пауза запрошена — докачиваю текущую часть…", "accent", triangle,
         AttentionActions::none},
        {TS::waiting_for_disk, none,
         "Ожидаем архивный диск. Копирование продолжится само, как только он появится.", "warning", triangle,
         AttentionActions::attachDisk},
        {TS::waiting_for_network, none, "Ожидание сети", "warning", triangle, AttentionActions::none},
        {TS::paused, none, "На паузе", "textSecondary", triangle, AttentionActions::none},
        {TS::verifying, none, "Проверяется", "accent", triangle, AttentionActions::none},
        {TS::verified, "ffprobe", "На диске", "success", triangle, AttentionActions::none},
        {TS::retry_backoff, none, "Повторная попытка", "warning", triangle, AttentionActions::none},
        {TS::failed_needs_attention, "ffprobe: moov atom not found", playback, "danger", triangle,
         AttentionActions::retryOrDefer},
        {TS::failed_needs_attention, "Проверка: ffprobe завершился с кодом 1", playback, "danger", triangle,
         AttentionActions::retryOrDefer},
        {TS::failed_needs_attention, "FFPROBE: moov atom not found", checkpoint, "danger", triangle,
         AttentionActions::retryOrDefer},
        {TS::failed_needs_attention, "Соединение разорвано", checkpoint, "danger", triangle,
         AttentionActions::retryOrDefer},
        {TS::failed_needs_attention, "", checkpoint, "danger", triangle, AttentionActions::retryOrDefer},
        {TS::failed_needs_attention, none, checkpoint, "danger", triangle, AttentionActions::retryOrDefer},
        {TS::skipped_for_now, none, "Пропущено пока", "textSecondary", triangle, AttentionActions::none},
        {TS::waiting_for_new_disk, none,
         "Диск для этого проекта не подключён или на нём нет места. Подключите следующий диск набора.", "warning",
         triangle, AttentionActions::attachDisk},
        {TS::insufficient_space, none, "На текущем диске не хватает места для целого проекта. Нужен следующий диск.",
         "danger", "externaldrive.badge.exclamationmark", AttentionActions::attachDisk},
    };
    // Gathers the states in table order, folding neighbouring rows of one state into one entry, so
    // the six failed rows add a single item. Rows of one state must therefore stay together.
    std::vector<TS> seen;
    for (const Case& c : cases) {
        // The error is part of the label because the failed state has several rows that the state
        // name alone could not tell apart.
        const std::string name = std::string(rawValue(c.state)) + " / " + c.lastError.value_or("(none)");
        EXPECT_EQ(attentionExplanation(c.state, c.lastError), c.explanation) << name;
        EXPECT_EQ(attentionTint(c.state), c.tint) << name;
        EXPECT_EQ(attentionSymbol(c.state), c.symbol) << name;
        EXPECT_EQ(attentionActions(c.state), c.actions) << name;
        if (seen.empty() || seen.back() != c.state) seen.push_back(c.state);
    }
    // Ties the table to the list of all states: a state without a row, or rows in another order,
    // fails here, so a new state cannot go untested.
    EXPECT_EQ(seen, std::vector<TS>(kAllTransferStates.begin(), kAllTransferStates.end()));
    EXPECT_EQ(rawValue(AttentionActions::none), "none");
    EXPECT_EQ(rawValue(AttentionActions::attachDisk), "attachDisk");
    EXPECT_EQ(rawValue(AttentionActions::retryOrDefer), "retryOrDefer");
}

// With no damaged files there is no banner at all, rather than a banner with a zero count.
TEST(AttentionStates, DamagedInCloudBanner) {
    EXPECT_EQ(damagedInCloudBanner({}), std::nullopt);

    std::vector<SourceUnplayableFile> files;
    // Seven files are more than the detail text lists, which makes the cut-off visible.
    for (int i = 1; i <= 7; ++i)
        files.push_back({"Свадьба " + std::to_string(i), "/Проекты/2024/Свадьба " + std::to_string(i) + "/C000" +
                                                              std::to_string(i) + ".MP4",
                         "2024-05-0" + std::to_string(i)});
    const auto seven = damagedInCloudBanner(files);
    // Stops the test here if the banner is missing, since the lines below dereference it.
    ASSERT_TRUE(seven);
    // The title counts all 7 files, while the detail names only the first five, in input order,
    // each as the last part of its path with the project in brackets. Files 6 and 7 show up only
    // in the count.
    EXPECT_EQ(seven->title, "Повреждены уже в Dropbox · 7");
    EXPECT_EQ(seven->detail,
              "Скачаны байт в байт с Dropbox и сохранены на диск как есть, но как видео не открываются: "
              "C0001.MP4 (Свадьба 1), C0002.MP4 (Свадьба 2), C0003.MP4 (Свадьба 3), C0004.MP4 (Свадьба 4), "
              "C0005.MP4 (Свадьба 5). Если у оператора сохранилась карта, файл можно залить в Dropbox заново.");

    // A path without a slash is used whole as the file name, and a single entry gets no separator.
    const std::vector<SourceUnplayableFile> one{{"", "clip.mov", "2024-05-01"}};
    const auto single = damagedInCloudBanner(one);
    ASSERT_TRUE(single);
    EXPECT_EQ(single->title, "Повреждены уже в Dropbox · 1");
    EXPECT_EQ(single->detail,
              "Скачаны байт в байт с Dropbox и сохранены на диск как есть, но как видео не открываются: clip.mov (). "
              "Если у оператора сохранилась карта, файл можно залить в Dropbox заново.");
}

// Trailing slashes are dropped before the last part is taken, so "/a//" gives "a". A path made
// only of slashes gives "/", and a bare file name comes back unchanged.
TEST(AttentionStates, LastPathComponent) {
    const std::pair<const char*, const char*> cases[] = {
        {"/Проекты/Свадьба/C0001.MP4", "C0001.MP4"}, {"C0001.MP4", "C0001.MP4"}, {"/a/b/", "b"},
        {"/a//", "a"}, {"/", "/"}, {"", ""}, {"//", "/"},
    };
    for (const auto& [path, last] : cases) EXPECT_EQ(lastPathComponent(path), last) << path;
}

}  // namespace
}  // namespace vandrel
