// The archive and storage presenter's reservations card and editor over a scripted model: the
// rows follow the model's list touching only the changed row, the day counts move at the next
// local midnight, the path check's enabling, the menu's entries without an engine (edit opens
// the editor, the engine's three do nothing), and the editor's values: title and folders by
// mode, the end by period (and back to the last own date), a picked day keeping its time, its
// folders worked out only while it is shown.
// The suite runs in UTC under the C locale (Russian dates).
#include "ui/sections/RetentionViewPresenter.h"

#include "ScriptedAppModel.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vandrel {
namespace reservations_presenter_test {

using test::ScriptedAppModel;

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

RetentionReservation reservation(const std::string& id, std::optional<SystemTime> end, int folders = 1) {
    RetentionReservation r;
    r.id = id;
    r.projectName = "Проект " + id;
    r.retainUntil = end;
    for (int i = 0; i < folders; ++i) {
        ProtectedDropboxFolder f;
        f.id = id + "-f" + std::to_string(i);
        f.savedPathDisplay = "/Shoots/" + id + "/" + std::to_string(i);
        r.folders.push_back(f);
    }
    return r;
}

DropboxSourceFolder folder(const std::string& id, const std::string& path) {
    const auto slash = path.find_last_of('/');
    std::string lower = path;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    return {id, path.substr(slash + 1), path, lower};
}

class ReservationsPresenterTest : public ::testing::Test {
protected:
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(utc(2026, 3, 10, 23, 59, 0));
    ScriptedAppModel model{clock};
    RetentionViewPresenter presenter;

    void SetUp() override { presenter.setAppModel(&model); }
    std::vector<std::string> deadlines() const {
        std::vector<std::string> out;
        for (const auto& row : presenter.reservationRowList().rows()) out.push_back(row.deadline);
        return out;
    }
};

TEST_F(ReservationsPresenterTest, RowsFollowTheListTouchingOnlyTheChangedRow) {
    EXPECT_TRUE(presenter.reservationsEmpty());
    EXPECT_FALSE(presenter.pathCheckEnabled());
    std::vector<RetentionReservation> list;
    for (int i = 0; i < 50; ++i) list.push_back(reservation("r" + std::to_string(i), utc(2026, 3, 20), 5));
    model.setReservations(list);
    EXPECT_EQ(presenter.reservationRowList().rows().size(), 50u);
    EXPECT_TRUE(presenter.pathCheckEnabled());

    const auto before = presenter.reservationRowList().counts();
    list[7].folders[2].state = ProtectedFolderState::missing;
    model.setReservations(list);
    const auto after = presenter.reservationRowList().counts();
    EXPECT_EQ(after.changed - before.changed, 1);
    EXPECT_EQ(after.inserted, before.inserted);
    EXPECT_EQ(presenter.reservationRowList().rows()[7].folders[2].stateText, "Источник не найден — защита сохранена");

    QSignalSpy spy(&presenter, &RetentionViewPresenter::reservationsChanged);
    model.setReservationStateRefreshPending(true);
    EXPECT_TRUE(presenter.pathCheckPending());
    EXPECT_FALSE(presenter.pathCheckEnabled());
    EXPECT_EQ(spy.count(), 1);
    model.setReservations({});
    EXPECT_TRUE(presenter.reservationsEmpty());
}

TEST_F(ReservationsPresenterTest, DayCountsMoveAtTheNextLocalMidnight) {
    model.setReservations({reservation("a", utc(2026, 3, 18, 0, 30)), reservation("b", std::nullopt)});
    EXPECT_EQ(deadlines(), (std::vector<std::string>{"Осталось 8 дней", "Не хватает даты начала доступа"}));
    // The presenter keeps a timer of the model's source for the next midnight: moving that
    // source (and the clock with it) past midnight recomputes the rows, each night again.
    auto& timers = static_cast<test::FakeTimerSource&>(*model.timers());
    timers.advance(std::chrono::seconds(59));  // 23:59:59
    EXPECT_EQ(deadlines(), (std::vector<std::string>{"Осталось 8 дней", "Не хватает даты начала доступа"}));
    timers.advance(std::chrono::seconds(2));  // 00:00:01 of the next day
    EXPECT_EQ(deadlines(), (std::vector<std::string>{"Срок заканчивается через 7 дней", "Не хватает даты начала доступа"}));
    timers.advance(std::chrono::hours(24));
    EXPECT_EQ(deadlines(), (std::vector<std::string>{"Срок заканчивается через 6 дней", "Не хватает даты начала доступа"}));
    // Called directly, the recomputation is the same.
    clock->advance(std::chrono::hours(24));
    presenter.refreshReservationDay();
    EXPECT_EQ(deadlines(), (std::vector<std::string>{"Срок заканчивается через 5 дней", "Не хватает даты начала доступа"}));
    // Without a model its timer is no longer waiting.
    const std::size_t pending = timers.pendingCount();
    presenter.setAppModel(nullptr);
    EXPECT_EQ(timers.pendingCount(), pending - 1);
}

TEST_F(ReservationsPresenterTest, MenuEntriesWithoutAnEngine) {
    RetentionReservation r = reservation("r1", std::nullopt);
    r.clientName = "Анна";
    r.comment = "до осени";
    model.setReservations({r});
    model.clearCalls();
    for (int index = 0; index < 10; ++index) presenter.chooseReservationEntry("r1", index);
    EXPECT_EQ(model.calls(), (std::vector<std::string>{"editReservation(r1)"}));
    EXPECT_TRUE(model.showReservationEditor());
    EXPECT_EQ(presenter.editorTitle(), "Редактировать бронь");
    EXPECT_FALSE(presenter.editorIsNew());
    EXPECT_TRUE(presenter.customEndShown());
    EXPECT_EQ(presenter.editorClient(), "Анна");
    EXPECT_EQ(presenter.editorNote(), "до осени");
    EXPECT_TRUE(presenter.isDeleteEntry(9));
    EXPECT_FALSE(presenter.isDeleteEntry(8));

    model.clearCalls();
    presenter.chooseReservationEntry("unknown", 0);
    presenter.checkPaths();
    presenter.deleteReservation("r1");
    presenter.saveReservation();
    EXPECT_EQ(model.calls(),
              (std::vector<std::string>{"checkReservationPaths()", "deleteReservation(r1)", "saveReservation()"}));
    EXPECT_EQ(model.reservations().size(), 1u);  // without an engine nothing changed
}

TEST_F(ReservationsPresenterTest, EditorValuesByModeAndPeriod) {
    model.setRetentionSelectedFolders({{"a", folder("a", "/Shoots")},
                                       {"b", folder("b", "/Shoots/Anna")},
                                       {"c", folder("c", "/Clients")}});
    model.beginReservationDraft();
    EXPECT_EQ(presenter.editorTitle(), "Новая клиентская бронь");
    EXPECT_TRUE(presenter.editorIsNew());
    EXPECT_EQ(presenter.editorFolderTitle(), "Защищаемые папки — 2");
    EXPECT_EQ(presenter.editorFolderPaths(), (QStringList{"/Clients", "/Shoots"}));
    EXPECT_EQ(presenter.presetIndex(), 1);
    EXPECT_FALSE(presenter.customEndShown());
    EXPECT_EQ(presenter.endDateText(), "10 мая 2026\u202fг.");

    presenter.chooseAccessDay(2026, 1, 31);
    EXPECT_EQ(model.reservationAccessStartedAt(), utc(2026, 1, 31, 23, 59, 0));  // the time of day kept
    const std::vector<std::string> ends{"28 февраля 2026\u202fг.", "31 марта 2026\u202fг.", "31 июля 2026\u202fг."};
    for (int index = 0; index < 3; ++index) {
        presenter.choosePreset(index);
        EXPECT_EQ(presenter.endDateText().toStdString(), ends[std::size_t(index)]) << index;
    }
    presenter.choosePreset(3);
    EXPECT_TRUE(presenter.customEndShown());
    presenter.chooseCustomEndDay(2026, 9, 1);
    presenter.choosePreset(2);
    EXPECT_EQ(presenter.endDateText(), "31 июля 2026\u202fг.");
    presenter.choosePreset(3);
    EXPECT_EQ(presenter.customEndDay().value("day").toInt(), 1);
    EXPECT_EQ(presenter.customEndDay().value("month").toInt(), 9);
    EXPECT_EQ(presenter.endDateText(), "1 сентября 2026\u202fг.");

    presenter.setEditorClient("Клиент");
    presenter.setEditorProject("Проект");
    presenter.setEditorNote("Заметка");
    EXPECT_EQ(model.reservationClientLabel(), "Клиент");
    EXPECT_EQ(model.reservationProjectLabel(), "Проект");
    EXPECT_EQ(model.reservationNote(), "Заметка");

    EXPECT_TRUE(presenter.editorButtonsEnabled());
    model.setReservationOperationPending(true);
    EXPECT_TRUE(presenter.editorPending());
    EXPECT_FALSE(presenter.editorButtonsEnabled());
}

// The editor's folders are worked out only while it is shown: checks while it is hidden
// leave them as they were (empty before it first opened) and signal nothing; opening works
// out the current ones at once.
TEST_F(ReservationsPresenterTest, EditorFoldersAreWorkedOutOnlyWhileItIsShown) {
    using Checks = std::map<std::string, DropboxSourceFolder>;
    const auto shoots = folder("a", "/Shoots"), anna = folder("b", "/Shoots/Anna"), clients = folder("c", "/Clients");
    const struct {
        const char* name;
        std::optional<Checks> checked;
        std::optional<bool> shown;
        QStringList paths;
        int editorSignals;
    } steps[] = {
        {"hidden: a check", Checks{{"a", shoots}}, {}, {}, 0},
        {"hidden: another", Checks{{"a", shoots}, {"c", clients}}, {}, {}, 0},
        {"opened: the current ones at once", {}, true, {"/Clients", "/Shoots"}, 1},
        {"shown: a nested check", Checks{{"a", shoots}, {"b", anna}, {"c", clients}},
         {}, {"/Clients", "/Shoots"}, 0},
        {"shown: one unchecked", Checks{{"c", clients}}, {}, {"/Clients"}, 1},
        {"closed: kept", {}, false, {"/Clients"}, 0},
        {"hidden again: a check", Checks{{"a", shoots}}, {}, {"/Clients"}, 0},
        {"opened again", {}, true, {"/Shoots"}, 1},
    };
    for (const auto& step : steps) {
        QSignalSpy spy(&presenter, &RetentionViewPresenter::editorChanged);
        if (step.checked) model.setRetentionSelectedFolders(*step.checked);
        if (step.shown) model.setShowReservationEditor(*step.shown);
        EXPECT_EQ(presenter.editorFolderPaths(), step.paths) << step.name;
        if (!step.paths.isEmpty())
            EXPECT_EQ(presenter.editorFolderTitle().toStdString(),
                      "Защищаемые папки — " + std::to_string(step.paths.size())) << step.name;
        EXPECT_EQ(spy.count(), step.editorSignals) << step.name;
    }
}

}  // namespace reservations_presenter_test
}  // namespace vandrel
