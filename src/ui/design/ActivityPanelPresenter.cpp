/*
 * Derives what an activity panel shows from the running flags and progress values of an AppModel.
 * The model's change signals lead to recompute, which evaluates the rules afresh, stores the
 * results and emits changed only if one differs. The elapsed and remaining texts also depend on
 * the time, so updateClock handles them apart, after each recompute and on the ticks of a
 * one-second timer that runs while the panel is visible. cancel stops the work that targetFor
 * finds at that moment.
 */
#include "ui/design/ActivityPanelPresenter.h"

#include <algorithm>
#include <cmath>

#include "app_model/AppModel.h"
#include "support/GroupedCount.h"
#include "ui/design/Formatters.h"

namespace vandrel {

namespace {

// The change signals of everything the rules read.
constexpr void (AppModel::*kFollowedSignals[])() = {
    &AppModel::isBootstrappingChanged,
    &AppModel::inventoryRunningChanged,
    &AppModel::localArchiveScanRunningChanged,
    &AppModel::localArchiveQuickCheckRunningChanged,
    &AppModel::queuePreparingChanged,
    &AppModel::queueCommittingChanged,
    &AppModel::catalogSyncBusyChanged,
    &AppModel::destinationRetargetInFlightChanged,
    &AppModel::replacementCommitInFlightChanged,
    &AppModel::pauseCommandInFlightChanged,
    &AppModel::queueRecoveryInFlightChanged,
    &AppModel::activityTitleChanged,
    &AppModel::activityDetailChanged,
    &AppModel::activityProgressChanged,
    &AppModel::activityStartedAtChanged,
    &AppModel::activityPhaseStartedAtChanged,
    &AppModel::inventoryProgressChanged,
    &AppModel::localArchiveScanProgressChanged,
    &AppModel::localArchiveQuickCheckProgressChanged,
};

// A flag added here needs its change signal in kFollowedSignals too, or raising it will not by
// itself bring up the panel.
bool anyBusy(const AppModel& m) {
    return m.isBootstrapping() || m.inventoryRunning() || m.localArchiveScanRunning() ||
           m.localArchiveQuickCheckRunning() || m.queuePreparing() || m.queueCommitting() || m.catalogSyncBusy() ||
           m.destinationRetargetInFlight() || m.replacementCommitInFlight() || m.pauseCommandInFlight() ||
           m.queueRecoveryInFlight();
}

// The order decides when several flags are set: a commit during bootstrapping still shows the
// bootstrap title. Inventory, scans, queue preparation and catalogue sync have no fixed title and
// use the model's own.
std::string titleFor(const AppModel& m) {
    if (m.isBootstrapping()) return "Проверяем состояние…";
    if (m.queueCommitting()) return "Применяем план очереди…";
    if (m.destinationRetargetInFlight()) return "Переносим проекты на текущий диск…";
    if (m.replacementCommitInFlight()) return "Применяем замену диска…";
    if (m.queueRecoveryInFlight()) return "Ищем точную замену файла в Dropbox…";
    if (m.pauseCommandInFlight()) return "Останавливаем безопасно…";
    return m.activityTitle();
}

// A running task that has no progress yet falls through to the next one and finally to
// activityDetail.
std::string lineFor(const AppModel& m) {
    const auto n = [](std::int64_t x) { return formatGroupedCount(x); };
    if (m.inventoryRunning() && m.inventoryProgress()) return m.inventoryProgress()->summaryText();
    if (m.localArchiveScanRunning() && m.localArchiveScanProgress()) {
        const LocalArchiveScanProgress& p = *m.localArchiveScanProgress();
        switch (p.phase) {
            case LocalArchiveScanProgress::Phase::indexing:
                return "Читаем список файлов на диске: " + n(p.discoveredFiles);
            case LocalArchiveScanProgress::Phase::hashing:
                return "На диске " + n(p.discoveredFiles) +
                       " файлов · сверяем файлы прежнего архива по контрольным суммам: " + n(p.processedCloudFiles) +
                       " из " + n(p.totalCloudFiles) + ", совпало " + n(p.matchedCloudFiles);
            case LocalArchiveScanProgress::Phase::contentIndexing:
                return "Считаем контрольные суммы остальных файлов диска: " + n(p.contentIndexedFiles) + " из " +
                       n(p.contentIndexTotal);
            case LocalArchiveScanProgress::Phase::repairingQueue: return "Обновляем очередь по результатам сверки";
            case LocalArchiveScanProgress::Phase::completed: return "Завершаем";
        }
    }
    if (m.localArchiveQuickCheckRunning() && m.localArchiveQuickCheckProgress()) {
        const LocalArchiveQuickCheckProgress& p = *m.localArchiveQuickCheckProgress();
        return "Быстрая сверка: " + n(p.examinedFiles) + " из " + n(p.totalFiles) + " · найдено " + n(p.matchedFiles);
    }
    return m.activityDetail();
}

// An explicit activityProgress overrides the counters. Totals of 0 are skipped to avoid dividing
// by zero, and nullopt means that no share is known. The result is not clamped here; barValue does
// that for the bar.
std::optional<double> fractionFor(const AppModel& m) {
    if (m.activityProgress()) return m.activityProgress();
    if (m.localArchiveQuickCheckRunning() && m.localArchiveQuickCheckProgress() &&
        m.localArchiveQuickCheckProgress()->totalFiles > 0) {
        const auto& p = *m.localArchiveQuickCheckProgress();
        return double(p.examinedFiles) / double(p.totalFiles);
    }
    if (m.localArchiveScanRunning() && m.localArchiveScanProgress()) {
        const auto& p = *m.localArchiveScanProgress();
        // This phase has its own counter: 30 of 120 files gives 0.25, whatever the cloud counts
        // say. With contentIndexTotal at 0 the cloud counts below are used.
        if (p.phase == LocalArchiveScanProgress::Phase::contentIndexing && p.contentIndexTotal > 0) {
            return double(p.contentIndexedFiles) / double(p.contentIndexTotal);
        }
        if (p.totalCloudFiles > 0) return double(p.processedCloudFiles) / double(p.totalCloudFiles);
    }
    return std::nullopt;
}

// The other kinds of work in anyBusy give none, so they show the panel without being cancellable
// from it.
ActivityPanelPresenter::CancelTarget targetFor(const AppModel& m) {
    if (m.inventoryRunning()) return ActivityPanelPresenter::CancelTarget::inventory;
    if (m.localArchiveScanRunning()) return ActivityPanelPresenter::CancelTarget::fullScan;
    if (m.localArchiveQuickCheckRunning()) return ActivityPanelPresenter::CancelTarget::quickCheck;
    return ActivityPanelPresenter::CancelTarget::none;
}

}  // namespace

ActivityPanelPresenter::ActivityPanelPresenter(QObject* parent) : QObject(parent) {
    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, &ActivityPanelPresenter::tick);
}

QObject* ActivityPanelPresenter::model() const { return model_.data(); }

// An object that is not an AppModel casts to null and so detaches the current model.
void ActivityPanelPresenter::setModel(QObject* model) { setAppModel(qobject_cast<AppModel*>(model)); }

void ActivityPanelPresenter::setAppModel(AppModel* model) {
    if (model_ == model) return;
    // Without this the old model would go on triggering recompute.
    if (model_) disconnect(model_, nullptr, this, nullptr);
    model_ = model;
    if (model_) {
        for (auto signal : kFollowedSignals) connect(model_, signal, this, &ActivityPanelPresenter::recompute);
        // A destroyed model sends no more change signals, so its end has to trigger the recompute
        // that hides the panel.
        connect(model_, &QObject::destroyed, this, &ActivityPanelPresenter::recompute);
    }
    emit modelChanged();
    recompute();
}

double ActivityPanelPresenter::barValue() const {
    // An unknown fraction gives 0, and so does NaN, which std::clamp would let through.
    if (!fraction_ || std::isnan(*fraction_)) return 0;
    return std::clamp(*fraction_, 0.0, 1.0);
}

std::optional<std::int64_t> ActivityPanelPresenter::remainingSeconds(std::optional<double> fraction,
                                                                     SystemTime phaseStartedAt, SystemTime now) {
    // NaN fails both comparisons and so gives no value.
    if (!fraction || !(*fraction > 0.02) || !(*fraction < 1)) return std::nullopt;
    const double t = secondsSince1970(now) - secondsSince1970(phaseStartedAt);  // no overflow at the extremes
    // Exactly 15 seconds still gives no estimate, and neither does a negative span after the clock
    // was set back.
    if (!(t > 15)) return std::nullopt;
    const double p = *fraction;
    // Assumes the phase goes on at its average speed so far: a quarter done after 60 s gives 0.75
    // * 60 / 0.25 = 180 s.
    const double value = (1 - p) * t / p;
    // The bound lies just below the largest int64 value, about 9.22e18; casting a double beyond
    // that range is undefined.
    if (!std::isfinite(value) || value >= 9.2e18) return std::nullopt;
    return static_cast<std::int64_t>(value);
}

void ActivityPanelPresenter::recompute() {
    const AppModel* m = model_.data();
    const bool visible = m && anyBusy(*m);
    std::string title, line;
    std::optional<double> fraction;
    CancelTarget target = CancelTarget::none;
    if (visible) {
        title = titleFor(*m);
        line = lineFor(*m);
        fraction = fractionFor(*m);
        target = targetFor(*m);
    }
    // Has to run before the moves below overwrite the stored values. fraction_ is dereferenced
    // only when both hold a value, because a has_value mismatch ends the chain earlier. NaN never
    // equals itself, so it counts as a change.
    const bool differs = visible != visible_ || title != title_ || line != progressLine_ ||
                         (fraction.has_value() != fraction_.has_value()) ||
                         (fraction && !(*fraction == *fraction_)) || target != cancelTarget_;
    visible_ = visible;
    title_ = std::move(title);
    progressLine_ = std::move(line);
    fraction_ = fraction;
    cancelTarget_ = target;
    // QTimer::start restarts a running timer, so without the check frequent progress signals would
    // keep putting off the tick.
    if (visible_ && !timer_.isActive()) timer_.start();
    if (!visible_) timer_.stop();
    if (differs) emit changed();
    // Comes last because the remaining time is computed from fraction_; for a hidden panel it
    // clears both texts.
    updateClock();
}

void ActivityPanelPresenter::tick() { updateClock(); }

void ActivityPanelPresenter::updateClock() {
    std::string elapsed, remaining;
    if (visible_ && model_) {
        const SystemTime now = model_->clock().now();
        elapsed = elapsedClockText(model_->activityStartedAt(), now);
        if (auto r = remainingSeconds(fraction_, model_->activityPhaseStartedAt(), now)) {
            remaining = "· осталось ≈ " + humanDuration(*r);
        }
    }
    if (elapsed == elapsedText_ && remaining == remainingText_) return;
    elapsedText_ = std::move(elapsed);
    remainingText_ = std::move(remaining);
    emit clockChanged();
}

void ActivityPanelPresenter::cancel() {
    AppModel* m = model_.data();
    if (!m) return;
    // Asked anew from the model instead of using cancelTarget_, which holds the answer of the last
    // recompute.
    switch (targetFor(*m)) {
        case CancelTarget::inventory:
            m->stopInventoryAnalysis();
            break;
        case CancelTarget::fullScan:
            m->stopFullLocalArchiveScan();
            break;
        case CancelTarget::quickCheck:
            // The quick check is stopped by cancelling its task directly; the status text is set
            // even when no task exists.
            if (m->localArchiveQuickCheckTask) m->localArchiveQuickCheckTask->cancel();
            m->setActivity("Останавливаем быструю проверку…",
                           "Дочитываем текущий файл; всё найденное до этого остаётся записанным.", std::nullopt,
                           false);
            break;
        case CancelTarget::none: break;
    }
}

}  // namespace vandrel
