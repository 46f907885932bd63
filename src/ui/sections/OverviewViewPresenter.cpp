/*
 * Turns the model's state into six groups of ready display values (performance, next step, status
 * cards, panels, activity, activity clock) and passes the user's commands back to the model. Model
 * signals connected in setAppModel() call the refresh methods. Each of those derives its group
 * afresh, stores it through assignChanged and emits the group's signal if something shown differs.
 * The groups do not read one another's results, so any of them can be refreshed alone. Without a
 * model every refresh still runs and stores an idle or empty state, so the getters need no null
 * checks. A one-second timer adds clock refreshes while the activity status is shown.
 */
#include "ui/sections/OverviewViewPresenter.h"

#include <QVariantMap>

#include <chrono>

#include "app_model/AppModel.h"
#include "app_model/UserLocale.h"
#include "model/DisplayTexts.h"
#include "ui/design/Formatters.h"
#include "ui/sections/PerformanceCardTexts.h"
#include "ui/sections/QmlText.h"
#include "ui/sections/QueueMetricList.h"
#include "ui/shell/ChangedValue.h"

namespace vandrel {

namespace {

QString speed(double bytesPerSecond) { return QString::fromStdString(megabytesPerSecondText(bytesPerSecond)); }

QString averageLine(double bytesPerSecond) {
    return QStringLiteral("ср. 30 сек. ") + speed(bytesPerSecond);
}

// The section's raw value serves as its identifier on the QML side: openSection() parses the same
// string back, so the two conversions must stay a matching pair.
QString sectionTitle(SidebarSection section) { return qmlText(rawValue(section)); }

// The steady clock keeps measured durations unaffected when the system time is changed.
std::int64_t steadyNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The change signals of the fields the activity group and its clock read.
constexpr void (AppModel::*kActivitySignals[])() = {
    &AppModel::activityTitleChanged,         &AppModel::activityDetailChanged,
    &AppModel::activityStartedAtChanged,     &AppModel::activityProgressChanged,
    &AppModel::activityNeedsAttentionChanged, &AppModel::inventoryRunningChanged,
    &AppModel::sourceFoldersLoadingChanged,  &AppModel::isBootstrappingChanged,
    &AppModel::inventoryChanged,             &AppModel::selectionChanged,
};

// Shared by refreshActivity() and refreshClock(), so both judge "working" from the same inputs.
// Each model field read here has its change signal in kActivitySignals; a field added here needs
// its signal added there, or the two groups go stale.
ActivityInputs activityInputsOf(const AppModel& m) {
    ActivityInputs in;
    in.needsAttention = m.activityNeedsAttention();
    in.inventoryRunning = m.inventoryRunning();
    in.sourceFoldersLoading = m.sourceFoldersLoading();
    in.isBootstrapping = m.isBootstrapping();
    in.inventoryEmpty = m.inventory().empty();
    in.progressPresent = m.activityProgress().has_value();
    in.sourcesSelected = m.selection() == SidebarSection::sources;
    return in;
}

}  // namespace

// performance_ starts from an empty snapshot so that its texts are formatted before any model is
// set.
OverviewViewPresenter::OverviewViewPresenter(QObject* parent)
    : QObject(parent), performance_(performanceOf(PerformanceSnapshot{})) {
    // The timer is only configured here; setActivityShown() starts it.
    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, &OverviewViewPresenter::tick);
    // Fills the cards and queue lines with their no-model content, so a view bound before the
    // model arrives already finds four cards and three lines.
    refreshAll();
}

// Defined here because converting the AppModel pointer to QObject* needs the complete class, which
// the header only forward-declares.
QObject* OverviewViewPresenter::model() const { return model_.data(); }

// An object that is not an AppModel casts to null and so detaches the current model, just as
// passing null does.
void OverviewViewPresenter::setModel(QObject* model) { setAppModel(qobject_cast<AppModel*>(model)); }

void OverviewViewPresenter::setAppModel(AppModel* model) {
    if (model_ == model) return;
    // Drops every connection from the old model to this presenter, including the one on destroyed.
    // Otherwise the old model would keep triggering refreshes, and setting it again later would
    // connect everything twice.
    if (model_) disconnect(model_, nullptr, this, nullptr);
    model_ = model;
    if (model_) {
        connect(model_, &AppModel::videoPerformanceChanged, this, &OverviewViewPresenter::refreshPerformance);
        for (auto signal : {&AppModel::activeTransferTracksChanged, &AppModel::queueChanged, &AppModel::inventoryChanged})
            connect(model_, signal, this, &OverviewViewPresenter::refreshNextStep);
        for (auto signal : {&AppModel::dropboxConnectedChanged, &AppModel::destinationLabelChanged,
                            &AppModel::recoveryChanged, &AppModel::destinationProfilesChanged,
                            &AppModel::trackQueueOverviewsChanged})
            connect(model_, signal, this, &OverviewViewPresenter::refreshStatusCards);
        for (auto signal : {&AppModel::queueChanged, &AppModel::queueLastRefreshedAtChanged,
                            &AppModel::destinationProfilesChanged, &AppModel::trackQueueOverviewsChanged})
            connect(model_, signal, this, &OverviewViewPresenter::refreshPanels);
        // Both groups depend on these fields: the activity for its texts, the clock for the start
        // time, the working state and the attention flag.
        for (auto signal : kActivitySignals) {
            connect(model_, signal, this, &OverviewViewPresenter::refreshActivity);
            connect(model_, signal, this, &OverviewViewPresenter::refreshClock);
        }
        // An inventory report moves only the point the seconds count from, so the activity group
        // is not rebuilt for it.
        connect(model_, &AppModel::inventoryProgressChanged, this, &OverviewViewPresenter::refreshClock);
        // Qt clears QPointers before it emits destroyed, so model_ is already null in this call
        // and every group falls back to its no-model state instead of touching the dying object.
        connect(model_, &QObject::destroyed, this, &OverviewViewPresenter::refreshAll);
    }
    // Emitted before the refresh, so a handler of modelChanged still reads the previous model's
    // values; the groups announce their own changes right after.
    emit modelChanged();
    refreshAll();
}

void OverviewViewPresenter::refreshAll() {
    refreshPerformance();
    refreshNextStep();
    refreshStatusCards();
    refreshPanels();
    refreshActivity();
    refreshClock();
}

// Called after the emit in each refresh, so the duration includes the handlers that run directly
// on the signal. The value is overwritten each time: after refreshAll() it holds the time of
// refreshClock() alone.
void OverviewViewPresenter::measureSince(std::int64_t startedNanoseconds) {
    lastPublishNanoseconds_ = steadyNanoseconds() - startedNanoseconds;
}

OverviewViewPresenter::Performance OverviewViewPresenter::performanceOf(const PerformanceSnapshot& snapshot) {
    Performance out;
    const BottleneckLabel label = bottleneckLabel(snapshot.bottleneck);
    out.bottleneckTitle = qmlText(label.title);
    out.bottleneckSymbol = qmlText(label.symbol);
    out.bottleneckTone = qmlText(label.tone);
    out.networkCurrent = speed(snapshot.currentNetworkBytesPerSecond);
    out.networkAverage = averageLine(snapshot.average30SecondNetworkBytesPerSecond);
    out.networkAccessible = QString::fromStdString(performanceMetricAccessibleName(
        "Dropbox", snapshot.currentNetworkBytesPerSecond, snapshot.average30SecondNetworkBytesPerSecond));
    out.durableCurrent = speed(snapshot.currentDurableWriteBytesPerSecond);
    out.durableAverage = averageLine(snapshot.average30SecondDurableWriteBytesPerSecond);
    out.durableAccessible = QString::fromStdString(performanceMetricAccessibleName(
        "Запись HDD", snapshot.currentDurableWriteBytesPerSecond, snapshot.average30SecondDurableWriteBytesPerSecond));
    // Stays empty until a durable write has been sampled; performanceDetailRows() then gets no
    // checkpoint text.
    std::optional<std::string> checkpoint;
    if (snapshot.lastDurableWriteSampleAt) checkpoint = mediumLocalTime(*snapshot.lastDurableWriteSampleAt);
    // Only the values are kept. Views pair them by index with the labels from detailRows(), so
    // both must come from the same function with the same row order and count for any snapshot.
    for (const PerformanceDetailRow& row : performanceDetailRows(snapshot, checkpoint))
        out.detailValues.push_back(QString::fromStdString(row.value));
    out.points = snapshot.points;
    return out;
}

// Exposed as a CONSTANT property and therefore read without change signals: labels and flags must
// not depend on the snapshot, which is why an empty one is enough here.
QVariantList OverviewViewPresenter::detailRows() {
    QVariantList out;
    for (const PerformanceDetailRow& row : performanceDetailRows(PerformanceSnapshot{}, std::nullopt))
        out.push_back(QVariantMap{{"label", QString::fromStdString(row.label)},
                                  {"selectable", row.selectable},
                                  {"monospaced", row.monospaced}});
    return out;
}

// Wraps a copy of the points; the metatype declaration at the end of the header lets the vector
// travel in a QVariant.
QVariant OverviewViewPresenter::chartPoints() const { return QVariant::fromValue(performance_.points); }

void OverviewViewPresenter::refreshPerformance() {
    const std::int64_t started = steadyNanoseconds();
    // The comparison covers the chart points too, so a new point signals the group even when every
    // text is unchanged.
    if (assignChanged(performance_, performanceOf(model_ ? model_->videoPerformance() : PerformanceSnapshot{})))
        emit performanceChanged();
    measureSince(started);
}

// ---- Next step ---------------------------------------------------------------------------

OverviewNextStep OverviewViewPresenter::currentStep() const {
    // Same value as the initial step_, so construction without a model emits no nextStepChanged.
    if (!model_) return OverviewNextStep::inventoryNeeded;
    return overviewNextStep(model_->activeTransferTracks(), model_->queue().empty(),
                            model_->trackHasRemainingWork(MediaTrack::video) ||
                                model_->trackHasRemainingWork(MediaTrack::photo),
                            model_->inventory().empty());
}

// These six getters look their text up from step_ on each read, so comparing the enum in
// refreshNextStep() is enough to know whether any of them changed.
QString OverviewViewPresenter::nextStepTitle() const { return qmlText(nextStepTexts(step_).title); }
QString OverviewViewPresenter::nextStepDetail() const { return qmlText(nextStepTexts(step_).detail); }
QString OverviewViewPresenter::nextStepButtonTitle() const { return qmlText(nextStepTexts(step_).buttonTitle); }
QString OverviewViewPresenter::idleTitle() const { return qmlText(nextStepTexts(step_).idleTitle); }
QString OverviewViewPresenter::idleSymbol() const { return qmlText(nextStepTexts(step_).idleSymbol); }
QString OverviewViewPresenter::idleDetail() const { return qmlText(nextStepTexts(step_).idleDetail); }

void OverviewViewPresenter::refreshNextStep() {
    const std::int64_t started = steadyNanoseconds();
    if (assignChanged(step_, currentStep())) emit nextStepChanged();
    measureSince(started);
}

void OverviewViewPresenter::performNextStep() {
    // Uses currentStep() rather than step_, so the section opened does not depend on a refresh
    // having run first.
    if (model_) model_->setSelection(nextStepTexts(currentStep()).opens);
}

QString OverviewViewPresenter::queueSection() { return sectionTitle(SidebarSection::queue); }

QString OverviewViewPresenter::historySection() { return sectionTitle(SidebarSection::history); }

void OverviewViewPresenter::openSection(const QString& raw) {
    if (!model_) return;
    if (const auto section = sidebarSectionFromRaw(raw.toStdString())) model_->setSelection(*section);
}

// ---- Status cards --------------------------------------------------------------------------

namespace {

// Dereferences the model without a check; both callers test model_ first. Cards and queue lines
// take the photo state from here, so they agree on whether the track is on.
TrackCardState photoState(const AppModel* model) {
    return trackCardState(MediaTrack::photo, model->destinationProfiles(), model->trackQueueOverviews());
}

}  // namespace

void OverviewViewPresenter::refreshStatusCards() {
    const std::int64_t started = steadyNanoseconds();
    // Without a model the label "Не выбрана" yields the title "Не настроен" with the warning dot,
    // and the photo state defaults to trackOff, so that card reads "Трек выключен".
    const auto next = model_ ? overviewStatusCards(model_->dropboxConnected(), model_->destinationLabel(), model_->recovery(),
                                                   photoState(model_))
                             : overviewStatusCards(false, "Не выбрана", RecoverySummary{});
    // assignChanged must stay on the left of the ||, so that cards_ is stored in every case. The
    // empty-list test forces the first build even if the derived cards equal the initial ones.
    if (assignChanged(cards_, next) || cardsList_.isEmpty()) {
        cardsList_.clear();
        for (const StatusCardTexts& card : cards_)
            cardsList_.push_back(QVariantMap{{"eyebrow", qmlText(card.eyebrow)},
                                             {"title", qmlText(card.title)},
                                             {"detail", qmlText(card.detail)},
                                             {"tone", qmlText(card.tone)},
                                             {"actionTitle", qmlText(card.actionTitle)},
                                             {"opens", sectionTitle(card.opens)}});
        emit statusCardsChanged();
    }
    measureSince(started);
}

// ---- Panels ----------------------------------------------------------------------------------

void OverviewViewPresenter::refreshPanels() {
    const std::int64_t started = steadyNanoseconds();
    std::optional<OverviewTransferTexts> active;
    std::array<QueueMetric, 3> lines = overviewQueueLines({});
    if (model_) {
        const auto& queue = model_->queue();
        // The row points into the model's queue, so its texts are copied out here and the pointer
        // is not kept.
        if (const QueueSnapshot* row = overviewActiveTransferRow(queue))
            active = overviewTransferTexts(*row, model_->clock().now());
        lines = overviewQueueLines(queue, photoTrackOn(photoState(model_)));
    }
    // Two separate statements on purpose: joined in one || expression, a changed transfer would
    // short-circuit the second assignment and leave lines_ stale.
    const bool activeDiffers = assignChanged(active_, std::move(active));
    const bool linesDiffer = assignChanged(lines_, lines) || linesList_.isEmpty();
    if (activeDiffers) {
        // Cleared first, so that a transfer that has ended leaves an empty map.
        activeMap_.clear();
        if (active_)
            activeMap_ = QVariantMap{{"projectName", qmlText(active_->projectName)},
                                     {"statusTitle", qmlText(active_->statusTitle)},
                                     {"fileText", qmlText(active_->fileText)},
                                     {"progress", active_->progress},
                                     {"metrics", metricList(active_->metrics)}};
    }
    if (linesDiffer) linesList_ = metricList(lines_);
    if (activeDiffers || linesDiffer) emit panelsChanged();
    measureSince(started);
}

// ---- Activity ------------------------------------------------------------------------------

QString OverviewViewPresenter::activityAction() const {
    switch (activity_.texts.action) {
        case ActivityAction::stopInventory: return QStringLiteral("stop");
        case ActivityAction::openSources: return QStringLiteral("sources");
        case ActivityAction::none: break;
    }
    return {};
}

void OverviewViewPresenter::refreshActivity() {
    const std::int64_t started = steadyNanoseconds();
    Activity next;
    if (model_) {
        const AppModel& m = *model_;
        next.title = m.activityTitle();
        next.detail = sectionsLayoutText(m.activityDetail());
        // The cached text is keyed by the start value itself, so it is reused across refreshes and
        // is replaced when another start appears, also after a change of model.
        if (!timeOf_ || timeOf_->first != m.activityStartedAt())  // an ICU formatter per change of the start only
            timeOf_.emplace(m.activityStartedAt(), shortLocalTime(m.activityStartedAt()));
        next.time = timeOf_->second;
        next.texts = activityTexts(activityInputsOf(m));
        // Absent progress becomes 0, which looks the same as a real zero; progressKind tells the
        // view whether a bar is to be drawn.
        next.progress = m.activityProgress().value_or(0);
    }
    if (assignChanged(activity_, std::move(next))) emit activityChanged();
    measureSince(started);
}

void OverviewViewPresenter::stopInventoryAnalysis() {
    if (model_) model_->stopInventoryAnalysis();
}

void OverviewViewPresenter::openSourcesStep() {
    if (model_) model_->setSelection(SidebarSection::sources);
}

// ---- Activity clock ------------------------------------------------------------------------

void OverviewViewPresenter::setActivityShown(bool shown) {
    if (activityShown_ == shown) return;
    activityShown_ = shown;
    if (shown) {
        // The first tick comes a second after the start, so the line is brought up to date now
        // instead of showing the age it had when last refreshed.
        refreshClock();
        timer_.start();
    } else {
        timer_.stop();
    }
    // clockRunning shares this signal and reads the timer, so the timer has to be switched before
    // the emit.
    emit activityShownChanged();
}

void OverviewViewPresenter::tick() { refreshClock(); }

// Also runs on model signals while the activity status is hidden; only the periodic ticks stop
// then.
void OverviewViewPresenter::refreshClock() {
    const std::int64_t started = steadyNanoseconds();
    FreshnessLine next;
    if (model_) {
        const AppModel& m = *model_;
        const bool working = activityIsWorking(activityInputsOf(m));
        std::optional<SystemTime> reported;
        if (m.inventoryProgress()) reported = m.inventoryProgress()->updatedAt;
        // Example: an inventory started at 12:00:00 and last reported at 12:01:10. At 12:01:25 the
        // count is 15 s, which is below 30 and so active; counted from the start it would be 85 s
        // and read as slow.
        const SystemTime from = activityFreshnessStart(m.activityStartedAt(), m.inventoryRunning(), reported);
        // Uses the model's clock rather than the system's, so "now" comes from the same source as
        // in refreshPanels().
        next = activityFreshness(working, m.inventoryRunning(), m.activityNeedsAttention(),
                                 secondsSinceActivityStart(from, m.clock().now()));
    }
    if (assignChanged(freshness_, std::move(next))) emit activityClockChanged();
    measureSince(started);
}

}  // namespace vandrel
