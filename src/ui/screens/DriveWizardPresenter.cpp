/*
 * Turns the model's published values and a small wizard state into the maps the pages read, and
 * turns the pages' actions into model commands. Model signals and state changes both end in
 * recompute(), which builds a new View from state_ and the model and replaces view_ when the two
 * differ. The getters convert state_ and view_ and compute nothing further, so what they return
 * changes only along that path. The step-bound actions check the current step, and often a flag of
 * the derived page, then edit a copy of the state and pass it to setState(). The model must be set
 * before appear() can take effect.
 */
#include "ui/screens/DriveWizardPresenter.h"

#include <QVariant>

#include "app_model/AppModel.h"

namespace vandrel {

namespace {

// The change signals of everything the derivations read, the inputs of
// AppModel::replaceableVolumes included.
constexpr void (AppModel::*kWizardSignals[])() = {
    &AppModel::destinationProfilesChanged,
    &AppModel::mountedVolumeUUIDsChanged,
    &AppModel::pendingDestinationRetargetChanged,
    &AppModel::inventoryRunningChanged,
    &AppModel::localArchiveQuickCheckRunningChanged,
    &AppModel::queuePreparingChanged,
    &AppModel::localArchiveScanRunningChanged,
    &AppModel::replacementCommitInFlightChanged,
    &AppModel::queuePreparationChanged,
    &AppModel::queuePreparationErrorChanged,
    &AppModel::inventoryErrorMessageChanged,
    &AppModel::localArchiveScanErrorChanged,
    &AppModel::localArchiveLastQuickCheckChanged,
    &AppModel::localArchiveLastSummaryChanged,
    &AppModel::replacementSourceVolumeUUIDChanged,
    &AppModel::lastReplacementResultChanged,
    &AppModel::queueVolumeBindingsChanged,
    &AppModel::archiveVolumesChanged,
    &AppModel::replacedVolumeUUIDsChanged,
};

QString wizardText(const std::string& text) { return QString::fromStdString(text); }

// BannerTone and VandrelTone list the tones in the same order.
QVariant wizardBanner(const std::optional<WizardBanner>& b) {
    // An invalid QVariant reaches QML as undefined, so a page can test the entry itself to see
    // whether there is a banner.
    if (!b) return QVariant();
    return QVariantMap{{"tone", static_cast<int>(b->tone)},
                       {"title", wizardText(b->title)},
                       {"detail", wizardText(b->detail)},
                       {"actionTitle", wizardText(b->actionTitle)}};
}

QVariantList wizardTiles(const std::vector<MetricTile>& list) {
    QVariantList out;
    // The tone here is the name of a colour token and stays text, unlike a banner's tone, which
    // crosses as an integer.
    for (const MetricTile& t : list) out.push_back(QVariantMap{{"title", wizardText(t.title)}, {"value", wizardText(t.value)}, {"tone", wizardText(t.tone)}});
    return out;
}

// Copies the model's volumes into the plain type the derivations take. The braces fill the fields
// by position, so the order here must follow the declaration of ReplacementCandidate.
std::vector<ReplacementCandidate> candidatesOf(const AppModel& m, MediaTrack track) {
    std::vector<ReplacementCandidate> out;
    for (const AppModel::ReplaceableVolume& v : m.replaceableVolumes(track))
        out.push_back({v.volumeUUID, v.name, v.queuedJobs, v.catalogFiles});
    return out;
}

}  // namespace

// Publishing once without a model gives view_ the page of the initial state before a getter can be
// read, and raises publishCount_ to 1.
DriveWizardState::DriveWizardState(QObject* parent) : QObject(parent) { recompute(); }

DriveWizardState::~DriveWizardState() {
    // The model told in appear() is the one to tell again, and model_ may have been set to another
    // since. The pointer is null if that model has already gone.
    if (openOn_) openOn_->setDriveWizardOpen(false);
}

QObject* DriveWizardState::model() const { return model_; }

// An object of another type casts to null, so passing one has the same effect as clearing the
// model.
void DriveWizardState::setModel(QObject* model) { setAppModel(qobject_cast<AppModel*>(model)); }

void DriveWizardState::setAppModel(AppModel* model) {
    if (model_ == model) return;
    // Drops every connection from the old model to this object, the one to destroyed included.
    // Otherwise the old model would go on triggering recomputes, and setting it again later would
    // connect each signal twice.
    if (model_) disconnect(model_, nullptr, this, nullptr);
    model_ = model;
    if (model_) {
        for (auto signal : kWizardSignals) connect(model_, signal, this, &DriveWizardState::recompute);
        // QPointers are cleared before destroyed is emitted, so this recompute already finds
        // model_ null and publishes the view without a model.
        connect(model_, &QObject::destroyed, this, &DriveWizardState::recompute);
    }
    // Handlers of modelChanged still see the view of the previous model; changed follows from
    // recompute() if the new model makes a difference.
    emit modelChanged();
    recompute();
}

void DriveWizardState::setShell(QObject* shell) {
    if (shell_ == shell) return;
    shell_ = shell;
    emit shellChanged();
}

QString DriveWizardState::step() const { return wizardText(std::string(rawValue(state_.step))); }
QString DriveWizardState::intent() const {
    return state_.intent ? wizardText(std::string(rawValue(*state_.intent))) : QString();
}
QString DriveWizardState::track() const { return wizardText(std::string(rawValue(state_.track))); }

// The name is not tied to a step. Writing the same text again ends in setState() without a signal,
// so a text field bound in both directions does not loop.
void DriveWizardState::setName(const QString& name) {
    WizardState next = state_;
    next.name = name.toStdString();
    setState(std::move(next));
}

QVariantList DriveWizardState::intentCards() const {
    QVariantList out;
    // The qualified name is needed: inside this method the plain one would find the member itself.
    for (const IntentCard& card : vandrel::intentCards())
        out.push_back(QVariantMap{{"title", wizardText(card.title)}, {"detail", wizardText(card.detail)}, {"symbol", wizardText(card.symbol)}});
    return out;
}

QVariantMap DriveWizardState::setup() const {
    const SetupPage& p = view_.setup;
    return {{"title", wizardText(p.title)},
            {"symbol", wizardText(p.symbol)},
            {"diskButtonTitle", wizardText(p.diskButtonTitle)},
            {"hasIdentity", p.hasIdentity},
            {"dotColor", wizardText(p.dotColor)},
            {"path", wizardText(p.path)},
            {"statusLine", wizardText(p.statusLine)},
            {"retargetBanner", wizardBanner(p.retargetBanner)},
            {"continueTitle", wizardText(p.continueTitle)},
            {"continueEnabled", p.continueEnabled}};
}

QVariantMap DriveWizardState::check() const {
    const CheckPage& p = view_.check;
    return {{"phase", wizardText(std::string(rawValue(p.phase)))},
            {"startVisible", p.startVisible},
            {"startEnabled", p.startEnabled},
            {"diskWarning", p.diskWarning},
            {"errorBanner", wizardBanner(p.errorBanner)},
            {"resultVisible", p.resultVisible},
            {"tiles", wizardTiles(p.tiles)},
            {"closingText", wizardText(p.closingText)},
            {"doneEnabled", p.doneEnabled}};
}

QVariantMap DriveWizardState::replacement() const {
    const ReplacementPage& p = view_.replacement;
    return {{"body", wizardText(std::string(rawValue(p.body)))},
            {"doneDetail", wizardText(p.doneDetail)},
            {"newDiskKnown", p.newDiskKnown},
            {"newDiskDotColor", wizardText(p.newDiskDotColor)},
            {"newDiskText", wizardText(p.newDiskText)},
            {"outcome", wizardText(std::string(rawValue(p.outcome)))},
            {"modeButtonsVisible", p.modeButtonsVisible},
            {"modeButtonsEnabled", p.modeButtonsEnabled},
            {"diskWarning", p.diskWarning},
            {"tiles", wizardTiles(p.tiles)},
            {"verdict", wizardBanner(p.verdict)},
            {"acceptEnabled", p.acceptEnabled},
            {"errorBanner", wizardBanner(p.errorBanner)},
            {"doneEnabled", p.doneEnabled}};
}

// The selected flag is left out of the maps on purpose: candidateRowsChanged is not emitted when
// only the selection moves, so a copy of the flag in QML would go stale. chosenOldVolume() carries
// it instead.
QVariantList DriveWizardState::candidateRows() const {
    QVariantList rows;
    for (const CandidateRow& r : view_.replacement.rows) {
        rows.push_back(QVariantMap{{"volumeUUID", wizardText(r.volumeUUID)},
                                   {"name", wizardText(r.name)},
                                   {"details", wizardText(r.details)},
                                   {"dotColor", wizardText(r.dotColor)}});
    }
    return rows;
}

// Reads the mark on the derived rows, not state_.oldVolumeUUID, so it is empty on the other pages
// even while an old disk is stored in the state.
QString DriveWizardState::chosenOldVolume() const {
    for (const CandidateRow& r : view_.replacement.rows)
        if (r.selected) return wizardText(r.volumeUUID);
    return {};
}

// Fills the inputs mostly with pointers into the model, so the result is for immediate use. The
// caller owns `candidates` and must keep it alive and unchanged as long as the inputs are read.
WizardInputs DriveWizardState::readInputs(const AppModel& m, const WizardState& state,
                                          std::vector<ReplacementCandidate>& candidates) {
    WizardInputs in;
    const auto& profiles = m.destinationProfiles();
    if (const auto it = profiles.find(state.track); it != profiles.end()) in.profile = &it->second;
    in.mountedVolumeUUIDs = &m.mountedVolumeUUIDs();
    // The track of the pending retarget is passed on whichever it is; comparing it with the
    // state's track is left to the derivations.
    if (const auto& retarget = m.pendingDestinationRetarget()) in.pendingRetargetTrack = retarget->mediaTrack;
    // The replacement page alone reads the candidates (the model sorts them anew each time).
    if (state.step == WizardStep::replacement) candidates = candidatesOf(m, state.track);
    // Must come after the vector is filled, since the inputs view its storage and filling it later
    // could move the elements.
    in.candidates = candidates;
    in.inventoryRunning = m.inventoryRunning();
    in.localArchiveQuickCheckRunning = m.localArchiveQuickCheckRunning();
    in.queuePreparing = m.queuePreparing();
    in.localArchiveScanRunning = m.localArchiveScanRunning();
    in.replacementCommitInFlight = m.replacementCommitInFlight();
    // Takes the address of the value inside the model's optional, with no copy made. When the
    // optional is empty the input keeps its default, as for the three other guarded results below.
    if (m.queuePreparation()) in.queuePreparation = &*m.queuePreparation();
    in.queuePreparationError = m.queuePreparationError();
    in.inventoryErrorMessage = m.inventoryErrorMessage();
    in.localArchiveScanError = m.localArchiveScanError();
    if (m.localArchiveLastQuickCheck()) in.localArchiveLastQuickCheck = &*m.localArchiveLastQuickCheck();
    if (m.localArchiveLastSummary()) in.localArchiveLastSummary = &*m.localArchiveLastSummary();
    in.replacementSourceVolumeUUID = m.replacementSourceVolumeUUID();
    if (m.lastReplacementResult()) in.lastReplacementResult = &*m.lastReplacementResult();
    return in;
}

void DriveWizardState::recompute() {
    // Declared before the inputs that view it, so that it outlives them.
    std::vector<ReplacementCandidate> candidates;
    const WizardInputs in = model_ ? readInputs(*model_, state_, candidates) : WizardInputs{};
    View next;
    // The state is part of the compared view because getters such as step() and name() read state_
    // directly. A state change that alters no page must still emit changed.
    next.state = state_;
    next.hasProfile = in.profile != nullptr;
    // These calls are qualified because members of the same names would hide the free functions.
    next.connected = vandrel::trackDiskConnected(in);
    next.retarget = vandrel::pendingRetargetForTrack(state_, in);
    next.busy = vandrel::checkBusy(in);
    next.finished = vandrel::checkFinished(state_, in);
    next.summaryCurrent = vandrel::replacementSummaryIsCurrent(state_, in);
    // Only the page shown is derived (the others are hidden and keep their empty values).
    if (state_.step == WizardStep::setup) next.setup = setupPage(state_, in);
    if (state_.step == WizardStep::check) next.check = checkPage(state_, in);
    if (state_.step == WizardStep::replacement) next.replacement = replacementPage(state_, in);
    // The first run passes even if the derived view equals a default one, so that the initial
    // publication takes place.
    if (next == view_ && publishCount_ > 0) return;
    // Compares rows with the selection switched off. If the choice moves from the first row to the
    // second, the rows differ but their faces are equal, so changed is emitted and the list is not
    // rebuilt.
    const auto rowFace = [](const std::vector<CandidateRow>& rows) {
        std::vector<CandidateRow> out = rows;
        for (CandidateRow& r : out) r.selected = false;
        return out;
    };
    // Leaving the replacement page empties the rows, which counts as a change when there were
    // some.
    const bool rowsChanged = publishCount_ == 0 || rowFace(next.replacement.rows) != rowFace(view_.replacement.rows);
    // The view and the count are settled before any signal goes out, because handlers read the
    // getters at once and may call an action that leads back here.
    view_ = std::move(next);
    ++publishCount_;
    if (rowsChanged) emit candidateRowsChanged();
    emit changed();
}

// The recompute is synchronous, so view_ matches state_ when this returns and the next action can
// rely on the page flags.
void DriveWizardState::setState(WizardState state) {
    if (state == state_) return;
    state_ = std::move(state);
    recompute();
}

void DriveWizardState::appear() {
    // Without a model the call leaves appeared_ false, so a later call, once a model is set, still
    // does the work.
    if (appeared_ || !model_) return;
    appeared_ = true;
    AppModel& m = *model_;
    openOn_ = model_;
    m.setDriveWizardOpen(true);
    const MediaTrack track = m.selectedArchiveTrack();
    const auto& profiles = m.destinationProfiles();
    const auto it = profiles.find(track);
    // Read directly, because readInputs() fills the candidates only on the replacement page and
    // the wizard is not there yet.
    const std::vector<ReplacementCandidate> candidates = candidatesOf(m, track);
    const Appearance start = appearance(track, it == profiles.end() ? nullptr : &it->second, candidates,
                                        m.driveWizardInitialIntent());
    // Cleared before the starting state is applied, so that the page it opens does not show the
    // result of an earlier replacement.
    m.setLastReplacementResult(std::nullopt);
    // The preset was already used by appearance() above and is removed only if that says so.
    // model_ is tested again because the previous call can run signal handlers.
    if (start.consumePreset && model_) model_->setDriveWizardInitialIntent(std::nullopt);
    setState(start.state);
}

void DriveWizardState::chooseIntent(int index) {
    const auto& all = allDriveIntents();
    // The index comes from QML. Negative values are refused before the cast to an unsigned type,
    // and with three intents an index of 3 is refused too.
    if (state_.step != WizardStep::intent || index < 0 || index >= static_cast<int>(all.size())) return;
    WizardState next = state_;
    next.intent = all[static_cast<std::size_t>(index)];
    next.step = WizardStep::setup;
    setState(std::move(next));
}

// Only the step changes, so the intent, the name, the old disk and the started flags survive going
// back.
void DriveWizardState::back() {
    WizardState next = state_;
    next.step = state_.step == WizardStep::setup ? WizardStep::intent : WizardStep::setup;
    // On the intent page the expression above would yield setup and move forward, hence this
    // check.
    if (state_.step != WizardStep::intent) setState(std::move(next));
}

void DriveWizardState::chooseTrack(const QString& raw) {
    const auto track = mediaTrackFromRaw(raw.toStdString());
    if (!track || state_.step != WizardStep::setup) return;
    WizardState next = state_;
    next.track = *track;
    setState(std::move(next));
}

// The wizard state is not touched here; whatever the model publishes as a result comes back
// through recompute().
void DriveWizardState::chooseDestination() {
    if (model_ && (state_.step == WizardStep::setup || state_.step == WizardStep::replacement))
        model_->chooseArchiveDestination(state_.track);
}

void DriveWizardState::retargetQueue() {
    // The banner in the derived view is the condition, so the command runs only while the page
    // offers it.
    if (model_ && state_.step == WizardStep::setup && view_.setup.retargetBanner) model_->retargetQueueToNewDisk();
}

void DriveWizardState::continueFromSetup() {
    if (!model_ || state_.step != WizardStep::setup || !view_.setup.continueEnabled) return;
    // A copy, because the model calls below can publish and run handlers that change state_ before
    // the track is used again.
    const WizardState before = state_;
    if (!before.name.empty()) model_->saveDiskDisplayName(before.track, before.name);
    if (model_) model_->setSelectedArchiveTrack(before.track);
    // Taken from state_ after the model calls, so that a change made during them is not
    // overwritten.
    WizardState next = state_;
    next.step = stepAfterSetup(next);
    setState(std::move(next));
}

void DriveWizardState::startCheck() {
    if (!model_ || state_.step != WizardStep::check || !view_.check.startVisible || !view_.check.startEnabled) return;
    // Cleared first, so that the result of an earlier check is not taken for the outcome of this
    // one.
    model_->setLocalArchiveLastQuickCheck(std::nullopt);
    WizardState next = state_;
    next.checkStarted = true;
    // Stored before the inventory starts, so the state holds the plan from before this run even
    // after the model replaces it.
    next.planAtCheckStart = model_->queuePreparation();
    // The started flag is published before the commands run, so recomputes triggered by them
    // already see a started check.
    setState(std::move(next));
    const MediaTrack track = state_.track;
    if (model_) model_->startQuickCatalogCheck(track);
    if (model_) model_->startInventory();
}

// Only takes the flag down and starts nothing; the check runs again when startCheck() is called.
// The stored plan stays until then and is overwritten there.
void DriveWizardState::retryCheck() {
    if (state_.step != WizardStep::check || !view_.check.errorBanner) return;
    WizardState next = state_;
    next.checkStarted = false;
    setState(std::move(next));
}

void DriveWizardState::goToCheck() {
    if (state_.step != WizardStep::replacement || view_.replacement.body != ReplacementBody::nothingToReplace) return;
    WizardState next = state_;
    next.step = WizardStep::check;
    setState(std::move(next));
}

// The UUID is stored without being looked up among the rows; chosenOldVolume() reports it only if
// a derived row is marked as selected.
void DriveWizardState::selectCandidate(const QString& volumeUUID) {
    if (state_.step != WizardStep::replacement) return;
    WizardState next = state_;
    next.oldVolumeUUID = volumeUUID.toStdString();
    setState(std::move(next));
}

void DriveWizardState::startComparison(bool quick) {
    // Refers into view_, which setState() may replace, so the page is read only before that call.
    const ReplacementPage& page = view_.replacement;
    if (!model_ || state_.step != WizardStep::replacement || page.body != ReplacementBody::form ||
        !page.modeButtonsVisible || !page.modeButtonsEnabled)
        return;
    WizardState next = state_;
    next.reconcileStarted = true;
    setState(std::move(next));
    // A copy keeps the track and the UUID alive and unchanged while startReplacementCheck()
    // publishes.
    const WizardState now = state_;
    if (model_ && now.oldVolumeUUID) model_->startReplacementCheck(now.track, *now.oldVolumeUUID, quick);
}

// Lowers the flag and keeps the chosen old disk, so the comparison can be started again without
// selecting it anew.
void DriveWizardState::retryComparison() {
    if (state_.step != WizardStep::replacement || !view_.replacement.errorBanner) return;
    WizardState next = state_;
    next.reconcileStarted = false;
    setState(std::move(next));
}

void DriveWizardState::acceptReplacement() {
    const ReplacementPage& page = view_.replacement;
    // The last condition also guards the dereference below. The state is left as it is; the
    // outcome arrives through the model's signals.
    if (!model_ || state_.step != WizardStep::replacement || page.outcome != ReplacementOutcome::compared ||
        !page.acceptEnabled || !state_.oldVolumeUUID)
        return;
    model_->applyDiskReplacement(state_.track, *state_.oldVolumeUUID);
}

void DriveWizardState::dismiss() {
    // The property is addressed by name, so it must match the shell's declaration: for an
    // undeclared name Qt would quietly create a dynamic property instead.
    if (shell_) shell_->setProperty("driveWizard", false);
}

}  // namespace vandrel
