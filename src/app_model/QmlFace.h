#pragma once
// What QML sees of a model value. C++ keeps the core types (UTF-8 std::string, optionals,
// records, enumerations); each published property exposes toQml(value):
// - texts as QString; times as QDateTime (UTC); numbers and Booleans as they are;
// - an absent optional as an invalid QVariant (null in QML);
// - enumerations as their raw-value texts;
// - sets as sorted QStringLists;
// - maps as QVariantMaps keyed by the key's text (raw value for a track);
// - records as QVariantMaps made from their to_json form (found beside the record by
//   argument-dependent lookup; a record without one does not compile here);
// - lists as QVariantLists of the faces of their elements.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "model/MediaTrack.h"
#include "model/UpdateRecords.h"
#include "store/HistoryRecords.h"
#include "support/Json.h"
#include "support/Time.h"

namespace vandrel {

QVariant jsonToQml(const json& value);
QString toQml(std::string_view text);
QDateTime toQml(SystemTime time);
QVariantMap toQml(const UpdateCheckState& state);
QVariantMap toQml(const RecoverySummary& summary);
// A track from its raw value as QML passes it; an unknown one reads as video.
inline MediaTrack trackFromQml(const QString& track) {
    return mediaTrackFromRaw(track.toStdString()).value_or(MediaTrack::video);
}
inline QString toQml(const std::string& text) { return toQml(std::string_view(text)); }
inline QString toQml(const char* text) { return toQml(std::string_view(text)); }
inline bool toQml(bool value) { return value; }
inline qint64 toQml(std::int64_t value) { return value; }
inline int toQml(int value) { return value; }
inline double toQml(double value) { return value; }

template <class T>
concept RawValued = std::is_enum_v<T> && requires(T v) {
    { rawValue(v) } -> std::convertible_to<std::string_view>;
};

template <class T>
concept JsonRecord = !std::is_enum_v<T> && std::is_class_v<T> && requires(json& j, const T& v) { to_json(j, v); };

template <RawValued T>
QString toQml(T value) {
    return toQml(std::string_view(rawValue(value)));
}

template <class T>
QVariant toQmlVariant(const T& value);

template <class T>
QVariant toQml(const std::optional<T>& value) {
    if (!value) return QVariant();
    return toQmlVariant(*value);
}

template <class T>
QStringList toQml(const std::set<T>& values) {
    QStringList out;
    out.reserve(qsizetype(values.size()));
    for (const auto& v : values) out.push_back(toQmlVariant(v).toString());
    std::sort(out.begin(), out.end());
    return out;
}

template <class T>
QVariantList toQml(const std::vector<T>& values) {
    QVariantList out;
    out.reserve(qsizetype(values.size()));
    for (const auto& v : values) out.push_back(toQmlVariant(v));
    return out;
}

template <class K, class V>
QVariantMap toQml(const std::map<K, V>& values) {
    QVariantMap out;
    for (const auto& [k, v] : values) out.insert(toQmlVariant(k).toString(), toQmlVariant(v));
    return out;
}

template <class T>
    requires(std::is_class_v<T> && !RawValued<T>)
QVariantMap toQml(const T& record) {
    static_assert(JsonRecord<T>, "a published record needs a to_json form beside it");
    json j;
    to_json(j, record);
    return jsonToQml(j).toMap();
}

template <class T>
QVariant toQmlVariant(const T& value) {
    return QVariant::fromValue(toQml(value));
}

}  // namespace vandrel
