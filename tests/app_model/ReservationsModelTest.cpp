// Client reservations over the real engine, its database and the fake cloud: the editor,
// the save (the undated edit kept undated, a created reservation reported saved whatever
// follows), the local deletion, extend / hold / finish, and the path check.
#include <chrono>
#include <functional>
#include <map>

#include "CloudModelTestSupport.h"
#include "StoreTestSupport.h"

namespace vandrel::test {
namespace {

using namespace std::chrono_literals;

// Tests seed data through `store_` and `cloud_`, act through a model from `connectedModel()`, call
// `settle()` to let started work finish, and then compare what the model shows with what the
// database holds. Reading the tables over a separate connection matters because a model could show
// the right list while the stored rows are wrong. The same connection also puts rows into states
// that the store's own calls are not used for here, such as a missing end date or an unknown
// folder state.
class ReservationsModelTest : public CloudModelTest {
protected:
    // Builds the folder as the model receives it. For "/Клиент" the name is "Клиент", the text
    // after the last slash, and the last field is the lowercased "/клиент". The id comes from the
    // fake cloud, so the tests add the folder there first.
    DropboxSourceFolder folder(const std::string& path) {
        return {cloud_.fileID(path), path.substr(path.rfind('/') + 1), path, unicode::lowercased(path)};
    }
    // A stored reservation over the cloud folder `path`.
    std::string reservation(const std::string& path, std::optional<SystemTime> end) {
        ClientReservationDraft draft;
        draft.clientLabel = "Иванов";
        draft.projectLabel = "Свадьба";
        draft.accessStartedAt = clock_->now();
        draft.durationPreset = ClientReservationDurationPreset::custom;
        // The draft is given a date even when `end` is empty; the current time is only a
        // placeholder here, and the update after the creation removes it.
        draft.retainUntil = end.value_or(clock_->now());
        draft.folders = {folder(path)};
        const std::string id = store_->createReservation(draft);
        // There is no WHERE clause, so this clears the end date of every reservation in the table.
        // A test that mixes dated and undated reservations must create the undated ones first.
        if (!end) raw().exec("UPDATE reservations SET retain_until=NULL;");
        return id;
    }
    // Opens a second connection to the engine's database file on first use and keeps it for the
    // rest of the test. Changes and triggers made through it are therefore met by the engine's own
    // statements.
    RawConnection& raw() {
        if (!db_) db_ = std::make_unique<RawConnection>(databaseFile());
        return *db_;
    }
    // A snapshot for before-and-after comparison. The fixed order by id lets two snapshots be
    // compared directly, without a difference in row order counting as a change.
    Rows reservationRows() {
        return raw().rows(
            "SELECT id,client_name,retain_until,manual_status,kept_for_now,client_finished FROM reservations ORDER BY id;");
    }
    std::unique_ptr<RawConnection> db_;
};

// No folder is marked before the draft is begun, so the model must give the message and leave the
// editor closed.
TEST_F(ReservationsModelTest, ADraftNeedsMarkedFolders) {
    auto model = connectedModel();
    model->beginReservationDraft();
    EXPECT_EQ(model->errorMessage(), "Сначала отметьте одну или несколько папок Dropbox.");
    EXPECT_FALSE(model->showReservationEditor());
}

// The end is compared with the start by local day, not by the exact moment. With a start at 12:00,
// an end at 11:00 the same day is accepted although it is earlier, while 12:00 on the previous day
// is refused.
TEST_F(ReservationsModelTest, AnEndOnTheAccessDayPassesAndADayEarlierIsRefused) {
    cloud_.addFolder("/Клиент");
    struct Case {
        const char* name;
        std::chrono::hours endFromStart;
        bool saved;
    };
    // The accepted case runs first and leaves the stored folder selection empty, so in the second
    // case the toggle marks the folder again instead of unmarking it.
    const std::vector<Case> cases = {{"same day, earlier hour", -1h, true}, {"a day earlier", -24h, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = connectedModel();
        model->toggleRetentionFolderSelection(folder("/Клиент"));
        settle(*model);
        model->beginReservationDraft();
        ASSERT_TRUE(model->showReservationEditor());
        // Noon keeps the first case on one day whatever the clock says. Starting from a current
        // time of 00:30, one hour earlier would already be the previous day and the case would
        // test something else.
        const SystemTime start = startOfLocalDay(clock_->now()) + 12h;
        model->setReservationAccessStartedAt(start);
        model->setReservationDurationPreset(ClientReservationDurationPreset::custom);
        model->setReservationCustomRetainUntil(start + c.endFromStart);
        // Clears any message left from the setup, so the text checked below can only come from the
        // save.
        model->setErrorMessage(std::nullopt);
        model->saveReservation();
        settle(*model);
        // A refused save leaves the editor open with the draft; an accepted one closes it.
        EXPECT_EQ(model->showReservationEditor(), !c.saved);
        if (c.saved) {
            EXPECT_EQ(model->reservations().size(), 1u);
            EXPECT_TRUE(model->retentionSelectedFolders().empty());
            // The marked folders must be gone from the store as well as from the model, or they
            // would come back marked in a later session.
            EXPECT_TRUE(store_->loadRetentionFolderSelection().empty());
            EXPECT_EQ(model->activityTitle(), "Клиентская бронь сохранена");
            EXPECT_EQ(model->errorMessage(), std::nullopt);
        } else {
            EXPECT_EQ(model->errorMessage(), "Дата окончания брони не может быть раньше начала доступа.");
        }
    }
}

// Opened without an end date and saved unchanged, a reservation stays open-ended; a changed
// date is stored.
TEST_F(ReservationsModelTest, AnUndatedReservationStaysUndatedWhenItsDateIsLeftAlone) {
    cloud_.addFolder("/Клиент");
    const std::string id = reservation("/Клиент", std::nullopt);
    auto model = connectedModel();
    model->reloadReservations();
    settle(*model);
    ASSERT_EQ(model->reservations().size(), 1u);
    model->editReservation(model->reservations()[0]);
    // Only the label changes and no date setter is called. The new name in the row proves that the
    // save did write it, so the NULL beside it is a kept value and not the sign of a skipped
    // update.
    model->setReservationClientLabel("Петров");
    model->saveReservation();
    settle(*model);
    EXPECT_EQ(raw().rows("SELECT client_name,retain_until FROM reservations;"), (Rows{row({"Петров", "NULL"})}));
    EXPECT_FALSE(model->showReservationEditor());

    model->editReservation(model->reservations()[0]);
    // Setting a date is what turns the open end into a real one: this second edit goes through the
    // same save, and now the end must be present.
    model->setReservationCustomRetainUntil(clock_->now() + 240h);
    model->saveReservation();
    settle(*model);
    EXPECT_TRUE(model->reservations()[0].retainUntil.has_value());
}

// Creating the reservation and the steps after it are judged separately. Once the row exists the
// save counts as done: the editor closes and the title reports success, while the error message
// names the later step that failed. Reporting the whole save as failed would invite the user to
// save again and create a duplicate.
TEST_F(ReservationsModelTest, ACreatedReservationIsReportedSavedWhenWhatFollowsFails) {
    cloud_.addFolder("/Клиент");
    struct Case {
        const char* failing;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"saveRetentionFolderSelection", "Выбор папок не сохранён: сбой"},
        {"loadReservations", "Retention registry недоступен: сбой"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failing);
        // Removes the previous case's reservation, so that the final count of 1 speaks for this
        // case alone.
        raw().exec("DELETE FROM reservations;");
        auto model = connectedModel();
        model->toggleRetentionFolderSelection(folder("/Клиент"));
        settle(*model);
        model->beginReservationDraft();
        // The failure is armed only after the toggle has settled and the draft is open, so it
        // strikes during the save and not during the preparation.
        gateway_->fail(c.failing, std::make_exception_ptr(std::runtime_error("сбой")));
        model->saveReservation();
        settle(*model);
        EXPECT_FALSE(model->showReservationEditor());
        EXPECT_EQ(model->activityTitle(), "Клиентская бронь сохранена");
        EXPECT_EQ(model->errorMessage(), c.message);
        // The pending flag must be cleared on this path too, since a failure after the creation
        // still ends the operation.
        EXPECT_FALSE(model->reservationOperationPending());
        EXPECT_EQ(raw().rows("SELECT count(*) FROM reservations;"), (Rows{row({"1"})}));
    }
}

TEST_F(ReservationsModelTest, SaveAndDeleteExcludeEachOther) {
    cloud_.addFolder("/Клиент");
    const std::string id = reservation("/Клиент", clock_->now() + 240h);
    auto model = connectedModel();
    model->reloadReservations();
    settle(*model);
    model->editReservation(model->reservations()[0]);
    // Holding the update keeps the first save in progress while the second save and the deletion
    // are requested. Without the hold the first save might finish early, and the later calls would
    // no longer overlap with it.
    gateway_->hold("updateReservation");
    model->saveReservation();
    model->saveReservation();
    model->deleteReservation(id);
    gateway_->release("updateReservation");
    settle(*model);
    // One update and no deletion: the overlapping requests are dropped, not queued to run after
    // the release.
    EXPECT_EQ(callCount("updateReservation:" + id), 1);
    EXPECT_EQ(callCount("deleteReservation:" + id), 0);
    // The same deletion succeeds once the save has finished, so the earlier refusal lasted only as
    // long as the operation.
    model->deleteReservation(id);
    settle(*model);
    EXPECT_TRUE(model->reservations().empty());
    EXPECT_EQ(model->activityTitle(), "Локальная бронь удалена");
}

TEST_F(ReservationsModelTest, AnExtensionOfAPastEndCountsFromNow) {
    cloud_.addFolder("/Клиент");
    // The end lies 30 days in the past. Seven days added to it would still be 23 days ago, leaving
    // the reservation expired straight after its extension; counting from now gives an end 7 days
    // ahead.
    const std::string id = reservation("/Клиент", clock_->now() - 24h * 30);
    auto model = connectedModel();
    QCoro::waitFor(model->extendReservation(model->core, id, 7));
    settle(*model);
    ASSERT_EQ(model->reservations().size(), 1u);
    const auto end = *model->reservations()[0].retainUntil;
    // The clock is read here after the extension has run, so this bound is slightly later than the
    // moment the extension counted from. The 60 seconds of slack cover that gap.
    EXPECT_GE(end, toSystemTime(std::chrono::system_clock::now()) + 24h * 7 - 60s);
    EXPECT_EQ(model->reservations()[0].manualStatus, "client_requested_extension");
}

// A trigger refuses every audit row: each write fails with its own text, nothing changes.
TEST_F(ReservationsModelTest, AFailedAuditRowLeavesEverythingAsItWas) {
    cloud_.addFolder("/Клиент");
    const std::string id = reservation("/Клиент", clock_->now() + 240h);
    auto model = connectedModel();
    model->reloadReservations();
    settle(*model);
    // A copy, not a reference into the model, so the comparison in the loop is with the list as it
    // stood before any command ran.
    const auto listed = model->reservations();
    const Rows before = reservationRows();
    // Installed after the reservation is seeded and listed, so only the commands under test meet
    // it. In SQLite, RAISE(ABORT) undoes the failing statement but leaves the transaction open, so
    // unchanged reservation rows show that the change made together with the audit row was rolled
    // back as well.
    raw().exec("CREATE TRIGGER refuse_audit BEFORE INSERT ON audit_log BEGIN SELECT RAISE(ABORT,'аудит закрыт'); END;");
    struct Case {
        const char* name;
        std::function<void()> act;
        std::string prefix;
    };
    // The cases share one model and one reservation and run in sequence. This works only because
    // each failure leaves the rows, the list and the pending flag as they were.
    const std::vector<Case> cases = {
        {"save",
         [&] {
             model->editReservation(listed[0]);
             model->saveReservation();
         },
         "Бронь не сохранена: "},
        {"delete", [&] { model->deleteReservation(id); }, "Бронь не удалена: "},
        {"extend", [&] { QCoro::waitFor(model->extendReservation(model->core, id, 30)); }, "Не удалось продлить срок: "},
        {"hold", [&] { QCoro::waitFor(model->holdReservation(model->core, id)); }, "Не удалось поставить hold: "},
        {"finish", [&] { QCoro::waitFor(model->markClientFinished(model->core, id)); },
         "Не удалось сохранить решение: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model->setErrorMessage(std::nullopt);
        c.act();
        settle(*model);
        ASSERT_TRUE(model->errorMessage().has_value());
        // The prefix says which command failed and the trigger's text says why; both must reach
        // the user in one message.
        EXPECT_TRUE(model->errorMessage()->starts_with(c.prefix)) << *model->errorMessage();
        EXPECT_NE(model->errorMessage()->find("аудит закрыт"), std::string::npos);
        EXPECT_EQ(reservationRows(), before);
        EXPECT_EQ(model->reservations(), listed);
        EXPECT_FALSE(model->reservationOperationPending());
    }
}

// A hold keeps the reservation for now; a finish records that the client has taken the
// files. Each changes only its own reservation, and the list is read again after it.
TEST_F(ReservationsModelTest, AHoldKeepsAndAFinishClosesOnlyItsOwnReservation) {
    cloud_.addFolder("/Клиент");
    cloud_.addFolder("/Другой");
    const std::string held = reservation("/Клиент", clock_->now() + 240h);
    const std::string finished = reservation("/Другой", clock_->now() + 240h);
    auto model = connectedModel();
    QCoro::waitFor(model->holdReservation(model->core, held));
    settle(*model);
    QCoro::waitFor(model->markClientFinished(model->core, finished));
    settle(*model);
    EXPECT_EQ(model->errorMessage(), std::nullopt);
    const Rows flags = raw().rows("SELECT id,kept_for_now,client_finished FROM reservations ORDER BY id;");
    Rows expected = {{held, "1", "0"}, {finished, "0", "1"}};
    // Reservation ids are not known in advance, so the expected rows are sorted by id to match the
    // ORDER BY of the query.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(flags, expected);
    EXPECT_EQ(raw().rows("SELECT manual_status FROM reservations WHERE id='" + finished + "';"),
              (Rows{{"client_confirmed_downloaded"}}));
    ASSERT_EQ(model->reservations().size(), 2u);  // reloaded after the changes
    for (const auto& shown : model->reservations()) {
        // Checks both directions: the flag is set on the reservation that was named and stays
        // clear on the other one.
        EXPECT_EQ(shown.keptForNow, shown.id == held) << shown.id;
        EXPECT_EQ(shown.clientFinished, shown.id == finished) << shown.id;
    }
}

// Each folder is looked up by its id: one left in place stays active, one moved elsewhere
// (same id) is moved with its new place, one deleted is missing, and one stored for review
// is judged afresh. A second check while one runs is refused.
TEST_F(ReservationsModelTest, ThePathCheckRecordsMovedAndMissingFoldersOnceAtATime) {
    struct Case {
        std::string name;
        std::string path;
        std::function<void()> change;  // in the cloud or the database, before the check
        ProtectedFolderState before;   // as loaded before the check
        ProtectedFolderState after;
        std::optional<std::string> observed;  // observed display path after the check
    };
    // The moved folder gets a new parent and a new name, so nothing but its id can lead to it. The
    // stored state 'later' is not one the model knows and loads as `reviewRequired`, like
    // 'review_required' itself; both become active, because the folder is still found in its saved
    // place.
    const std::vector<Case> cases = {
        {"in place", "/Клиент", [] {}, ProtectedFolderState::active, ProtectedFolderState::active, "/Клиент"},
        {"moved", "/Переезд",
         [&] { cloud_.movePath("/Переезд", "/Архив/2024/Переезд (сдано)"); },
         ProtectedFolderState::active, ProtectedFolderState::moved, "/Архив/2024/Переезд (сдано)"},
        {"missing", "/Пропавшая", [&] { cloud_.removePath("/Пропавшая"); }, ProtectedFolderState::active,
         ProtectedFolderState::missing, std::nullopt},
        {"stored for review", "/Проверка",
         [&] { raw().exec("UPDATE reservation_folders SET state='review_required' WHERE saved_path_lower='/проверка';"); },
         ProtectedFolderState::reviewRequired, ProtectedFolderState::active, "/Проверка"},
        {"unknown stored state", "/Странная",
         [&] { raw().exec("UPDATE reservation_folders SET state='later' WHERE saved_path_lower='/странная';"); },
         ProtectedFolderState::reviewRequired, ProtectedFolderState::active, "/Странная"},
    };
    // Maps the saved path back to the case name. The saved path can serve as the key because the
    // check never rewrites it, even for a folder that has moved.
    std::map<std::string, std::string> casesByPath;
    for (const auto& c : cases) {
        cloud_.addFolder(c.path);
        reservation(c.path, clock_->now() + 240h);
        casesByPath[c.path] = c.name;
    }
    // The changes run only after all folders and reservations exist, since they move, remove or
    // update what the loop above has created.
    for (const auto& c : cases) c.change();
    auto model = connectedModel();
    // Reads the model afresh on each call, so the same helper serves before and after the check. A
    // rewritten saved path would make `at` throw.
    const auto folders = [&] {
        std::map<std::string, ProtectedDropboxFolder> byName;
        for (const auto& r : model->reservations())
            for (const auto& f : r.folders) byName[casesByPath.at(f.savedPathDisplay)] = f;
        return byName;
    };
    model->reloadReservations();
    settle(*model);
    // Confirms one folder for each case before the lookups by name below, which would throw on a
    // missing entry.
    ASSERT_EQ(folders().size(), cases.size());
    for (const auto& c : cases) EXPECT_EQ(folders().at(c.name).state, c.before) << c.name;

    // Keeps the first check running, so that the second request is certain to arrive during it.
    gateway_->hold("refreshReservationFolderPaths");
    model->checkReservationPaths();
    model->checkReservationPaths();
    gateway_->release("refreshReservationFolderPaths");
    settle(*model);
    EXPECT_EQ(callCount("refreshReservationFolderPaths"), 1);
    ASSERT_EQ(folders().size(), cases.size());
    for (const auto& c : cases) {
        const ProtectedDropboxFolder folder = folders().at(c.name);
        EXPECT_EQ(folder.state, c.after) << c.name;
        EXPECT_EQ(folder.observedPathDisplay, c.observed) << c.name;
        EXPECT_EQ(folder.savedPathDisplay, c.path) << c.name;  // the saved place is never rewritten
        // The missing folder gets a check time too: finding nothing is also a result. Exact
        // equality works because `clock_` does not move between the check and this line.
        EXPECT_EQ(folder.lastCheckedAt, clock_->now()) << c.name;
    }
    EXPECT_EQ(model->activityTitle(), "Защищённые папки проверены");
    EXPECT_FALSE(model->reservationStateRefreshPending());

    // A refused authorization says nothing about where a folder is, so it must surface as an error
    // of the whole check. The pending flag is cleared here as well; otherwise no further check
    // could be started.
    cloud_.injectFault("files/get_metadata", FakeCloudServer::Fault::unauthorized(), 5);
    model->checkReservationPaths();
    settle(*model);
    ASSERT_TRUE(model->errorMessage().has_value());
    EXPECT_TRUE(model->errorMessage()->starts_with("Не удалось проверить защищённые папки: "));
    EXPECT_FALSE(model->reservationStateRefreshPending());
}

}  // namespace
}  // namespace vandrel::test
