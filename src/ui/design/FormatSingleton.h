#pragma once
// Format: the formatters of Formatters.h (and the short labels and destination titles of the
// model) as QML calls them. Values arrive in their QML faces (QmlFace.h): dates as
// QDateTime, optionals as null, enumerations as raw-value texts, records as maps.
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace vandrel {

class FormatSingleton : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Format)
    QML_SINGLETON

public:
    explicit FormatSingleton(QObject* parent = nullptr) : QObject(parent) {}

    Q_INVOKABLE QString speedText(double bytesPerSecond) const;
    Q_INVOKABLE QString humanDuration(double seconds) const;
    // An invalid QDateTime on either side gives "00:00:00".
    Q_INVOKABLE QString elapsedClockText(const QDateTime& start, const QDateTime& end) const;
    // null or an invalid date gives "—".
    Q_INVOKABLE QString optionalDateText(const QVariant& date) const;
    // The short label of a job state's raw value ("" for an unknown one).
    Q_INVOKABLE QString shortLabel(const QString& state) const;
    // The title of a destination profile's face (a map with "mediaTrack" and "displayName").
    Q_INVOKABLE QString destinationTitle(const QVariantMap& profile) const;
    // A count grouped in the user's locale.
    Q_INVOKABLE QString groupedCount(double value) const;
    // The ETA text of an estimate face (null or a map) and a fallback (null or seconds):
    // {"text": …, "quiet": bool}.
    Q_INVOKABLE QVariantMap etaText(const QVariant& estimate, const QVariant& fallbackSeconds) const;
};

}  // namespace vandrel
