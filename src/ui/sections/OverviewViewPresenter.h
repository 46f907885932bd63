#pragma once
// OverviewViewPresenter: what the overview of the layout by sections shows (OverviewView.qml),
// decided from the model (OverviewDerivations.h, PerformanceCardTexts.h). Its views are views
// of these plain values; its commands only change the model's selection, except the two of
// the activity status. Each group is signalled only when one of its shown values changed, and
// each follows the change signals of every model field it reads:
//
// - next step (activeTransferTracks, queue, inventory): the card's title, detail and button
//   title and the idle summary's title, glyph and detail. performNextStep() derives the step
//   again at the click and selects its section.
// - status cards (dropboxConnected, destinationLabel, recovery, and destinationProfiles and
//   trackQueueOverviews for the photo track's state): four {eyebrow, title, detail, tone,
//   actionTitle, opens (a section's title)}.
// - panels (queue, queueLastRefreshedAt: the status word reads the clock; destinationProfiles
//   and trackQueueOverviews: whether the photo track is on): the active
//   process ({projectName, statusTitle, fileText, progress, metrics: [{label, value}]}, {}
//   without one) and the three queue lines [{label, value}].
// - activity (the activity's five fields, inventoryRunning, sourceFoldersLoading,
//   isBootstrapping, inventory, selection): title, detail (sectionsLayoutText: the steps it
//   names are this layout's), the start's time of day in the
//   user's short time style, the title's glyph and tone, the state text, the action
//   ("stop", "sources" or "") with its title, the progress indicator ("bar", "spinner" or "")
//   and its value.
// - activity clock (the same fields and inventoryProgress): the freshness line's text and
//   its dot and text tones at the model's clock. While `activityShown` is true a 1 s timer
//   re-reads "now"; otherwise it stops. While an inventory runs the seconds count from its
//   last report when that is later than the activity's start.
//
// `lastPublishNanoseconds` is the duration of the last group refresh (for the bench).
//
// The performance group, from the model's videoPerformance (PerformanceCardTexts.h): the
// bottleneck's title, glyph and tone (a theme token name); for the network ("Dropbox") and
// durable-write ("Запись HDD") metrics the current speed text, the average line "ср. 30 сек. "
// + the 30-second speed text and the accessible name; the details' seven rows, fixed
// {"label", "selectable", "monospaced"} maps (so that their rows stay made while the values
// change), and their values, the checkpoint as the time
// of day of the last durable write in the user's locale (mediumLocalTime); and the chart's
// points (a QVariant holding std::vector<PerformancePoint>, for PerformanceChartLayout). It is
// worked out again at each videoPerformanceChanged and performanceChanged is signalled only
// when a shown value differs. GUI thread only; the model is not owned and may go away (the
// group then shows a fresh snapshot: idle, zero rates, no points).
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/Performance.h"
#include "ui/sections/OverviewDerivations.h"

namespace vandrel {

class AppModel;

class OverviewViewPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The shared AppModel (a QObject to QML).
    Q_PROPERTY(QObject* model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(QString bottleneckTitle READ bottleneckTitle NOTIFY performanceChanged)
    Q_PROPERTY(QString bottleneckSymbol READ bottleneckSymbol NOTIFY performanceChanged)
    Q_PROPERTY(QString bottleneckTone READ bottleneckTone NOTIFY performanceChanged)
    Q_PROPERTY(QString networkCurrentText READ networkCurrentText NOTIFY performanceChanged)
    Q_PROPERTY(QString networkAverageText READ networkAverageText NOTIFY performanceChanged)
    Q_PROPERTY(QString networkAccessibleName READ networkAccessibleName NOTIFY performanceChanged)
    Q_PROPERTY(QString durableCurrentText READ durableCurrentText NOTIFY performanceChanged)
    Q_PROPERTY(QString durableAverageText READ durableAverageText NOTIFY performanceChanged)
    Q_PROPERTY(QString durableAccessibleName READ durableAccessibleName NOTIFY performanceChanged)
    Q_PROPERTY(QVariantList detailRows READ detailRows CONSTANT)
    Q_PROPERTY(QStringList detailValues READ detailValues NOTIFY performanceChanged)
    Q_PROPERTY(QVariant chartPoints READ chartPoints NOTIFY performanceChanged)
    Q_PROPERTY(QString nextStepTitle READ nextStepTitle NOTIFY nextStepChanged)
    Q_PROPERTY(QString nextStepDetail READ nextStepDetail NOTIFY nextStepChanged)
    Q_PROPERTY(QString nextStepButtonTitle READ nextStepButtonTitle NOTIFY nextStepChanged)
    Q_PROPERTY(QString idleTitle READ idleTitle NOTIFY nextStepChanged)
    Q_PROPERTY(QString idleSymbol READ idleSymbol NOTIFY nextStepChanged)
    Q_PROPERTY(QString idleDetail READ idleDetail NOTIFY nextStepChanged)
    Q_PROPERTY(QVariantList statusCards READ statusCards NOTIFY statusCardsChanged)
    Q_PROPERTY(bool hasActiveTransfer READ hasActiveTransfer NOTIFY panelsChanged)
    Q_PROPERTY(QVariantMap activeTransfer READ activeTransfer NOTIFY panelsChanged)
    Q_PROPERTY(QVariantList queueLines READ queueLines NOTIFY panelsChanged)
    Q_PROPERTY(QString activityTitle READ activityTitle NOTIFY activityChanged)
    Q_PROPERTY(QString activityDetail READ activityDetail NOTIFY activityChanged)
    Q_PROPERTY(QString activityTime READ activityTime NOTIFY activityChanged)
    Q_PROPERTY(QString activitySymbol READ activitySymbol NOTIFY activityChanged)
    Q_PROPERTY(QString activityTitleTone READ activityTitleTone NOTIFY activityChanged)
    Q_PROPERTY(QString activityStateText READ activityStateText NOTIFY activityChanged)
    Q_PROPERTY(QString activityAction READ activityAction NOTIFY activityChanged)
    Q_PROPERTY(QString activityActionTitle READ activityActionTitle NOTIFY activityChanged)
    Q_PROPERTY(QString activityProgressKind READ activityProgressKind NOTIFY activityChanged)
    Q_PROPERTY(double activityProgress READ activityProgress NOTIFY activityChanged)
    Q_PROPERTY(QString freshnessText READ freshnessText NOTIFY activityClockChanged)
    Q_PROPERTY(QString freshnessDotTone READ freshnessDotTone NOTIFY activityClockChanged)
    Q_PROPERTY(QString freshnessTextTone READ freshnessTextTone NOTIFY activityClockChanged)
    // The titles of the sections the panels open.
    Q_PROPERTY(QString queueSection READ queueSection CONSTANT)
    Q_PROPERTY(QString historySection READ historySection CONSTANT)
    // Whether the activity status is on screen: its clock ticks only then.
    Q_PROPERTY(bool activityShown READ activityShown WRITE setActivityShown NOTIFY activityShownChanged)
    // Whether the activity clock runs.
    Q_PROPERTY(bool clockRunning READ ticking NOTIFY activityShownChanged)

public:
    // The shown values of the performance group.
    struct Performance {
        QString bottleneckTitle, bottleneckSymbol, bottleneckTone;
        QString networkCurrent, networkAverage, networkAccessible;
        QString durableCurrent, durableAverage, durableAccessible;
        QStringList detailValues;
        std::vector<PerformancePoint> points;

        bool operator==(const Performance&) const = default;
    };

    // The shown values of the activity group.
    struct Activity {
        std::string title, detail, time;
        ActivityTexts texts;
        double progress = 0;

        bool operator==(const Activity&) const = default;
    };

    explicit OverviewViewPresenter(QObject* parent = nullptr);

    QObject* model() const;
    void setModel(QObject* model);
    void setAppModel(AppModel* model);

    static Performance performanceOf(const PerformanceSnapshot& snapshot);

    QString bottleneckTitle() const { return performance_.bottleneckTitle; }
    QString bottleneckSymbol() const { return performance_.bottleneckSymbol; }
    QString bottleneckTone() const { return performance_.bottleneckTone; }
    QString networkCurrentText() const { return performance_.networkCurrent; }
    QString networkAverageText() const { return performance_.networkAverage; }
    QString networkAccessibleName() const { return performance_.networkAccessible; }
    QString durableCurrentText() const { return performance_.durableCurrent; }
    QString durableAverageText() const { return performance_.durableAverage; }
    QString durableAccessibleName() const { return performance_.durableAccessible; }
    static QVariantList detailRows();
    QStringList detailValues() const { return performance_.detailValues; }
    QVariant chartPoints() const;
    const Performance& performance() const { return performance_; }

    OverviewNextStep nextStep() const { return step_; }
    QString nextStepTitle() const;
    QString nextStepDetail() const;
    QString nextStepButtonTitle() const;
    QString idleTitle() const;
    QString idleSymbol() const;
    QString idleDetail() const;
    QVariantList statusCards() const { return cardsList_; }
    const std::array<StatusCardTexts, 4>& cards() const { return cards_; }
    bool hasActiveTransfer() const { return active_.has_value(); }
    QVariantMap activeTransfer() const { return activeMap_; }
    const std::optional<OverviewTransferTexts>& activeTexts() const { return active_; }
    QVariantList queueLines() const { return linesList_; }
    const Activity& activity() const { return activity_; }
    QString activityTitle() const { return QString::fromStdString(activity_.title); }
    QString activityDetail() const { return QString::fromStdString(activity_.detail); }
    QString activityTime() const { return QString::fromStdString(activity_.time); }
    QString activitySymbol() const { return QString::fromStdString(activity_.texts.symbol); }
    QString activityTitleTone() const { return QString::fromStdString(activity_.texts.titleTone); }
    QString activityStateText() const { return QString::fromStdString(activity_.texts.stateText); }
    QString activityAction() const;
    QString activityActionTitle() const { return QString::fromStdString(activity_.texts.actionTitle); }
    QString activityProgressKind() const { return QString::fromStdString(activity_.texts.progressKind); }
    double activityProgress() const { return activity_.progress; }
    const FreshnessLine& freshness() const { return freshness_; }
    QString freshnessText() const { return QString::fromStdString(freshness_.text); }
    QString freshnessDotTone() const { return QString::fromStdString(freshness_.dotTone); }
    QString freshnessTextTone() const { return QString::fromStdString(freshness_.textTone); }
    bool activityShown() const { return activityShown_; }
    void setActivityShown(bool shown);
    // Whether the activity clock runs.
    bool ticking() const { return timer_.isActive(); }
    std::int64_t lastPublishNanoseconds() const { return lastPublishNanoseconds_; }

    static QString queueSection();
    static QString historySection();

    // Selects the section of that title (an unknown title changes nothing).
    Q_INVOKABLE void openSection(const QString& raw);
    // The next step as it stands now, then its section selected.
    Q_INVOKABLE void performNextStep();
    // The model's stop of the running inventory.
    Q_INVOKABLE void stopInventoryAnalysis();
    // The sources section selected.
    Q_INVOKABLE void openSourcesStep();
    // Re-reads "now" for the freshness line (the timer's tick).
    Q_INVOKABLE void tick();

signals:
    void modelChanged();
    void performanceChanged();
    void nextStepChanged();
    void statusCardsChanged();
    void panelsChanged();
    void activityChanged();
    void activityClockChanged();
    void activityShownChanged();

private:
    void refreshAll();
    void refreshPerformance();
    void refreshNextStep();
    void refreshStatusCards();
    void refreshPanels();
    void refreshActivity();
    void refreshClock();
    OverviewNextStep currentStep() const;
    void measureSince(std::int64_t startedNanoseconds);

    QPointer<AppModel> model_;
    Performance performance_;
    OverviewNextStep step_ = OverviewNextStep::inventoryNeeded;
    std::array<StatusCardTexts, 4> cards_;
    QVariantList cardsList_;
    std::optional<OverviewTransferTexts> active_;
    QVariantMap activeMap_;
    std::array<QueueMetric, 3> lines_;
    QVariantList linesList_;
    Activity activity_;
    std::optional<std::pair<SystemTime, std::string>> timeOf_;  // the start and its text
    FreshnessLine freshness_;
    bool activityShown_ = false;
    QTimer timer_;
    std::int64_t lastPublishNanoseconds_ = 0;
};

}  // namespace vandrel

Q_DECLARE_METATYPE(std::vector<vandrel::PerformancePoint>)
