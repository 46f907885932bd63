#pragma once
// The roles under which the list models show their rows (RecordListModel.h). Role names are
// the records' field names; a queue row also has the derived roles "statusTitle",
// "recentTransferActivity", "statusWord" and "statusColor" (a ThemeColor's raw value),
// computed from a QueueRowContext: the time of the refresh (only through the 8 s window of
// recent transfer activity) and the job in the disk preflight (queueJobStatusKey is the
// time key).
#include <string>

#include "app_model/RecordListModel.h"
#include "app_model/TrackQueuePhase.h"
#include "model/ArchiveVolume.h"
#include "model/InventoryRecords.h"
#include "model/QueueRecords.h"
#include "model/UpdateRecords.h"
#include "store/InventoryRow.h"

namespace vandrel {

#define VANDREL_ROW_FACE(T)                                      \
    template <>                                                  \
    struct RowFace<T> {                                          \
        static std::string id(const T& row);                     \
        static const RoleTable<T>& roles();                      \
        static const DerivedRoleTable<T>& derived();             \
        static std::uint64_t timeKey(const T& row, SystemTime now); \
    };

template <>
struct RowFace<QueueSnapshot> {
    using Context = QueueRowContext;
    static std::string id(const QueueSnapshot& row);
    static const RoleTable<QueueSnapshot>& roles();
    static const DerivedRoleTable<QueueSnapshot>& derived();
    static std::uint64_t timeKey(const QueueSnapshot& row, const QueueRowContext& context);
};
VANDREL_ROW_FACE(QueueFileSnapshot)
VANDREL_ROW_FACE(InventoryRow)
VANDREL_ROW_FACE(ArchiveVolumeSnapshot)
VANDREL_ROW_FACE(ArchiveFolderSnapshot)
VANDREL_ROW_FACE(HistoryRow)
VANDREL_ROW_FACE(RetentionReservation)
VANDREL_ROW_FACE(ArchiveCatalogSearchHit)

#undef VANDREL_ROW_FACE

}  // namespace vandrel
