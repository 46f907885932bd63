// The queue section's screen around its cards: the filter, the banners, the body, the tools
// panel and the stored preview with its confirmation.
#include "app_model/AppModel.h"
#include "app_model/UserLocale.h"
#include "ui/sections/QmlText.h"
#include "ui/sections/QueueViewDerivations.h"
#include "ui/sections/QueueViewPresenter.h"
#include "ui/sections/SectionDerivations.h"

namespace vandrel {

namespace {

// What the filter, the banners and the body are made from.
constexpr void (AppModel::*kScreenSignals[])() = {
    &AppModel::queueChanged,           &AppModel::selectedQueueTrackChanged,      &AppModel::lastTransferMessageChanged,
    &AppModel::continuousQueueByTrackChanged, &AppModel::pauseStatusMessageChanged, &AppModel::activeTransferTracksChanged,
    &AppModel::queuePreparationChanged, &AppModel::queuePreparationErrorChanged,
    // The idle line's button follows the selected track's play control.
    &AppModel::projectPreflightChanged, &AppModel::pauseCommandInFlightChanged,
    &AppModel::queueRecoveryInFlightChanged, &AppModel::managerQueueAuthorizedChanged,
};
// What the tools panel's lines are made from.
constexpr void (AppModel::*kToolSignals[])() = {
    &AppModel::queueMonitorErrorChanged,
    &AppModel::queueLastRefreshedAtChanged,
    &AppModel::configuredBandwidthMbpsChanged,
};
// What the preview panel is made from.
constexpr void (AppModel::*kPreviewSignals[])() = {
    &AppModel::queuePreparationChanged,
    &AppModel::queueCommittingChanged,
};

// Stores the value only when it differs and returns whether it did, so a caller can emit its
// signal for a real change alone. Both arguments must have exactly the same type, since T is
// deduced from each of them.
template <typename T>
bool assign(T& field, T value) {
    if (field == value) return false;
    field = std::move(value);
    return true;
}

}  // namespace

// To be run once per model: connect() does not drop duplicates, so a second run would make each
// change refresh twice. queuePreparationChanged stands in two of the tables, so one new
// preparation runs both refreshScreen and refreshPreview. The confirmation's signal is passed
// straight on because dialogShown() reads the model and keeps no copy.
void QueueViewPresenter::connectScreen() {
    for (auto signal : kScreenSignals) connect(model_, signal, this, &QueueViewPresenter::refreshScreen);
    for (auto signal : kToolSignals) connect(model_, signal, this, &QueueViewPresenter::refreshTools);
    for (auto signal : kPreviewSignals) connect(model_, signal, this, &QueueViewPresenter::refreshPreview);
    connect(model_, &AppModel::showQueueCommitConfirmationChanged, this, &QueueViewPresenter::dialogShownChanged);
}

// Builds everything in locals first and then compares it with the stored fields. Without a model
// the locals stay empty, so the same path also clears what was shown before.
void QueueViewPresenter::refreshScreen() {
    QVariantList items;
    QString filter;
    QVariantMap transfer;
    QVariantMap pause;
    QString body;
    QString empty;
    if (model_) {
        const AppModel& m = *model_;
        // The raw value put under "filter" is the text setFilter() turns back into a filter.
        for (const QueueFilterItem& item : queueFilterItems(m.queue()))
            items.push_back(QVariantMap{{"filter", qmlText(rawValue(item.filter))}, {"text", QString::fromStdString(item.text)}});
        filter = qmlText(rawValue(m.selectedQueueTrack()));
        const QueueTransferBanner banner =
            queueTransferBanner(m.queue(), m.selectedQueueTrack(), m.lastTransferMessage(), m.continuousQueueByTrack());
        // runBannerAction() derives its track with the same call, so the button's state and its
        // command concern the same track.
        const MediaTrack track = selectedTrack(m.selectedQueueTrack());
        // A banner without an action title has actionEnabled false, whatever the track's phase.
        transfer = {{"kind", qmlText(rawValue(banner.kind))},
                    {"text", QString::fromStdString(banner.text)},
                    {"symbol", QString::fromStdString(banner.symbol)},
                    {"actionTitle", QString::fromStdString(banner.actionTitle)},
                    {"actionEnabled", !banner.actionTitle.empty() &&
                                          queueBannerActionEnabled(m.trackQueuePhase(track), m.isPlayControlDisabled(track))}};
        // With no pause banner to show, the map stays empty.
        if (const auto paused =
                queuePauseBanner(m.queue(), m.selectedQueueTrack(), m.pauseStatusMessage(), m.activeTransferTracks()))
            pause = {{"text", QString::fromStdString(paused->text)}, {"symbol", QString::fromStdString(paused->symbol)}};
        body = qmlText(rawValue(queueBody(m.queue().empty(), m.queuePreparation().has_value())));
        empty = QString::fromStdString(queueEmptyStateText(m.queuePreparationError()));
    }
    // The single | is needed: both sides must run. With ||, changed filter items would end the
    // expression early and selectedFilter_ would keep its old value.
    const bool filterChanged = assign(filterItems_, std::move(items)) | assign(selectedFilter_, std::move(filter));
    const bool bannersChanged = assign(transferBanner_, std::move(transfer)) | assign(pauseBanner_, std::move(pause));
    const bool bodyChanged = assign(body_, std::move(body)) | assign(emptyDescription_, std::move(empty));
    // Signals go out only after all six fields are stored, so a handler that reads any of them
    // gets the new set. The this-> is required because the local flags hide the signals of the
    // same names.
    if (filterChanged) emit this->filterChanged();
    if (bannersChanged) emit this->bannersChanged();
    if (bodyChanged) emit this->bodyChanged();
}

// With the panel closed both values are empty, so the refresh made on closing clears the lines and
// later ones find no difference and emit nothing.
void QueueViewPresenter::refreshTools() {
    // Only while the panel is open: its lines format a time and a number with ICU at every
    // refresh of the monitor.
    QString bandwidth;
    QVariantMap monitoring;
    if (model_ && toolsExpanded_) {
        const AppModel& m = *model_;
        bandwidth = QString::fromStdString(m.bandwidthDescription());
        const auto refreshed = m.queueLastRefreshedAt();
        // A missing refresh time is handed on as nullopt, and a missing error becomes an empty
        // string below, so the filled map has the same three keys either way.
        const QueueMonitoringLine line = queueMonitoringLine(
            refreshed ? std::optional<std::string>(shortLocalTime(*refreshed)) : std::nullopt, m.queueMonitorError());
        monitoring = {{"dotTone", QString::fromStdString(line.dotTone)},
                      {"text", QString::fromStdString(line.text)},
                      {"error", line.error ? QString::fromStdString(*line.error) : QString()}};
    }
    if (assign(bandwidthText_, std::move(bandwidth)) | assign(monitoring_, std::move(monitoring))) emit toolsChanged();
}

// Without a preparation the texts are empty and saveEnabled_ turns false, which also makes
// requestCommit() do nothing.
void QueueViewPresenter::refreshPreview() {
    QVariantMap preview;
    QString saveTitle;
    bool saveEnabled = false;
    QString dialogTitle;
    if (model_ && model_->queuePreparation()) {
        // The reference points into the model, so it is used only in this block, before any signal
        // is emitted.
        const QueuePreparationSummary& p = *model_->queuePreparation();
        preview = {{"eligible", QString::fromStdString(queuePreviewEligibleLine(p))},
                   {"excluded", QString::fromStdString(queuePreviewExcludedLine(p))},
                   {"hasReasons", !p.exclusionReasons.empty()}};
        const QueueSaveButton button = queueSaveButton(p, model_->queueCommitting());
        saveTitle = QString::fromStdString(button.title);
        saveEnabled = button.enabled;
        dialogTitle = QString::fromStdString(queueCommitDialogTitle(p));
    }
    const bool changed = assign(preview_, std::move(preview)) | assign(saveTitle_, std::move(saveTitle)) |
                         assign(saveEnabled_, saveEnabled) | assign(dialogTitle_, std::move(dialogTitle));
    if (changed) emit previewChanged();
    // Runs even when nothing above changed, because the reason rows can differ while the summary
    // lines stay equal.
    refreshReasons();
}

// Collapsed reasons give an empty list. The result tells whether reasonsChanged was emitted, which
// setReasonsExpanded() needs to avoid emitting it twice.
bool QueueViewPresenter::refreshReasons() {
    QVariantList rows;
    if (reasonsExpanded_ && model_ && model_->queuePreparation()) {
        for (const QueuePreviewReasonRow& row : queuePreviewReasonRows(*model_->queuePreparation()))
            rows.push_back(QVariantMap{{"reason", QString::fromStdString(row.reason)},
                                       {"count", QString::fromStdString(row.count)}});
    }
    if (!assign(reasonRows_, std::move(rows))) return false;
    emit reasonsChanged();
    return true;
}

// The flag is stored first because refreshTools() reads it. On opening, the lines are therefore
// ready before toolsExpandedChanged is emitted.
void QueueViewPresenter::setToolsExpanded(bool expanded) {
    if (!assign(toolsExpanded_, expanded)) return;
    refreshTools();
    emit toolsExpandedChanged();
}

// Emits reasonsChanged exactly once per real toggle. With no preparation, for example, the rows
// are empty before and after, refreshReasons() returns false, and the signal for the new flag has
// to come from here.
void QueueViewPresenter::setReasonsExpanded(bool expanded) {
    if (!assign(reasonsExpanded_, expanded)) return;
    if (!refreshReasons()) emit reasonsChanged();
}

QStringList QueueViewPresenter::explanations() {
    QStringList lines;
    for (std::string_view line : queueExplanations()) lines.push_back(qmlText(line));
    return lines;
}

QString QueueViewPresenter::dialogMessage() { return qmlText(kQueueCommitDialogMessage); }
QString QueueViewPresenter::dialogAcceptText() { return qmlText(kQueueCommitAcceptText); }
QString QueueViewPresenter::dialogCancelText() { return qmlText(kQueueCommitCancelText); }

bool QueueViewPresenter::dialogShown() const { return model_ && model_->showQueueCommitConfirmation(); }

// Text that names no filter is ignored. selectedFilter_ is not set here: it follows when the
// model's selectedQueueTrackChanged runs refreshScreen().
void QueueViewPresenter::setFilter(const QString& raw) {
    if (!model_) return;
    if (const auto filter = queueTrackFilterFromRaw(raw.toStdString())) model_->setSelectedQueueTrack(*filter);
}

// Relies on the state stored by the last refreshScreen(). An empty banner map has no
// "actionEnabled", and the invalid QVariant returned for it converts to false.
void QueueViewPresenter::runBannerAction() {
    if (model_ && transferBanner_.value("actionEnabled").toBool())
        model_->performPlayControl(selectedTrack(model_->selectedQueueTrack()));
}

// The panel is closed first, and this happens even without a model.
void QueueViewPresenter::openSettings() {
    setToolsExpanded(false);
    if (model_) model_->setSelection(SidebarSection::settings);
}

void QueueViewPresenter::screenShown() {
    if (model_) model_->startQueueMonitor();
}

// Only raises the model's confirmation flag; the commit itself waits for confirmCommit(). A
// request while the flag is already set does nothing.
void QueueViewPresenter::requestCommit() {
    if (model_ && saveEnabled_ && !model_->showQueueCommitConfirmation()) model_->setShowQueueCommitConfirmation(true);
}

// The flag must still be set, so a second accept after the first has cleared it commits nothing.
// model_ is tested again because commitQueue() runs code outside this class.
void QueueViewPresenter::confirmCommit() {
    if (!model_ || !model_->showQueueCommitConfirmation()) return;
    model_->commitQueue();
    if (model_) model_->setShowQueueCommitConfirmation(false);
}

// Clears the flag without committing, which makes closing the dialog a cancel. After
// confirmCommit() the flag is already down and this does nothing.
void QueueViewPresenter::dialogClosed() {
    if (model_ && model_->showQueueCommitConfirmation()) model_->setShowQueueCommitConfirmation(false);
}

}  // namespace vandrel
