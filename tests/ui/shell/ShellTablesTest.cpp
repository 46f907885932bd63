// The shell's decisions in tables: routes from stored texts, the gate and the banner over
// all their inputs, and the texts of the alert and the confirmations.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/GroupedCount.h"
#include "ui/shell/ShellDialogTexts.h"
#include "ui/shell/ShellPresenter.h"
#include "ui/shell/VandrelRoute.h"

namespace vandrel {
namespace {

TEST(VandrelRouteTest, FromRawValue) {
    struct Case {
        const char* raw;
        std::optional<VandrelRoute> route;
    };
    // A text matches if it equals a raw value once "и" and the breve are composed into one letter.
    // Nothing is trimmed and case counts, so a space on either side gives no route. The result is
    // nullopt and not the archive: falling back is left to the caller.
    const Case cases[] = {
        {"Архивирование", VandrelRoute::archive},
        {"Очередь", VandrelRoute::queue},
        {"Диски", VandrelRoute::disks},
        {"Каталог", VandrelRoute::catalog},
        {"Настройки", VandrelRoute::settings},
        {"Настрои\xCC\x86ки", VandrelRoute::settings},  // "и" + combining breve
        {"очередь", std::nullopt},
        {" Очередь", std::nullopt},
        {"Очередь ", std::nullopt},
        {"", std::nullopt},
        {"Queue", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(vandrelRouteFromRaw(c.raw), c.route) << c.raw;
    // The order is checked as well as the texts: ShellState lists the routes in this order and
    // selects them by index, so moving one would change what an index means.
    std::vector<std::string> all;
    for (VandrelRoute route : kVandrelRoutes) all.emplace_back(rawValue(route));
    EXPECT_EQ(all, (std::vector<std::string>{"Архивирование", "Очередь", "Диски", "Каталог", "Настройки"}));
}

// Every one of the 16 inputs: the two rules never hold at once, and after start-up with
// the catalog not enabled exactly one holds.
TEST(CatalogGateTest, GateAndBannerOverAllInputs) {
    for (int bits = 0; bits < 16; ++bits) {
        // The braces fill the fields in their declared order. Which bit lands in which field does
        // not matter, because all 16 combinations are visited and the expected values below use
        // the fields by name.
        const CatalogGateInputs in{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0};
        // Both rules need start-up to be over and the catalog not enabled; otherwise neither the
        // gate nor the banner is due.
        const bool settled = !in.isBootstrapping && !in.catalogEnabled;
        const bool gate = settled && !in.gateBypassed && !in.everPaired;
        // For a settled computer this is the exact opposite of the gate. Bypassed but never
        // paired, for example, gives no gate and a banner.
        const bool banner = settled && (in.everPaired || in.gateBypassed);
        SCOPED_TRACE("bootstrapping " + std::to_string(in.isBootstrapping) + ", enabled " +
                     std::to_string(in.catalogEnabled) + ", bypassed " + std::to_string(in.gateBypassed) +
                     ", paired " + std::to_string(in.everPaired));
        EXPECT_EQ(shouldShowCatalogGate(in), gate);
        EXPECT_EQ(shouldShowCatalogBanner(in), banner);
        EXPECT_FALSE(shouldShowCatalogGate(in) && shouldShowCatalogBanner(in));
        // Limited to settled inputs, because both answers are false for the others and would be
        // equal.
        if (settled) EXPECT_NE(shouldShowCatalogGate(in), shouldShowCatalogBanner(in));
    }
}

class ShellDialogTextsTest : public ::testing::Test {
protected:
    // The grouping of the user's locale, as the texts use it.
    void SetUp() override { setenv("LC_ALL", "ru_RU.UTF-8", 1); }
    // The variable belongs to the whole process, so it is removed after each test and does not
    // reach tests outside this fixture.
    void TearDown() override { unsetenv("LC_ALL"); }
};

TEST_F(ShellDialogTextsTest, StartAndMove) {
    EXPECT_EQ(startConfirmationTitle(MediaTrack::photo), "Начать архивирование «Фото»?");
    EXPECT_EQ(startConfirmationTitle(MediaTrack::video), "Начать архивирование «Видео»?");
    // Without a profile the title still reads as a sentence, with general wording inside the
    // quotes.
    EXPECT_EQ(moveConfirmationTitle(std::nullopt), "Перенести не начатые проекты на «текущий диск»?");
    DestinationProfile profile = DestinationProfile::makeDefault(MediaTrack::video);
    // Spaces around the name are trimmed for the title, so they do not show inside the quotes.
    profile.displayName = "  Архив 07  ";
    EXPECT_EQ(moveConfirmationTitle(profile), "Перенести не начатые проекты на «Архив 07»?");
    // The title uses the name's display form: this stored English name is shown in Russian.
    profile.displayName = "Video archive";
    EXPECT_EQ(moveConfirmationTitle(profile), "Перенести не начатые проекты на «Видеоархив»?");
}

TEST_F(ShellDialogTextsTest, Retire) {
    // The head and the tail are the same in the four cases, so just the file count and the size
    // vary between them.
    const std::string tail = "; в каталоге он останется как история. Сами файлы не трогаются, подтверждения архива "
                             "держатся на других дисках. На сайте, в разделе Backup, выведите его из обращения — "
                             "тогда и остальные компьютеры перестанут его ждать.";
    const std::string head = "Диск стёрт, потерян или выброшен. Из индекса этого компьютера уберётся ";
    struct Case {
        std::optional<ArchiveVolumeSnapshot> volume;
        const char* title;
        std::string message;
    };
    ArchiveVolumeSnapshot disk;
    disk.volumeUUID = "UUID-1";
    disk.displayName = "QK 07 PHOTO";
    disk.stickerNumber = "07";
    disk.presentFiles = 1234;
    disk.presentBytes = 0;
    // A negative size reads as zero, not as a minus amount. Without a sticker number the title
    // also loses its "07 · " prefix.
    ArchiveVolumeSnapshot negative = disk;
    negative.presentBytes = -5;
    negative.stickerNumber.reset();
    ArchiveVolumeSnapshot large = disk;
    // The noun keeps one form in this message whatever the count, so 2 is followed by "файлов";
    // the plural rule tested below belongs to the commit title.
    large.presentFiles = 2;
    // Sizes use decimal units: 1234567898 / 10^9 is about 1.23. Binary units would give about
    // 1.15.
    large.presentBytes = 1234567898;
    // With no volume the texts still come out, with an empty name and zero counts.
    const Case cases[] = {
        {std::nullopt, "Отметить диск «» как выбывший?", head + "0 файлов на Ноль КБ" + tail},
        {disk, "Отметить диск «07 · QK 07 PHOTO» как выбывший?",
         head + formatGroupedCount(1234) + " файлов на Ноль КБ" + tail},
        {negative, "Отметить диск «QK 07 PHOTO» как выбывший?",
         head + formatGroupedCount(1234) + " файлов на Ноль КБ" + tail},
        {large, "Отметить диск «07 · QK 07 PHOTO» как выбывший?", head + "2 файлов на 1,23 ГБ" + tail},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(retireConfirmationTitle(c.volume), c.title);
        EXPECT_EQ(retireConfirmationMessage(c.volume), c.message);
    }
    // The cases above call the same formatter on both sides and would agree on any grouping, so
    // the real result is pinned here: the separator is a no-break space.
    EXPECT_EQ(formatGroupedCount(1234), "1\u00A0234") << "grouped in the user's locale";
}

TEST_F(ShellDialogTextsTest, CommitPluralsAndCounts) {
    struct Case {
        std::int64_t count;
        const char* noun;
    };
    // The noun follows the last digits. A final 1 takes "съёмку" unless the number ends in 11; a
    // final 2 to 4 takes "съёмки" unless it ends in 12 to 14; the rest take "съёмок". So 21 goes
    // with 1, 104 with 4, and 111 and 112 with 5.
    const Case cases[] = {{1, "съёмку"},   {21, "съёмку"},  {101, "съёмку"}, {2, "съёмки"},   {3, "съёмки"},
                          {4, "съёмки"},   {22, "съёмки"},  {104, "съёмки"}, {0, "съёмок"},   {5, "съёмок"},
                          {11, "съёмок"},  {12, "съёмок"},  {14, "съёмок"},  {20, "съёмок"},  {111, "съёмок"},
                          {112, "съёмок"}};
    for (const Case& c : cases) {
        QueuePreparationSummary preparation;
        preparation.eligibleProjects = c.count;
        // These counts are below 1000, so the plain digits equal the grouped ones.
        EXPECT_EQ(commitConfirmationTitle(preparation),
                  "Поставить в очередь " + std::to_string(c.count) + " " + c.noun + "?");
    }
    QueuePreparationSummary big;
    // 1234 ends in 34, so the noun is "съёмки"; grouping the digits does not affect the choice.
    big.eligibleProjects = 1234;
    big.eligibleFiles = 56789;
    // 12345678 / 10^6 is about 12.3: megabytes show one decimal here, where the gigabytes above
    // show two.
    big.eligibleBytes = 12345678;
    EXPECT_EQ(commitConfirmationTitle(big), "Поставить в очередь " + formatGroupedCount(1234) + " съёмки?");
    const std::string tail = ". Скачивание начнётся только по кнопке «Начать архивирование» или «Продолжить», самые "
                             "старые съёмки первыми.";
    EXPECT_EQ(commitConfirmationMessage(big), "Это то, чего ещё нет ни на одном диске: " + formatGroupedCount(56789) +
                                                  " файлов, 12,3 МБ" + tail);
    // A missing preparation reads the same as one with zero counts.
    EXPECT_EQ(commitConfirmationTitle(std::nullopt), "Поставить в очередь 0 съёмок?");
    EXPECT_EQ(commitConfirmationMessage(std::nullopt),
              "Это то, чего ещё нет ни на одном диске: 0 файлов, Ноль КБ" + tail);
    QueuePreparationSummary negative;
    // A negative size is shown as zero here too, as in the retire message.
    negative.eligibleBytes = -1;
    EXPECT_EQ(commitConfirmationMessage(negative), "Это то, чего ещё нет ни на одном диске: 0 файлов, Ноль КБ" + tail);
}

}  // namespace
}  // namespace vandrel
