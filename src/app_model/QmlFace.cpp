/*
 * Converts model values to the Qt types QML reads. Records without an overload of their own arrive
 * through the header's template as JSON and are turned into variants recursively by jsonToQml;
 * times, recovery summaries and update states are built directly here. All text passes through the
 * UTF-8 conversion.
 */
#include "app_model/QmlFace.h"

namespace vandrel {

// Recurses once per nesting level, so the depth of the JSON is the depth of the call stack. Null,
// discarded and binary values all become an invalid QVariant.
QVariant jsonToQml(const json& value) {
    switch (value.type()) {
        case json::value_t::null:
        case json::value_t::discarded:
            return QVariant();
        case json::value_t::boolean:
            return value.get<bool>();
        case json::value_t::number_integer:
            // The cast picks QVariant's qlonglong constructor; where std::int64_t is long, the
            // plain value would have no exact match.
            return qint64(value.get<std::int64_t>());
        case json::value_t::number_unsigned:
            return quint64(value.get<std::uint64_t>());
        case json::value_t::number_float:
            return value.get<double>();
        case json::value_t::string:
            return toQml(value.get_ref<const std::string&>());
        case json::value_t::binary:
            return QVariant();
        case json::value_t::array: {
            QVariantList out;
            out.reserve(qsizetype(value.size()));
            for (const auto& element : value) out.push_back(jsonToQml(element));
            return out;
        }
        case json::value_t::object: {
            QVariantMap out;
            for (auto it = value.begin(); it != value.end(); ++it) out.insert(toQml(it.key()), jsonToQml(it.value()));
            return out;
        }
    }
    return QVariant();
}

// The length is passed explicitly, so the view needs no terminating zero and embedded zeros
// survive.
QString toQml(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

QDateTime toQml(SystemTime time) {
    // duration_cast cuts toward zero: 1.2345 s after the epoch becomes 1234 ms.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

// As a non-template, this overload is preferred to the generic record template, so the keys QML
// sees are fixed here and not by a to_json form.
QVariantMap toQml(const RecoverySummary& summary) {
    return {{"restoredTasks", qint64(summary.restoredTasks)},
            {"waitingForDisk", qint64(summary.waitingForDisk)},
            {"waitingForNetwork", qint64(summary.waitingForNetwork)},
            {"needsAttention", qint64(summary.needsAttention)},
            {"message", toQml(summary.message)}};
}

QVariantMap toQml(const UpdateCheckState& state) {
    using namespace update_check;
    QVariantMap out;
    // The branches must be `if constexpr`, because members such as s.candidate exist only in some
    // alternatives. A new alternative needs its own branch, or QML receives a map without "state".
    std::visit(
        [&](const auto& s) {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, Idle>) out.insert("state", "idle");
            if constexpr (std::is_same_v<S, Checking>) out.insert("state", "checking");
            if constexpr (std::is_same_v<S, UpToDate>) out.insert("state", "upToDate");
            if constexpr (std::is_same_v<S, Available>) {
                out.insert("state", "available");
                out.insert("version", toQml(s.candidate.version));
                out.insert("displayVersion", toQml(s.candidate.displayVersion()));
                out.insert("releaseNotes", toQml(s.candidate.releaseNotes));
            }
            if constexpr (std::is_same_v<S, Downloading>) out = {{"state", "downloading"}, {"version", toQml(s.version)}};
            if constexpr (std::is_same_v<S, WaitingForCheckpoint>)
                out = {{"state", "waitingForCheckpoint"}, {"version", toQml(s.version)}};
            if constexpr (std::is_same_v<S, Installing>) out = {{"state", "installing"}, {"version", toQml(s.version)}};
            if constexpr (std::is_same_v<S, Failed>) out = {{"state", "failed"}, {"message", toQml(s.message)}};
        },
        state);
    return out;
}

}  // namespace vandrel
