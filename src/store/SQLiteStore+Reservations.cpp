// Client reservations: the manager's promise that chosen cloud folders stay available to
// a client for a while. The store only records and watches such promises; nothing here
// changes anything in the cloud. Reservations and their folders are removed only by
// deleteReservation. Every audit row names the actor "manager", except the folder check's
// "protected_folder_reconciled" ("system").
#include <algorithm>
#include <chrono>
#include <string>

#include "model/SourceConfiguration.h"
#include "store/SQLiteStore.h"
#include "support/Codec.h"
#include "support/Unicode.h"

namespace vandrel {

namespace {

// "/" + the NFC, lower-cased components joined by "/"; "" without a component.
std::string reservationPathKey(std::string_view path) {
    // Composed and decomposed spellings of a letter become the same bytes before the split, so
    // paths that look alike give one key. The components "clients" and "anna" give
    // "/clients/anna"; the slash before each component lets protectionReason test for a folder
    // boundary.
    std::string key;
    for (const std::string& component : lowercasedPathComponents(unicode::nfc(path))) key += "/" + component;
    return key;
}

// Ids are kept in one letter case because SQLite compares text byte for byte by default, so an
// upper-case spelling of the same id would not match.
std::string newLowercaseID() { return unicode::lowercased(uuidString()); }

SystemTime currentTime() { return toSystemTime(std::chrono::system_clock::now()); }

// detailsSQL is pasted into the statement as an SQL expression, not bound, so it has to be a
// constant from the code that brings its own SQL quotes. The event and the id are bound. Callers
// run this inside their transaction, which ties the audit row to the change it describes.
void auditReservation(sqlite3* db, std::string_view event, const std::string& reservationID,
                      std::string_view detailsSQL) {
    Statement audit(db, "INSERT INTO audit_log(timestamp,actor,event_type,entity_type,entity_id,details_json) "
                        "VALUES(datetime('now'),'manager',?1,'reservation',?2," +
                            std::string(detailsSQL) + ");");
    audit.bindText(1, event).bindText(2, reservationID);
    audit.run();
}

// A NULL column and unreadable text both give no value, which leaves the fallback to the caller.
// The text comes in two forms: insertReservation stores ISO text, while extendReservation stores
// what SQLite's datetime() prints.
std::optional<SystemTime> parsedTime(const Statement& row, int column) {
    const auto text = row.optionalText(column);
    return text ? StoreCore::parseTimestamp(*text) : std::nullopt;
}

}  // namespace

// ---- Reading ---------------------------------------------------------------------------------

std::vector<RetentionReservation> CatalogSyncStore::loadReservations() {
    // The lock spans the reservation query and the folder queries, so writers that take the same
    // lock cannot change the folders between the two.
    OperationLock lock(*this);
    std::vector<RetentionReservation> reservations;
    {
        // The left join keeps reservations without a project row; their name is then the label or,
        // failing that, the project id. Open-ended reservations come first, then the earliest end
        // date. datetime() brings both stored date forms to one: as raw text, "T09:30" would sort
        // after " 12:00" of the same day. An unreadable date becomes NULL there and so sorts ahead
        // of the readable ones.
        Statement statement = prepare(
            "SELECT r.id,r.project_id,COALESCE(r.project_label,p.title,r.project_id),r.client_name,r.created_at,"
            "r.updated_at,r.client_access_started_at,r.retain_until,r.manual_status,r.comment,r.kept_for_now,"
            "r.client_finished,r.cleanup_approved FROM reservations r LEFT JOIN projects p ON p.id=r.project_id "
            "ORDER BY CASE WHEN r.retain_until IS NULL THEN 0 ELSE 1 END,datetime(r.retain_until),r.retain_until;");
        while (statement.step()) {
            RetentionReservation reservation;
            reservation.id = statement.text(0);
            reservation.projectID = statement.text(1);
            reservation.projectName = statement.text(2);
            reservation.clientName = statement.text(3);
            // An unreadable creation time falls back to the last update and then to the present
            // moment, so the reservation is still listed. In that last case the value differs from
            // one load to the next.
            reservation.createdAt =
                parsedTime(statement, 4).value_or(parsedTime(statement, 5).value_or(currentTime()));
            reservation.clientAccessStartedAt = parsedTime(statement, 6);
            reservation.retainUntil = parsedTime(statement, 7);
            reservation.manualStatus = statement.optionalText(8).value_or("unknown");
            reservation.comment = statement.optionalText(9);
            reservation.keptForNow = statement.flag(10);
            reservation.clientFinished = statement.flag(11);
            reservation.cleanupApproved = statement.flag(12);
            reservations.push_back(std::move(reservation));
        }
    }
    // Folders are read once the reservation statement is closed, with one query per reservation.
    // The Locked variant fits here because this method already holds the lock.
    for (RetentionReservation& reservation : reservations) {
        reservation.folders = loadReservationFoldersLocked(reservation.id);
    }
    return reservations;
}

std::vector<ProtectedDropboxFolder>
CatalogSyncStore::loadReservationFolders(const std::string& reservationID) {
    // Only the lock is added here; the query lives in the Locked variant so that loadReservations
    // can run it under its own lock.
    OperationLock lock(*this);
    return loadReservationFoldersLocked(reservationID);
}

std::vector<ProtectedDropboxFolder>
CatalogSyncStore::loadReservationFoldersLocked(const std::string& reservationID) {
    // The caller must hold the operation lock. NOCASE folds only ASCII letters, so names in
    // Cyrillic, for example, still sort upper case before lower case. An unknown reservation gives
    // an empty list, not an error.
    Statement statement = prepare(
        "SELECT id,dropbox_id,saved_path_lower,saved_path_display,display_name,observed_path_lower,"
        "observed_path_display,state,created_at,last_checked_at FROM reservation_folders WHERE reservation_id=?1 "
        "ORDER BY saved_path_display COLLATE NOCASE;");
    statement.bindText(1, reservationID);
    std::vector<ProtectedDropboxFolder> folders;
    while (statement.step()) {
        ProtectedDropboxFolder folder;
        folder.id = statement.text(0);
        folder.dropboxID = statement.optionalText(1);
        folder.savedPathLower = statement.text(2);
        folder.savedPathDisplay = statement.text(3);
        folder.displayName = statement.text(4);
        // Both observed paths are absent after a check that did not find the folder, while the
        // saved paths remain.
        folder.observedPathLower = statement.optionalText(5);
        folder.observedPathDisplay = statement.optionalText(6);
        // Any state text this build does not know asks for review.
        folder.state = protectedFolderStateFromRaw(statement.text(7)).value_or(ProtectedFolderState::reviewRequired);
        folder.createdAt = parsedTime(statement, 8).value_or(currentTime());
        folder.lastCheckedAt = parsedTime(statement, 9);
        folders.push_back(std::move(folder));
    }
    return folders;
}

// ---- Creating, editing, deleting -------------------------------------------------------------

std::string CatalogSyncStore::createReservation(const ClientReservationDraft& draft) {
    // The check for an empty choice looks at the collapsed list, since that is the list stored. It
    // comes before the transaction, so a refused draft writes nothing.
    const std::vector<DropboxSourceFolder> folders = collapseNestedFolders(draft.folders);
    if (folders.empty()) throw StoreError::execute(std::string(kReservationNeedsFolderMessage));
    const std::string id = newLowercaseID();
    // The reservation, its folders and the audit row share one transaction, so a failing folder
    // insert cannot leave a reservation without its folders. The id is made beforehand because it
    // is returned after the commit.
    inImmediateTransaction([&](Tx& tx) { insertReservation(tx, id, draft, folders, currentTime()); });
    return id;
}

void CatalogSyncStore::insertReservation(Tx& tx, const std::string& id, const ClientReservationDraft& draft,
                                         const std::vector<DropboxSourceFolder>& folders, SystemTime now) {
    requireOwnTransaction(tx);
    // The time is formatted once, so the reservation's created_at and updated_at and its folders'
    // created_at and last_checked_at hold identical text.
    const std::string nowText = formatIso8601(now);
    Statement reservation = prepare(
        "INSERT INTO reservations(id,project_id,source_id,client_name,client_access_started_at,duration_preset,"
        "retain_until,manual_status,promise_terms,comment,kept_for_now,client_finished,cleanup_approved,updated_at,"
        "created_at,project_label) VALUES(?1,?2,NULL,?3,?4,?5,?6,'client_access',NULL,?7,0,0,0,?8,?8,?9);");
    // The project id is a fixed prefix plus the reservation's own id, so it is distinct for each
    // reservation. The name shown then comes from the label stored as ?9.
    reservation.bindText(1, id)
        .bindText(2, std::string(kManualReservationIDPrefix) + id)
        .bindText(3, unicode::trimmed(draft.clientLabel))
        .bindText(4, formatIso8601(draft.accessStartedAt))
        .bindText(5, rawValue(draft.durationPreset))
        .bindText(6, formatIso8601(draft.retainUntil))
        .bindText(7, unicode::trimmed(draft.note))
        .bindText(8, nowText)
        .bindText(9, unicode::trimmed(draft.projectLabel));
    reservation.run();

    // At creation the folder is observed where it was saved.
    Statement folder = prepare(
        "INSERT INTO reservation_folders(id,reservation_id,dropbox_id,saved_path_lower,saved_path_display,"
        "display_name,observed_path_lower,observed_path_display,state,created_at,last_checked_at) "
        "VALUES(?1,?2,?3,?4,?5,?6,?4,?5,'active',?7,?7);");
    for (const DropboxSourceFolder& chosen : folders) {
        // SQLite refuses to bind to a statement that has run and was not reset. A reset keeps the
        // old bindings, so all seven values are bound again for each folder.
        folder.reset();
        // The saved path is stored in key form because recordReservationFolderObservation compares
        // it with the key of the observed path. In another form, an unmoved folder could be
        // reported as moved.
        folder.bindText(1, newLowercaseID())
            .bindText(2, id)
            .bindText(3, chosen.id)
            .bindText(4, reservationPathKey(chosen.pathLower))
            .bindText(5, chosen.pathDisplay)
            .bindText(6, chosen.name)
            .bindText(7, nowText);
        folder.run();
    }
    // This row is not written through auditReservation because the folder count has to be bound as
    // a value. It is the number after collapsing, which can be lower than the number in the draft.
    Statement audit = prepare(
        "INSERT INTO audit_log(timestamp,actor,event_type,entity_type,entity_id,details_json) "
        "VALUES(datetime('now'),'manager','client_reservation_created','reservation',?1,"
        "json_object('folderCount',?2,'dropboxMutation',0));");
    audit.bindText(1, id).bindInt(2, static_cast<std::int64_t>(folders.size()));
    audit.run();
}

void CatalogSyncStore::updateReservation(Tx& tx, const std::string& reservationID,
                                         const std::string& clientLabel, const std::string& projectLabel,
                                         const std::string& note, SystemTime accessStartedAt,
                                         ClientReservationDurationPreset preset,
                                         const std::optional<SystemTime>& retainUntil) {
    requireOwnTransaction(tx);
    // New terms withdraw an earlier cleanup approval, since that was given for the old ones. The
    // manual status, the kept and finished flags and the folder rows keep their values.
    Statement update = prepare(
        "UPDATE reservations SET client_name=?2,project_label=?3,comment=?4,client_access_started_at=?5,"
        "retain_until=?6,duration_preset=?7,cleanup_approved=0,updated_at=datetime('now') WHERE id=?1;");
    update.bindText(1, reservationID)
        .bindText(2, unicode::trimmed(clientLabel))
        .bindText(3, unicode::trimmed(projectLabel))
        .bindText(4, unicode::trimmed(note))
        .bindText(5, formatIso8601(accessStartedAt))
        .bindText(7, rawValue(preset));
    // Without an end date the column is set to NULL, which removes an earlier date and moves the
    // reservation to the front of loadReservations.
    if (retainUntil) update.bindText(6, formatIso8601(*retainUntil));
    else update.bindNull(6);
    update.run();
    auditReservation(connection(), "client_reservation_updated", reservationID, "'{\"dropboxMutation\":false}'");
}

void CatalogSyncStore::deleteReservation(Tx& tx, const std::string& reservationID) {
    requireOwnTransaction(tx);
    // SQLite cascades only while foreign keys are enabled on the connection. Folder rows that
    // stayed behind would go on protecting their paths, because protectionReason reads them
    // without looking at the reservation.
    Statement remove = prepare("DELETE FROM reservations WHERE id=?1;");  // folders cascade
    remove.bindText(1, reservationID);
    remove.run();
    auditReservation(connection(), "client_reservation_removed_local", reservationID,
                     "'{\"dropboxMutation\":false}'");
}

void CatalogSyncStore::extendReservation(Tx& tx, const std::string& reservationID, std::int64_t days) {
    requireOwnTransaction(tx);
    // An extension adds at least one day: 0 and -5 both count as 1, so this call cannot shorten a
    // promise.
    const std::int64_t clamped = std::max<std::int64_t>(days, 1);
    // Dates are compared as dates: the stored ISO text ("…T09:30:00Z") and datetime('now')
    // ("… 12:00:00") do not order correctly as text. No or no readable date counts as now.
    Statement update = prepare(
        "UPDATE reservations SET retain_until=datetime(CASE WHEN datetime(retain_until) IS NULL "
        "OR datetime(retain_until)<datetime('now') THEN datetime('now') ELSE datetime(retain_until) END,?2),"
        "manual_status='client_requested_extension',cleanup_approved=0,updated_at=datetime('now') WHERE id=?1;");
    update.bindText(1, reservationID).bindText(2, "+" + std::to_string(clamped) + " days");
    update.run();
    // The row records the days actually added, after the lower limit, and not the number asked
    // for.
    Statement audit = prepare(
        "INSERT INTO audit_log(timestamp,actor,event_type,entity_type,entity_id,details_json) "
        "VALUES(datetime('now'),'manager','retention_extended','reservation',?1,json_object('days',?2));");
    audit.bindText(1, reservationID).bindInt(2, clamped);
    audit.run();
}

void CatalogSyncStore::keepReservationForNow(Tx& tx, const std::string& reservationID) {
    requireOwnTransaction(tx);
    // Keeping a reservation withdraws the cleanup approval but leaves the end date and the manual
    // status alone.
    Statement update = prepare(
        "UPDATE reservations SET kept_for_now=1,cleanup_approved=0,updated_at=datetime('now') WHERE id=?1;");
    update.bindText(1, reservationID);
    update.run();
    auditReservation(connection(), "keep_for_now", reservationID, "'{}'");
}

void CatalogSyncStore::markReservationClientFinished(Tx& tx, const std::string& reservationID) {
    requireOwnTransaction(tx);
    // The finished mark neither grants nor withdraws the cleanup approval, and the end date stays.
    // The folders remain protected, since protectionReason does not read these flags.
    Statement update = prepare(
        "UPDATE reservations SET client_finished=1,manual_status='client_confirmed_downloaded',"
        "updated_at=datetime('now') WHERE id=?1;");
    update.bindText(1, reservationID);
    update.run();
    auditReservation(connection(), "client_finished", reservationID, "'{}'");
}

// ---- Folder checks -----------------------------------------------------------------------------

std::string CatalogSyncStore::reservationFolderSavedPath(const std::string& folderID) {
    OperationLock lock(*this);
    return reservationFolderSavedPathLocked(folderID);
}

std::string CatalogSyncStore::reservationFolderSavedPathLocked(const std::string& folderID) {
    // The caller must hold the lock. A missing row and a NULL path end in the same error, so a
    // returned path is one that was really stored.
    Statement statement = prepare("SELECT saved_path_lower FROM reservation_folders WHERE id=?1 LIMIT 1;");
    statement.bindText(1, folderID);
    std::optional<std::string> saved;
    if (statement.step()) saved = statement.optionalText(0);
    if (!saved) throw StoreError::execute(std::string(kProtectedFolderMissingMessage));
    return *saved;
}

void CatalogSyncStore::recordReservationFolderObservation(const std::string& folderID,
                                                          const std::optional<DropboxSourceFolder>& observed,
                                                          SystemTime checkedAt) {
    OperationLock lock(*this);
    // An unknown folder is refused before anything is written, found or not.
    const std::string saved = reservationFolderSavedPathLocked(folderID);
    // These defaults describe a folder that was not found: no observed path and the state missing.
    // Storing them erases the last observed place, so from then on protectionReason has only the
    // cloud id and the saved path to go by.
    std::optional<std::string> observedLower;
    std::optional<std::string> observedDisplay;
    ProtectedFolderState state = ProtectedFolderState::missing;
    if (observed) {
        // Both sides are keys, so a rename that changes only letter case stays active. With
        // "/clients/anna" saved, an observed "/archive/anna" means moved. The saved path is not
        // rewritten, so a folder that returns becomes active again.
        observedLower = reservationPathKey(observed->pathLower);
        observedDisplay = observed->pathDisplay;
        state = *observedLower == saved ? ProtectedFolderState::active : ProtectedFolderState::moved;
    }
    runTransaction([&](Tx& tx) {
        updateReservationFolderState(tx, folderID, observedLower, observedDisplay, state, checkedAt);
    });
}

void CatalogSyncStore::updateReservationFolderState(Tx& tx, const std::string& folderID,
                                                    const std::optional<std::string>& observedPathLower,
                                                    const std::optional<std::string>& observedPathDisplay,
                                                    ProtectedFolderState state, SystemTime checkedAt) {
    requireOwnTransaction(tx);
    // An absent path is written as NULL and replaces the earlier observation. last_checked_at
    // takes the caller's time of the check, while the audit row below takes the time of writing.
    Statement update = prepare(
        "UPDATE reservation_folders SET observed_path_lower=?2,observed_path_display=?3,state=?4,last_checked_at=?5 "
        "WHERE id=?1;");
    update.bindText(1, folderID)
        .bindText(2, observedPathLower)
        .bindText(3, observedPathDisplay)
        .bindText(4, rawValue(state))
        .bindText(5, formatIso8601(checkedAt));
    update.run();
    Statement audit = prepare(
        "INSERT INTO audit_log(timestamp,actor,event_type,entity_type,entity_id,details_json) "
        "VALUES(datetime('now'),'system','protected_folder_reconciled','reservation_folder',?1,"
        "json_object('state',?2,'dropboxMutation',0));");
    audit.bindText(1, folderID).bindText(2, rawValue(state));
    audit.run();
}

std::optional<std::string> CatalogSyncStore::protectionReason(const std::optional<std::string>& cloudID,
                                                              const std::string& path) {
    OperationLock lock(*this);
    // The target gets the same key form as the stored folders, so letter case and Unicode spelling
    // do not decide whether a path is protected.
    const std::string target = reservationPathKey(path);
    // Every recorded folder protects, whatever its state or its reservation's.
    Statement statement = prepare(
        "SELECT dropbox_id,saved_path_lower,observed_path_lower FROM reservation_folders "
        "ORDER BY length(saved_path_lower) DESC;");
    while (statement.step()) {
        const auto folderCloudID = statement.optionalText(0);
        const std::string saved = reservationPathKey(statement.text(1));
        const auto observed = statement.optionalText(2);
        // One hit is enough: the same cloud id, the saved path or the observed path, so a moved
        // folder protects both its old and its new place. The added slash makes "/clients/anna"
        // cover "/clients/anna/raw" but not "/clients/anna2". An empty saved key, the root, covers
        // every path. Absent ids on both sides do not count as equal.
        const bool protectedPath = (cloudID && folderCloudID && *cloudID == *folderCloudID) || saved == target ||
                                   target.starts_with(saved + "/") ||
                                   (observed && isSameOrDescendantPath(*observed, target));
        if (protectedPath) return std::string(kProtectedReason);
    }
    return std::nullopt;
}

}  // namespace vandrel
