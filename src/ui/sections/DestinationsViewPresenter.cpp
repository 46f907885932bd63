/*
 * Turns the model's fields into values the destinations screen binds to, and the screen's clicks
 * into model calls. Setting a model subscribes `refresh` to a table of change signals; a run
 * rebuilds both cards and the whole state from scratch, compares them with the stored copies and
 * emits only for the part that differs. Duplicate groups take their own path into a list model.
 * Several commands check the flags in `state_`, so they decide by what the last `refresh` stored,
 * while others ask the model again at the click. With no model the same code runs on empty maps
 * and defaults, so the getters need no null case.
 */
#include "ui/sections/DestinationsViewPresenter.h"

#include "app_model/AppModel.h"
#include "ui/screens/CatalogDerivations.h"
#include "ui/sections/DestinationsViewDerivations.h"
#include "ui/sections/SectionPresenterSupport.h"

#include <QVariantMap>
#include <algorithm>

namespace vandrel {

namespace {

// Returns a pointer into the map rather than a copy, good only while that entry lives; an absent
// track gives null, which the card and warning derivations take as "no profile" or "no overview".
template <typename Value>
const Value* entryOf(const std::map<MediaTrack, Value>& map, MediaTrack track) {
    const auto found = map.find(track);
    return found == map.end() ? nullptr : &found->second;
}

// The keys are the names the QML reads, so a rename here must be made there too. The optional
// project is split into `currentShown` and a text, because an empty string alone could not tell
// "none" from an empty title.
QVariantMap cardMap(MediaTrack track, const TrackCardLook& look) {
    return QVariantMap{
        {"track", qmlText(rawValue(track))},
        {"title", QString::fromStdString(look.title)},
        {"symbol", QString::fromStdString(look.symbol)},
        {"stateText", QString::fromStdString(look.stateText)},
        {"stateColor", QString::fromStdString(look.stateColor)},
        {"folder", QString::fromStdString(look.folder)},
        {"volume", QString::fromStdString(look.volume)},
        {"filesystem", QString::fromStdString(look.filesystem)},
        {"queueRowsShown", look.queueRowsShown},
        {"freeText", QString::fromStdString(look.freeText)},
        {"reservedText", QString::fromStdString(look.reservedText)},
        {"queueText", QString::fromStdString(look.queueText)},
        {"currentShown", look.currentProject.has_value()},
        {"currentProject", QString::fromStdString(look.currentProject.value_or(""))},
        {"noticeShown", look.noticeShown},
        {"notice", qmlText(kTrackOffNotice)},
        {"buttonTitle", QString::fromStdString(look.buttonTitle)},
        {"accessibleName", QString::fromStdString(look.accessibleName)},
    };
}

// The change signals of every model field the state reads (the duplicate groups apart).
constexpr void (AppModel::*kStateSignals[])() = {
    &AppModel::destinationProfilesChanged,
    &AppModel::trackQueueOverviewsChanged,
    &AppModel::yearGroupingEnabledChanged,
    &AppModel::pendingDestinationRetargetChanged,
    &AppModel::destinationRetargetInFlightChanged,
    &AppModel::replacementVolumeNameChanged,
    &AppModel::volumeRenameInFlightChanged,
    &AppModel::localArchiveScanRunningChanged,
    &AppModel::replacementCommitInFlightChanged,
    &AppModel::localArchiveLastSummaryChanged,
    &AppModel::duplicateFolderGroupsChanged,
    &AppModel::duplicateResolutionPendingChanged,
};

} // namespace

DestinationsViewPresenter::DestinationsViewPresenter(QObject* parent)
    : QObject(parent),
      duplicateRows_(new DuplicateGroupRows(this)),
      diskRows_(new RecordListModel<ArchiveDiskLook>(this)),
      folderRows_(new RecordListModel<CatalogFolderRow>(this)) {
    // Run without a model so that the button titles, which are empty in a default State, and the
    // cards hold real values before the first binding reads them.
    refresh();
    refreshCatalog();
}

QObject* DestinationsViewPresenter::model() const {
    return model_.data();
}

void DestinationsViewPresenter::setModel(QObject* model) {
    // An object of another type casts to null and so acts as clearing the model.
    setAppModel(qobject_cast<AppModel*>(model));
}

void DestinationsViewPresenter::setAppModel(AppModel* model) {
    // A false result must leave before the connects below: a plain connect made twice would run
    // its slot twice for one signal.
    if (!followModel(model_, model, this, kStateSignals, &DestinationsViewPresenter::refresh))
        return;
    if (model_) {
        connect(model_, &AppModel::duplicateFolderGroupsChanged, this, &DestinationsViewPresenter::refreshDuplicates);
        // Qt clears QPointers before it emits `destroyed`, so the slot sees a null `model_` and
        // empties the list.
        connect(model_, &QObject::destroyed, this, &DestinationsViewPresenter::refreshDuplicates);
        followCatalog();
    }
    // Handlers of this signal still read the previous cards and state; the refreshes after it
    // bring the new ones.
    emit modelChanged();
    refresh();
    refreshDuplicates();
    refreshCatalog();
    refreshDisks();
    refreshFolderLooks();
}

QString DestinationsViewPresenter::yearHelpText() {
    return QString::fromStdString(yearFolderHelpText());
}

DestinationsViewPresenter::State DestinationsViewPresenter::stateOf(const AppModel* m) const {
    using app_model_types::ProfilesByTrack;
    static const ProfilesByTrack kNoProfiles;
    const ProfilesByTrack& profiles = m ? m->destinationProfiles() : kNoProfiles;
    const DestinationProfile* photo = entryOf(profiles, MediaTrack::photo);

    State s;
    s.yearGroupingEnabled = m ? m->yearGroupingEnabled() : true;
    s.sameVolumeWarningShown = vandrel::sameVolumeWarningShown(photo, entryOf(profiles, MediaTrack::video));
    s.duplicatesShown = m && !m->duplicateFolderGroups().empty();
    s.duplicateResolutionPending = m && m->duplicateResolutionPending();

    const bool retargeting = m && m->destinationRetargetInFlight();
    const bool renaming = m && m->volumeRenameInFlight();
    const bool scanning = m && m->localArchiveScanRunning();
    const bool committing = m && m->replacementCommitInFlight();
    // Two levels of absence: a null pointer means no model, an empty optional means no pending
    // retarget. `retargetShown` covers both, which is what makes the dereference for `newVolume`
    // further down valid.
    const std::optional<PendingDestinationRetarget>* pending = m ? &m->pendingDestinationRetarget() : nullptr;
    s.retargetShown = pending && pending->has_value();
    s.retargetTitle = retargeting ? QStringLiteral("Сохраняем…") : QStringLiteral("Переназначить не начатые");
    s.retargetEnabled = !retargeting;
    s.replacementVolumeName = m ? QString::fromStdString(m->replacementVolumeName()) : QString();
    s.renameTitle = renaming ? QStringLiteral("Переименовываем…") : QStringLiteral("Переименовать сам том");
    // The busy flags block different buttons: a scan stops rename, check and commit; a rename
    // stops rename and check; a retarget stops only itself and its cancel.
    s.renameEnabled = !renaming && !scanning;
    s.checkTitle = scanning ? QStringLiteral("Проверяем новый диск…") : QStringLiteral("1. Проверить точную копию");
    s.checkEnabled = !scanning && !renaming;
    s.commitTitle = committing ? QStringLiteral("Применяем…") : QStringLiteral("2. Завершить замену");
    // Both stay empty when the summary or the identity is absent. With a summary for volume A and
    // a new profile on volume B the commit stays disabled; a summary for B enables it once no scan
    // or commit is running.
    std::optional<std::string> summaryVolume, newVolume;
    if (m && m->localArchiveLastSummary())
        summaryVolume = m->localArchiveLastSummary()->volumeUUID;
    if (s.retargetShown && (*pending)->newProfile.identity)
        newVolume = (*pending)->newProfile.identity->volumeUUID;
    s.commitEnabled = replacementCommitEnabled(committing, scanning, summaryVolume, newVolume);
    return s;
}

void DestinationsViewPresenter::refresh() {
    using app_model_types::OverviewsByTrack;
    using app_model_types::ProfilesByTrack;
    static const ProfilesByTrack kNoProfiles;
    static const OverviewsByTrack kNoOverviews;
    const std::int64_t started = steadyClockNanoseconds();
    const AppModel* m = model_.data();
    const ProfilesByTrack& profiles = m ? m->destinationProfiles() : kNoProfiles;
    const OverviewsByTrack& overviews = m ? m->trackQueueOverviews() : kNoOverviews;
    const DestinationProfile* photo = entryOf(profiles, MediaTrack::photo);
    const auto card = [&](MediaTrack track) {
        return cardMap(track, trackCardLook({track, entryOf(profiles, track), entryOf(overviews, track), photo}));
    };
    QVariantMap photoCard = card(MediaTrack::photo), videoCard = card(MediaTrack::video);
    State next = stateOf(m);
    // Taken before the signals, so the time the QML spends on its bindings is not counted.
    lastPublishNanoseconds_ = steadyClockNanoseconds() - started;
    if (photoCard != photoCard_ || videoCard != videoCard_) {
        // Stored before the signal, since handlers read the cards back through the getters. One
        // signal serves both cards, even if one of them is unchanged.
        photoCard_ = std::move(photoCard);
        videoCard_ = std::move(videoCard);
        emit cardsChanged();
    }
    if (next == state_)
        return;
    state_ = std::move(next);
    emit changed();
}

void DestinationsViewPresenter::refreshDuplicates() {
    static const std::vector<DuplicateFolderGroup> kNone;
    const std::int64_t started = steadyClockNanoseconds();
    duplicateRows_->setGroups(model_ ? model_->duplicateFolderGroups() : kNone);
    // Added, not assigned: `setAppModel` runs `refresh` first, which sets the figure anew, so the
    // sum covers both steps.
    lastPublishNanoseconds_ += steadyClockNanoseconds() - started;
}

bool DestinationsViewPresenter::compactFor(double width) {
    return sectionMetrics(width).compact;
}

int DestinationsViewPresenter::spacingFor(double width) {
    return sectionMetrics(width).spacing;
}

int DestinationsViewPresenter::paddingFor(double width) {
    return sectionMetrics(width).padding;
}

// For example, with spacing 16 two columns need 360 + 16 + 360 = 736, so a width of 735 gives one.
int DestinationsViewPresenter::columnsFor(double width, double spacing) {
    return trackGridColumns(width, spacing);
}

void DestinationsViewPresenter::chooseFolder(const QString& track) {
    const auto which = mediaTrackFromRaw(track.toStdString());
    // The track is captured by value because the call runs after this method has returned.
    if (which)
        askOutsideHandler(model_, [which = *which](AppModel& model) { model.chooseArchiveDestination(which); });
}

void DestinationsViewPresenter::setYearGrouping(bool enabled) {
    // `state_` is not touched here; the switch follows the model's own change signal through
    // `refresh`.
    if (model_)
        model_->setYearGroupingEnabled(enabled);
}

void DestinationsViewPresenter::retarget() {
    if (model_ && state_.retargetShown && state_.retargetEnabled)
        model_->retargetQueueToNewDisk();
}

void DestinationsViewPresenter::cancelRetarget() {
    // Refused while a retarget is being saved, so the pending record is not dropped under it. No
    // check of `retargetShown` is needed, as clearing an absent record leaves it absent.
    if (model_ && state_.retargetEnabled)
        model_->setPendingDestinationRetarget(std::nullopt);
}

void DestinationsViewPresenter::editVolumeName(const QString& text) {
    if (model_)
        model_->setReplacementVolumeName(text.toStdString());
}

void DestinationsViewPresenter::renameVolume() {
    if (model_ && state_.retargetShown && state_.renameEnabled)
        model_->renameArchiveVolume();
}

void DestinationsViewPresenter::checkNewDisk() {
    // `checkEnabled` is also true when nothing is pending, so the record itself is tested before
    // its track is read below.
    if (!model_ || !state_.checkEnabled || !model_->pendingDestinationRetarget())
        return;
    model_->startFullLocalArchiveScan(model_->pendingDestinationRetarget()->mediaTrack, false, false);
}

void DestinationsViewPresenter::commitReplacement() {
    // `commitEnabled` alone is not enough: two absent volumes count as equal, so it can be true
    // while the box is hidden.
    if (model_ && state_.retargetShown && state_.commitEnabled)
        model_->commitDiskReplacement();
}

QString DestinationsViewPresenter::keepTitle(const QString& groupName) {
    return QString::fromStdString(keepConfirmTitle(groupName.toStdString()));
}

QString DestinationsViewPresenter::keepMessage(const QString& keepPath) {
    return QString::fromStdString(duplicateKeepMessage(keepPath.toStdString()));
}

void DestinationsViewPresenter::keepOnly(const QString& groupName, const QString& keepPath) {
    if (!model_ || model_->duplicateResolutionPending())
        return;
    const std::string name = groupName.toStdString();
    const std::string path = keepPath.toStdString();
    const auto& groups = model_->duplicateFolderGroups();
    // Looked up again by name because the groups may have changed while the confirmation was open;
    // a vanished group, or a copy that may no longer be kept alone, ends in no call.
    const auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.name == name; });
    if (it == groups.end() || !it->canKeepOnly(path))
        return;
    // Passes the copies as the model lists them now, not as the dialog showed them.
    model_->resolveDuplicateFolders(it->name, it->copies, path);
}

void DestinationsViewPresenter::reveal(const QString& path) {
    if (model_)
        model_->workspace().reveal(path.toStdString());
}

} // namespace vandrel
