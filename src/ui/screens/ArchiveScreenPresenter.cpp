/*
 * Connects the archive screen to the application model: it turns the model's published state into
 * one View value, hands that to QML as strings, lists and maps, and turns button presses into
 * model calls. A followed signal leads to recompute, which gathers the inputs, lets compute derive
 * the whole view and skips the changed signal when nothing differs. The preflight clock is kept
 * apart from the view and is refreshed by a timer that runs only while the preflight panel shows.
 * Commands read the model afresh instead of trusting the published view. The hash meter source is
 * shared by all presenters of the process.
 */
#include "ui/screens/ArchiveScreenPresenter.h"

#include <QVariantMap>

#include <mutex>

#include "app_model/AppModel.h"
#include "app_model/QmlFace.h"
#include "ui/design/VandrelTheme.h"
#include "ui/shell/VandrelRoute.h"

namespace vandrel {

namespace {

// The change signals of everything the derivations read, the inputs of the track's phase
// (TrackQueuePhase.h) included.
constexpr void (AppModel::*kFollowedSignals[])() = {
    &AppModel::selectedArchiveTrackChanged,
    &AppModel::dropboxConnectedChanged,
    &AppModel::destinationProfilesChanged,
    &AppModel::trackQueueOverviewsChanged,
    &AppModel::queueChanged,
    &AppModel::queueCandidatesChanged,
    &AppModel::inventoryRunningChanged,
    &AppModel::queuePreparingChanged,
    &AppModel::localArchiveScanRunningChanged,
    &AppModel::localArchiveQuickCheckRunningChanged,
    &AppModel::queueCommittingChanged,
    &AppModel::sourceConfigurationChanged,
    &AppModel::queuePreparationChanged,
    &AppModel::queueVolumeBindingsChanged,
    &AppModel::archiveVolumesChanged,
    &AppModel::mountedVolumeUUIDsChanged,
    &AppModel::projectPreflightChanged,
    &AppModel::activityTitleChanged,
    &AppModel::managerQueueAuthorizedChanged,
    &AppModel::transferCommandInFlightChanged,
    &AppModel::pauseStatusMessageChanged,
    &AppModel::localArchiveScanErrorChanged,
    &AppModel::inventoryErrorMessageChanged,
    &AppModel::queuePreparationErrorChanged,
    &AppModel::inventoryConfigurationStaleChanged,
    &AppModel::catalogRestoreMessageChanged,
    &AppModel::activeTransferTracksChanged,
    &AppModel::continuousQueueByTrackChanged,
    &AppModel::pauseCommandInFlightChanged,
    &AppModel::queueRecoveryInFlightChanged,
    // The panels of sections 6–9.
    &AppModel::videoPerformanceChanged,
    &AppModel::queueAggregateChanged,
    &AppModel::realizedThroughputChanged,
    &AppModel::capacityForecastsChanged,
    &AppModel::capacityFillSuggestionsChanged,
    &AppModel::localArchiveLastQuickCheckChanged,
    &AppModel::pendingCapacityFillChanged,
};

// One tick a second, so that the elapsed clock moves second by second.
constexpr int kPreflightTickMilliseconds = 1000;

// Guards meterSourceSlot. Both are function-local statics, built at first use, so no order of
// static initialisation between source files matters.
std::mutex& meterSourceMutex() {
    static std::mutex mutex;
    return mutex;
}
ArchiveScreenPresenter::HashMeterSource& meterSourceSlot() {
    static ArchiveScreenPresenter::HashMeterSource source;
    return source;
}
// The source is copied under the lock but called after its release, so a slow source holds up
// nobody and one that itself calls setHashMeterSource does not deadlock. An empty source falls
// back to the shared HashReadMeter.
HashReadMeterSnapshot readHashMeter() {
    ArchiveScreenPresenter::HashMeterSource source;
    {
        std::lock_guard lock(meterSourceMutex());
        source = meterSourceSlot();
    }
    return source ? source() : HashReadMeter::shared().snapshot();
}

QString text(const std::string& value) { return QString::fromStdString(value); }
// Absent and empty text both reach QML as "". Where the screen has to tell them apart, a separate
// flag goes along, as with capacityWarningShown.
QString text(const std::optional<std::string>& value) { return QString::fromStdString(value.value_or("")); }

QVariantList tilesToQml(const std::vector<MetricTile>& tiles) {
    QVariantList out;
    for (const MetricTile& tile : tiles) {
        out.push_back(QVariantMap{{"title", text(tile.title)}, {"value", text(tile.value)}, {"tone", text(tile.tone)}});
    }
    return out;
}

// Maps the tone of the derivations to the number the theme's QML enum uses. The switch has no
// default, so that a compiler can warn about a tone added later; the last return covers a value
// outside the enumerators.
int toneValue(BannerTone tone) {
    switch (tone) {
        case BannerTone::info: return VandrelTone::Info;
        case BannerTone::success: return VandrelTone::Success;
        case BannerTone::warning: return VandrelTone::Warning;
        case BannerTone::danger: return VandrelTone::Danger;
    }
    return VandrelTone::Info;
}

// Finds the track's entry without inserting one; null when the map has none. The pointer leads
// into the map itself, so the map must outlive it and keep that entry.
template <typename Map>
const typename Map::mapped_type* entry(const Map& map, MediaTrack track) {
    const auto it = map.find(track);
    return it == map.end() ? nullptr : &it->second;
}

}  // namespace

ArchiveScreenPresenter::ArchiveScreenPresenter(QObject* parent) : QObject(parent) {
    timer_.setInterval(kPreflightTickMilliseconds);
    connect(&timer_, &QTimer::timeout, this, &ArchiveScreenPresenter::tickPreflight);
    // Gives the getters their placeholder content before a model is set. Since publishCount_ still
    // decides here, this first view is taken over even if it equals a default View.
    recompute();
}

QObject* ArchiveScreenPresenter::model() const { return model_; }

// An object that is not an AppModel casts to null and therefore clears the current model.
void ArchiveScreenPresenter::setModel(QObject* model) { setAppModel(qobject_cast<AppModel*>(model)); }

void ArchiveScreenPresenter::setAppModel(AppModel* model) {
    // Setting the same model again must stop here, otherwise every followed signal would be
    // connected twice and run recompute twice.
    if (model_ == model) return;
    // Drops all connections from the old model to this object; without it a replaced model would
    // go on triggering recompute.
    if (model_) disconnect(model_, nullptr, this, nullptr);
    model_ = model;
    if (model_) {
        for (auto signal : kFollowedSignals) connect(model_, signal, this, &ArchiveScreenPresenter::recompute);
        // The end of the model is followed like a change, so that recompute tests model_ again.
        connect(model_, &QObject::destroyed, this, &ArchiveScreenPresenter::recompute);
    }
    // Emitted before recompute, so a handler of modelChanged still reads the previous view; the
    // new one is announced by changed.
    emit modelChanged();
    recompute();
}

// No recompute is needed, because nothing in the view depends on the shell; it only receives
// property writes.
void ArchiveScreenPresenter::setShell(QObject* shell) {
    if (shell_ == shell) return;
    shell_ = shell;
    emit shellChanged();
}

QString ArchiveScreenPresenter::track() const { return q(std::string(rawValue(view_.track))); }
QString ArchiveScreenPresenter::stage() const { return q(std::string(rawValue(view_.stage))); }
// Without a banner the tone is just a filler value, Success.
int ArchiveScreenPresenter::catalogBannerTone() const {
    return view_.catalog ? toneValue(view_.catalog->tone) : VandrelTone::Success;
}

// One map per binding in foreignBindings, in that order. An empty actionTitle means that the note
// offers no action.
QVariantList ArchiveScreenPresenter::diskNotes() const {
    QVariantList out;
    for (const QueueDiskNote& note : view_.notes) {
        out.push_back(QVariantMap{{"key", q(note.key)},
                                  {"tone", toneValue(note.tone)},
                                  {"title", q(note.title)},
                                  {"detail", q(note.detail)},
                                  {"actionTitle", q(note.actionTitle.value_or(""))}});
    }
    return out;
}

// Collects the inputs for the selected track in one go. The profile, the overview and the mounted
// volumes are pointers into the model, not copies, so the result is for immediate use and must not
// be kept across a call that changes the model.
ArchiveInputs ArchiveScreenPresenter::readInputs(const AppModel& m) {
    ArchiveInputs in;
    in.track = m.selectedArchiveTrack();
    in.now = m.clock().now();
    in.dropboxConnected = m.dropboxConnected();
    in.profile = entry(m.destinationProfiles(), in.track);
    in.overview = entry(m.trackQueueOverviews(), in.track);
    in.queue = m.queue();
    if (const auto* candidates = entry(m.queueCandidates(), in.track)) in.candidates = *candidates;
    in.inventoryRunning = m.inventoryRunning();
    in.queuePreparing = m.queuePreparing();
    in.localArchiveScanRunning = m.localArchiveScanRunning();
    in.localArchiveQuickCheckRunning = m.localArchiveQuickCheckRunning();
    in.queueCommitting = m.queueCommitting();
    in.sourceFoldersEmpty = m.sourceConfiguration().selectedFolders.empty();
    in.includeFileRequests = m.sourceConfiguration().includeFileRequests;
    in.hasQueuePreparation = m.queuePreparation().has_value();
    if (const auto* bindings = entry(m.queueVolumeBindings(), in.track)) in.bindings = *bindings;
    in.mountedVolumeUUIDs = &m.mountedVolumeUUIDs();
    in.archiveVolumes = m.archiveVolumes();
    in.hasProjectPreflight = m.projectPreflight().has_value();
    // The flag set one line earlier guards this access; the optional may be empty.
    if (in.hasProjectPreflight) in.preflightCurrentFile = m.projectPreflight()->currentFile;
    in.activityTitle = m.activityTitle();
    in.videoAttentionMessage = m.videoAttentionMessage();
    in.phase = m.trackQueuePhase(in.track);
    in.managerQueueAuthorized = m.managerQueueAuthorized();
    in.transferCommandInFlight = m.transferCommandInFlight();
    in.pauseStatusMessage = m.pauseStatusMessage();
    in.localArchiveScanError = m.localArchiveScanError();
    in.inventoryErrorMessage = m.inventoryErrorMessage();
    in.queuePreparationError = m.queuePreparationError();
    in.inventoryConfigurationStale = m.inventoryConfigurationStale();
    in.catalogRestoreMessage = m.catalogRestoreMessage();
    return in;
}

// The pointers lead into the model's optionals and maps, and a missing value stays null. As with
// readInputs, use them before the model changes. The track must be the one in the ArchiveInputs
// used beside them, or the panels would mix two tracks.
ArchivePanelInputs ArchiveScreenPresenter::readPanelInputs(const AppModel& m, MediaTrack track) {
    ArchivePanelInputs p;
    if (m.projectPreflight()) p.preflight = &*m.projectPreflight();
    p.videoPerformance = &m.videoPerformance();
    if (m.queueAggregate()) p.aggregate = &*m.queueAggregate();
    if (const auto* throughput = entry(m.realizedThroughput(), track)) p.throughput = *throughput;
    p.forecast = entry(m.capacityForecasts(), track);
    p.suggestion = entry(m.capacityFillSuggestions(), track);
    if (m.queuePreparation()) p.preparation = &*m.queuePreparation();
    if (m.localArchiveLastQuickCheck()) p.quickCheck = &*m.localArchiveLastQuickCheck();
    if (m.pendingCapacityFill()) p.pendingFill = &*m.pendingCapacityFill();
    return p;
}

// Builds the view from its arguments alone, without touching the presenter's state. The derived
// values and the stage come first, because the header, the primary action and the secondary
// actions all build on them.
ArchiveScreenPresenter::View ArchiveScreenPresenter::compute(const ArchiveInputs& in, const ArchivePanelInputs& panels,
                                                             const JobStatusSource& status) {
    const ArchiveDerived d = deriveArchive(in);
    View v;
    v.track = in.track;
    v.stage = archiveStage(in, d);
    v.attention = attentionButtonTitle(d.attentionCount);
    v.catalog = catalogRestoreBanner(in.catalogRestoreMessage);
    v.header = stageHeader(in, d, v.stage);
    v.disk = diskCard(in, d);
    v.primary = primaryAction(in, d, v.stage);
    v.secondary = secondaryActions(d, v.stage);
    // The qualified name picks the namespace's function even where a class member of the same name
    // would hide it.
    v.pauseLine = vandrel::pauseLine(in);
    v.notice = archiveNotice(in, d);
    // The derived values hold pointers to the bindings, so the inputs must live as long as they
    // do.
    for (const QueueVolumeBinding* binding : d.foreignBindings) v.notes.push_back(queueDiskNote(in, d, *binding));
    v.panels = archivePanels(in, d, panels, status);
    return v;
}

// Rebuilds the view, brings the timer in line with it and publishes the result. The order matters:
// tickPreflight looks at the timer's state, so the timer has to be started or stopped first.
void ArchiveScreenPresenter::recompute() {
    // Without a model: the placeholders of a fresh, engine-less start.
    View next;
    if (model_) {
        const AppModel& m = *model_;
        const ArchiveInputs in = readInputs(m);
        next = compute(in, readPanelInputs(m, in.track), [&m](const QueueSnapshot& job) {
            return RowStatus{m.queueJobStatusTitle(job), std::string(rawValue(m.queueJobStatusColor(job)))};
        });
    } else {
        // The empty status source throws if called, so it may only go with inputs that give no
        // queue rows.
        next = compute(ArchiveInputs{}, ArchivePanelInputs{}, {});
    }
    const bool ticking = next.panels.progress == ProgressVariant::preflight;
    // Has to be read before the timer is switched below; afterwards the two would always agree.
    const bool tickingChanged = ticking != timer_.isActive();
    if (ticking && !timer_.isActive()) timer_.start();
    if (!ticking) timer_.stop();
    // Called directly so that the clock appears at once instead of a second later, and is cleared
    // at once when the preflight panel goes.
    tickPreflight();
    // An equal view is not announced again, which spares QML a refresh for signals that change
    // nothing visible. The first run and a switch of the timer are published in any case.
    if (next == view_ && publishCount_ > 0 && !tickingChanged) return;
    view_ = std::move(next);
    ++publishCount_;
    emit changed();
}

// Refreshes only the clock, without rebuilding the view. If the model, the running timer or the
// preflight is missing, next stays empty, and comparing it with the old clock clears the display
// exactly once.
void ArchiveScreenPresenter::tickPreflight() {
    PreflightClock next;
    if (model_ && timer_.isActive() && model_->projectPreflight()) {
        const HashReadMeterSnapshot meter = readHashMeter();
        next = preflightClock(*model_->projectPreflight(), model_->clock().now(), meter.total, meter.bytesPerSecond);
    }
    if (next == clock_) return;
    clock_ = std::move(next);
    emit preflightClockChanged();
}

// Replaces the source for every presenter in the process; an empty one restores the shared meter.
// It takes effect at the next tick, as no refresh is triggered here.
void ArchiveScreenPresenter::setHashMeterSource(HashMeterSource source) {
    std::lock_guard lock(meterSourceMutex());
    meterSourceSlot() = std::move(source);
}

// An empty map means that there is no such panel. A missing etaFallbackSeconds becomes an invalid
// QVariant, which keeps it distinct from a real 0. The cast to qint64 is there because
// std::int64_t may be long, which has no QVariant constructor of its own.
QVariantMap ArchiveScreenPresenter::projectPanel() const {
    if (!view_.panels.project) return {};
    const ProjectProgressPanel& p = *view_.panels.project;
    return {{"projectName", text(p.projectName)},
            {"stateLabel", text(p.stateLabel)},
            {"stateTone", text(p.stateTone)},
            {"currentFile", text(p.currentFile)},
            {"progress", p.progress},
            {"tiles", tilesToQml(p.tiles)},
            {"remainingValue", text(p.remainingValue)},
            {"etaEstimate", toQml(p.etaEstimate)},
            {"etaFallbackSeconds", p.etaFallbackSeconds ? QVariant(qint64(*p.etaFallbackSeconds)) : QVariant()},
            {"remainingCaption", text(p.remainingCaption)},
            {"queueLine", text(p.queueLine)},
            {"statusLine", text(p.statusLine)},
            {"bottleneck", text(p.bottleneck)}};
}

QVariantMap ArchiveScreenPresenter::preflightPanel() const {
    if (!view_.panels.preflight) return {};
    const PreflightPanel& p = *view_.panels.preflight;
    return {{"header", text(p.header)},
            {"currentFile", text(p.currentFile)},
            {"progress", p.progress},
            {"tiles", tilesToQml(p.tiles)},
            {"note", text(std::string(kPreflightNote))}};
}

QVariantMap ArchiveScreenPresenter::capacity() const {
    if (!view_.panels.capacity) return {};
    const CapacitySection& c = *view_.panels.capacity;
    return {{"tiles", tilesToQml(c.tiles)},
            {"capacityWarning", text(c.capacityWarning)},
            {"capacityWarningShown", c.capacityWarning.has_value()},
            {"nextDiskWarning", text(c.nextDiskWarning)},
            {"fillText", text(c.fillText)},
            {"fillButtonTitle", text(c.fillButtonTitle)},
            {"findingsNote", text(c.findingsNote)}};
}

QVariantMap ArchiveScreenPresenter::checkResults() const {
    if (!view_.panels.check) return {};
    return {{"tiles", tilesToQml(view_.panels.check->tiles)}, {"exclusionLine", text(view_.panels.check->exclusionLine)}};
}

// Unlike the other panels the preview is not optional, so the map always has its three keys, with
// an empty list when there are no rows.
QVariantMap ArchiveScreenPresenter::queuePreview() const {
    const QueuePreview& p = view_.panels.preview;
    QVariantList rows;
    for (const PreviewRow& row : p.rows) {
        rows.push_back(QVariantMap{{"id", text(row.id)},
                                   {"projectName", text(row.projectName)},
                                   {"counter", text(row.counter)},
                                   {"status", text(row.status.text)},
                                   {"tone", text(row.status.tone)},
                                   {"markerBefore", row.markerBefore}});
    }
    return {{"showAllTitle", text(p.showAllTitle)}, {"emptyText", text(p.emptyText)}, {"rows", rows}};
}

QVariantMap ArchiveScreenPresenter::forecast() const {
    if (!view_.panels.forecast) return {};
    const DiskForecast& f = *view_.panels.forecast;
    return {{"tiles", tilesToQml(f.tiles)}, {"blockedNote", text(f.blockedNote)}, {"nextDiskNote", text(f.nextDiskNote)}};
}

// Does nothing without a shell. QObject::setProperty turns an undeclared name into a dynamic
// property instead of failing, so a misspelt name would go unnoticed; keep the names equal to the
// shell's properties.
void ArchiveScreenPresenter::setShellProperty(const char* name, const QVariant& value) {
    if (shell_) shell_->setProperty(name, value);
}

// Carries out a command for the track selected at this moment. It does not check whether the
// command is allowed; performPrimaryAction does that before calling.
void ArchiveScreenPresenter::run(ArchiveCommand command) {
    if (!model_) return;
    const MediaTrack track = model_->selectedArchiveTrack();
    switch (command) {
        case ArchiveCommand::nothing: return;
        case ArchiveCommand::openDropboxCard:
            // The request is set before the route changes, so the settings page can already find
            // it when it opens.
            model_->setDropboxCardRequested(true);
            setShellProperty("route", q(std::string(rawValue(VandrelRoute::settings))));
            return;
        case ArchiveCommand::openDriveWizard: return openDriveWizard();
        case ArchiveCommand::check: return model_->startDropboxAndDiskCheck(track);
        case ArchiveCommand::confirmQueueCommit: return model_->setShowQueueCommitConfirmation(true);
        case ArchiveCommand::confirmStart:
            // The track is set before the confirmation is shown, so that the dialog never opens
            // with the track of an earlier request.
            model_->setPendingPlaybackTrack(track);
            model_->setShowContinuousQueueConfirmation(true);
            return;
        case ArchiveCommand::pause: return model_->pauseTrack(track, true);
        case ArchiveCommand::resume: return model_->continueTrack(track);
        case ArchiveCommand::findReplacement: return model_->findExactReplacementInDropbox(track);
        case ArchiveCommand::preparePlan: return model_->prepareQueuePreview();
    }
}

// Derives the action again from the model's present state, since the view on screen may be older
// than the press. An action with a disabledReason is dropped.
void ArchiveScreenPresenter::performPrimaryAction() {
    if (!model_) return;
    const ArchiveInputs in = readInputs(*model_);
    const ArchiveDerived d = deriveArchive(in);
    const PrimaryAction action = primaryAction(in, d, archiveStage(in, d));
    if (action.disabledReason) return;
    run(action.command);
}

void ArchiveScreenPresenter::queueNewShoots() {
    if (model_) model_->setShowQueueCommitConfirmation(true);
}

void ArchiveScreenPresenter::checkAgain() { run(ArchiveCommand::check); }

void ArchiveScreenPresenter::openAttention() { setShellProperty("attentionSheet", true); }

// Text that names no track is ignored. The view is not touched here; it follows through
// selectedArchiveTrackChanged.
void ArchiveScreenPresenter::chooseTrack(const QString& raw) {
    const auto track = mediaTrackFromRaw(raw.toStdString());
    if (model_ && track) model_->setSelectedArchiveTrack(*track);
}

// Clears the initial intent first, so that the wizard does not start with one left from an earlier
// opening.
void ArchiveScreenPresenter::openDriveWizard() {
    if (model_) model_->setDriveWizardInitialIntent(std::nullopt);
    setShellProperty("driveWizard", true);
}

// Only records the track and asks for confirmation, in that order; nothing is moved here.
void ArchiveScreenPresenter::moveNotStartedProjects() {
    if (!model_) return;
    model_->setRetargetTrack(model_->selectedArchiveTrack());
    model_->setShowRetargetConfirmation(true);
}

void ArchiveScreenPresenter::performNoticeAction() {
    if (!model_) return;
    const ArchiveInputs in = readInputs(*model_);
    // The notice is held by value and taken before the errors are dismissed, so its command is
    // still there for run afterwards.
    const std::optional<ArchiveNotice> notice = archiveNotice(in, deriveArchive(in));
    if (!notice) return;
    model_->dismissArchiveScreenErrors();
    run(notice->command);
}

// Reads the suggestion afresh and does nothing if it has gone in the meantime. The pending fill
// records the suggestion as it stands now; its change signal brings the dialog up through
// recompute.
void ArchiveScreenPresenter::requestCapacityFill() {
    if (!model_) return;
    const MediaTrack track = model_->selectedArchiveTrack();
    const ArchivePanelInputs p = readPanelInputs(*model_, track);
    if (!p.suggestion) return;
    model_->setPendingCapacityFill(capacityFillRequest(track, *p.suggestion, p.forecast));
}

void ArchiveScreenPresenter::confirmCapacityFill() {
    if (!model_) return;
    model_->fillRemainingDiskCapacity();
    // The model takes the fill and clears it; one that cannot (no engine) keeps it, and the
    // dialog would stay open over a fill that will never run.
    if (model_ && model_->pendingCapacityFill()) model_->setPendingCapacityFill(std::nullopt);
}

// Tests for a pending fill first, so closing the dialog after confirmCapacityFill has already
// cleared it changes nothing.
void ArchiveScreenPresenter::dismissCapacityFill() {
    if (model_ && model_->pendingCapacityFill()) model_->setPendingCapacityFill(std::nullopt);
}

void ArchiveScreenPresenter::openQueue() { setShellProperty("route", q(std::string(rawValue(VandrelRoute::queue)))); }

}  // namespace vandrel
