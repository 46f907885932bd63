// The model's members over TrackQueuePhase.h: a job's status word and colour, a track's phase
// and play control, the video job that needs attention, and the archive screen's banners.
#include "app_model/AppModel.h"

namespace vandrel {

namespace {
// Answers what a track is doing and what its play control may do, by passing the model's queue,
// clock and flags to free functions that hold the rules. trackControlInputs collects a track's
// flags in one struct, and both the phase and the disabled check are worked out from it, so they
// judge by the same facts. performPlayControl turns the phase into an action and hands it to the
// pause, continue, confirmation or replacement path. The members that take a QString convert the
// track name and then call their typed counterparts.
std::optional<std::string> preflightJobOf(const std::optional<ProjectPreflightProgress>& preflight) {
    return preflight ? std::optional<std::string>(preflight->jobID) : std::nullopt;
}
}  // namespace

std::string AppModel::queueJobStatusTitle(const QueueSnapshot& job) const {
    return std::string(queueJobStatusWord(job, QueueRowContext(clock_->now(), preflightJobOf(projectPreflight_))));
}

ThemeColor AppModel::queueJobStatusColor(const QueueSnapshot& job) const {
    // The vandrel:: prefix is needed: inside the class the bare name finds this one-argument
    // member, which hides the free function.
    return vandrel::queueJobStatusColor(job, QueueRowContext(clock_->now(), preflightJobOf(projectPreflight_)));
}

TrackControlInputs AppModel::trackControlInputs(MediaTrack track) const {
    TrackControlInputs inputs;
    inputs.preflightJobID = preflightJobOf(projectPreflight_);
    inputs.transferActive = activeTransferTracks_.count(track) > 0;
    // find is used because operator[] would insert an entry and cannot be called in a const
    // method. A track with no entry counts as not continuous.
    const auto continuous = continuousQueueByTrack_.find(track);
    inputs.continuous = continuous != continuousQueueByTrack_.end() && continuous->second;
    inputs.managerQueueAuthorized = managerQueueAuthorized_;
    inputs.pauseCommandInFlight = pauseCommandInFlight_;
    inputs.queueRecoveryInFlight = queueRecoveryInFlight_;
    return inputs;
}

TrackQueuePhase AppModel::trackQueuePhase(MediaTrack track) const {
    return vandrel::trackQueuePhase(queue(), track, trackControlInputs(track));
}

bool AppModel::trackHasRemainingWork(MediaTrack track) const { return vandrel::trackHasRemainingWork(queue(), track); }

bool AppModel::isPlayControlDisabled(MediaTrack track) const {
    return vandrel::isPlayControlDisabled(queue(), track, trackControlInputs(track));
}

void AppModel::performPlayControl(MediaTrack track) {
    switch (playControlAction(trackQueuePhase(track))) {
        case PlayControlAction::nothing: return;
        case PlayControlAction::confirmContinuousStart:
            // Nothing starts yet. The track is stored before the confirmation is raised, so
            // whatever reacts to the flag already finds the track it concerns.
            setPendingPlaybackTrack(track);
            setShowContinuousQueueConfirmation(true);
            return;
        case PlayControlAction::pause: pauseTrack(track, true); return;
        case PlayControlAction::resume:
            // The old scan error is cleared before the track goes on; continueTrack then chooses
            // between the continuous and the single-file run.
            setLocalArchiveScanError(std::nullopt);
            continueTrack(track);
            return;
        case PlayControlAction::findExactReplacement: findExactReplacementInDropbox(track); return;
    }
}

std::optional<QueueSnapshot> AppModel::firstVideoJobNeedingAttention() const {
    // The free function returns a pointer into the queue, or null when no job qualifies. Returning
    // a copy keeps the result valid after the queue is replaced.
    const QueueSnapshot* job = vandrel::firstVideoJobNeedingAttention(queue());
    return job ? std::optional<QueueSnapshot>(*job) : std::nullopt;
}

std::optional<std::string> AppModel::videoAttentionMessage() const {
    // The flag is the retryAtHand of videoAttentionMessageOf: false here, true in the variant
    // below.
    return vandrel::videoAttentionMessage(queue(), false);
}

std::optional<std::string> AppModel::videoAttentionMessageVariant() const {
    return vandrel::videoAttentionMessage(queue(), true);
}

bool AppModel::videoAttentionIsPlaybackProbeFailure() const {
    return vandrel::videoAttentionIsPlaybackProbeFailure(queue());
}

void AppModel::dismissArchiveScreenErrors() {
    // Only these three texts are cleared; the general errorMessage is left as it is.
    setLocalArchiveScanError(std::nullopt);
    setInventoryErrorMessage(std::nullopt);
    setQueuePreparationError(std::nullopt);
}

QString AppModel::trackQueuePhaseOf(const QString& track) const {
    const std::string_view raw = rawValue(trackQueuePhase(trackFromQml(track)));
    // A string_view need not end in a zero byte, so the length is passed along with the pointer.
    return QString::fromUtf8(raw.data(), qsizetype(raw.size()));
}

bool AppModel::isPlayControlDisabledOf(const QString& track) const { return isPlayControlDisabled(trackFromQml(track)); }

void AppModel::performPlayControlOf(const QString& track) { performPlayControl(trackFromQml(track)); }

QVariant AppModel::videoAttentionMessageOf(bool retryAtHand) const {
    return toQml(vandrel::videoAttentionMessage(queue(), retryAtHand));
}

}  // namespace vandrel
