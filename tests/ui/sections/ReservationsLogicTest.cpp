// What the client reservations card and the reservation editor decide from plain values: the
// deadline line on both sides of each of its boundaries and across a local midnight, the four
// folder states and where a moved folder is now, the name fallbacks, the access and comment
// lines, "Проверить пути", the menu's order, the editor's title, the end's long date per
// period from a month's last day, the protected folders of nested marks, and the picked day
// keeping the time of day. The suite runs in UTC under the C locale (Russian dates).
#include "support/Unicode.h"
#include "ui/design/Formatters.h"
#include "ui/sections/ReservationsDerivations.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

namespace vandrel {
namespace reservations_logic_test {

// Passes plain values to the reservation functions and compares the texts, flags and dates they
// return, with no model or presenter involved. The current time is an argument, so a case can
// stand a second before midnight without touching a clock. `utc`, `folder` and `reservation` build
// the inputs, and most tests walk a table of cases. `utc` goes through timegm, so its instants do
// not depend on the local zone, and a date given without a time means noon; the expected days and
// texts do depend on the zone and locale.
SystemTime utc(int year, int month, int day, int hour = 12, int minute = 0, int second = 0) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return toSystemTime(std::chrono::system_clock::from_time_t(::timegm(&t)));
}

// The name is the part after the last slash and the last field is the lowercased path:
// "/Shoots/Anna" gives "Anna" and "/shoots/anna". Without a slash, npos + 1 wraps to 0 and the
// whole path becomes the name.
DropboxSourceFolder folder(const std::string& id, const std::string& path) {
    const auto slash = path.find_last_of('/');
    return {id, path.substr(slash + 1), path, unicode::lowercased(path)};
}

// Everything but the end is fixed; the comment and the access date stay unset unless a test fills
// them in.
RetentionReservation reservation(std::optional<SystemTime> end) {
    RetentionReservation r;
    r.id = "r1";
    r.projectName = "Свадьба";
    r.clientName = "Анна";
    r.retainUntil = end;
    return r;
}

TEST(ReservationRowLookTest, DeadlineOnBothSidesOfEachBoundaryAndAcrossMidnight) {
    struct Case {
        const char* name;
        SystemTime now;
        std::optional<SystemTime> end;
        std::string text;
    };
    const SystemTime noon = utc(2026, 3, 10);
    // The line counts calendar days, not spans of 24 hours. From 23:59:59 on the 10th to 00:30 on
    // the 18th is little more than 7 days but reads as 8; one second later the date is the 11th
    // and it reads as 7. In the same way an end at 01:00 today is still "0 days", and turns into
    // one day expired at midnight.
    const std::vector<Case> cases{
        {"no end", noon, std::nullopt, "Не хватает даты начала доступа"},
        {"9 days", noon, utc(2026, 3, 19, 0, 0), "Осталось 9 дней"},
        {"8 days (the first of the long form)", noon, utc(2026, 3, 18, 0, 0), "Осталось 8 дней"},
        {"7 days", noon, utc(2026, 3, 17, 23, 59), "Срок заканчивается через 7 дней"},
        {"the end later today", noon, utc(2026, 3, 10, 23, 59), "Срок заканчивается через 0 дней"},
        {"the end earlier today", noon, utc(2026, 3, 10, 0, 0), "Срок заканчивается через 0 дней"},
        {"yesterday", noon, utc(2026, 3, 9, 23, 59), "Срок истёк 1 дней назад — требуется решение"},
        {"long past", noon, utc(2025, 3, 10), "Срок истёк 365 дней назад — требуется решение"},
        {"a second before midnight", utc(2026, 3, 10, 23, 59, 59), utc(2026, 3, 18, 0, 30), "Осталось 8 дней"},
        {"midnight", utc(2026, 3, 11, 0, 0, 0), utc(2026, 3, 18, 0, 30), "Срок заканчивается через 7 дней"},
        {"past, a second before midnight", utc(2026, 3, 10, 23, 59, 59), utc(2026, 3, 10, 1), "Срок заканчивается через 0 дней"},
        {"past, at midnight", utc(2026, 3, 11, 0, 0, 0), utc(2026, 3, 10, 1), "Срок истёк 1 дней назад — требуется решение"},
    };
    // The case name goes into the failure message, since a deadline text alone does not say which
    // boundary broke.
    for (const Case& c : cases) EXPECT_EQ(reservationRowLook(reservation(c.end), c.now).deadline, c.text) << c.name;
}

TEST(ReservationRowLookTest, FolderStatesAndWhereAMovedFolderIsNow) {
    struct Case {
        ProtectedFolderState state;
        std::optional<std::string> observed;
        ProtectedFolderLook look;
    };
    // The three states other than active share this symbol and the warning tone; only their texts
    // tell them apart.
    const std::string shield = "exclamationmark.shield.fill";
    // The last field shows the observed path for a moved folder only. The active and
    // reviewRequired cases carry "/Elsewhere" to prove that it is ignored there, and a moved
    // folder with no observed path leaves the line empty. The saved path is shown in every state.
    const std::vector<Case> cases{
        {ProtectedFolderState::active, "/Elsewhere", {"f", "/Saved", "lock.fill", "Защищено", "success", ""}},
        {ProtectedFolderState::moved, "/Новое место",
         {"f", "/Saved", shield, "Перемещено — проверить", "warning", "Сейчас найдено: /Новое место"}},
        {ProtectedFolderState::moved, std::nullopt, {"f", "/Saved", shield, "Перемещено — проверить", "warning", ""}},
        {ProtectedFolderState::missing, std::nullopt,
         {"f", "/Saved", shield, "Источник не найден — защита сохранена", "warning", ""}},
        {ProtectedFolderState::reviewRequired, "/Elsewhere", {"f", "/Saved", shield, "Требует решения", "warning", ""}},
    };
    for (const Case& c : cases) {
        ProtectedDropboxFolder f;
        f.id = "f";
        f.savedPathDisplay = "/Saved";
        f.observedPathDisplay = c.observed;
        f.state = c.state;
        // The whole look is compared at once, so a field added to it needs a value in each row of
        // the table.
        EXPECT_EQ(protectedFolderLook(f), c.look) << rawValue(c.state) << " " << c.observed.value_or("none");
    }
}

TEST(ReservationRowLookTest, FallbacksOnlyForEmptyNamesAndOptionalLines) {
    struct Case {
        std::string project, client;
        std::optional<std::string> comment;
        std::optional<SystemTime> access;
        std::string shownProject, shownClient, shownComment, shownAccess;
    };
    // A fallback replaces a name only when it is empty: names made of spaces are shown as they
    // are. A missing comment and an empty one both give an empty line, and so does a missing
    // access date.
    const std::vector<Case> cases{
        {"", "", std::nullopt, std::nullopt, "Без названия проекта", "Клиент не указан", "", ""},
        {"  ", " ", "", std::nullopt, "  ", " ", "", ""},
        {"Проект", "Клиент", "Обещали до осени", utc(2026, 12, 16, 9), "Проект", "Клиент", "Обещали до осени",
         "Доступ с 16 дек. 2026\u202fг."},
    };
    for (const Case& c : cases) {
        RetentionReservation r = reservation(std::nullopt);
        r.projectName = c.project;
        r.clientName = c.client;
        r.comment = c.comment;
        r.clientAccessStartedAt = c.access;
        const ReservationRowLook look = reservationRowLook(r, utc(2026, 12, 16));
        // The brackets make an empty name and one of spaces distinguishable in a failure message.
        EXPECT_EQ(look.project, c.shownProject) << "[" << c.project << "]";
        EXPECT_EQ(look.client, c.shownClient) << "[" << c.client << "]";
        EXPECT_EQ(look.comment, c.shownComment);
        EXPECT_EQ(look.access, c.shownAccess);
    }
}

TEST(ReservationsCardTest, PathCheckEnablingAndTheMenu) {
    // The first argument is a check already running, the second the number of reservations: the
    // button needs no running check and at least one reservation.
    EXPECT_TRUE(checkReservationPathsEnabled(false, 1));
    EXPECT_FALSE(checkReservationPathsEnabled(true, 1));
    EXPECT_FALSE(checkReservationPathsEnabled(false, 0));
    EXPECT_FALSE(checkReservationPathsEnabled(true, 0));

    using A = ReservationMenuAction;
    // Each property of the entries goes into its own list, so a wrong order or flag shows up as
    // one readable difference. Position i in every list is the same menu entry.
    std::vector<std::string> texts;
    std::vector<A> actions;
    std::vector<std::int64_t> days;
    std::vector<bool> destructive, engine;
    for (const ReservationMenuEntry& entry : reservationMenuEntries()) {
        texts.emplace_back(entry.text);
        actions.push_back(entry.action);
        days.push_back(entry.days);
        destructive.push_back(entry.destructive);
        engine.push_back(reservationMenuNeedsEngine(entry.action));
    }
    // The two empty texts are the separators; they are entries too, so they take a place in each
    // of the lists below.
    EXPECT_EQ(texts, (std::vector<std::string>{"Редактировать бронь", "", "Продлить 7 дней", "Продлить 30 дней",
                                               "Продлить 60 дней", "Продлить 180 дней", "Оставить пока",
                                               "Клиент закончил", "", "Удалить только локальную бронь"}));
    EXPECT_EQ(actions, (std::vector<A>{A::edit, A::separator, A::extend, A::extend, A::extend, A::extend, A::hold,
                                       A::clientFinished, A::separator, A::remove}));
    // Only the extend entries carry a number of days, and it has to match the number in their
    // text.
    EXPECT_EQ(days, (std::vector<std::int64_t>{0, 0, 7, 30, 60, 180, 0, 0, 0, 0}));
    EXPECT_EQ(destructive, (std::vector<bool>{false, false, false, false, false, false, false, false, false, true}));
    // The need for an engine depends on the action alone: extending, holding and finishing need
    // one, while editing and removing the local reservation do not.
    EXPECT_EQ(engine, (std::vector<bool>{false, false, true, true, true, true, true, true, false, false}));
}

TEST(ReservationEditorTest, TitlesPeriodsAndEndDatesFromAMonthsLastDay) {
    EXPECT_EQ(reservationEditorTitle(true), "Редактировать бронь");
    EXPECT_EQ(reservationEditorTitle(false), "Новая клиентская бронь");
    std::vector<std::string> titles;
    // The order of this array is part of what is checked, not just the titles.
    for (auto preset : kAllClientReservationDurationPresets) titles.emplace_back(durationPresetTitle(preset));
    EXPECT_EQ(titles, (std::vector<std::string>{"1 месяц", "2 месяца", "6 месяцев", "Своя дата"}));

    // The 31st forces the end date to be fitted into a shorter month. One month on is 28 February,
    // as 2026 is not a leap year. Two months on is 31 March, counted from the start date and not
    // from the shortened February date, which would give the 28th.
    const SystemTime lastOfJanuary = utc(2026, 1, 31, 10, 15);
    struct Case {
        ClientReservationDurationPreset preset;
        std::string text;  // "" none: the own date applies
    };
    const std::vector<Case> cases{
        {ClientReservationDurationPreset::oneMonth, "28 февраля 2026\u202fг."},
        {ClientReservationDurationPreset::twoMonths, "31 марта 2026\u202fг."},
        {ClientReservationDurationPreset::sixMonths, "31 июля 2026\u202fг."},
        {ClientReservationDurationPreset::custom, ""},
    };
    for (const Case& c : cases) {
        const auto end = retainUntil(c.preset, lastOfJanuary);
        // The custom period returns no date, which the table writes as an empty text.
        EXPECT_EQ(end ? reservationEndDateText(*end) : std::string(), c.text) << rawValue(c.preset);
    }
    EXPECT_TRUE(reservationEditorButtonsEnabled(false));
    EXPECT_FALSE(reservationEditorButtonsEnabled(true));
}

TEST(ReservationEditorTest, NestedMarkedFoldersCountOnceInOneOrder) {
    struct Case {
        std::vector<DropboxSourceFolder> marked;
        std::string title;
        std::vector<std::string> paths;
    };
    // A marked folder inside another marked one is dropped, so "/Shoots/Anna" disappears under
    // "/Shoots" and the count is 2. The result is ordered by path, neither by id nor by the order
    // of marking: "/Clients" comes before "/Shoots" although its id is the last.
    const std::vector<Case> cases{
        {{}, "Защищаемые папки — 0", {}},
        {{folder("b", "/Shoots/Anna"), folder("a", "/Shoots"), folder("c", "/Clients")},
         "Защищаемые папки — 2",
         {"/Clients", "/Shoots"}},
        {{folder("x", "/Z/deep/er"), folder("y", "/A"), folder("z", "/Z/deep")},
         "Защищаемые папки — 2",
         {"/A", "/Z/deep"}},
    };
    for (const Case& c : cases) {
        // The map is keyed by id, so folders are visited in id order. In the last case x,
        // "/Z/deep/er", comes before its parent z, "/Z/deep": the result must not rely on meeting
        // parents first.
        std::map<std::string, DropboxSourceFolder> marked;
        for (const auto& f : c.marked) marked.emplace(f.id, f);
        const ReservationEditorFolders folders = reservationEditorFolders(marked);
        EXPECT_EQ(folders.title, c.title);
        EXPECT_EQ(folders.paths, c.paths);
        // The count is a separate field and has to agree with the list and with the number in the
        // title.
        EXPECT_EQ(folders.count, folders.paths.size());
    }
}

TEST(ReservationEditorTest, APickedDayKeepsTheTimeOfDayAndMidnightFollowsTheDay) {
    // The extra 250 microseconds show that the part below a second survives a change of day as
    // well.
    const SystemTime start = utc(2026, 12, 16, 14, 35, 7) + std::chrono::microseconds(250);
    EXPECT_EQ(withLocalDay(start, 2027, 2, 3), utc(2027, 2, 3, 14, 35, 7) + std::chrono::microseconds(250));
    EXPECT_EQ(withLocalDay(start, 2026, 13, 1), start);  // no such month: unchanged
    // The next midnight may fall in another month and year.
    EXPECT_EQ(nextLocalMidnight(utc(2026, 12, 31, 23, 59, 59)), utc(2027, 1, 1, 0, 0, 0));
    // Exactly at midnight the result is the following one, a full day later, so the answer always
    // lies after the given moment.
    EXPECT_EQ(nextLocalMidnight(utc(2026, 12, 16, 0, 0, 0)), utc(2026, 12, 17, 0, 0, 0));
    EXPECT_EQ(longDateText(utc(2026, 12, 16)), "16 декабря 2026\u202fг.");
    // May has no shorter form here, so the abbreviated text looks like the long one; December does
    // shorten, as in the access line "16 дек." tested above.
    EXPECT_EQ(abbreviatedDateText(utc(2026, 5, 1)), "1 мая 2026\u202fг.");
}

}  // namespace reservations_logic_test
}  // namespace vandrel
