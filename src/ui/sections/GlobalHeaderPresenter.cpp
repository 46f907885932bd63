/*
 * Turns the application model's state into ready-made display values for the window header, in
 * three groups: header (version, access, queue chips, update button), performance (transfer and
 * disk speeds) and island (status and controls of the video track). Each group has a refresh
 * method that computes it whole and emits its signal only if the result differs from the stored
 * one. setAppModel() connects the model's signals to the refreshes that read the matching data.
 * Commands go the other way, to the model, and several are gated by the island values last
 * computed.
 */
#include "ui/sections/GlobalHeaderPresenter.h"

#include "app_model/AppModel.h"
#include "ui/design/Formatters.h"
#include "ui/sections/DestinationsViewDerivations.h"
#include "ui/sections/HeaderDerivations.h"
#include "ui/sections/OverviewDerivations.h"
#include "ui/sections/QmlText.h"
#include "ui/sections/SectionDerivations.h"
#include "ui/shell/ChangedValue.h"

namespace vandrel {

// Fills the three groups with their values for no model, so they can be read before one is set.
GlobalHeaderPresenter::GlobalHeaderPresenter(QObject* parent) : QObject(parent) {
    refreshHeader();
    refreshPerformance();
    refreshIsland();
}

QObject* GlobalHeaderPresenter::model() const { return model_.data(); }

// An object of another type becomes null in the cast and so detaches the current model, just as
// passing null does.
void GlobalHeaderPresenter::setModel(QObject* model) { setAppModel(qobject_cast<AppModel*>(model)); }

void GlobalHeaderPresenter::setAppModel(AppModel* model) {
    if (model_ == model) return;
    // Cuts all connections from the old model to this object, including the one for its
    // destruction, so a replaced model can no longer trigger refreshes.
    if (model_) disconnect(model_, nullptr, this, nullptr);
    model_ = model;
    // Read once per model: no signal renews it, and refreshHeader() takes it from version_.
    version_ = model_ ? QString::fromStdString(model_->appVersionString()) : QString();
    if (model_) {
        // The braces deduce a single pointer type, so signals listed together must have the same
        // signature. What refreshHeader() reads from the model should have its signal here, or the
        // header goes stale.
        for (auto signal : {&AppModel::queueChanged, &AppModel::dropboxConnectedChanged, &AppModel::updateStateChanged,
                            &AppModel::destinationProfilesChanged, &AppModel::trackQueueOverviewsChanged})
            connect(model_, signal, this, &GlobalHeaderPresenter::refreshHeader);
        connect(model_, &AppModel::videoPerformanceChanged, this, &GlobalHeaderPresenter::refreshPerformance);
        // Queue and performance changes also feed another refresh above; the island needs them for
        // its transfer test, the bottleneck and the current speed.
        for (auto signal : {&AppModel::queueChanged, &AppModel::activeTransferTracksChanged,
                            &AppModel::projectPreflightChanged, &AppModel::continuousQueueByTrackChanged,
                            &AppModel::pauseCommandInFlightChanged, &AppModel::queueRecoveryInFlightChanged,
                            &AppModel::managerQueueAuthorizedChanged, &AppModel::videoPerformanceChanged})
            connect(model_, signal, this, &GlobalHeaderPresenter::refreshIsland);
        // By now the derived part of the model is already destroyed, so model_ must read as null
        // for the refreshes to stay off it. They then produce the values for no model; the version
        // is cleared by hand because it is a stored copy.
        connect(model_, &QObject::destroyed, this, [this] {
            version_.clear();
            refreshHeader();
            refreshPerformance();
            refreshIsland();
        });
    }
    emit modelChanged();
    refreshHeader();
    refreshPerformance();
    refreshIsland();
}

// Starts from a fresh Header, so a field not set below, like the update title when there is
// nothing to offer, falls back to its default instead of keeping an old value.
void GlobalHeaderPresenter::refreshHeader() {
    Header next;
    next.versionTitle = version_;
    std::int64_t videoRows = 0;
    ChipLook photo = photoChip(false, 0);
    const ToneLabel access = dropboxAccessLabel(model_ && model_->dropboxConnected());
    next.accessText = qmlText(access.text);
    next.accessSymbol = qmlText(access.symbol);
    next.accessColor = qmlText(access.color);
    if (model_) {
        videoRows = remainingVideoQueueCount(model_->queue());
        // The photo chip's look depends on whether the track is on as well as on its count, hence
        // the profiles and queue overviews; the video chip shows a count alone.
        const TrackCardState photoState =
            trackCardState(MediaTrack::photo, model_->destinationProfiles(), model_->trackQueueOverviews());
        photo = photoChip(photoTrackOn(photoState), remainingQueueCount(model_->queue(), MediaTrack::photo));
        if (const auto title = updateButtonTitle(model_->updateState())) next.updateTitle = QString::fromStdString(*title);
    }
    next.videoChipTitle = QStringLiteral("Video ") + QString::number(videoRows);
    next.photoChipTitle = QString::fromStdString(photo.title);
    next.photoChipColor = qmlText(photo.color);
    // A queue change that leaves the visible values as they were, say "Video 3" before and after,
    // emits nothing.
    if (assignChanged(header_, std::move(next))) emit headerChanged();
}

void GlobalHeaderPresenter::refreshPerformance() {
    // Without a model a default snapshot goes through the same formatting, so no separate empty
    // case is needed.
    const PerformanceSnapshot snapshot = model_ ? model_->videoPerformance() : PerformanceSnapshot{};
    const double network = snapshot.currentNetworkBytesPerSecond, networkAverage =
                                                                       snapshot.average30SecondNetworkBytesPerSecond;
    const double disk = snapshot.currentDurableWriteBytesPerSecond, diskAverage =
                                                                        snapshot.average30SecondDurableWriteBytesPerSecond;
    const BottleneckLabel bottleneck = bottleneckLabel(snapshot.bottleneck);
    Performance next;
    next.networkNow = QString::fromStdString(megabytesPerSecondText(network));
    next.networkAverage = QString::fromStdString(headerMetricAverageText(networkAverage));
    next.networkAccessibleName = QString::fromStdString(headerMetricAccessibleName("Dropbox ↓", network, networkAverage));
    next.diskNow = QString::fromStdString(megabytesPerSecondText(disk));
    next.diskAverage = QString::fromStdString(headerMetricAverageText(diskAverage));
    next.diskAccessibleName = QString::fromStdString(headerMetricAccessibleName("HDD →", disk, diskAverage));
    // The compact fields hold the same current speeds in the formatter's value form, for use
    // beside the full texts above.
    next.compactNetwork = QString::fromStdString(megabytesPerSecondValue(network));
    next.compactDisk = QString::fromStdString(megabytesPerSecondValue(disk));
    next.bottleneckText = qmlText(bottleneck.title);
    next.bottleneckSymbol = qmlText(bottleneck.symbol);
    if (assignChanged(performance_, std::move(next))) emit performanceChanged();
}

void GlobalHeaderPresenter::refreshIsland() {
    TrackQueuePhase phase = TrackQueuePhase::idle;
    PerformanceBottleneck bottleneck = PerformanceBottleneck::idle;
    // `disabled` starts true so that the button is off without a model.
    bool disabled = true, continuous = false, transferring = false, dataArriving = false;
    if (model_) {
        phase = model_->trackQueuePhase(MediaTrack::video);
        disabled = model_->isPlayControlDisabled(MediaTrack::video);
        bottleneck = model_->videoPerformance().bottleneck;
        // Uses the current speed rather than the 30-second average, so it turns false as soon as
        // the current figure is zero.
        dataArriving = model_->videoPerformance().currentNetworkBytesPerSecond > 0;
        continuous = model_->isContinuousQueue(MediaTrack::video);
        transferring = isVideoTrackTransferring(model_->queue(), model_->activeTransferTracks());
    }
    const ToneLabel status = islandStatus(phase, bottleneck, dataArriving);
    const IslandButton button = islandButton(phase);
    const IslandMenu menu = islandMenu(continuous, transferring);
    Island next;
    next.statusText = qmlText(status.text);
    next.statusSymbol = qmlText(status.symbol);
    next.statusColor = qmlText(status.color);
    next.buttonTitle = qmlText(button.title);
    next.buttonSymbol = qmlText(button.symbol);
    next.buttonHint = qmlText(button.hint);
    // Title, symbol and hint follow from the phase, but whether the button can be pressed is the
    // model's own answer.
    next.buttonEnabled = !disabled;
    next.downloadNextEnabled = menu.downloadNextEnabled;
    next.stopAfterCurrentListed = menu.stopAfterCurrentListed;
    if (assignChanged(island_, std::move(next))) emit islandChanged();
}

void GlobalHeaderPresenter::playControl() {
    // Tests the value as last shown, so a call that arrives while the button is disabled does
    // nothing. The commands here address the video track only.
    if (model_ && island_.buttonEnabled) model_->performPlayControl(MediaTrack::video);
}

void GlobalHeaderPresenter::openQueue() {
    if (model_) model_->setSelection(SidebarSection::queue);
}

void GlobalHeaderPresenter::openSettings() {
    if (model_) model_->setSelection(SidebarSection::settings);
}

void GlobalHeaderPresenter::downloadNextFile() {
    if (model_ && island_.downloadNextEnabled) model_->downloadNextFileOnly(MediaTrack::video);
}

void GlobalHeaderPresenter::stopAfterCurrentFile() {
    // Asks for an engine in addition to the menu entry being listed, a condition the other
    // commands leave out.
    if (model_ && model_->hasEngine() && island_.stopAfterCurrentListed)
        model_->stopAfterCurrentFile(MediaTrack::video);
}

bool GlobalHeaderPresenter::isCompact(double width) { return isHeaderCompact(width); }

// Tells whether the focused item needs the space key for itself. Text fields do however they got
// focus; a button does only with keyboard focus, so one merely clicked gives false. Without a
// focused item the answer is false.
bool GlobalHeaderPresenter::takesSpace(QObject* focusItem, bool keyboardFocus) {
    if (!focusItem) return false;
    for (const char* kind : {"QQuickTextInput", "QQuickTextEdit"})
        if (focusItem->inherits(kind)) return true;
    return keyboardFocus && focusItem->inherits("QQuickAbstractButton");
}

}  // namespace vandrel
