// What the settings screen decides from plain values: the speed picker's rows and the custom
// field, the catalog card's status, action area, result line and operations, the updates
// card's block per state with its titles and the check button's enabling, and the SQLite
// note's folder.
#include "ui/design/SymbolGlyphs.h"
#include "ui/sections/SettingsViewDerivations.h"
#include "ui/screens/SettingsSystemDerivations.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace vandrel {
namespace {

// Compares the rows as a whole first, then checks position by position that the stored options and
// the index lookup follow the same order. A row added in one place only fails here.
TEST(SettingsPickerTest, RowsCarryTheLabelsOnTheStoredValues) {
    const std::vector<BandwidthPickerRow> expected{
        {"Без ограничения", "unlimited"}, {"25 Mbps", "25"},   {"50 Mbps", "50"}, {"100 Mbps", "100"},
        {"250 Mbps", "250"},              {"500 Mbps", "500"}, {"Custom", "custom"},
    };
    EXPECT_EQ(bandwidthPickerRows(), expected);
    // Stops the test on a mismatch, because the loop below indexes the options by the expected
    // size and would read past a shorter list.
    ASSERT_EQ(bandwidthOptions().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(bandwidthOptions()[i].value, expected[i].value) << "the values the model stores";
        EXPECT_EQ(bandwidthPickerIndex(expected[i].value), int(i));
    }
    // Row 0 is "Без ограничения", so a stored choice that no row carries is shown as unlimited.
    EXPECT_EQ(bandwidthPickerIndex("75.00"), 0) << "an unknown choice";
    // The match is exact and on the stored value: `custom` opens the field, while the label
    // `Custom` does not.
    const struct {
        const char* choice;
        bool shown;
    } fields[] = {{"custom", true}, {"unlimited", false}, {"100", false}, {"Custom", false}, {"", false}};
    for (const auto& c : fields) EXPECT_EQ(customBandwidthFieldShown(c.choice), c.shown) << c.choice;
}

// The status line depends on one flag alone, the action area on two.
TEST(SettingsCatalogTest, StatusAndActionArea) {
    EXPECT_EQ(catalogStatusLine(true),
              (CatalogStatusLine{"Это устройство подключено", "checkmark.icloud.fill", "success"}));
    EXPECT_EQ(catalogStatusLine(false),
              (CatalogStatusLine{"Фоновая отправка выключена", "icloud.slash", "textSecondary"}));
    // A symbol is only a name, so a misspelled one would still compare equal to a misspelled
    // expectation; looking up its glyph shows that it can be drawn.
    for (const bool on : {true, false}) EXPECT_TRUE(symbolGlyphPath(catalogStatusLine(on).symbol)) << on;

    using V = CatalogActionVariant;
    const struct {
        bool pending, enabled;
        V variant;
    } cases[] = {
        {true, true, V::pairing},  // a pending code hides the four buttons
        {true, false, V::pairing},
        {false, true, V::enabledSync},
        {false, false, V::connect},
    };
    // All four combinations are covered. The enabled flag decides only when no code is pending.
    for (const auto& c : cases) EXPECT_EQ(catalogActionVariant(c.pending, c.enabled), c.variant) << c.pending << c.enabled;
}

// A message wins; otherwise the reason appears, and only when settings exist and sync is off. In
// the remaining cases there is no line, which is an empty optional and not an empty text.
TEST(SettingsCatalogTest, ResultLine) {
    // Carries a reason although sync is on, so the case using it proves that the flag hides the
    // reason and not that the reason was missing.
    const CatalogSyncSettings on{true, "https://catalog.example", "dev-1", "Отключено вручную"};
    const CatalogSyncSettings off{false, "https://catalog.example", std::nullopt, "Отключено вручную"};
    const CatalogSyncSettings offNoReason{false, "https://catalog.example", std::nullopt, std::nullopt};
    const struct {
        const char* name;
        std::optional<std::string> message;
        std::optional<CatalogSyncSettings> settings;
        std::optional<std::string> line;
    } cases[] = {
        {"nothing", std::nullopt, std::nullopt, std::nullopt},
        {"message alone", "Онлайн-каталог уже актуален.", std::nullopt, "Онлайн-каталог уже актуален."},
        {"message hides the reason", "<b>Готово</b>", off, "<b>Готово</b>"},
        {"reason while off", std::nullopt, off, "Отключено вручную"},
        {"no reason shown while on", std::nullopt, on, std::nullopt},
        {"off without a reason", std::nullopt, offNoReason, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(catalogResultLine(c.message, c.settings), c.line) << c.name;
}

TEST(SettingsCatalogTest, OperationsShowTheFirstEightWithTheCodeOrTheTime) {
    std::vector<CatalogSyncHistoryEntry> history;
    // Ids run from 20 down to 1, the order in which the rows are expected back, so the function
    // must take from the front without sorting.
    for (int i = 20; i >= 1; --i) {
        CatalogSyncHistoryEntry e;
        e.id = i;
        e.event = i % 2 ? "acknowledged" : "retry_scheduled";
        e.createdAt = "2026-12-16 04:" + std::to_string(10 + i);
        // Only one entry has a code, so its neighbour shows the time: entry 20 reads 04:30, while
        // entry 19 would read 04:29 but shows the code.
        if (i == 19) e.errorCode = "catalog_http_503";
        history.push_back(e);
    }
    const auto rows = catalogOperationRows(history);
    // Guards the indexing below, which goes up to row 7.
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(rows[0], (CatalogOperationRow{20, "retry_scheduled", "2026-12-16 04:30"})) << "the model's order";
    EXPECT_EQ(rows[1], (CatalogOperationRow{19, "acknowledged", "catalog_http_503"})) << "the code instead of the time";
    // Eight rows from 20 down end at 20 - 7 = 13.
    EXPECT_EQ(rows[7].id, 13);
    // Eight is an upper limit: a shorter history comes back whole, and an empty one gives no rows.
    EXPECT_EQ(catalogOperationRows(std::span(history).first(3)).size(), 3u);
    EXPECT_TRUE(catalogOperationRows({}).empty());
}

// Takes the build first because the tests vary it most; the candidate's own order is notes, then
// build, and the initializer is positional, so keep the two apart.
UpdateCandidate offer(std::optional<std::int64_t> build, std::optional<std::string> notes = std::nullopt) {
    return UpdateCandidate{"1.4.0", "https://updates.example/download", "https://updates.example/p.tar",
                           std::string(64, 'a'), std::move(notes), build};
}

// A block is compared as kind, text, symbol and tone together. The key is varied only for the idle
// state, where it switches the text; the other states are tried with a key.
TEST(SettingsUpdatesTest, EveryStateBlock) {
    namespace u = update_check;
    const struct {
        const char* name;
        UpdateCheckState state;
        bool key;
        UpdateBlock block;
    } cases[] = {
        {"idle with a key", u::Idle{}, true, {"note", "Проверяем наличие новой версии при запуске.", "", "textSecondary"}},
        {"idle without", u::Idle{}, false,
         {"note", "Для этой review-сборки серверный ключ обновлений ещё не активирован.", "", "textSecondary"}},
        {"checking", u::Checking{}, true, {"progress", "Проверяем подпись…", "", "textSecondary"}},
        {"up to date", u::UpToDate{}, true, {"label", "Установлена актуальная версия", "checkmark.seal", "textPrimary"}},
        {"offer with build", u::Available{offer(57)}, true,
         {"offer", "Доступна версия 1.4.0 (сборка 57)", "arrow.down.circle.fill", "success"}},
        {"offer without build", u::Available{offer(std::nullopt)}, true,
         {"offer", "Доступна версия 1.4.0", "arrow.down.circle.fill", "success"}},
        {"downloading", u::Downloading{"1.4.0"}, true,
         {"progress", "Скачиваем и проверяем версию 1.4.0…", "", "textSecondary"}},
        {"waiting", u::WaitingForCheckpoint{"1.4.0"}, true,
         {"progress", "Версия 1.4.0 готова. Останавливаем очередь на durable checkpoint…", "", "textSecondary"}},
        {"installing", u::Installing{"1.4.0"}, true,
         {"progress", "Устанавливаем версию 1.4.0 и перезапускаем приложение…", "", "textSecondary"}},
        {"failed, as it stands", u::Failed{"Обновление не установлено: <b>x</b>"}, true,
         {"label", "Обновление не установлено: <b>x</b>", "exclamationmark.shield", "warning"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(updateBlock(c.state, c.key), c.block) << c.name;
        // Notes and progress blocks name no symbol, so there is no glyph to look up for them.
        if (!c.block.symbol.empty()) {
            EXPECT_TRUE(symbolGlyphPath(c.block.symbol)) << c.name;
        }
    }
}

// The bracketed build appears only when the offer has one; without it the title must close without
// empty brackets or a stray space.
TEST(SettingsUpdatesTest, TitlesWithAndWithoutBuild) {
    EXPECT_EQ(updateOfferTitle(offer(57)), "Доступна версия 1.4.0 (сборка 57)");
    EXPECT_EQ(updateInstallDialogTitle(offer(57)), "Установить Vandrel 1.4.0 (сборка 57)?");
    EXPECT_EQ(updateOfferTitle(offer(std::nullopt)), "Доступна версия 1.4.0");
    EXPECT_EQ(updateInstallDialogTitle(offer(std::nullopt)), "Установить Vandrel 1.4.0?");
    EXPECT_EQ(updateServerNote("updates.example.com"),
              "Проверка выполняется только через официальный сервер updates.example.com. Новая версия никогда не "
              "устанавливается без вашего нажатия.");
}

// Once an install has begun, from the download to the restart, the check is off. A failed state
// leaves it on, so the user can try again.
TEST(SettingsUpdatesTest, TheCheckNeedsAKeyAndNoInstallation) {
    namespace u = update_check;
    const struct {
        const char* name;
        UpdateCheckState state;
        bool enabled;
    } cases[] = {
        {"idle", u::Idle{}, true},
        {"checking", u::Checking{}, true},
        {"up to date", u::UpToDate{}, true},
        {"offer", u::Available{offer(1)}, true},
        {"failed", u::Failed{"x"}, true},
        {"downloading", u::Downloading{"1.4.0"}, false},
        {"waiting", u::WaitingForCheckpoint{"1.4.0"}, false},
        {"installing", u::Installing{"1.4.0"}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(updateCheckEnabled(c.state, true), c.enabled) << c.name;
        // Every state is tried a second time without a key, which turns the button off whatever
        // the state says.
        EXPECT_FALSE(updateCheckEnabled(c.state, false)) << c.name << " without a key";
    }
}

// The folder comes from the data variable when that is an absolute path and from the home folder
// otherwise; a path inside home is then shortened to `~`.
TEST(SettingsSecurityTest, TheSqliteNoteNamesTheDataFolder) {
    const struct {
        const char* name;
        // `std::nullopt` is a variable that is not set and an empty string one that is set to
        // nothing; both fall back to `.local/share` under home.
        std::optional<std::string> dataHome;
        const char* home;
        const char* note;
    } cases[] = {
        {"default", std::nullopt, "/home/anna", "SQLite WAL: ~/.local/share/Vandrel/"},
        {"home with a slash", std::nullopt, "/home/anna/", "SQLite WAL: ~/.local/share/Vandrel/"},
        {"empty variable", std::string(), "/home/anna", "SQLite WAL: ~/.local/share/Vandrel/"},
        {"relative variable ignored", std::string("data"), "/home/anna", "SQLite WAL: ~/.local/share/Vandrel/"},
        {"inside home", std::string("/home/anna/xdg/"), "/home/anna", "SQLite WAL: ~/xdg/Vandrel/"},
        {"outside home", std::string("/srv/data"), "/home/anna", "SQLite WAL: /srv/data/Vandrel/"},
        {"a neighbour is not home", std::string("/home/annabel/d"), "/home/anna", "SQLite WAL: /home/annabel/d/Vandrel/"},
        {"root home", std::nullopt, "/", "SQLite WAL: /.local/share/Vandrel/"},
    };
    // The home prefix has to end at a folder boundary: `/home/annabel/d` begins with the letters
    // of `/home/anna` but stays whole. A home of `/` is not shortened either, and trailing slashes
    // never double up.
    for (const auto& c : cases) EXPECT_EQ(sqliteWalNote(c.dataHome, c.home), c.note) << c.name;
}

} // namespace
} // namespace vandrel
