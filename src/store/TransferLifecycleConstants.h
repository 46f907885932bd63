#pragma once
// Texts and limits of the file transfer lifecycle and the transfer journal. SQLiteStore inherits
// them, so each is also spelled SQLiteStore::kName.
#include <chrono>
#include <cstdint>
#include <string_view>

namespace vandrel {

struct TransferLifecycleConstants {
    // ---- File transfer lifecycle (SQLiteStore+Lifecycle.cpp) ----------------------------
    // Texts the steps write and other code matches on:
    static constexpr std::string_view kStagedRecoveryDecision = "download_staged_for_post_verification";
    static constexpr std::string_view kRetryRecoveryDecision = "transient_network_retry";
    static constexpr std::string_view kRevisionAdoptedEvent = "remote_revision_adopted";
    static constexpr std::string_view kRevisionAdoptedReasonPrefix =
        "Файл в Dropbox перезалили: взяли новую версию, rev ";
    static constexpr std::int64_t kMaxRevisionAdoptionsPerDay = 3;

    // ---- Transfer journal (SQLiteStore+Journal.cpp) -------------------------------------
    static constexpr std::string_view kCheckpointTargetHasRowsMessage = "Checkpoint target already contains rows.";
    static constexpr std::chrono::milliseconds kTelemetryWriteInterval{500};
};

}  // namespace vandrel
