// The end of the start-up check: the readiness line, the bandwidth choice, the first-launch
// track choice, the check's loops and the automatic resume of the tracks.
#include <array>
#include <variant>

#include "app_model/AppModel.h"
#include "app_model/UserLocale.h"
#include "destinations/StorageMaintenance.h"
#include "support/Numbers.h"

namespace vandrel {

namespace {
constexpr std::array<double, 5> kBandwidthPresets{25, 50, 100, 250, 500};

std::string_view trackWord(MediaTrack track) {
    return title(track == MediaTrack::photo ? QueueTrackFilter::photo : QueueTrackFilter::video);
}

// A profile without an identity counts the same as no profile at all.
bool hasDestinationIdentity(const AppModel::ProfilesByTrack& profiles, MediaTrack track) {
    const auto it = profiles.find(track);
    return it != profiles.end() && it->second.identity.has_value();
}
}  // namespace

// Joins the caller's settings with the queue, the Dropbox connection and the authorization as the
// model holds them at this moment, so those must be up to date before the call.
std::vector<MediaTrack> AppModel::tracksToResumeAutomatically(
    const std::vector<TrackSettingsSnapshot>& trackSettings) const {
    return tracksToAutoResume(trackSettings, tracksWithPendingWork(queue()), dropboxConnected(),
                              managerQueueAuthorized());
}

void AppModel::showStoredBandwidthChoice() {
    const std::optional<double> limit = configuredBandwidthMbps();
    // Without a stored limit both the choice and the custom field keep their present values.
    if (!limit) return;
    std::string choice = "custom";
    // An exact match selects the preset by its digits, which applyBandwidthChoice parses back into
    // the number: a limit of 100 gives "100", while 75 stays "custom".
    for (double preset : kBandwidthPresets)
        if (*limit == preset) choice = numbers::formatFixed(preset, 0);
    setBandwidthChoice(std::move(choice));
    // As the summary beside it writes the limit, so the two read alike; apply reads it back.
    setCustomBandwidthMbps(userLocaleNumber(*limit, false));
}

void AppModel::showReadinessLine() {
    const PhysicalAcceptanceStatus& acceptance = physicalAcceptance();
    // A running or passed acceptance check outranks the set-up advice and returns with its own
    // line. The phases notStarted and failed fall through to the advice below.
    switch (acceptance.phase) {
        case PhysicalAcceptancePhase::waitingForDisk:
            setActivity("Ждём архивный диск", acceptance.message, 0.5, true);
            return;
        case PhysicalAcceptancePhase::readyToDetach:
            setActivity("Контрольная точка готова — извлеките архивный диск", acceptance.message, 0.5, true);
            return;
        case PhysicalAcceptancePhase::passed:
            setActivity("Все проверки пройдены", acceptance.message, 1.0, false);
            return;
        case PhysicalAcceptancePhase::notStarted:
        case PhysicalAcceptancePhase::failed:
            break;
    }
    // The label's text itself marks that no folder is chosen, so its wording must stay the same
    // here and where it is set. The folder is tested before Dropbox: a user who lacks both is told
    // about the folder first.
    if (destinationLabel() == "Не выбрана") {
        setActivity("Нужно выбрать папку архива",
                    "Откройте «Назначения» и выберите точную папку на внешнем диске, например RAW video/2026.",
                    std::nullopt, true);
    } else if (dropboxConnected()) {
        setActivity("Готово к анализу",
                    "Dropbox подключён, архив: " + destinationLabel() +
                        ". На экране «Архивирование» нажмите «Свериться с Dropbox».",
                    std::nullopt, true);
    } else {
        setActivity("Нужно подключить Dropbox",
                    "Откройте «Источники», введите публичный App Key и завершите вход в браузере.", std::nullopt,
                    true);
    }
}

void AppModel::applyFirstLaunchTrackChoice() {
    // Once the flag is stored, later launches leave the selected track alone.
    if (defaults_->flag("selectedArchiveTrackChosen").value_or(false)) return;
    const auto& profiles = destinationProfiles();
    const bool videoQueued = std::any_of(queue().begin(), queue().end(),
                                         [](const QueueSnapshot& job) { return job.mediaTrack == MediaTrack::video; });
    // Photo is chosen only when it has an identity and video has neither an identity nor a queued
    // job. With a photo identity and one queued video job the choice stays video, as it does when
    // neither track has anything.
    MediaTrack choice = MediaTrack::video;
    if (!hasDestinationIdentity(profiles, MediaTrack::video) && !videoQueued &&
        hasDestinationIdentity(profiles, MediaTrack::photo))
        choice = MediaTrack::photo;
    setSelectedArchiveTrack(choice);
    // Stored whichever track was chosen, so the default counts as a choice made too.
    defaultsWriter_->set("selectedArchiveTrackChosen", true);
}

// Replaces the rows alone, without the other steps of refreshQueue. A failed load throws to the
// awaiting caller and leaves the shown rows in place.
QCoro::Task<> AppModel::reloadQueueSnapshots() {
    if (!core) co_return;
    QPointer<AppModel> self(this);
    auto load = onWorker(*pools_, [engine = core] { return engine->loadQueueSnapshotsStoringEstimates(); });
    std::vector<QueueSnapshot> snapshots = co_await std::move(load);
    if (self) setQueue(std::move(snapshots));
}

QCoro::Task<> AppModel::resumeTracksAutomatically(std::vector<MediaTrack> tracks) {
    QPointer<AppModel> self(this);
    for (MediaTrack track : tracks) {
        // Checked again for every track, because the model or its core may have gone while the
        // previous track was being awaited.
        if (!self || !self->core) co_return;
        try {
            auto load = onWorker(*pools_, [engine = core, track] { return engine->loadTrackSettings(track); });
            const TrackSettingsSnapshot settings = co_await std::move(load);
            if (!self) co_return;
            if (settings.paused) continue;  // paused by the user meanwhile
            // The rows are brought up to date before startQueue runs for the track.
            auto reload = reloadQueueSnapshots();
            co_await std::move(reload);
        } catch (...) {
            // A failure concerns this track only: it is reported if the model still exists, and
            // the loop goes on to the next track.
            if (self)
                setErrorMessage("Не удалось автоматически продолжить " + std::string(trackWord(track)) + ": " +
                                errorDescription(std::current_exception()));
            continue;
        }
        // The reload returns normally even when the model was destroyed during it, so its success
        // does not show that the model is still there.
        if (!self) co_return;
        startQueue(track);
    }
}

void AppModel::startBackgroundLoops() {
    // Without a signing key neither the feed address is applied nor the update loop started; the
    // other two loops do not depend on it.
    if (updateSigningPublicKey()) {
        applyUpdateFeedURL();
        restartRecurringTask(&AppModel::recurringUpdateCheckTask, &AppModel::runUpdateCheckLoop);
    }
    restartRecurringTask(&AppModel::recurringCatalogUploadTask, &AppModel::runCatalogUploadLoop);
    restartRecurringTask(&AppModel::recurringTransientRetryTask, &AppModel::runTransientRetryLoop);
}

}  // namespace vandrel
