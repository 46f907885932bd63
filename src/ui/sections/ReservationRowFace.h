#pragma once
// The client reservations card's rows as a list model, keyed by the reservation's id. Roles:
// reservationID, project, client, deadline, access ("" none), comment ("" none) and
// folderLines, a list of {folderID, path, symbol, stateText, colorToken, observedText}.
#include "app_model/RecordListModel.h"
#include "ui/sections/ReservationsDerivations.h"

namespace vandrel {

template <>
struct RowFace<ReservationRowLook> {
    static std::string id(const ReservationRowLook& row) { return row.id; }
    static const RoleTable<ReservationRowLook>& roles();
    static const DerivedRoleTable<ReservationRowLook>& derived();
    static std::uint64_t timeKey(const ReservationRowLook&, SystemTime) { return 0; }
};

}  // namespace vandrel
