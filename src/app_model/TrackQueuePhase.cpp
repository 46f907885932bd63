/*
 * Reduces the queue to a few yes/no facts per track and derives the phase and the play control
 * from those facts alone. The path is addJob() for each job, then phaseOf(), then
 * controlStateOf(); the single-track functions gather through factsOf(), while
 * trackControlStates() fills two sets of facts in one pass. Row status is separate:
 * queueJobStatusKey() picks the case, and queueJobStatus() turns it into word and colour. No state
 * is kept between calls, so the results hold only for the queue and inputs passed in.
 */
#include "app_model/TrackQueuePhase.h"

#include "model/DisplayTexts.h"
#include "model/TransferState.h"

namespace vandrel {

namespace {
using JobState = TransferState;

bool inPreflight(const QueueSnapshot& job, const std::optional<std::string>& preflightJobID) {
    return preflightJobID && *preflightJobID == job.id;
}

// The facts of a track's jobs, in one pass.
struct TrackFacts {
    // Facts only ever turn from false to true, so the order of the jobs does not affect the
    // result.
    bool hasJobs = false;
    bool running = false;
    bool pausing = false;
    bool attention = false;
    bool remaining = false;
};

// Counts matter only for a verified job: 3 of 5 files verified is remaining work, 5 of 5 is not. A
// paused job with 5 of 5 still counts, because its state is not verified yet. Zero selected files
// never count.
bool isRemainingWork(const QueueSnapshot& job) {
    if (job.state == JobState::failed_needs_attention || job.state == JobState::skipped_for_now) return false;
    if (job.selectedFiles <= 0) return false;
    return job.state != JobState::verified || job.selectedFiles != job.verifiedFiles;
}

// Adds one job of the track to its facts.
void addJob(TrackFacts& facts, const QueueSnapshot& job, const std::optional<std::string>& preflightJobID) {
    facts.hasJobs = true;
    switch (job.state) {
        case JobState::downloading:
        case JobState::verifying:
        case JobState::retry_backoff: facts.running = true; break;
        // Sets both facts, which phaseOf() reads as pausing; a job already paused sets only the
        // second and so can yield paused.
        case JobState::pause_requested: facts.running = facts.pausing = true; break;
        case JobState::paused: facts.pausing = true; break;
        case JobState::failed_needs_attention: facts.attention = true; break;
        // The other states, such as queued or waiting for disk, add nothing here and can only
        // count as remaining work below.
        default: break;
    }
    if (!facts.running && inPreflight(job, preflightJobID)) facts.running = true;
    if (!facts.remaining && isRemainingWork(job)) facts.remaining = true;
}

TrackFacts factsOf(std::span<const QueueSnapshot> queue, MediaTrack track, const TrackControlInputs& inputs) {
    TrackFacts facts;
    // An active transfer makes the track running even when none of its jobs is in a running state.
    facts.running = inputs.transferActive;
    for (const auto& job : queue)
        if (job.mediaTrack == track) addJob(facts, job, inputs.preflightJobID);
    return facts;
}

// The order of the tests is the priority. A failed job beside a downloading one gives running, and
// needsAttention appears only once nothing runs. A paused job beside a downloading one gives
// pausing.
TrackQueuePhase phaseOf(const TrackFacts& facts, bool continuous) {
    if (facts.running && facts.pausing) return TrackQueuePhase::pausing;
    if (facts.running) return TrackQueuePhase::running;
    if (facts.attention) return TrackQueuePhase::needsAttention;
    if (facts.pausing) return TrackQueuePhase::paused;
    if (facts.remaining && continuous) return TrackQueuePhase::paused;
    if (facts.remaining) return TrackQueuePhase::ready;
    return TrackQueuePhase::idle;
}
}  // namespace

std::string_view rawValue(TrackQueuePhase phase) {
    switch (phase) {
        case TrackQueuePhase::idle: return "idle";
        case TrackQueuePhase::ready: return "ready";
        case TrackQueuePhase::running: return "running";
        case TrackQueuePhase::pausing: return "pausing";
        case TrackQueuePhase::paused: return "paused";
        case TrackQueuePhase::needsAttention: return "needsAttention";
    }
    return "idle";
}

// Preflight is tested first, so a job that is in preflight and also had recent activity gets 2.
unsigned queueJobStatusKey(const QueueSnapshot& job, const QueueRowContext& context) {
    if (inPreflight(job, context.preflightJobID)) return 2;
    return job.hasRecentTransferActivity(context.now) ? 1 : 0;
}

QueueJobStatus queueJobStatus(const QueueSnapshot& job, const QueueRowContext& context) {
    switch (queueJobStatusKey(job, context)) {
        case 2: return {"Сверяем с диском", ThemeColor::accent};
        case 1: return {"Скачивается", ThemeColor::accent};
        default: break;
    }
    const std::string_view word = shortLabel(job.state);
    switch (job.state) {
        case JobState::downloading:
        case JobState::pause_requested:
        case JobState::verifying: return {word, ThemeColor::accent};
        case JobState::queued:
        case JobState::paused:
        case JobState::skipped_for_now: return {word, ThemeColor::textSecondary};
        case JobState::verified: return {word, ThemeColor::success};
        case JobState::waiting_for_disk:
        case JobState::waiting_for_network:
        case JobState::retry_backoff:
        case JobState::waiting_for_new_disk: return {word, ThemeColor::warning};
        case JobState::failed_needs_attention:
        case JobState::insufficient_space: return {word, ThemeColor::danger};
    }
    return {word, ThemeColor::textSecondary};
}

// Works out the colour too and drops it; a caller that needs both should call queueJobStatus()
// once.
std::string_view queueJobStatusWord(const QueueSnapshot& job, const QueueRowContext& context) {
    return queueJobStatus(job, context).word;
}

ThemeColor queueJobStatusColor(const QueueSnapshot& job, const QueueRowContext& context) {
    return queueJobStatus(job, context).color;
}

// Uses the same test as addJob(), so the answer agrees with the remaining fact behind the phase,
// but stops at the first match.
bool trackHasRemainingWork(std::span<const QueueSnapshot> queue, MediaTrack track) {
    for (const auto& job : queue)
        if (job.mediaTrack == track && isRemainingWork(job)) return true;
    return false;
}

namespace {
TrackControlState controlStateOf(const TrackFacts& facts, const TrackControlInputs& inputs) {
    TrackControlState state;
    state.phase = phaseOf(facts, inputs.continuous);
    // Leaves the control at its default, disabled, while still reporting the phase already worked
    // out.
    if (inputs.pauseCommandInFlight || inputs.queueRecoveryInFlight || !facts.hasJobs) return state;
    switch (state.phase) {
        case TrackQueuePhase::idle:
        case TrackQueuePhase::pausing: state.playControlDisabled = true; break;
        case TrackQueuePhase::ready:
        case TrackQueuePhase::paused:
            // Ready already implies remaining work, so only the authorisation decides there.
            // Paused does not: a single paused job with zero selected files gives that phase with
            // nothing remaining, and the control stays disabled.
            state.playControlDisabled = !(inputs.managerQueueAuthorized && facts.remaining);
            break;
        case TrackQueuePhase::running:
        case TrackQueuePhase::needsAttention: state.playControlDisabled = false; break;
    }
    return state;
}
}  // namespace

TrackControlState trackControlState(std::span<const QueueSnapshot> queue, MediaTrack track,
                                    const TrackControlInputs& inputs) {
    return controlStateOf(factsOf(queue, track, inputs), inputs);
}

std::array<TrackControlState, 2> trackControlStates(std::span<const QueueSnapshot> queue,
                                                    const std::array<TrackControlInputs, 2>& inputs) {
    std::array<TrackFacts, 2> facts;
    for (std::size_t i = 0; i < 2; ++i) facts[i].running = inputs[i].transferActive;
    for (const auto& job : queue) {
        // The track's enum value is the index, so it must be 0 or 1 and match the order of the
        // inputs; a further track would write past both arrays.
        const auto i = static_cast<std::size_t>(job.mediaTrack);
        addJob(facts[i], job, inputs[i].preflightJobID);
    }
    return {controlStateOf(facts[0], inputs[0]), controlStateOf(facts[1], inputs[1])};
}

TrackQueuePhase trackQueuePhase(std::span<const QueueSnapshot> queue, MediaTrack track,
                                const TrackControlInputs& inputs) {
    return phaseOf(factsOf(queue, track, inputs), inputs.continuous);
}

bool isPlayControlDisabled(std::span<const QueueSnapshot> queue, MediaTrack track, const TrackControlInputs& inputs) {
    return trackControlState(queue, track, inputs).playControlDisabled;
}

PlayControlAction playControlAction(TrackQueuePhase phase) {
    switch (phase) {
        case TrackQueuePhase::idle:
        case TrackQueuePhase::pausing: return PlayControlAction::nothing;
        case TrackQueuePhase::ready: return PlayControlAction::confirmContinuousStart;
        case TrackQueuePhase::running: return PlayControlAction::pause;
        case TrackQueuePhase::paused: return PlayControlAction::resume;
        case TrackQueuePhase::needsAttention: return PlayControlAction::findExactReplacement;
    }
    return PlayControlAction::nothing;
}

// The pointer leads into the caller's queue and is valid only as long as that storage is
// unchanged.
const QueueSnapshot* firstVideoJobNeedingAttention(std::span<const QueueSnapshot> queue) {
    for (const auto& job : queue)
        if (job.mediaTrack == MediaTrack::video && job.state == JobState::failed_needs_attention) return &job;
    return nullptr;
}

std::optional<std::string> videoAttentionMessage(std::span<const QueueSnapshot> queue, bool retryAtHand) {
    const QueueSnapshot* job = firstVideoJobNeedingAttention(queue);
    // Only the first failed video job is consulted: if it carries no error, the result is empty
    // even when a later failed one has a message.
    if (!job || !job->lastError) return std::nullopt;
    return userFacingErrorText(*job->lastError, retryAtHand);
}

bool videoAttentionIsPlaybackProbeFailure(std::span<const QueueSnapshot> queue) {
    const QueueSnapshot* job = firstVideoJobNeedingAttention(queue);
    return job && job->lastError && job->lastError->find("ffprobe") != std::string::npos;
}

}  // namespace vandrel
