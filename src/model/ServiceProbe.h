#pragma once
// Diagnostic service probes of the catalog server: the request record, the known sections,
// the encoding of an answer (redacted, sorted compact JSON, at most 409,600 bytes) and the
// list of recently answered probes kept in the user defaults.
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/KeyValueStore.h"
#include "support/Json.h"
#include "support/Time.h"

namespace vandrel {

// One pending probe request as the server sends it (read strictly: all four keys required).
struct CatalogProbeRequest {
    std::string requestId;
    std::vector<std::string> probes;
    std::string createdAt;
    std::string expiresAt;
    bool operator==(const CatalogProbeRequest&) const = default;
};
void from_json(const json& in, CatalogProbeRequest& out);

inline constexpr const char* kProbeSectionStatus = "status";
inline constexpr const char* kProbeSectionActivity = "activity";
inline constexpr const char* kProbeSectionErrors = "errors";
inline constexpr const char* kProbeSectionQueue = "queue";
inline constexpr const char* kProbeSectionVolumes = "volumes";
inline constexpr const char* kProbeSectionVersions = "versions";
inline constexpr const char* kProbeSectionPipeline = "pipeline";

const std::set<std::string, std::less<>>& knownProbeSectionNames();
// Section name -> Russian title ("status" -> "что делает", …).
const std::map<std::string, std::string, std::less<>>& probeSectionTitles();

// The requested sections that are known, in the request's order (repeats kept).
std::vector<std::string> knownProbeSections(const CatalogProbeRequest& request);

inline constexpr std::size_t kProbeAnswerMaxBytes = 409'600;
inline constexpr std::size_t kProbeActivityKept = 25;  // first elements of "activity"
inline constexpr std::size_t kProbeDumpsKept = 8;      // last elements of "errors"."dumps"
inline constexpr std::size_t kProbeQueueKept = 10;     // first elements of "queue"

// The answer with "activity" cut to its first 25 elements, the "dumps" list inside "errors"
// to its last 8 and "queue" to its first 10. Other shapes stay unchanged.
json trimProbeAnswerLists(json answer);

// The redacted answer as sorted compact JSON of at most 409,600 bytes. When it is larger, the
// long lists are shortened, then whole sections become {"truncated":true} in the order
// activity, errors, queue, pipeline, volumes, status until it fits. nullopt when the answer is
// empty, not a JSON object, cannot be written, or does not fit even then.
std::optional<std::string> encodeProbeAnswer(const json& answer);

// One answered probe.
struct ServiceAccessAnswerRecord {
    std::string id;
    SystemTime answeredAt;
    std::vector<std::string> probes;
    bool accepted = false;
    bool operator==(const ServiceAccessAnswerRecord&) const = default;
};
void to_json(json& out, const ServiceAccessAnswerRecord& record);    // answeredAt: seconds since 2001
void from_json(const json& in, ServiceAccessAnswerRecord& out);      // strict

// The user's permission to answer the catalog owner's probes: the stored Boolean under
// "serviceAccessEnabled"; true when nothing or something else is stored there (a fresh
// installation answers).
inline constexpr const char* kServiceAccessEnabledKey = "serviceAccessEnabled";
bool serviceAccessEnabled(const platform::KeyValueStore& store);

inline constexpr const char* kServiceAccessRecentAnswersKey = "serviceAccessRecentAnswers";
inline constexpr std::size_t kServiceAccessRecentAnswersKept = 10;

// The stored list, newest first; empty when absent or undecodable.
std::vector<ServiceAccessAnswerRecord> loadRecentServiceAccessAnswers(const platform::KeyValueStore& store);
// Stores the first 10 records as the bytes of a JSON array.
void saveRecentServiceAccessAnswers(const std::vector<ServiceAccessAnswerRecord>& records,
                                    platform::KeyValueStore& store);

}  // namespace vandrel
