// Client reservations: creation (nested folders collapse, all or nothing), listing, the
// manager's commands, extension dates, folder checks and protected paths.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "StoreTestSupport.h"
#include "store/SQLiteStore.h"

namespace vandrel {
namespace {

using test::row;
using test::Row;
using test::Rows;

// The name is whatever follows the last slash, so "/Clients/A" gives name "A" and, when no id is
// passed, id "id:A". A path without a slash is its own name, because npos + 1 wraps to 0. Two
// folders with the same last component would share the default id, so pass one explicitly when
// identity matters.
DropboxSourceFolder cloudFolder(const std::string& path, const std::string& id = "") {
    const std::string name = path.substr(path.rfind('/') + 1);
    return DropboxSourceFolder{id.empty() ? "id:" + name : id, name, path, path};
}

// A literal that does not parse stops the test at value() and cannot slip through as some other
// date.
SystemTime at(const char* iso) { return parseIso8601(iso).value(); }

// The labels and the note carry stray spaces, a tab and a newline, so a creation from this draft
// also goes through the trimming. The dates are fixed and one month apart to agree with the
// oneMonth preset.
ClientReservationDraft draft(std::vector<DropboxSourceFolder> folders) {
    ClientReservationDraft d;
    d.clientLabel = "  Ivanov\n";
    d.projectLabel = "\tWedding  ";
    d.note = " keep the RAWs ";
    d.accessStartedAt = at("2026-05-01T09:00:00Z");
    d.durationPreset = ClientReservationDurationPreset::oneMonth;
    d.retainUntil = at("2026-06-01T09:00:00Z");
    d.folders = std::move(folders);
    return d;
}

// Works on one database file through two connections: store_ runs the code under test, while db_
// forces column values that the store's own methods would not write on request.
class ReservationsTest : public test::StoreTest {
protected:
    void SetUp() override {
        store_ = openStore();
        db_ = std::make_unique<test::RawConnection>(databaseFile());
    }
    // The manager's commands take a Tx and cannot be called bare. This gives each call its own
    // immediate transaction, so a later statement in the test sees the finished result, and an
    // exception from the body travels out through the transaction.
    template <class Body>
    void command(Body&& body) {
        store_->inImmediateTransaction([&](SQLiteStore::Tx& tx) { body(tx); });
    }
    // Meant for reservations with a single folder: the query has no order, so with several folders
    // the choice would be arbitrary. A reservation without folders fails at value().
    std::string folderID(const std::string& reservationID) {
        return value("SELECT id FROM reservation_folders WHERE reservation_id='" + reservationID + "';").value();
    }
    // Packs the three row counts into one row, so comparing two results shows whether a call added
    // or removed anything, the audit log included. A changed column leaves the counts alone and
    // needs its own check.
    Rows written() {
        return rows("SELECT (SELECT count(*) FROM reservations),(SELECT count(*) FROM reservation_folders),"
                    "(SELECT count(*) FROM audit_log);");
    }

    std::unique_ptr<SQLiteStore> store_;
    std::unique_ptr<test::RawConnection> db_;
};

// The nested folder is listed before its parent, so collapsing must not rely on the outermost
// folder arriving first.
TEST_F(ReservationsTest, CreatingKeepsTheOutermostFoldersAndTrimsTheLabels) {
    const std::string id =
        store_->createReservation(draft({cloudFolder("/Clients/A/Selects"), cloudFolder("/Clients/A", "id:a")}));

    // The stored id is lowered before comparing because the returned id is lower case; the check
    // does not depend on the case kept in the column.
    EXPECT_EQ(id, value("SELECT lower(id) FROM reservations;"));
    // A manual reservation has no source, and its project_id is built from its own id. The last
    // column is 1 only if both timestamps were written with the same value.
    EXPECT_EQ(rows("SELECT project_id,source_id,client_name,project_label,comment,client_access_started_at,"
                   "duration_preset,retain_until,manual_status,kept_for_now,client_finished,cleanup_approved,"
                   "created_at=updated_at FROM reservations;"),
              (Rows{row({("manual-reservation:" + id).c_str(), "NULL", "Ivanov", "Wedding", "keep the RAWs",
                         "2026-05-01T09:00:00Z", "1_month", "2026-06-01T09:00:00Z", "client_access", "0", "0", "0",
                         "1"})}));
    // Creation counts as the first check: the observed paths start equal to the saved ones and
    // last_checked_at equals created_at. Later checks move only the observed side.
    EXPECT_EQ(rows("SELECT dropbox_id,saved_path_lower,saved_path_display,display_name,observed_path_lower,"
                   "observed_path_display,state,created_at=last_checked_at FROM reservation_folders;"),
              (Rows{row({"id:a", "/clients/a", "/Clients/A", "A", "/clients/a", "/Clients/A", "active", "1"})}));
    // folderCount is 1 although two folders were passed in, so the history records what was kept
    // after collapsing.
    EXPECT_EQ(rows("SELECT actor,event_type,entity_type,entity_id,details_json FROM audit_log;"),
              (Rows{row({"manager", "client_reservation_created", "reservation", id.c_str(),
                         R"({"folderCount":1,"dropboxMutation":0})"})}));

    const auto loaded = store_->loadReservations();
    // An ASSERT, because the lines below index the first element and would read past the end of an
    // empty list.
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].projectName, "Wedding");
    EXPECT_EQ(loaded[0].clientName, "Ivanov");
    EXPECT_EQ(loaded[0].retainUntil, at("2026-06-01T09:00:00Z"));
    EXPECT_EQ(loaded[0].manualStatus, "client_access");
    ASSERT_EQ(loaded[0].folders.size(), 1u);
    EXPECT_EQ(loaded[0].folders[0].state, ProtectedFolderState::active);
}

TEST_F(ReservationsTest, ARefusedCreationWritesNothing) {
    try {
        store_->createReservation(draft({}));
        // Reached only when the call returns normally; without it a creation that wrongly
        // succeeded would pass unnoticed, since the message is checked only in the catch block.
        ADD_FAILURE() << "a reservation without folders was created";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.message(), SQLiteStore::kReservationNeedsFolderMessage);
    }
    // Two folders that normalise alike (composed and decomposed é): the creation collapses
    // them; its body handed both fails on the unique path and leaves nothing behind.
    const std::vector<DropboxSourceFolder> alike{cloudFolder("/Caf\xC3\xA9"), cloudFolder("/Cafe\xCC\x81")};
    // insertReservation takes the folder list as a separate argument, so handing it both folders
    // bypasses the collapsing. The error has to leave through inImmediateTransaction for the
    // reservation and its folders to be undone together.
    EXPECT_THROW(command([&](SQLiteStore::Tx& tx) {
                     store_->insertReservation(tx, "r1", draft(alike), alike, at("2026-05-01T09:00:00Z"));
                 }),
                 StoreError);
    // Covers both refusals above: neither the empty draft nor the failed insert may leave a
    // reservation, a folder or an audit row.
    EXPECT_EQ(written(), (Rows{row({"0", "0", "0"})}));
}

TEST_F(ReservationsTest, ListingPutsUndatedFirstThenOrdersByDate) {
    // The reservations are created in the reverse of the expected order, so a listing by creation
    // time would fail too.
    const std::string later = store_->createReservation(draft({cloudFolder("/a")}));
    const std::string earlier = store_->createReservation(draft({cloudFolder("/b")}));
    const std::string undated = store_->createReservation(draft({cloudFolder("/c")}));
    // Text order would put "… 12:00:00" before "…T09:30:00Z".
    db_->exec("UPDATE reservations SET retain_until='2026-05-17 12:00:00' WHERE id='" + later + "';"
              "UPDATE reservations SET retain_until='2026-05-17T09:30:00Z' WHERE id='" + earlier + "';"
              "UPDATE reservations SET retain_until=NULL,project_label=NULL WHERE id='" + undated + "';");
    std::vector<std::string> order;
    for (const auto& reservation : store_->loadReservations()) order.push_back(reservation.id);
    // On 17 May 09:30 comes before 12:00, yet as text the space sorts before the "T" and would
    // swap them. The dates therefore have to be compared as times.
    EXPECT_EQ(order, (std::vector<std::string>{undated, earlier, later}));
    // With no project label the listing falls back to the project_id, which creation built from
    // the reservation id.
    EXPECT_EQ(store_->loadReservations()[0].projectName, "manual-reservation:" + undated);
}

// The new date is the later of the stored date and now, plus at least one day. A stored 2099-01-01
// 10:00 extended by 10 gives 2099-01-11 10:00, while a date in 2001 extended by 3 gives three days
// from now.
TEST_F(ReservationsTest, ExtensionCountsFromTheLaterOfTheDateAndNow) {
    struct Case {
        const char* name;
        // Absent writes NULL, the undated reservation.
        std::optional<std::string> stored;  // SQL expression
        std::int64_t days;
        // Compared through julianday, so the ISO and the space-separated forms are equal when the
        // moment is. The difference is in days; times 1440 it becomes minutes.
        const char* expected;  // SQL expression of the expected date
    };
    const std::vector<Case> cases{
        {"by 0 days adds one", std::string("'2099-01-01T00:00:00Z'"), 0, "'2099-01-02 00:00:00'"},
        {"a future date", std::string("'2099-01-01 10:00:00'"), 10, "'2099-01-11 10:00:00'"},
        {"a past date", std::string("'2001-01-01T00:00:00Z'"), 3, "datetime('now','+3 days')"},
        {"undated", std::nullopt, 2, "datetime('now','+2 days')"},
        // Expired earlier today: its ISO text sorts after datetime('now') of the same day.
        {"expired earlier today", std::string("strftime('%Y-%m-%dT%H:%M:%SZ','now','-1 hours')"), 1,
         "datetime('now','+1 days')"},
    };
    const std::string id = store_->createReservation(draft({cloudFolder("/a")}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One reservation serves all the cases, so its date is replaced each time. Cleanup
        // approval is switched back on so that the check below can see the extension withdraw it.
        db_->exec("UPDATE reservations SET retain_until=" + c.stored.value_or("NULL") + ",cleanup_approved=1;");
        command([&](SQLiteStore::Tx& tx) { store_->extendReservation(tx, id, c.days); });
        // Within a minute of the expected time (the clock moves while the test runs).
        EXPECT_EQ(value("SELECT abs(julianday(retain_until)-julianday(" + std::string(c.expected) + "))*1440<1 "
                        "FROM reservations;"),
                  "1")
            << value("SELECT retain_until FROM reservations;").value_or("NULL");
        // An approval given for the old date must not survive an extension, or the cleanup could
        // go ahead on a reservation that was just prolonged.
        EXPECT_EQ(rows("SELECT manual_status,cleanup_approved FROM reservations;"),
                  (Rows{row({"client_requested_extension", "0"})}));
        // The history holds the days really added: a request for 0 is recorded as 1.
        EXPECT_EQ(value("SELECT details_json FROM audit_log ORDER BY id DESC LIMIT 1;"),
                  "{\"days\":" + std::to_string(std::max<std::int64_t>(c.days, 1)) + "}");
    }
}

// The draft starts with an end date of 1 June, so the NULL afterwards shows that a missing date
// clears the stored one. It is neither ignored nor worked out from the preset.
TEST_F(ReservationsTest, AnUpdateWithoutAnEndDateKeepsTheReservationUndated) {
    const std::string id = store_->createReservation(draft({cloudFolder("/a")}));
    command([&](SQLiteStore::Tx& tx) {
        store_->updateReservation(tx, id, "Petrov", "Party", "", at("2026-07-01T00:00:00Z"),
                                  ClientReservationDurationPreset::custom, std::nullopt);
    });
    EXPECT_EQ(rows("SELECT client_name,retain_until FROM reservations;"), (Rows{row({"Petrov", "NULL"})}));
}

TEST_F(ReservationsTest, ManagerCommandsChangeOnlyTheirFields) {
    const std::string id = store_->createReservation(draft({cloudFolder("/a")}));
    // Approval is set by hand first, because a new reservation has 0 there and the reset by the
    // update would not show.
    db_->exec("UPDATE reservations SET cleanup_approved=1;");
    command([&](SQLiteStore::Tx& tx) {
        store_->updateReservation(tx, id, " Petrov ", " Party ", "\n", at("2026-07-01T00:00:00Z"),
                                  ClientReservationDurationPreset::custom, at("2026-09-01T00:00:00Z"));
    });
    // The update trims its text as creation does, reducing the whitespace-only note to nothing,
    // and withdraws the approval. manual_status stays as it was, since editing details is not a
    // step in the client's progress.
    EXPECT_EQ(rows("SELECT client_name,project_label,comment,client_access_started_at,retain_until,duration_preset,"
                   "cleanup_approved,manual_status FROM reservations;"),
              (Rows{row({"Petrov", "Party", "", "2026-07-01T00:00:00Z", "2026-09-01T00:00:00Z", "custom", "0",
                         "client_access"})}));
    // Set again because the update has just cleared it.
    db_->exec("UPDATE reservations SET cleanup_approved=1;");
    command([&](SQLiteStore::Tx& tx) { store_->keepReservationForNow(tx, id); });
    command([&](SQLiteStore::Tx& tx) { store_->markReservationClientFinished(tx, id); });
    // The two flags are independent: marking the client finished leaves kept_for_now at 1. The
    // status follows the later command.
    EXPECT_EQ(rows("SELECT kept_for_now,client_finished,cleanup_approved,manual_status FROM reservations;"),
              (Rows{row({"1", "1", "0", "client_confirmed_downloaded"})}));

    command([&](SQLiteStore::Tx& tx) { store_->deleteReservation(tx, id); });
    // A command for an unknown id neither throws nor creates a reservation, but it still leaves an
    // audit row, the last one expected below.
    command([&](SQLiteStore::Tx& tx) { store_->keepReservationForNow(tx, "no-such-id"); });
    EXPECT_EQ(rows("SELECT (SELECT count(*) FROM reservations),(SELECT count(*) FROM reservation_folders);"),
              (Rows{row({"0", "0"})}));
    // Row 1 is the creation's entry, so id>1 leaves just the commands, in the order they ran.
    EXPECT_EQ(rows("SELECT event_type,entity_id,details_json FROM audit_log WHERE id>1 ORDER BY id;"),
              (Rows{row({"client_reservation_updated", id.c_str(), R"({"dropboxMutation":false})"}),
                    row({"keep_for_now", id.c_str(), "{}"}), row({"client_finished", id.c_str(), "{}"}),
                    row({"client_reservation_removed_local", id.c_str(), R"({"dropboxMutation":false})"}),
                    row({"keep_for_now", "no-such-id", "{}"})}));
}

// The cases run one after another on the same folder, so each check has to overwrite what the
// previous one recorded.
TEST_F(ReservationsTest, FolderChecksRecordWhereTheFolderIs) {
    const std::string id = store_->createReservation(draft({cloudFolder("/Clients/A", "id:a")}));
    const std::string folder = folderID(id);
    struct Case {
        const char* name;
        // Absent means the folder was not found in the cloud.
        std::optional<DropboxSourceFolder> observed;
        Row expected;  // state, observed lower, observed display, last check
    };
    const std::vector<Case> cases{
        {"at its saved path", cloudFolder("/clients/A", "id:a"),
         row({"active", "/clients/a", "/clients/A", "2026-05-02T10:00:00Z"})},
        {"elsewhere", cloudFolder("/Archive/Clients/A", "id:a"),
         row({"moved", "/archive/clients/a", "/Archive/Clients/A", "2026-05-02T10:00:00Z"})},
        {"not found", std::nullopt, row({"missing", "NULL", "NULL", "2026-05-02T10:00:00Z"})},
    };
    // Paths are compared in lower case: "/clients/A" against the saved "/Clients/A" is still
    // active, though the display path takes the new spelling. A missing folder loses its observed
    // paths but still gets the check time.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store_->recordReservationFolderObservation(folder, c.observed, at("2026-05-02T10:00:00Z"));
        EXPECT_EQ(rows("SELECT state,observed_path_lower,observed_path_display,last_checked_at FROM reservation_folders;"),
                  (Rows{c.expected}));
        // The newest audit row must name the same state as the folder row; expected[0] is
        // dereferenced, so a case may not expect a NULL state.
        EXPECT_EQ(rows("SELECT actor,entity_type,entity_id,json_extract(details_json,'$.state') FROM audit_log "
                       "ORDER BY id DESC LIMIT 1;"),
                  (Rows{row({"system", "reservation_folder", folder.c_str(), c.expected[0]->c_str()})}));
    }

    const Rows before = written();
    // Found and not found are both tried, because an unknown folder id has to be refused whatever
    // the check saw.
    for (const auto& observed : {std::optional<DropboxSourceFolder>(cloudFolder("/x")),
                                 std::optional<DropboxSourceFolder>()}) {
        try {
            store_->recordReservationFolderObservation("no-such-folder", observed, at("2026-05-02T10:00:00Z"));
            ADD_FAILURE() << "an unknown folder was recorded";
        } catch (const StoreError& error) {
            EXPECT_EQ(error.message(), SQLiteStore::kProtectedFolderMissingMessage);
        }
    }
    // The refusals must not leave an audit row for a check that was not recorded.
    EXPECT_EQ(written(), before);
    EXPECT_THROW(store_->reservationFolderSavedPath("no-such-folder"), StoreError);
    // Still the original path after the moved and missing checks, so the place the folder was
    // reserved at is not lost.
    EXPECT_EQ(store_->reservationFolderSavedPath(folder), "/clients/a");

    // A state text the loader does not recognise must not break the listing or pass for active; it
    // loads as reviewRequired.
    db_->exec("UPDATE reservation_folders SET state='archived';");
    EXPECT_EQ(store_->loadReservationFolders(id).at(0).state, ProtectedFolderState::reviewRequired);
}

// After the check below the folder has two places, saved "/clients/a" and observed "/moved/a", and
// both stay protected. A client who has finished does not lift the protection either.
TEST_F(ReservationsTest, EveryRecordedFolderProtectsItsPathsAndItsCloudID) {
    const std::string id = store_->createReservation(draft({cloudFolder("/Clients/A", "id:a")}));
    store_->recordReservationFolderObservation(folderID(id), cloudFolder("/Moved/A", "id:a"), at("2026-05-02T10:00:00Z"));
    command([&](SQLiteStore::Tx& tx) { store_->markReservationClientFinished(tx, id); });

    struct Case {
        std::optional<std::string> cloudID;
        const char* path;
        bool protectedPath;
    };
    // Matching ignores case and extra slashes and works on whole path components: "/clients/a"
    // covers everything below it, but not "/clients/ab" or its own parent "/clients". A matching
    // cloud id protects a file at any path, while a different id adds nothing.
    const std::vector<Case> cases{
        {std::nullopt, "/Clients/A/day 1/a.mov", true},
        {std::nullopt, "/clients/a", true},
        {std::nullopt, "//Clients//A//", true},
        {std::nullopt, "/moved/a/b.mov", true},
        {std::string("id:a"), "/elsewhere/x.mov", true},
        {std::string("id:b"), "/elsewhere/x.mov", false},
        {std::nullopt, "/clients/ab", false},
        {std::nullopt, "/clients", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(store_->protectionReason(c.cloudID, c.path),
                  c.protectedPath ? std::optional<std::string>("Protected: client access") : std::nullopt);
    }

    // Once the folder's paths and id are wiped, nothing tells which files it covers, so even an
    // unrelated path is reported as protected.
    db_->exec("UPDATE reservation_folders SET saved_path_lower='',observed_path_lower=NULL,dropbox_id=NULL;");
    EXPECT_EQ(store_->protectionReason(std::nullopt, "/anything/at/all"), "Protected: client access");
}

}  // namespace
}  // namespace vandrel
