// The automatic retry of failed jobs whose failure heals by itself, and the count of failed
// jobs. Both swallow every error: a track that cannot be read does not stop the other, a
// job that changed meanwhile is refused by the store and skipped.
#include <array>

#include "engine/ApplicationEvents.h"
#include "engine/VandrelCore.h"
#include "support/Unicode.h"

namespace vandrel {

namespace {

// Failures that heal by themselves (matched as case-sensitive substrings).
constexpr std::array<std::string_view, 3> kSelfHealingFailures{
    "Лимит RAM для сетевого pipeline исчерпан",
    "Dropbox revision/ETag изменился во время загрузки",
    "Файл в Dropbox не тот, что в инвентаре",
};
constexpr std::size_t kEventReasonCharacters = 70;

bool isSelfHealingFailure(std::string_view reason) {
    if (reason.empty()) return false;
    for (std::string_view text : kSelfHealingFailures)
        if (reason.find(text) != std::string_view::npos) return true;
    return false;
}

}  // namespace

std::int64_t VandrelCore::failedJobs() noexcept {
    std::int64_t count = 0;
    for (MediaTrack track : kAllMediaTracks) {
        try {
            count += static_cast<std::int64_t>(store_->loadFailedJobReasons(track).size());
        } catch (...) {
        }
    }
    return count;
}

void VandrelCore::retryFailedJobs() noexcept {
    for (MediaTrack track : kAllMediaTracks) {
        std::vector<FailedJobReason> failed;
        try {
            failed = store_->loadFailedJobReasons(track);
        } catch (...) {
            continue;
        }
        for (const FailedJobReason& job : failed) {
            if (!isSelfHealingFailure(job.reason)) continue;
            try {
                store_->retryFailedTransfer(job.jobID);
            } catch (...) {
                continue;
            }
            try {
                recordApplicationEventBestEffort(
                    *store_, "failed_job_auto_retried",
                    job.jobID + " · " + unicode::graphemePrefix(job.reason, kEventReasonCharacters));
            } catch (...) {
            }
        }
    }
}

}  // namespace vandrel
