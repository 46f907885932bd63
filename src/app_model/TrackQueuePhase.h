#pragma once
// What the screens derive from the published queue each time they draw: a job's status word
// and colour, a track's phase, the state and action of its play control, and the video job
// that needs attention with its message. Pure functions over the queue as published (jobs
// in queue order); they read nothing else, allocate nothing beyond the texts they return
// and run in one or two linear passes. AppModel's members of the same names feed them its
// published fields.
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "app_model/ThemeColor.h"
#include "model/MediaTrack.h"
#include "model/QueueRecords.h"
#include "support/Time.h"

namespace vandrel {

// The phase of one track; never stored or sent.
enum class TrackQueuePhase { idle, ready, running, pausing, paused, needsAttention };
std::string_view rawValue(TrackQueuePhase phase);

// What a row needs beyond the job itself: the time of the look, and the job whose project is
// in the disk preflight (ProjectPreflightProgress::jobID), if any.
// A time alone converts: a look with no preflight.
struct QueueRowContext {
    QueueRowContext() = default;
    QueueRowContext(SystemTime at, std::optional<std::string> preflight = std::nullopt)  // NOLINT: implicit
        : now(at), preflightJobID(std::move(preflight)) {}

    SystemTime now{};
    std::optional<std::string> preflightJobID;
    bool operator==(const QueueRowContext&) const = default;
};

// The status word: "Сверяем с диском" for the job in the preflight, else "Скачивается" while
// QueueSnapshot::hasRecentTransferActivity(now), else shortLabel(state). A fixed text: the
// view lives as long as the program.
std::string_view queueJobStatusWord(const QueueSnapshot& job, const QueueRowContext& context);
// accent for the first two cases of the word; otherwise by state: downloading,
// pause_requested, verifying accent; queued, paused, skipped_for_now textSecondary; verified
// success; the four waiting states and retry_backoff warning; failed and insufficient_space
// danger.
ThemeColor queueJobStatusColor(const QueueSnapshot& job, const QueueRowContext& context);
// Word and colour from one look at the row (what a list row shows together).
struct QueueJobStatus {
    std::string_view word;
    ThemeColor color = ThemeColor::textSecondary;
    bool operator==(const QueueJobStatus&) const = default;
};
QueueJobStatus queueJobStatus(const QueueSnapshot& job, const QueueRowContext& context);
// A small number that changes exactly when the word or colour's dependence on the context
// does (recent activity, preflight): what a list compares instead of the texts.
unsigned queueJobStatusKey(const QueueSnapshot& job, const QueueRowContext& context);

// True when some job of the track is neither failed_needs_attention nor skipped_for_now, has
// files chosen, and, when verified, not all of them verified.
bool trackHasRemainingWork(std::span<const QueueSnapshot> queue, MediaTrack track);

// The published fields the phase and the play control read besides the queue.
struct TrackControlInputs {
    std::optional<std::string> preflightJobID;
    bool transferActive = false;  // activeTransferTracks holds the track
    bool continuous = false;      // continuousQueueByTrack (missing: false)
    bool managerQueueAuthorized = false;
    bool pauseCommandInFlight = false;
    bool queueRecoveryInFlight = false;
};

// Running (preflight of one of its jobs, an active transfer, or a job downloading,
// verifying, pause_requested or retry_backoff) and pausing (a job pause_requested or
// paused): pausing; running: running; a failed job: needsAttention; pausing: paused;
// remaining work in continuous mode: paused; remaining work: ready; else idle.
TrackQueuePhase trackQueuePhase(std::span<const QueueSnapshot> queue, MediaTrack track,
                                const TrackControlInputs& inputs);
// Disabled while a pause command or a recovery search runs, for a track without jobs, and
// for the phases idle and pausing; ready and paused only unless the manager authorised the
// queue and work remains; running and needsAttention are enabled.
bool isPlayControlDisabled(std::span<const QueueSnapshot> queue, MediaTrack track,
                           const TrackControlInputs& inputs);
// Both from one pass over the queue.
struct TrackControlState {
    TrackQueuePhase phase = TrackQueuePhase::idle;
    bool playControlDisabled = true;
};
TrackControlState trackControlState(std::span<const QueueSnapshot> queue, MediaTrack track,
                                    const TrackControlInputs& inputs);
// Both tracks' (photo, video; inputs in that order) from one pass over the queue, for a
// screen that shows both.
std::array<TrackControlState, 2> trackControlStates(std::span<const QueueSnapshot> queue,
                                                    const std::array<TrackControlInputs, 2>& inputs);

// What pressing the play control does in a phase (it does not test whether it is disabled).
enum class PlayControlAction { nothing, confirmContinuousStart, pause, resume, findExactReplacement };
PlayControlAction playControlAction(TrackQueuePhase phase);

// The first video job in failed_needs_attention (photo jobs never count), or none.
const QueueSnapshot* firstVideoJobNeedingAttention(std::span<const QueueSnapshot> queue);
// userFacingErrorText of that job's last error; none without the job or its error.
std::optional<std::string> videoAttentionMessage(std::span<const QueueSnapshot> queue, bool retryAtHand);
// True when that job's last error contains "ffprobe" (case-sensitive).
bool videoAttentionIsPlaybackProbeFailure(std::span<const QueueSnapshot> queue);

}  // namespace vandrel
