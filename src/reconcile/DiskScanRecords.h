#pragma once
// The records of the catalog service's disk-wide operations beside those of the data model
// (model/ArchiveVolume.h: the progress and summary of a full scan, the revalidation
// summary): the progress and result of a quick check of pending files, the outcome of one
// expected-file match, and the progress receivers.
#include <cstdint>
#include <functional>
#include <string>

#include "model/ArchiveVolume.h"

namespace vandrel {

struct LocalArchiveQuickCheckProgress {
    std::int64_t examinedFiles = 0;
    std::int64_t totalFiles = 0;
    std::int64_t matchedFiles = 0;
    std::string currentPath;

    bool operator==(const LocalArchiveQuickCheckProgress&) const = default;
};
// JSON: the four field names as keys.
void to_json(json& j, const LocalArchiveQuickCheckProgress& value);

struct LocalArchiveQuickCheckSummary {
    std::int64_t examinedFiles = 0;
    std::int64_t matchedFiles = 0;
    std::int64_t remainingFiles = 0;

    bool operator==(const LocalArchiveQuickCheckSummary&) const = default;
};
// JSON: the three field names as keys.
void to_json(json& j, const LocalArchiveQuickCheckSummary& value);

// What one expected-file match of a full scan found.
struct ExpectedFileMatchOutcome {
    std::int64_t hashedFiles = 0;  // disk files hashed afresh, match or not
    bool matched = false;
    std::int64_t matchedBytes = 0;  // the cloud file's size when matched
    bool atExpectedPath = false;

    bool operator==(const ExpectedFileMatchOutcome&) const = default;
};

// Receivers of progress: plain calls on the scanning thread, each finished before the
// operation goes on.
using ScanProgressReporter = std::function<void(const LocalArchiveScanProgress&)>;
using QuickCheckProgressReceiver = std::function<void(const LocalArchiveQuickCheckProgress&)>;

}  // namespace vandrel
