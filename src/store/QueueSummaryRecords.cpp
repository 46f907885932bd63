/*
 * Copies the queue totals into one flat JSON object. Nothing is computed or checked here, so the
 * remaining and projected figures must already agree with the totals when the record arrives.
 */
#include "store/QueueSummaryRecords.h"

namespace vandrel {

void to_json(json& j, const QueueAggregateSummary& value) {
    // Drops whatever j held before, so an optional left out below cannot survive from earlier use.
    j = json::object();
    j["totalProjects"] = value.totalProjects;
    j["readyProjects"] = value.readyProjects;
    j["remainingProjects"] = value.remainingProjects;
    j["totalFiles"] = value.totalFiles;
    j["verifiedFiles"] = value.verifiedFiles;
    j["remainingFiles"] = value.remainingFiles;
    j["selectedBytes"] = value.selectedBytes;
    j["verifiedBytes"] = value.verifiedBytes;
    j["remainingBytes"] = value.remainingBytes;
    j["potentialDuplicateFiles"] = value.potentialDuplicateFiles;
    j["potentialDuplicateBytes"] = value.potentialDuplicateBytes;
    j["excludedFiles"] = value.excludedFiles;
    j["overlapDeduplicatedFiles"] = value.overlapDeduplicatedFiles;
    j["overlapDeduplicatedBytes"] = value.overlapDeduplicatedBytes;
    jsonutil::putOptional(j, "freeBytes", value.freeBytes);
    // Written even when freeBytes is absent.
    j["safetyReserveBytes"] = value.safetyReserveBytes;
    jsonutil::putOptional(j, "projectedFreeBytes", value.projectedFreeBytes);
    jsonutil::putOptional(j, "capacityWarning", value.capacityWarning);
    j["activeQueueETA"] = value.activeQueueETA;
}

}  // namespace vandrel
