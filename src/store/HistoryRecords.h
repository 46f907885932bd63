#pragma once
// Records of the history readers and of restart recovery.
#include <cstdint>
#include <optional>
#include <string>

namespace vandrel {

// One application event as the history reader returns it (newest first).
struct ApplicationEventRow {
    std::string timestamp;  // as stored
    std::string event;
    std::optional<std::string> reason;  // cut to 400 characters

    bool operator==(const ApplicationEventRow&) const = default;
};

// How long one recent download took from its start to its staging for verification.
struct DownloadDurationSample {
    double seconds = 0;
    std::int64_t size = 0;  // the file's size; 0 when the file is unknown

    bool operator==(const DownloadDurationSample&) const = default;
};

// What restart recovery left for the user's message.
struct RecoverySummary {
    std::int64_t restoredTasks = 0;      // jobs downloading, verifying or retry_backoff
    std::int64_t waitingForDisk = 0;     // jobs waiting_for_disk
    std::int64_t waitingForNetwork = 0;  // jobs waiting_for_network
    std::int64_t needsAttention = 0;     // jobs failed_needs_attention
    std::string message;

    bool operator==(const RecoverySummary&) const = default;
};

}  // namespace vandrel
