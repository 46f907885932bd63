/*
 * Decodes probe requests, turns a finished answer object into JSON text of limited size, and keeps
 * a short list of answered probes in the key-value store. An answer enters encodeProbeAnswer,
 * which redacts it before anything is measured, then shortens lists and gives up sections until
 * the text fits, writing it anew after a change because the limit applies to bytes. The from_json
 * functions throw on a wrong shape, whereas encoding, loading and saving catch such failures and
 * give nullopt, an empty list or an untouched store.
 */
#include "model/ServiceProbe.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "model/Redaction.h"

namespace vandrel {

namespace {

// Whole sections are given up in this order; "versions" never is.
constexpr std::array<const char*, 6> kReplacementOrder = {kProbeSectionActivity, kProbeSectionErrors,
                                                          kProbeSectionQueue,    kProbeSectionPipeline,
                                                          kProbeSectionVolumes,  kProbeSectionStatus};

// True when every value can be written as JSON text: no non-finite numbers (the writer
// would quietly turn them into null), no binary or discarded values.
bool isJsonWritable(const json& value) {
    switch (value.type()) {
        case json::value_t::number_float:
            return std::isfinite(value.get<double>());
        case json::value_t::object:
        case json::value_t::array:
            // An object's loop visits its values and not its keys, so a key with broken UTF-8
            // passes here and is caught in writeAnswer. An empty container counts as writable.
            for (const auto& element : value) {
                if (!isJsonWritable(element)) return false;
            }
            return true;
        case json::value_t::binary:
        case json::value_t::discarded:
            return false;
        default:
            return true;
    }
}

// Gives one failure value whatever the reason an answer cannot be written. The check has to come
// before the writer: {"x": infinity} would otherwise come out as {"x":null} with no error to
// catch.
std::optional<std::string> writeAnswer(const json& answer) {
    if (!answer.is_object() || !isJsonWritable(answer)) return std::nullopt;
    try {
        return jsonutil::sortedCompact(answer);
    } catch (const std::exception&) {
        return std::nullopt;  // e.g. a key that is not valid UTF-8
    }
}

std::vector<std::string> requireStringList(const json& object, std::string_view key) {
    const json& list = jsonutil::require(object, key);
    if (!list.is_array()) throw JsonError("\"" + std::string(key) + "\" is not an array");
    std::vector<std::string> out;
    out.reserve(list.size());
    for (const auto& element : list) {
        if (!element.is_string()) throw JsonError("\"" + std::string(key) + "\" holds a value that is not a text");
        out.push_back(element.get<std::string>());
    }
    return out;
}

}  // namespace

void from_json(const json& in, CatalogProbeRequest& out) {
    if (!in.is_object()) throw JsonError("a probe request is not an object");
    out.requestId = jsonutil::requireString(in, "requestId");
    out.probes = requireStringList(in, "probes");
    out.createdAt = jsonutil::requireString(in, "createdAt");
    out.expiresAt = jsonutil::requireString(in, "expiresAt");
}

const std::set<std::string, std::less<>>& knownProbeSectionNames() {
    static const std::set<std::string, std::less<>> names = {
        kProbeSectionStatus, kProbeSectionActivity, kProbeSectionErrors,  kProbeSectionQueue,
        kProbeSectionVolumes, kProbeSectionVersions, kProbeSectionPipeline,
    };
    return names;
}

const std::map<std::string, std::string, std::less<>>& probeSectionTitles() {
    static const std::map<std::string, std::string, std::less<>> titles = {
        {kProbeSectionStatus, "что делает"}, {kProbeSectionActivity, "журнал событий"},
        {kProbeSectionErrors, "ошибки"},     {kProbeSectionQueue, "очередь"},
        {kProbeSectionVolumes, "диски"},     {kProbeSectionVersions, "версии"},
        {kProbeSectionPipeline, "этапы проверки"},
    };
    return titles;
}

// Unknown names are dropped without an error, so a request may name sections this program lacks:
// {"queue", "x", "queue"} gives {"queue", "queue"}. The result is empty when no name is known.
std::vector<std::string> knownProbeSections(const CatalogProbeRequest& request) {
    const auto& known = knownProbeSectionNames();
    std::vector<std::string> out;
    for (const auto& name : request.probes) {
        if (known.count(name)) out.push_back(name);
    }
    return out;
}

json trimProbeAnswerLists(json answer) {
    if (!answer.is_object()) return answer;

    if (auto it = answer.find(kProbeSectionActivity); it != answer.end() && it->is_array() &&
                                                       it->size() > kProbeActivityKept) {
        it->erase(it->begin() + std::ptrdiff_t(kProbeActivityKept), it->end());
    }
    if (auto errors = answer.find(kProbeSectionErrors); errors != answer.end() && errors->is_object()) {
        if (auto dumps = errors->find("dumps"); dumps != errors->end() && dumps->is_array() &&
                                                dumps->size() > kProbeDumpsKept) {
            // This list loses its front, not its tail: with 11 dumps the first 3 go and indexes 3
            // to 10 stay.
            dumps->erase(dumps->begin(), dumps->end() - std::ptrdiff_t(kProbeDumpsKept));
        }
    }
    if (auto it = answer.find(kProbeSectionQueue); it != answer.end() && it->is_array() &&
                                                    it->size() > kProbeQueueKept) {
        it->erase(it->begin() + std::ptrdiff_t(kProbeQueueKept), it->end());
    }
    return answer;
}

std::optional<std::string> encodeProbeAnswer(const json& answer) {
    if (!answer.is_object() || answer.empty()) return std::nullopt;

    // Redaction comes first so that the size test and the returned text both use redacted content.
    // It also caps long texts, which may already bring the answer under the limit.
    json current = redactProbeValue(answer);
    std::optional<std::string> bytes = writeAnswer(current);
    if (!bytes) return std::nullopt;
    if (bytes->size() <= kProbeAnswerMaxBytes) return bytes;

    current = trimProbeAnswerLists(std::move(current));
    bytes = writeAnswer(current);
    if (!bytes) return std::nullopt;

    // The size is tested before a section is touched, so sections later in the order survive once
    // the text fits. Names outside the list are left whole, which is why the loop can end with a
    // text that is still too large.
    for (const char* section : kReplacementOrder) {
        if (bytes->size() <= kProbeAnswerMaxBytes) break;
        // Absent sections are skipped because current[section] would create them.
        if (!current.contains(section)) continue;
        current[section] = json{{"truncated", true}};
        bytes = writeAnswer(current);
        if (!bytes) return std::nullopt;
    }
    if (bytes->size() > kProbeAnswerMaxBytes) return std::nullopt;
    return bytes;
}

// The keys must match those from_json below requires: a record written without one of them would
// make the whole stored list load as empty.
void to_json(json& out, const ServiceAccessAnswerRecord& record) {
    out = json::object();
    out["id"] = record.id;
    out["answeredAt"] = jsonutil::dateToJson2001(record.answeredAt);
    out["probes"] = record.probes;
    out["accepted"] = record.accepted;
}

void from_json(const json& in, ServiceAccessAnswerRecord& out) {
    if (!in.is_object()) throw JsonError("an answer record is not an object");
    out.id = jsonutil::requireString(in, "id");
    out.answeredAt = jsonutil::requireDate2001(in, "answeredAt");
    out.probes = requireStringList(in, "probes");
    out.accepted = jsonutil::requireBool(in, "accepted");
}

bool serviceAccessEnabled(const platform::KeyValueStore& store) {
    return store.flag(kServiceAccessEnabledKey).value_or(true);
}

// The list is read as a whole or not at all: one record that from_json rejects makes the result
// empty, the same as unreadable JSON or a missing entry.
std::vector<ServiceAccessAnswerRecord> loadRecentServiceAccessAnswers(const platform::KeyValueStore& store) {
    const std::optional<Bytes> bytes = store.data(kServiceAccessRecentAnswersKey);
    if (!bytes) return {};
    try {
        const json list = jsonutil::parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
        if (!list.is_array()) return {};
        std::vector<ServiceAccessAnswerRecord> records;
        records.reserve(list.size());
        for (const auto& element : list) records.push_back(element.get<ServiceAccessAnswerRecord>());
        return records;
    } catch (const std::exception&) {
        return {};
    }
}

void saveRecentServiceAccessAnswers(const std::vector<ServiceAccessAnswerRecord>& records,
                                    platform::KeyValueStore& store) {
    // Records past the tenth are dropped from the end, so the caller must pass the newest first
    // for the latest answers to survive.
    const std::size_t kept = std::min(records.size(), kServiceAccessRecentAnswersKept);
    std::string text;
    try {
        json list = json::array();
        for (std::size_t i = 0; i < kept; ++i) list.push_back(records[i]);
        text = list.dump();
    } catch (const std::exception&) {
        return;  // not encodable: the stored list stays as it was
    }
    store.set(kServiceAccessRecentAnswersKey, platform::DefaultsValue(Bytes(text.begin(), text.end())));
}

}  // namespace vandrel
