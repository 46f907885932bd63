#pragma once
// Records the inventory session operations of the store read back: the progress counters
// of a session, the listing position of one source and the cursors a later inventory may
// continue from.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace vandrel {

// The counters of one inventory ingest session; all 0 when the session does not exist.
struct InventorySessionCounters {
    std::int64_t insertedFiles = 0;          // staged rows of the session
    std::int64_t overlapDuplicateFiles = 0;  // files listed again after they were staged
    std::int64_t overlapDuplicateBytes = 0;  // staged sizes of those files
    std::int64_t pagesCommitted = 0;
    std::int64_t maximumBatchFiles = 0;      // largest page, counted before de-duplication

    bool operator==(const InventorySessionCounters&) const = default;
};

// Where the listing of one source of a session stands.
struct InventoryCursorState {
    std::optional<std::string> cursor;  // absent when the last page came without one
    bool completed = false;             // the last page of the source has been staged

    bool operator==(const InventoryCursorState&) const = default;
};

// A recent completed session of the same configuration and, per source key, the cursor at
// which its listing ended.
struct ReusableInventoryCursors {
    std::string sessionID;
    std::map<std::string, std::string> cursors;

    bool operator==(const ReusableInventoryCursors&) const = default;
};

}  // namespace vandrel
