#pragma once
// OverviewViewPresenter: what the overview of the layout by sections shows (OverviewView.qml),
// decided from the model.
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
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <vector>

#include "model/Performance.h"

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

signals:
    void modelChanged();
    void performanceChanged();

private:
    void refreshPerformance();

    QPointer<AppModel> model_;
    Performance performance_;
};

}  // namespace vandrel

Q_DECLARE_METATYPE(std::vector<vandrel::PerformancePoint>)
