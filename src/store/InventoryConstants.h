#pragma once
// Texts of the inventory sessions and their commit. SQLiteStore inherits them, so each is also
// spelled SQLiteStore::kName.
#include <string_view>

namespace vandrel {

struct InventoryConstants {
    // ---- Ingest sessions and staging (SQLiteStore+InventoryStaging.cpp) -----------------
    // A listing of a source's changes keeps its position under a cursor row of its own,
    // "changes|" + the source key, until its last page: the source key's row is written
    // only with that page (which also drops the changes row), so an interrupted listing of
    // changes is never taken for an interrupted full listing.
    static constexpr std::string_view kInventoryChangesCursorPrefix = "changes|";

    // ---- Inventory commit and project records (SQLiteStore+InventoryCommit.cpp) ---------
    static constexpr std::string_view kMissingFromScanReason = "Source not found in latest complete scan";
    static constexpr std::string_view kDuplicateExclusionPrefix = "Потенциальный дубликат · совпадает по содержимому с ";
};

}  // namespace vandrel
