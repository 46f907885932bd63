// The JSON forms the screens read of the queue totals and the unqueued backlog: exactly the
// field names, absent optionals left out.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "store/QueuePlanRecords.h"
#include "store/QueueSummaryRecords.h"

namespace vandrel {
namespace {

// Both sides are compared as parsed JSON, so key order and spacing in the literals do not matter,
// while an extra, missing or renamed key fails the case.
TEST(QueueRecordFaces, TotalsAndBacklog) {
    StableETAEstimate eta;
    eta.status = StableETAEstimate::Status::ready;
    eta.seconds = 600;
    eta.rateBytesPerSecond = 2048;
    eta.basisMinutes = 10;
    eta.calculatedAt = 1'800'000'000;
    // Filled by position, so the values follow the declaration order of the fields. All seventeen
    // numbers differ, which makes two swapped fields show. remainingBytes is 2900 and not 4000 -
    // 1000 = 3000, so the JSON must carry the stored value and not work it out again.
    QueueAggregateSummary full{4, 1, 3, 40, 10, 30, 4000, 1000, 2900, 2, 200, 5, 6, 600, 9000, 500, 6100,
                               "На диске «Фото» не хватает места", eta};
    // Left at its defaults: freeBytes, projectedFreeBytes and capacityWarning must then have no
    // key at all, not a null one, while the plain counters still appear as 0 and the estimate
    // drops seconds and rateBytesPerSecond.
    QueueAggregateSummary bare;
    bare.totalProjects = 1;
    const struct {
        std::string name;
        json actual;
        std::string expected;
    } cases[] = {
        {"totals", json(full),
         R"({"totalProjects":4,"readyProjects":1,"remainingProjects":3,"totalFiles":40,"verifiedFiles":10,
             "remainingFiles":30,"selectedBytes":4000,"verifiedBytes":1000,"remainingBytes":2900,
             "potentialDuplicateFiles":2,"potentialDuplicateBytes":200,"excludedFiles":5,
             "overlapDeduplicatedFiles":6,"overlapDeduplicatedBytes":600,"freeBytes":9000,"safetyReserveBytes":500,
             "projectedFreeBytes":6100,"capacityWarning":"На диске «Фото» не хватает места",
             "activeQueueETA":{"status":"ready","seconds":600,"rateBytesPerSecond":2048,"basisMinutes":10,
                               "calculatedAt":1800000000}})"},
        {"totals without optionals", json(bare),
         R"({"totalProjects":1,"readyProjects":0,"remainingProjects":0,"totalFiles":0,"verifiedFiles":0,
             "remainingFiles":0,"selectedBytes":0,"verifiedBytes":0,"remainingBytes":0,"potentialDuplicateFiles":0,
             "potentialDuplicateBytes":0,"excludedFiles":0,"overlapDeduplicatedFiles":0,"overlapDeduplicatedBytes":0,
             "safetyReserveBytes":0,"activeQueueETA":{"status":"warming_up","basisMinutes":0,"calculatedAt":0}})"},
        {"backlog", json(UnqueuedBacklog{2, 30, 4096}), R"({"projects":2,"files":30,"bytes":4096})"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.actual, json::parse(c.expected)) << c.name << ": " << c.actual.dump();
}

}  // namespace
}  // namespace vandrel
