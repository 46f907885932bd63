#pragma once
// ActivityPanelPresenter: everything the activity panel shows, decided from the model.
//
// It follows the change signals of the model properties it reads (the eleven busy flags,
// the activity fields and the three progress records) and recomputes at once; while the
// panel is visible a 1 s timer re-reads "now" from the model's Clock for the two clock
// texts. GUI thread only; the model is not owned and may go away (the presenter then shows
// nothing).
//
// Rules (first match wins in each):
// - visible: any of isBootstrapping, inventoryRunning, localArchiveScanRunning,
//   localArchiveQuickCheckRunning, queuePreparing, queueCommitting, catalogSyncBusy,
//   destinationRetargetInFlight, replacementCommitInFlight, pauseCommandInFlight,
//   queueRecoveryInFlight. Title and detail alone never show the panel.
// - title: a fixed text for isBootstrapping, queueCommitting, destinationRetargetInFlight,
//   replacementCommitInFlight, queueRecoveryInFlight, pauseCommandInFlight (in this order),
//   else activityTitle.
// - progressLine: the inventory summary, the full scan's line by phase, the quick check's
//   line (counts grouped in the user's locale), else activityDetail; a flag without its
//   record falls through.
// - fraction: activityProgress as published; else the quick check's examined/total (total
//   > 0); else the full scan's indexed/total in content indexing, else processed/total of
//   the old archive's files; else none. The bar shows it clamped to 0…1 (barValue).
// - remaining: with a fraction p in (0.02, 1) and more than 15 s since
//   activityPhaseStartedAt: (1 − p) × t ÷ p seconds, cut towards zero.
// - cancel: the inventory, else the full scan, else the quick check; nothing else cancels.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <optional>
#include <string>

#include "support/Time.h"

namespace vandrel {

class AppModel;

class ActivityPanelPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The shared AppModel (a QObject to QML).
    Q_PROPERTY(QObject* model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(bool visible READ visible NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString progressLine READ progressLine NOTIFY changed)
    // The fraction done as the rules give it (null when none; not clamped).
    Q_PROPERTY(QVariant fraction READ fractionQml NOTIFY changed)
    Q_PROPERTY(bool determinate READ determinate NOTIFY changed)
    // The fraction clamped to 0…1 (0 when there is none).
    Q_PROPERTY(double barValue READ barValue NOTIFY changed)
    Q_PROPERTY(bool cancelAvailable READ cancelAvailable NOTIFY changed)
    // "HH:MM:SS" since activityStartedAt.
    Q_PROPERTY(QString elapsedText READ elapsedText NOTIFY clockChanged)
    // "· осталось ≈ " + duration, or empty when there is no estimate.
    Q_PROPERTY(QString remainingText READ remainingText NOTIFY clockChanged)

public:
    enum class CancelTarget { none, inventory, fullScan, quickCheck };

    explicit ActivityPanelPresenter(QObject* parent = nullptr);

    QObject* model() const;
    void setModel(QObject* model);
    // The same for C++ callers.
    void setAppModel(AppModel* model);

    bool visible() const { return visible_; }
    QString title() const { return QString::fromStdString(title_); }
    QString progressLine() const { return QString::fromStdString(progressLine_); }
    std::optional<double> fraction() const { return fraction_; }
    QVariant fractionQml() const { return fraction_ ? QVariant(*fraction_) : QVariant(); }
    bool determinate() const { return fraction_.has_value(); }
    double barValue() const;
    bool cancelAvailable() const { return cancelTarget_ != CancelTarget::none; }
    CancelTarget cancelTarget() const { return cancelTarget_; }
    QString elapsedText() const { return QString::fromStdString(elapsedText_); }
    QString remainingText() const { return QString::fromStdString(remainingText_); }
    // Whether the 1 s clock runs (it does while visible).
    bool ticking() const { return timer_.isActive(); }

    // The cancel of the current target: the inventory publishes its stopping activity (the
    // published progress passed again) and then cancels inventoryTask; the full scan is the
    // model's stopFullLocalArchiveScan; the quick check, only while still running, cancels its
    // task and then publishes its texts (no progress). A missing task handle is skipped.
    // Nothing happens without a target.
    Q_INVOKABLE void cancel();
    // Re-reads "now" for the clock texts (the timer's tick).
    Q_INVOKABLE void tick();

    // The remaining-time rule alone.
    static std::optional<std::int64_t> remainingSeconds(std::optional<double> fraction, SystemTime phaseStartedAt,
                                                        SystemTime now);

signals:
    void modelChanged();
    void changed();
    void clockChanged();

private:
    void recompute();
    void updateClock();

    QPointer<AppModel> model_;
    QTimer timer_;
    bool visible_ = false;
    std::string title_;
    std::string progressLine_;
    std::optional<double> fraction_;
    CancelTarget cancelTarget_ = CancelTarget::none;
    std::string elapsedText_;
    std::string remainingText_;
};

}  // namespace vandrel
