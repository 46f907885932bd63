// The scripted gateway's client reservation operations: recorded, failed on cue, else the
// engine's.
#include "ScriptedCoreGateway.h"

namespace vandrel::test {

std::string ScriptedCoreGateway::createReservation(const ClientReservationDraft& draft) {
    // The name goes to enter alone: unlike the calls below that take a reservationID, this one has
    // none to give.
    enter("createReservation");
    return CoreGateway::createReservation(draft);
}

void ScriptedCoreGateway::updateReservation(const std::string& reservationID, const std::string& clientLabel,
                                            const std::string& projectLabel, const std::string& note,
                                            SystemTime accessStartedAt, ClientReservationDurationPreset preset,
                                            const std::optional<SystemTime>& retainUntil) {
    // Just the ID is passed to enter; the new labels, times and preset go to the engine, and a
    // test of their values has to look there.
    enter("updateReservation", reservationID);
    CoreGateway::updateReservation(reservationID, clientLabel, projectLabel, note, accessStartedAt, preset,
                                   retainUntil);
}

void ScriptedCoreGateway::deleteReservation(const std::string& reservationID) {
    enter("deleteReservation", reservationID);
    CoreGateway::deleteReservation(reservationID);
}

void ScriptedCoreGateway::extendReservation(const std::string& reservationID, std::int64_t days) {
    // The number of days is not in the argument, so extensions of one reservation by 7 and by 30
    // days look the same to enter.
    enter("extendReservation", reservationID);
    CoreGateway::extendReservation(reservationID, days);
}

void ScriptedCoreGateway::keepReservationForNow(const std::string& reservationID) {
    enter("keepReservationForNow", reservationID);
    CoreGateway::keepReservationForNow(reservationID);
}

void ScriptedCoreGateway::markReservationClientFinished(const std::string& reservationID) {
    enter("markReservationClientFinished", reservationID);
    CoreGateway::markReservationClientFinished(reservationID);
}

std::vector<RetentionReservation> ScriptedCoreGateway::refreshReservationFolderPaths() {
    // A throw from enter ends the call before the engine begins the refresh, so the caller gets no
    // list at all, not an empty one.
    enter("refreshReservationFolderPaths");
    return CoreGateway::refreshReservationFolderPaths();
}

}  // namespace vandrel::test
