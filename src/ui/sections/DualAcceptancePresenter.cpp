/*
 * Turns the model's two-disk wizard fields into one comparable State for the sheet and passes the
 * sheet's commands back to the model. Each listed model signal leads to refresh(), which builds a
 * complete State with stateOf() and publishes it only if it differs from the last one. Commands do
 * not edit the shown state directly: they write to the model, and the new values come back through
 * its signals. The model is held by a guarded pointer, so the commands test it before use and
 * stateOf() accepts null.
 */
#include "ui/sections/DualAcceptancePresenter.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "app_model/AppModel.h"
#include "platform/AppFolders.h"
#include "ui/sections/DiagnosticsDerivations.h"
#include "ui/sections/SectionPresenterSupport.h"

namespace vandrel {

namespace {

// The model changes that trigger refresh(). A field newly read in stateOf() needs its signal here
// too, or the sheet keeps the old value until some other listed signal fires.
constexpr void (AppModel::*kWizardSignals[])() = {
    &AppModel::dualAcceptancePhaseChanged,
    &AppModel::dualAcceptanceDestinationsChanged,
    &AppModel::dualAcceptancePreflightsChanged,
    &AppModel::dualAcceptanceFixtureMetadataChanged,
    &AppModel::dualAcceptancePhotoPathChanged,
    &AppModel::dualAcceptanceVideoPathChanged,
    &AppModel::dualAcceptancePhotoEstimatedBytesChanged,
    &AppModel::dualAcceptanceVideoEstimatedBytesChanged,
    &AppModel::dualAcceptanceProtectedVolumeMessageChanged,
    &AppModel::dualAcceptanceMaxMiBChanged,
    &AppModel::dualAcceptanceRunningChanged,
    &AppModel::dualAcceptanceErrorChanged,
    &AppModel::dualAcceptanceReportChanged,
    &AppModel::showDualAcceptanceWriteConfirmationChanged,
};

constexpr MediaTrack kTracks[] = {MediaTrack::photo, MediaTrack::video};


// Worked out from the environment without making the folder (a missing home: none named).
QString profileNoteText() {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    std::string home;
    try {
        // A failed lookup leaves home empty instead of letting the exception escape from the
        // constructor, which calls this for its profile note.
        home = platform::homeDirectory().string();
    } catch (...) {
    }
    return qmlText(acceptanceProfileNote(dataHome ? std::optional<std::string>(dataHome) : std::nullopt, home));
}

// Looks a track up without inserting it, giving null when it is absent. The pointer refers into
// the map, so the map must outlive it; stateOf() keeps its maps in locals for that reason.
template <typename Map>
auto entry(const Map& map, MediaTrack track) -> const typename Map::mapped_type* {
    const auto it = map.find(track);
    return it == map.end() ? nullptr : &it->second;
}

}  // namespace

DualAcceptancePresenter::DualAcceptancePresenter(QObject* parent) : QObject(parent), profileNote_(profileNoteText()) {
    // Gives the getters the full empty-model texts before a model is set, rather than the blank
    // strings of a default State.
    state_ = stateOf(nullptr);
}

QObject* DualAcceptancePresenter::model() const { return model_; }

// An object of another type casts to null and is treated as no model.
void DualAcceptancePresenter::setModel(QObject* model) { setAppModel(qobject_cast<AppModel*>(model)); }

void DualAcceptancePresenter::setAppModel(AppModel* model) {
    // When followModel returns false, neither signal is sent and the state is not rebuilt.
    if (!followModel(model_, model, this, kWizardSignals, &DualAcceptancePresenter::refresh)) return;
    // Sent before the rebuild, so a handler of modelChanged still reads the previous state; the
    // new values are announced by changed.
    emit modelChanged();
    refresh();
}

DualAcceptancePresenter::State DualAcceptancePresenter::stateOf(const AppModel* m) const {
    State s;
    const DualVolumeAcceptancePhase phase = m ? m->dualAcceptancePhase() : DualVolumeAcceptancePhase::selectDestinations;
    const ToneLine headline = wizardHeadline(phase);
    s.headlineText = qmlText(headline.text);
    s.headlineSymbol = qmlText(headline.symbol);
    s.headlineTone = qmlText(headline.tone);
    s.running = m && m->dualAcceptanceRunning();
    if (m && m->dualAcceptanceProtectedVolumeMessage())
        s.protectedVolumeMessage = qmlText(*m->dualAcceptanceProtectedVolumeMessage());

    const AppModel::IdentitiesByTrack identities = m ? m->dualAcceptanceDestinations() : AppModel::IdentitiesByTrack{};
    const AppModel::PreflightsByTrack preflights = m ? m->dualAcceptancePreflights() : AppModel::PreflightsByTrack{};
    const AppModel::FixturesByTrack fixtures = m ? m->dualAcceptanceFixtureMetadata() : AppModel::FixturesByTrack{};
    // One pass fills both tracks' groups and metadata rows; the conditional on the left picks the
    // State member to assign. A track without metadata keeps its row empty.
    for (MediaTrack track : kTracks) {
        const DestinationGroup group = destinationGroup(entry(preflights, track));
        const std::string name = destinationTrackName(track);
        (track == MediaTrack::photo ? s.photoDestination : s.videoDestination) = QVariantMap{
            {"track", qmlText(rawValue(track))},
            {"title", qmlText(name)},
            {"buttonTitle", qmlText("Выбрать " + name + "…")},
            {"chosen", group.chosen},
            {"path", qmlText(group.path)},
            {"details", qmlText(group.details)},
            {"stateText", qmlText(group.state.text)},
            {"stateSymbol", qmlText(group.state.symbol)},
            {"stateTone", qmlText(group.state.tone.empty() ? "textSecondary" : group.state.tone)},
        };
        if (const DualVolumeFixtureMetadata* metadata = entry(fixtures, track))
            (track == MediaTrack::photo ? s.photoMetadata : s.videoMetadata) = qmlText(metadataRow(*metadata));
    }
    // A track without a chosen destination yields no UUID, which rules out the same-volume
    // warning.
    const auto uuidOf = [&](MediaTrack track) -> std::optional<std::string> {
        const DestinationIdentity* identity = entry(identities, track);
        return identity ? std::optional(identity->volumeUUID) : std::nullopt;
    };
    s.sameVolumeWarning = sameVolumeWarningShown(uuidOf(MediaTrack::photo), uuidOf(MediaTrack::video));

    s.suggestTitle = qmlText(s.running ? "Ищем два маленьких файла…" : "Подставить 2 небольших файла из последнего Inventory");
    const std::string photoPath = m ? m->dualAcceptancePhotoPath() : std::string();
    const std::string videoPath = m ? m->dualAcceptanceVideoPath() : std::string();
    s.photoPath = qmlText(photoPath);
    s.videoPath = qmlText(videoPath);
    s.photoEstimate = qmlText(estimateLine(m ? m->dualAcceptancePhotoEstimatedBytes() : std::nullopt));
    s.videoEstimate = qmlText(estimateLine(m ? m->dualAcceptanceVideoEstimatedBytes() : std::nullopt));
    // Clamped while still 64-bit, because narrowing first could change the value: 3000000000
    // becomes 2147483647 here. This only fits the number into an int; the stepper's own range is
    // applied in setMaxMiB().
    s.maxMiB = m ? static_cast<int>(std::clamp<std::int64_t>(m->dualAcceptanceMaxMiB(), 0, std::numeric_limits<int>::max())) : 64;
    const bool ready = m && m->canFetchDualAcceptanceFixtureMetadata();
    s.checkTitle = qmlText(s.running ? "Проверяем metadata…" : "Проверить два файла без скачивания");
    // Running disables the button, but the hint below follows ready alone, so a run does not by
    // itself bring up advice about paths or folders.
    s.checkEnabled = ready && !s.running;
    s.hint = qmlText(fixtureHint(ready, photoPath, videoPath));

    s.confirmationShown = phase == DualVolumeAcceptancePhase::readyForConfirmation;
    s.writeConfirmationShown = m && m->showDualAcceptanceWriteConfirmation();
    // Without a report the result fields keep their State defaults: hidden, with empty texts.
    if (m && m->dualAcceptanceReport()) {
        s.resultShown = true;
        const ToneLine line = dualResultLine(m->dualAcceptanceReport()->result);
        s.resultText = qmlText(line.text);
        s.resultSymbol = qmlText(line.symbol);
        s.resultTone = qmlText(line.tone);
        s.resultSizes = qmlText(dualResultSizes(*m->dualAcceptanceReport()));
    }
    if (m && m->dualAcceptanceError()) s.error = qmlText(*m->dualAcceptanceError());
    return s;
}

void DualAcceptancePresenter::refresh() {
    QElapsedTimer timer;
    timer.start();
    State next = stateOf(model_.data());
    const bool differs = !(next == state_);
    // The new state is stored before changed is emitted, so handlers read the new values through
    // the getters.
    if (differs) state_ = std::move(next);
    // Taken before the signal, so the time covers building and comparing the state but not the
    // work of the views that react to it.
    lastPublishNanoseconds_ = timer.nsecsElapsed();
    if (differs) emit changed();
}

void DualAcceptancePresenter::chooseDestination(const QString& track) {
    if (!model_) return;
    // The match is exact, including letter case, against the names "photo" and "video".
    if (track == QLatin1String("photo")) model_->chooseDualAcceptanceDestination(MediaTrack::photo);
    else if (track == QLatin1String("video")) model_->chooseDualAcceptanceDestination(MediaTrack::video);
}

void DualAcceptancePresenter::suggestFixtures() {
    if (model_ && !model_->dualAcceptanceRunning()) model_->suggestAcceptanceFixtures();
}

void DualAcceptancePresenter::editPhotoPath(const QString& text) {
    if (model_) model_->setDualAcceptancePhotoPath(text.toStdString());
}

void DualAcceptancePresenter::editVideoPath(const QString& text) {
    if (model_) model_->setDualAcceptanceVideoPath(text.toStdString());
}

void DualAcceptancePresenter::setMaxMiB(int value) {
    if (!model_) return;
    // Clamping comes first so the remainder is never negative. Both limits are multiples of the
    // step, so rounding down cannot leave the range: 3 gives 8, 30 gives 24 and 600 gives 512.
    const int clamped = std::clamp(value, kMinimumMiB, kMaximumMiB);
    model_->setDualAcceptanceMaxMiB(clamped - clamped % kStepMiB);
}

void DualAcceptancePresenter::checkFixtures() {
    if (!model_) return;
    // Rebuilds the state so the test below uses the model's present values and not those of the
    // last published state.
    refresh();
    if (state_.checkEnabled) model_->fetchDualAcceptanceFixtureMetadata();
}

void DualAcceptancePresenter::requestWriteConfirmation() {
    // The phase is read from the model itself, so a click that arrives after the phase has moved
    // on does not open the confirmation.
    if (model_ && model_->dualAcceptancePhase() == DualVolumeAcceptancePhase::readyForConfirmation)
        model_->setShowDualAcceptanceWriteConfirmation(true);
}

void DualAcceptancePresenter::confirmWrite() {
    // The raised flag is what permits the run. It is lowered before the run starts, so a second
    // confirmation finds it down and does not start another.
    if (!model_ || !model_->showDualAcceptanceWriteConfirmation()) return;
    model_->setShowDualAcceptanceWriteConfirmation(false);
    model_->runDualVolumeAcceptance();
}

void DualAcceptancePresenter::closeWriteConfirmation() {
    if (model_) model_->setShowDualAcceptanceWriteConfirmation(false);
}

void DualAcceptancePresenter::exportReport() {
    if (model_) model_->exportDualVolumeAcceptanceReport();
}

void DualAcceptancePresenter::backToSelection() {
    if (!model_) return;
    // Both fields are on the watched list, so each write can cause its own refresh, and the sheet
    // may show the first step with the old error for a moment.
    model_->setDualAcceptancePhase(DualVolumeAcceptancePhase::selectDestinations);
    model_->setDualAcceptanceError(std::nullopt);
}

void DualAcceptancePresenter::reset() {
    if (model_ && !model_->dualAcceptanceRunning()) model_->resetDualVolumeAcceptance();
}

void DualAcceptancePresenter::close() {
    if (model_) model_->setShowDualVolumeAcceptanceWizard(false);
}

}  // namespace vandrel
