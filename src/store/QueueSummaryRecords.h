#pragma once
// Records of the queue summaries, file pages and pending work counts.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/QueueRecords.h"
#include "model/TimeRemainingEstimate.h"

namespace vandrel {

// The totals of the active queue (every job but the skipped ones).
struct QueueAggregateSummary {
    std::int64_t totalProjects = 0;      // active jobs with an included file
    std::int64_t readyProjects = 0;      // of those, the verified ones
    std::int64_t remainingProjects = 0;
    std::int64_t totalFiles = 0;         // included job files of active jobs
    std::int64_t verifiedFiles = 0;
    std::int64_t remainingFiles = 0;
    std::int64_t selectedBytes = 0;
    std::int64_t verifiedBytes = 0;
    std::int64_t remainingBytes = 0;     // selected - verified - durable bytes of partial files
    std::int64_t potentialDuplicateFiles = 0;  // excluded job files with a duplicate on a disk
    std::int64_t potentialDuplicateBytes = 0;
    std::int64_t excludedFiles = 0;
    std::int64_t overlapDeduplicatedFiles = 0;
    std::int64_t overlapDeduplicatedBytes = 0;
    // The legacy (video) destination's disk: its free space, its reserve, and its free space
    // after the remaining bytes that go to that disk.
    std::optional<std::int64_t> freeBytes;
    std::int64_t safetyReserveBytes = 0;
    std::optional<std::int64_t> projectedFreeBytes;
    // Set when any track's disk lacks room for what remains to be written to it.
    std::optional<std::string> capacityWarning;
    StableETAEstimate activeQueueETA;

    bool operator==(const QueueAggregateSummary&) const = default;
};
// JSON: the field names as keys (activeQueueETA in its own JSON form); absent optionals omitted.
void to_json(json& j, const QueueAggregateSummary& value);

// An unverified file that may already lie on its track's disk.
struct LocalFileCandidate {
    std::string fileID;
    std::string projectID;
    std::string projectName;  // archive folder name, else title
    std::string sourceLabel;
    std::string relativePath;
    std::int64_t expectedSize = 0;
    std::string expectedHash;
    std::string expectedRev;
    std::string verificationState;
    std::optional<std::int64_t> cachedSize;
    std::optional<double> cachedModificationTime;
    std::optional<std::string> cachedHash;
    std::string destinationPath;

    bool operator==(const LocalFileCandidate&) const = default;
};

// One page of a job's files.
struct QueueFilePage {
    std::vector<QueueFileSnapshot> files;
    std::optional<std::int64_t> nextOffset;  // absent on the last page
    std::int64_t totalFiles = 0;             // all of the job's files, included or not
    bool operator==(const QueueFilePage&) const = default;
};

// How many files of a job remain, and their bytes.
struct RemainingJobFiles {
    std::int64_t files = 0;
    std::int64_t bytes = 0;
    bool operator==(const RemainingJobFiles&) const = default;
};

// Where a queue file is on the disk: the duplicate's path for a file already present (in
// place or elsewhere) when one is known, else the computed archive path.
std::string queueFileLocalPath(const std::optional<std::string>& localStatus,
                               const std::optional<std::string>& duplicateOfPath, const std::string& computedPath);

}  // namespace vandrel
