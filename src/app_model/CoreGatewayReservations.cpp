// The gateway's client reservation operations: local records only, the cloud never changed.
#include "app_model/CoreGateway.h"

namespace vandrel {

// The store method takes no Tx, so none is opened here, in contrast to the edits below.
std::string CoreGateway::createReservation(const ClientReservationDraft& draft) {
    return core_->store().createReservation(draft);
}

// Replaces the details as a set: labels, note, start time and preset have no "unchanged" value, so
// a caller editing one of them must pass the current values of the others. Only retainUntil may be
// absent.
void CoreGateway::updateReservation(const std::string& reservationID, const std::string& clientLabel,
                                    const std::string& projectLabel, const std::string& note,
                                    SystemTime accessStartedAt, ClientReservationDurationPreset preset,
                                    const std::optional<SystemTime>& retainUntil) {
    SQLiteStore& store = core_->store();
    // An immediate transaction in SQLite claims the write lock at its start, so a competing writer
    // is met before the update begins and not halfway through it.
    store.inImmediateTransaction([&](SQLiteStore::Tx& tx) {
        store.updateReservation(tx, reservationID, clientLabel, projectLabel, note, accessStartedAt, preset,
                                retainUntil);
    });
}

void CoreGateway::deleteReservation(const std::string& reservationID) {
    SQLiteStore& store = core_->store();
    store.inImmediateTransaction([&](SQLiteStore::Tx& tx) { store.deleteReservation(tx, reservationID); });
}

// The extension is counted in whole days, so two weeks is 14. The number is not range-checked here
// and reaches the store as given.
void CoreGateway::extendReservation(const std::string& reservationID, std::int64_t days) {
    SQLiteStore& store = core_->store();
    store.inImmediateTransaction([&](SQLiteStore::Tx& tx) { store.extendReservation(tx, reservationID, days); });
}

void CoreGateway::keepReservationForNow(const std::string& reservationID) {
    SQLiteStore& store = core_->store();
    store.inImmediateTransaction([&](SQLiteStore::Tx& tx) { store.keepReservationForNow(tx, reservationID); });
}

void CoreGateway::markReservationClientFinished(const std::string& reservationID) {
    SQLiteStore& store = core_->store();
    store.inImmediateTransaction(
        [&](SQLiteStore::Tx& tx) { store.markReservationClientFinished(tx, reservationID); });
}

// Goes through the engine and not straight to the store, and opens no transaction of its own.
std::vector<RetentionReservation> CoreGateway::refreshReservationFolderPaths() {
    return core_->refreshReservationFolderPaths();
}

}  // namespace vandrel
