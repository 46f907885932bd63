#pragma once
// Texts and limits of the store's settings, history, compaction and restart recovery. SQLiteStore
// inherits them, so each is also spelled SQLiteStore::kName.
#include <cstdint>
#include <string_view>

namespace vandrel {

struct StoreHousekeepingConstants {
    // ---- Settings (SQLiteStore+Settings.cpp) --------------------------------------------
    static constexpr std::string_view kRetentionSelectionNotUTF8 = "Retention folder selection is not UTF-8 JSON";
    static constexpr std::string_view kSourceConfigurationNotUTF8 = "Source configuration is not UTF-8 JSON";
    static constexpr std::string_view kSourceConfigurationMetadataNotUTF8 =
        "Source configuration metadata is not UTF-8 JSON";
    static constexpr std::string_view kAcceptanceReportNotUTF8 = "Acceptance report is not UTF-8 JSON";
    static constexpr std::string_view kPhysicalAcceptanceNotUTF8 = "Physical acceptance status is not UTF-8 JSON";
    // Reason of the history row written when the source configuration invalidates the inventory.
    static constexpr std::string_view kInventoryInvalidatedReason = "source_or_media_configuration_changed";

    // ---- Job history, application events and audit log (SQLiteStore+History.cpp) --------
    static constexpr std::string_view kApplicationJobID = "application";
    static constexpr std::string_view kTransferEventJobID = "native-transfer";
    // details_json of every application event.
    static constexpr std::string_view kApplicationEventDetails = R"({"containsSecrets":false})";

    // ---- Compaction, backups and diagnostics export (SQLiteStore+Compaction.cpp) --------
    // The compacted copy while a compaction runs, and the prefix of the backups it leaves.
    static constexpr std::string_view kCompactingFileName = "vandrel-compacting.sqlite3";
    static constexpr std::string_view kCompactionBackupPrefix = "vandrel-before-compact-";
    // Beside the database: every store of any process holds a shared lock on this file while
    // its connection is open; a compaction swaps the file only under the exclusive lock.
    static constexpr std::string_view kLockFileSuffix = "-lock";
    // The compaction was skipped because another connection still uses the database.
    static constexpr std::string_view kCompactionBusyMessage =
        "База данных используется другим соединением, сжатие отложено";
    // Rows of history in the diagnostics export.
    static constexpr std::int64_t kDiagnosticsHistoryRows = 2000;

    // ---- Restart recovery (SQLiteStore+Recovery.cpp) ------------------------------------
    static constexpr std::string_view kNoRecoveryMessage = "Незавершённых задач для восстановления нет";
};

}  // namespace vandrel
