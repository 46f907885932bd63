#pragma once
// SQLiteStore: the one gateway to the application's SQLite database (the queue and the
// archive tables live in the same file and are reached through the same object).
//
// Its operations are grouped by topic, one class per topic, each in its own header and
// implemented in the SQLiteStore+<Theme>.cpp files named there; all of them share one
// connection and one lock (store/StoreCore.h, which also says how operations, bodies and
// transactions relate). Callers see one class: store.name(...), SQLiteStore::Tx and
// SQLiteStore::kName, whichever topic the name comes from. The texts, limits and queries
// of each topic live in the topic's store/<Topic>Constants.h.
#include <filesystem>
#include <optional>

#include "store/ArchiveIndexStore.h"
#include "store/CatalogSyncStore.h"
#include "store/HousekeepingStore.h"
#include "store/InventorySessionStore.h"
#include "store/QueueCommandStore.h"
#include "store/QueuePlanningStore.h"
#include "store/StoreCore.h"
#include "store/ThroughputStore.h"
#include "store/TransferLifecycleStore.h"

namespace vandrel {

// The store is also the transfer engine's journal (TransferJournal, through
// TransferLifecycleStore).
class SQLiteStore final : public HousekeepingStore,
                          public QueuePlanningStore,
                          public ArchiveIndexStore,
                          public CatalogSyncStore,
                          public InventorySessionStore,
                          public ThroughputStore,
                          public QueueCommandStore,
                          public TransferLifecycleStore {
public:
    // Opens the database at `databasePath` (default: defaultDatabasePath()), creating its
    // folder when missing; folder failures are thrown as the file system's own error.
    // Read-write opens create the file; read-only opens require it and set query_only.
    // A failed open throws StoreError::open. Migrations are not run here: the owner of the
    // read-write store calls migrate() before any other operation.
    explicit SQLiteStore(std::optional<std::filesystem::path> databasePath = std::nullopt,
                         bool readOnly = false);
    // Writes the telemetry still waiting, then closes the connection.
    ~SQLiteStore();
    SQLiteStore(const SQLiteStore&) = delete;
    SQLiteStore& operator=(const SQLiteStore&) = delete;

private:
    // The topics reach each other's bodies through the whole store.
    friend class HousekeepingStore;
    friend class QueuePlanningStore;
    friend class ArchiveIndexStore;
    friend class CatalogSyncStore;
    friend class InventorySessionStore;
    friend class ThroughputStore;
    friend class QueueCommandStore;
    friend class TransferLifecycleStore;
};

}  // namespace vandrel
