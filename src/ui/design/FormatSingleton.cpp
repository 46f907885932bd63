/*
 * Turns values from QML into C++ types, hands them to the shared formatting functions and returns
 * the result as Qt strings or a map. A QVariant argument is first unwrapped by plain(), then
 * tested by absent(), and only then converted. Numbers arrive as doubles and pass through
 * wholeSeconds() where an integer is needed. No state is kept between calls. Calls are written
 * vandrel::name because the member of the same name would otherwise hide the free function.
 */
#include "ui/design/FormatSingleton.h"

#include <QJSValue>
#include <QJsonDocument>
#include <QJsonValue>

#include <cmath>
#include <limits>

#include "model/MediaTrack.h"
#include "model/TransferState.h"
#include "support/GroupedCount.h"
#include "ui/design/Formatters.h"

namespace vandrel {

namespace {

QString qml(const std::string& text) { return QString::fromStdString(text); }
// The length is passed on because a view need not end in a null character.
QString qml(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// A QML number as whole seconds (fraction dropped, saturated, NaN as 0).
std::int64_t wholeSeconds(double value) {
    // Casting NaN or an out-of-range double to an integer is undefined, so these are caught first;
    // 9.2e18 lies just under the 64-bit limit of about 9.223e18.
    if (std::isnan(value)) return 0;
    if (value >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (value <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

SystemTime systemTime(const QDateTime& date) {
    return SystemTime(std::chrono::milliseconds(date.toMSecsSinceEpoch()));
}

// A value QML passed: a `var` property arrives as a QJSValue.
QVariant plain(const QVariant& value) {
    return value.canConvert<QJSValue>() ? value.value<QJSValue>().toVariant() : value;
}

// Expects a value already unwrapped by plain(): a null still inside a QJSValue would not count as
// absent.
bool absent(const QVariant& value) { return value.isNull() || !value.isValid(); }

json toJson(const QVariant& value) {
    // A JSON document holds an array or object at its top, so the value travels as a one-element
    // list and is taken out again.
    return json::parse(QJsonDocument::fromVariant(QVariantList{value}).toJson(QJsonDocument::Compact).toStdString())
        .at(0);
}

}  // namespace

QString FormatSingleton::speedText(double bytesPerSecond) const { return qml(vandrel::speedText(bytesPerSecond)); }

QString FormatSingleton::humanDuration(double seconds) const {
    return qml(vandrel::humanDuration(wholeSeconds(seconds)));
}

QString FormatSingleton::elapsedClockText(const QDateTime& start, const QDateTime& end) const {
    if (!start.isValid() || !end.isValid()) return QStringLiteral("00:00:00");
    return qml(vandrel::elapsedClockText(systemTime(start), systemTime(end)));
}

QString FormatSingleton::optionalDateText(const QVariant& dateValue) const {
    const QVariant date = plain(dateValue);
    const QDateTime value = date.toDateTime();
    if (absent(date) || !value.isValid()) return qml(vandrel::optionalDateText(std::nullopt));
    return qml(vandrel::optionalDateText(systemTime(value)));
}

QString FormatSingleton::shortLabel(const QString& state) const {
    const auto parsed = transferStateFromRaw(state.toStdString());
    return parsed ? qml(vandrel::shortLabel(*parsed)) : QString();
}

QString FormatSingleton::destinationTitle(const QVariantMap& profile) const {
    DestinationProfile value;
    // A missing or unknown track counts as video.
    value.mediaTrack = mediaTrackFromRaw(profile.value("mediaTrack").toString().toStdString()).value_or(MediaTrack::video);
    value.displayName = profile.value("displayName").toString().toStdString();
    return qml(value.displayTitle());
}

QString FormatSingleton::groupedCount(double value) const { return qml(formatGroupedCount(wholeSeconds(value))); }

QVariantMap FormatSingleton::etaText(const QVariant& estimateValue, const QVariant& fallbackValue) const {
    const QVariant estimate = plain(estimateValue);
    const QVariant fallbackSeconds = plain(fallbackValue);
    std::optional<StableETAEstimate> parsed;
    if (!absent(estimate)) {
        try {
            parsed = toJson(estimate).get<StableETAEstimate>();
        } catch (const std::exception&) {
            // A map that does not parse counts as no estimate, so the fallback is used next.
            parsed.reset();
        }
    }
    std::optional<std::int64_t> fallback;
    if (!absent(fallbackSeconds)) fallback = wholeSeconds(fallbackSeconds.toDouble());
    const EtaText text = vandrel::etaText(parsed, fallback);
    return {{"text", qml(text.text)}, {"quiet", text.quiet}};
}

}  // namespace vandrel
