#pragma once
// Texts and limits of the manager commands, pause/resume/retry, queue snapshots and summaries.
// SQLiteStore inherits them, so each is also spelled SQLiteStore::kName.
#include <cstdint>
#include <string_view>

namespace vandrel {

struct QueueCommandConstants {
    // ---- Manager project and file commands (SQLiteStore+ManagerCommands.cpp) ------------
    static constexpr std::string_view kManagerExclusionReason = "Пропущено менеджером";
    static constexpr std::string_view kFileSelectionRefusal =
        "Активный или уже проверенный файл нельзя исключить из очереди.";
    static constexpr std::string_view kRestoredToQueueDetails =
        R"({"originalQueuePositionPreserved":true,"cloudMutation":0})";

    // ---- Pause, resume and retry (SQLiteStore+PauseResume.cpp) --------------------------
    static constexpr std::string_view kCredentialRestoredReason =
        "Dropbox подключён; продолжение с durable checkpoint.";
    static constexpr std::string_view kCheckpointRecoveryReason =
        "Resume re-enabled renamed-folder recovery; integrity gates remain enabled.";
    static constexpr std::string_view kResumedPausedReason =
        "Track not paused and auto-resume on: interrupted shoot returned to the queue.";
    static constexpr std::string_view kResumedDeferredReason =
        "Deferred shoot still has files to download: returned to the queue.";
    static constexpr std::string_view kRetryFromCheckpointReason =
        "Повторить с durable checkpoint; local and Dropbox mutations absent.";
    static constexpr std::string_view kRetryUnavailableMessage = "Failed transfer is no longer available for retry.";

    // ---- Queue snapshots (SQLiteStore+Snapshots.cpp) ------------------------------------
    static constexpr std::int64_t kMaxQueueFilePageSize = 250;
    static constexpr std::string_view kProjectETAScopePrefix = "project:";
    // The index through which loadQueueSnapshots reads the facts of all files in id order
    // (one ordered scan instead of a lookup per file). Read models are right without it,
    // only slow on large queues.
    static constexpr std::string_view kQueueSnapshotIndexName = "files_queue_snapshot";

    // ---- Queue summaries, overviews and lookups (SQLiteStore+Summaries.cpp) -------------
    static constexpr std::string_view kCapacityWarningText =
        "Очереди нужно больше места, чем свободно на диске с учётом запаса. Часть проектов поместится; для "
        "остальных подготовьте следующий диск — очередь остановится на границе сама, ничего не потеряется.";
    static constexpr std::string_view kInventoryStatusNoCloudFiles = "Исключено: нет подходящих видео";
    static constexpr std::string_view kInventoryStatusNotDownloaded = "Не скачано";
    static constexpr std::string_view kInventoryStatusNeedsHashVerification = "Требует hash verification";
    static constexpr std::string_view kInventoryStatusPartial = "Частично";
    static constexpr std::string_view kActiveQueueETAScope = "active_queue";
};

}  // namespace vandrel
