/*
 * Works out how much of one media track's queue fits on a destination disk and converts the
 * resulting records to and from JSON. The forecast and the suggestion both start from prepare(),
 * which filters and sorts the candidates and takes the reserve off the free space, and then spend
 * the resulting budget project by project. The gate judges a single project directly from its
 * numbers, without a queue. Nothing is kept between calls: each result depends on the arguments
 * alone, and byte sums go through saturating helpers so that extreme inputs stick at the integer
 * limits instead of wrapping round.
 */
#include "model/CapacityForecast.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace vandrel {

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Byte arithmetic that saturates instead of overflowing.
std::int64_t addSat(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    // Addition can overflow only when both operands have the same sign, so the sign of b alone
    // tells which limit was passed.
    if (__builtin_add_overflow(a, b, &r)) return b > 0 ? kMax : kMin;
    return r;
}
std::int64_t subSat(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    // Taking away a negative number is what pushes the result past the top, so the sign test is
    // the reverse of the one in addSat.
    if (__builtin_sub_overflow(a, b, &r)) return b < 0 ? kMax : kMin;
    return r;
}

// Either flag is enough. This split decides who gets disk space first, so the forecast and the
// suggestion must both use it.
bool inProgress(const ProjectCapacityCandidate& c) { return c.hasStarted || c.isPartial; }

// The filtered queue and the disk budget that both queue walks begin with. The pointers in kept
// refer to the caller's candidates, so the struct must not outlive that span. usable may be
// negative when the reserve exceeds the free space, while available is the same figure floored at
// zero.
struct Prepared {
    std::vector<const ProjectCapacityCandidate*> kept;
    std::int64_t reserve = 0;
    std::int64_t overhead = 0;
    std::int64_t usable = 0;
    std::int64_t available = 0;
};

Prepared prepare(std::span<const ProjectCapacityCandidate> candidates, std::int64_t freeBytes,
                 std::int64_t overheadBytes, std::int64_t reserveBytes, const std::optional<std::string>& volumeUUID) {
    Prepared p;
    if (!candidates.empty()) {
        // The first candidate settles which track the whole calculation is about; candidates of
        // another track are dropped rather than reported.
        const MediaTrack track = candidates.front().mediaTrack;
        for (const auto& c : candidates) {
            if (c.mediaTrack != track) continue;
            // Work already begun on a different disk will not use space here. The candidate is
            // dropped only when both UUIDs are known and differ; if either is missing it stays in.
            // Fresh projects are kept whatever their binding says.
            if (inProgress(c) && c.boundVolumeUUID && volumeUUID && *c.boundVolumeUUID != *volumeUUID) continue;
            p.kept.push_back(&c);
        }
        // The sort has to be stable: std::sort would leave projects with equal queue positions in
        // an unspecified order, and the forecast could then name a different blocked project for
        // the same queue.
        std::stable_sort(p.kept.begin(), p.kept.end(),
                         [](const auto* a, const auto* b) { return a->queuePosition < b->queuePosition; });
    }
    // A negative reserve or overhead counts as zero, so neither can enlarge the budget.
    p.reserve = std::max<std::int64_t>(reserveBytes, 0);
    p.overhead = std::max<std::int64_t>(overheadBytes, 0);
    p.usable = subSat(freeBytes, p.reserve);
    p.available = std::max<std::int64_t>(p.usable, 0);
    return p;
}

// Rounds up without the usual a + b - 1, which could overflow for a large a. For example, 80 over
// 30 gives 2 with a remainder, hence 3.
std::int64_t ceilDiv(std::int64_t a, std::int64_t b) {  // a > 0, b > 0
    return a / b + (a % b != 0 ? 1 : 0);
}

}  // namespace

// ---------------------------------------------------------------------------------
// The three functions

CapacityForecast capacityForecast(std::span<const ProjectCapacityCandidate> candidates, std::int64_t freeBytes,
                                  std::int64_t overheadBytes, std::int64_t reserveBytes,
                                  const std::optional<std::string>& volumeUUID,
                                  const std::optional<StableETAEstimate>& estimate) {
    // Example used below: 100 free, reserve 10 and overhead 5 leave 90 available for fresh
    // projects of 40, 60 and 20 bytes.
    Prepared p = prepare(candidates, freeBytes, overheadBytes, reserveBytes, volumeUUID);
    CapacityForecast f;
    std::int64_t available = p.available;
    bool blocked = false;

    // Places one candidate or records it as the first that does not fit. It dereferences
    // remainingBytes unchecked, so both loops test for a value before calling it. In the example
    // the 40-byte project costs 45 and leaves 45; the 60-byte one needs 65 and blocks.
    auto consider = [&](const ProjectCapacityCandidate& c) {
        const std::int64_t remaining = std::max<std::int64_t>(*c.remainingBytes, 0);
        const std::int64_t required = addSat(remaining, p.overhead);
        if (!blocked && required <= available) {
            f.fittingProjectIDs.push_back(c.id);
            // Overhead is charged against the budget per project but left out of fittingBytes,
            // which counts project data only.
            f.fittingBytes = addSat(f.fittingBytes, remaining);
            available -= required;
        } else if (!blocked) {
            // From here on nothing more is placed, even if it is small enough: the 20-byte project
            // needs 25 of the 45 left, yet is passed over. Finding such projects is the job of
            // capacitySuggestions().
            blocked = true;
            f.firstBlockedProjectID = c.id;
            f.firstBlockedProjectTitle = c.title;
            // The reserve was removed from the budget in prepare(), so it is added back to state
            // the total free space this project calls for: 65 + 10 = 75 in the example.
            f.firstBlockedRequiredBytes = addSat(required, p.reserve);
            // Measured against what the earlier projects left over, not against the whole disk: 65
            // - 45 = 20.
            f.firstBlockedShortfallBytes = std::max<std::int64_t>(subSat(required, available), 0);
        }
    };

    // In-progress work first, then fresh projects; both in queue order.
    for (const auto* c : p.kept) {
        // Begun work awaiting manual review takes no space in this pass, but its size still enters
        // the queue total further down.
        if (inProgress(*c) && c->remainingBytes && !c->requiresManualReview) consider(*c);
    }
    for (const auto* c : p.kept) {
        if (!inProgress(*c) && c->remainingBytes) consider(*c);
    }

    // Sums every kept candidate with a known size, whether placed, blocked or skipped. Projects of
    // unknown size add nothing, so the total is a lower bound while sizes are missing.
    for (const auto* c : p.kept) {
        if (c->remainingBytes) f.remainingQueueBytes = addSat(f.remainingQueueBytes, *c->remainingBytes);
    }

    const std::int64_t additional = subSat(f.remainingQueueBytes, f.fittingBytes);
    // Queue bytes that found no place: 120 - 40 = 80 in the example. When nothing is left over,
    // both additional figures keep their default of zero.
    if (additional > 0) {
        f.additionalCapacityBytes = additional;
        // Uses the space usable on the present disk as the size of one further disk, so 80 over 90
        // rounds up to 1. The floor of 1 keeps the divisor positive, as ceilDiv requires, when the
        // reserve takes up all the free space.
        f.additionalDiskCountEstimate = ceilDiv(additional, std::max<std::int64_t>(p.usable, 1));
    }

    if (estimate) {
        // The basis is passed on even if no usable rate exists, so it can be present while
        // capacityETASeconds is absent.
        f.rateBasisMinutes = estimate->basisMinutes;
        if (estimate->rateBytesPerSecond && *estimate->rateBytesPerSecond > 0 && f.fittingBytes > 0) {
            // The time covers only the bytes that fit, not the whole queue, and part of a second
            // counts as a full one: 100 bytes at 30 per second give 4.
            const double eta = std::ceil(static_cast<double>(f.fittingBytes) / *estimate->rateBytesPerSecond);
            // Converting a double beyond the int64 range is undefined behaviour. The threshold
            // lies just under 2^63, so larger values become kMax before any cast.
            f.capacityETASeconds = eta >= 9.2e18 ? kMax : static_cast<std::int64_t>(eta);
        }
    }
    return f;
}

std::optional<CapacitySuggestion> capacitySuggestions(std::span<const ProjectCapacityCandidate> candidates,
                                                      std::int64_t freeBytes, std::int64_t overheadBytes,
                                                      std::int64_t reserveBytes,
                                                      const std::optional<std::string>& volumeUUID) {
    Prepared p = prepare(candidates, freeBytes, overheadBytes, reserveBytes, volumeUUID);
    // With the figures from the forecast example, 90 bytes are available at the start.
    std::int64_t available = p.available;

    // Room for the work already in progress (may drive available below zero).
    for (const auto* c : p.kept) {
        if (inProgress(*c) && !c->requiresManualReview) {
            // Begun work of unknown size still costs its overhead here, whereas the forecast
            // leaves it out altogether.
            const std::int64_t remaining = std::max<std::int64_t>(c->remainingBytes.value_or(0), 0);
            // If this drops below zero, no fresh project can satisfy the comparison below, and the
            // function ends without a suggestion.
            available = subSat(available, addSat(remaining, p.overhead));
        }
    }

    CapacitySuggestion s;
    s.kind = CapacitySuggestionKind::preserveOrder;
    bool blocked = false;
    for (const auto* c : p.kept) {
        // Only fresh, reviewed-free projects of known size can block or be suggested; begun work
        // has already been paid for above.
        if (inProgress(*c) || c->requiresManualReview || !c->remainingBytes) continue;
        const std::int64_t remaining = std::max<std::int64_t>(*c->remainingBytes, 0);
        const std::int64_t required = addSat(remaining, p.overhead);
        if (required <= available) {
            // Plain subtraction is enough because required is never negative and was just found to
            // be no larger than available.
            available -= required;
            // Projects that fit before the first blockage use up space but are not listed, since
            // they would be written in normal order anyway. In the example 40 is charged silently,
            // 60 blocks, and 20 is then collected at a cost of 25.
            if (blocked) {
                s.projectIDs.push_back(c->id);
                s.projectTitles.push_back(c->title);
                s.totalBytes = addSat(s.totalBytes, remaining);
            }
        } else if (!blocked) {
            blocked = true;
        }
    }
    // A suggestion makes sense only if something is blocked and something behind it still fits.
    if (!blocked || s.projectIDs.empty()) return std::nullopt;
    // This is the space left above the reserve, with overheads deducted: 45 - 25 = 20 in the
    // example, although totalBytes is also 20 there for a different reason.
    s.freeBytesAfter = std::max<std::int64_t>(available, 0);
    return s;
}

CapacityGateDecision capacityGateDecision(const std::string& project, std::optional<std::int64_t> remainingBytes,
                                          std::int64_t freeBytes, std::int64_t overheadBytes,
                                          std::int64_t reserveBytes) {
    // A negative size is treated as unknown instead of being clamped to zero as in the queue
    // walks, so it cannot pass the gate as an empty project.
    if (!remainingBytes || *remainingBytes < 0) return CapacityGateDecision::sizeUnknown(project);
    const std::int64_t overhead = std::max<std::int64_t>(overheadBytes, 0);
    const std::int64_t reserve = std::max<std::int64_t>(reserveBytes, 0);
    // The reserve is part of the requirement here, so freeBytes is compared whole. With 60
    // remaining, overhead 5 and reserve 10 the requirement is 75, and exactly 75 free is enough.
    const std::int64_t required = addSat(addSat(*remainingBytes, overhead), reserve);
    if (freeBytes >= required) return CapacityGateDecision::fits(project, *remainingBytes, overhead, reserve);
    // The shortfall is taken from the unclamped freeBytes, while the reported free figure is
    // floored at zero. With 70 free against 75 it is 5.
    return CapacityGateDecision::insufficient(project, *remainingBytes, overhead, reserve,
                                              std::max<std::int64_t>(freeBytes, 0),
                                              std::max<std::int64_t>(subSat(required, freeBytes), 0));
}

CapacityGateDecision CapacityGateDecision::fits(std::string project, std::int64_t remaining, std::int64_t overhead,
                                                std::int64_t reserve) {
    // freeBytes and shortfallBytes stay at zero, so a reader must check kind before using them.
    CapacityGateDecision d;
    d.kind = Kind::fits;
    d.project = std::move(project);
    d.remainingBytes = remaining;
    d.overheadBytes = overhead;
    d.reserveBytes = reserve;
    return d;
}

CapacityGateDecision CapacityGateDecision::sizeUnknown(std::string project) {
    CapacityGateDecision d;
    d.kind = Kind::sizeUnknown;
    d.project = std::move(project);
    return d;
}

CapacityGateDecision CapacityGateDecision::insufficient(std::string project, std::int64_t remaining,
                                                        std::int64_t overhead, std::int64_t reserve, std::int64_t free,
                                                        std::int64_t shortfall) {
    CapacityGateDecision d;
    d.kind = Kind::insufficient;
    d.project = std::move(project);
    d.remainingBytes = remaining;
    d.overheadBytes = overhead;
    d.reserveBytes = reserve;
    d.freeBytes = free;
    d.shortfallBytes = shortfall;
    return d;
}

// ---------------------------------------------------------------------------------
// Kinds and identifiers

std::string_view rawValue(CapacitySuggestionKind kind) {
    // These strings are the stored JSON form and must match capacitySuggestionKindFromRaw()
    // exactly, or written values cannot be read back. The return after the switch covers values
    // outside the enumerators.
    switch (kind) {
        case CapacitySuggestionKind::nextFitting: return "nextFitting";
        case CapacitySuggestionKind::preserveOrder: return "preserveOrder";
        case CapacitySuggestionKind::fillDenser: return "fillDenser";
    }
    return "preserveOrder";
}

// The match is exact and case-sensitive; the caller decides what an unknown string means, and
// from_json turns it into an error.
std::optional<CapacitySuggestionKind> capacitySuggestionKindFromRaw(std::string_view raw) {
    if (raw == "nextFitting") return CapacitySuggestionKind::nextFitting;
    if (raw == "preserveOrder") return CapacitySuggestionKind::preserveOrder;
    if (raw == "fillDenser") return CapacitySuggestionKind::fillDenser;
    return std::nullopt;
}

void to_json(json& j, CapacitySuggestionKind kind) { j = std::string(rawValue(kind)); }

void from_json(const json& j, CapacitySuggestionKind& kind) {
    // The type is tested first because get_ref throws the JSON library's own exception on a
    // mismatch, not this JsonError.
    if (!j.is_string()) throw JsonError("CapacitySuggestionKind: expected a string");
    auto parsed = capacitySuggestionKindFromRaw(j.get_ref<const std::string&>());
    if (!parsed) throw JsonError("CapacitySuggestionKind: unknown value \"" + j.get<std::string>() + "\"");
    kind = *parsed;
}

// Two suggestions with the same kind and the same ids in the same order share an identifier, even
// if their byte figures differ. Ids p1 and p2 give "preserveOrder:p1,p2".
std::string CapacitySuggestion::identifier() const {
    std::string id(rawValue(kind));
    id += ':';
    for (std::size_t i = 0; i < projectIDs.size(); ++i) {
        if (i > 0) id += ',';
        id += projectIDs[i];
    }
    return id;
}

// ---------------------------------------------------------------------------------
// JSON

namespace {

// Reads a list in which one element of the wrong type rejects the whole array; the key goes into
// the message so the failing field can be found.
std::vector<std::string> requireStringArray(const json& j, std::string_view key) {
    const json& a = jsonutil::require(j, key);
    if (!a.is_array()) throw JsonError(std::string(key) + ": expected an array");
    std::vector<std::string> out;
    out.reserve(a.size());
    for (const auto& e : a) {
        if (!e.is_string()) throw JsonError(std::string(key) + ": expected strings");
        out.push_back(e.get<std::string>());
    }
    return out;
}

}  // namespace

void to_json(json& j, const ProjectCapacityCandidate& value) {
    j = json::object();
    j["id"] = value.id;
    j["title"] = value.title;
    j["mediaTrack"] = value.mediaTrack;
    j["queuePosition"] = value.queuePosition;
    jsonutil::putOptional(j, "remainingBytes", value.remainingBytes);
    j["hasStarted"] = value.hasStarted;
    j["isPartial"] = value.isPartial;
    j["requiresManualReview"] = value.requiresManualReview;
    jsonutil::putOptional(j, "boundVolumeUUID", value.boundVolumeUUID);
}

void from_json(const json& j, ProjectCapacityCandidate& value) {
    if (!j.is_object()) throw JsonError("ProjectCapacityCandidate: expected an object");
    // Fields are gathered in a local and moved over at the end, so an exception halfway leaves the
    // caller's object untouched. The other record readers here do the same.
    ProjectCapacityCandidate out;
    out.id = jsonutil::requireString(j, "id");
    out.title = jsonutil::requireString(j, "title");
    out.mediaTrack = jsonutil::require(j, "mediaTrack").get<MediaTrack>();
    out.queuePosition = jsonutil::requireInt(j, "queuePosition");
    out.remainingBytes = jsonutil::optionalInt(j, "remainingBytes");
    out.hasStarted = jsonutil::requireBool(j, "hasStarted");
    out.isPartial = jsonutil::requireBool(j, "isPartial");
    out.requiresManualReview = jsonutil::requireBool(j, "requiresManualReview");
    out.boundVolumeUUID = jsonutil::optionalString(j, "boundVolumeUUID");
    value = std::move(out);
}

void to_json(json& j, const CapacityForecast& value) {
    j = json::object();
    j["fittingProjectIDs"] = value.fittingProjectIDs;
    j["fittingBytes"] = value.fittingBytes;
    // The four firstBlocked fields are set together by the forecast, so they appear or are missing
    // as a group.
    jsonutil::putOptional(j, "firstBlockedProjectID", value.firstBlockedProjectID);
    jsonutil::putOptional(j, "firstBlockedProjectTitle", value.firstBlockedProjectTitle);
    jsonutil::putOptional(j, "firstBlockedRequiredBytes", value.firstBlockedRequiredBytes);
    jsonutil::putOptional(j, "firstBlockedShortfallBytes", value.firstBlockedShortfallBytes);
    j["remainingQueueBytes"] = value.remainingQueueBytes;
    j["additionalDiskCountEstimate"] = value.additionalDiskCountEstimate;
    j["additionalCapacityBytes"] = value.additionalCapacityBytes;
    jsonutil::putOptional(j, "capacityETASeconds", value.capacityETASeconds);
    jsonutil::putOptional(j, "rateBasisMinutes", value.rateBasisMinutes);
}

// Restores the figures as stored without recalculating them, so a forecast read back describes the
// disk as it was when the forecast was made.
void from_json(const json& j, CapacityForecast& value) {
    if (!j.is_object()) throw JsonError("CapacityForecast: expected an object");
    CapacityForecast out;
    out.fittingProjectIDs = requireStringArray(j, "fittingProjectIDs");
    out.fittingBytes = jsonutil::requireInt(j, "fittingBytes");
    out.firstBlockedProjectID = jsonutil::optionalString(j, "firstBlockedProjectID");
    out.firstBlockedProjectTitle = jsonutil::optionalString(j, "firstBlockedProjectTitle");
    out.firstBlockedRequiredBytes = jsonutil::optionalInt(j, "firstBlockedRequiredBytes");
    out.firstBlockedShortfallBytes = jsonutil::optionalInt(j, "firstBlockedShortfallBytes");
    out.remainingQueueBytes = jsonutil::requireInt(j, "remainingQueueBytes");
    out.additionalDiskCountEstimate = jsonutil::requireInt(j, "additionalDiskCountEstimate");
    out.additionalCapacityBytes = jsonutil::requireInt(j, "additionalCapacityBytes");
    out.capacityETASeconds = jsonutil::optionalInt(j, "capacityETASeconds");
    out.rateBasisMinutes = jsonutil::optionalInt(j, "rateBasisMinutes");
    value = std::move(out);
}

void to_json(json& j, const CapacitySuggestion& value) {
    j = json::object();
    j["kind"] = value.kind;
    j["projectIDs"] = value.projectIDs;
    j["projectTitles"] = value.projectTitles;
    j["totalBytes"] = value.totalBytes;
    j["freeBytesAfter"] = value.freeBytesAfter;
}

void from_json(const json& j, CapacitySuggestion& value) {
    if (!j.is_object()) throw JsonError("CapacitySuggestion: expected an object");
    CapacitySuggestion out;
    out.kind = jsonutil::require(j, "kind").get<CapacitySuggestionKind>();
    // The ids and titles are parallel lists, filled pairwise by capacitySuggestions(); their
    // lengths are not compared on reading.
    out.projectIDs = requireStringArray(j, "projectIDs");
    out.projectTitles = requireStringArray(j, "projectTitles");
    out.totalBytes = jsonutil::requireInt(j, "totalBytes");
    out.freeBytesAfter = jsonutil::requireInt(j, "freeBytesAfter");
    value = std::move(out);
}

void to_json(json& j, const TrackQueueOverview& value) {
    j = json::object();
    j["mediaTrack"] = value.mediaTrack;
    j["destinationProfileID"] = value.destinationProfileID;
    j["destinationName"] = value.destinationName;
    jsonutil::putOptional(j, "destinationPath", value.destinationPath);
    jsonutil::putOptional(j, "volumeUUID", value.volumeUUID);
    j["health"] = value.health;
    jsonutil::putOptional(j, "freeBytes", value.freeBytes);
    j["reservedBytes"] = value.reservedBytes;
    jsonutil::putOptional(j, "projectedFreeBytes", value.projectedFreeBytes);
    j["totalProjects"] = value.totalProjects;
    j["readyProjects"] = value.readyProjects;
    j["remainingProjects"] = value.remainingProjects;
    j["remainingBytes"] = value.remainingBytes;
    jsonutil::putOptional(j, "currentProject", value.currentProject);
    jsonutil::putOptional(j, "speedBytesPerSecond", value.speedBytesPerSecond);
    j["eta"] = value.eta;
    // The nested forecast is written through its own to_json above, so a field added there also
    // appears in this record.
    jsonutil::putOptional(j, "capacityForecast", value.capacityForecast);
}

}  // namespace vandrel
