#pragma once
// ActivityLinesPresenter: the activity lines of the archive screen's stand-in.
//
// Given the model (an AppModel; any other object, or none, shows the initial texts), it
// publishes the activity (title, detail, progress, the elapsed line), the error message and
// the recovery message. Every value is recomputed from the model when one of the model's
// shown fields changes, and the elapsed line also on tick() (the screen calls it once a
// second). GUI thread only.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <string>

#include "support/Clock.h"

namespace vandrel {

class AppModel;

// The elapsed time as a clock reading: "m:ss" below an hour, "h:mm:ss" from an hour on;
// negative durations read as 0:00, parts of a second are dropped.
std::string elapsedClockText(Duration elapsed);
// The shell's elapsed line: "Прошло <activity>", and ", этап <phase>" when the phase
// started later than the activity.
std::string activityElapsedLine(Duration sinceActivity, Duration sincePhase);

class ActivityLinesPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(QString activityTitle READ activityTitle NOTIFY changed)
    Q_PROPERTY(QString activityDetail READ activityDetail NOTIFY changed)
    Q_PROPERTY(bool progressKnown READ progressKnown NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(bool needsAttention READ needsAttention NOTIFY changed)
    Q_PROPERTY(QString elapsedLine READ elapsedLine NOTIFY changed)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed)
    Q_PROPERTY(QString recoveryMessage READ recoveryMessage NOTIFY changed)

public:
    explicit ActivityLinesPresenter(QObject* parent = nullptr);

    QObject* model() const;
    void setModel(QObject* model);

    QString activityTitle() const { return activityTitle_; }
    QString activityDetail() const { return activityDetail_; }
    bool progressKnown() const { return progressKnown_; }
    // The activity's progress clamped to 0…1 (0 when unknown).
    double progress() const { return progress_; }
    bool needsAttention() const { return needsAttention_; }
    QString elapsedLine() const { return elapsedLine_; }
    // Empty when there is none.
    QString errorMessage() const { return errorMessage_; }
    QString recoveryMessage() const { return recoveryMessage_; }

    // Recomputes the elapsed line against the model's clock.
    Q_INVOKABLE void tick();

signals:
    void modelChanged();
    void changed();

private:
    void refresh();
    QString currentElapsedLine() const;

    QPointer<AppModel> model_;
    QPointer<QObject> modelObject_;
    QString activityTitle_;
    QString activityDetail_;
    bool progressKnown_ = false;
    double progress_ = 0;
    bool needsAttention_ = false;
    QString elapsedLine_;
    QString errorMessage_;
    QString recoveryMessage_;
};

}  // namespace vandrel
