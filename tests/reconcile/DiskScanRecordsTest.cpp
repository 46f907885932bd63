// The JSON forms the screens read of a quick check's progress and summary.
#include <gtest/gtest.h>

#include "reconcile/DiskScanRecords.h"

namespace vandrel {
namespace {

TEST(DiskScanRecordFaces, QuickCheckProgressAndSummary) {
    EXPECT_EQ(json(LocalArchiveQuickCheckProgress{3, 10, 2, "/media/a/Свадьба/a.mov"}),
              json::parse(R"({"examinedFiles":3,"totalFiles":10,"matchedFiles":2,
                              "currentPath":"/media/a/Свадьба/a.mov"})"));
    EXPECT_EQ(json(LocalArchiveQuickCheckSummary{10, 4, 6}),
              json::parse(R"({"examinedFiles":10,"matchedFiles":4,"remainingFiles":6})"));
}

}  // namespace
}  // namespace vandrel
