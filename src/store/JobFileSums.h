#pragma once
// The figures of jobs over their job files, read as one merge of two index scans in file
// id order instead of a lookup per file. Internal to the store: runs on a connection whose
// store lock the caller holds. Needs the read index files_queue_snapshot
// (ensureQueueReadIndexes); without it SQLite sorts the files table instead, with the same
// figures.
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

struct sqlite3;

namespace vandrel::store_detail {

// One job's figures. A job_files row whose file does not exist counts as a row (and as
// included or excluded) but adds no size and no verified file.
struct JobFileSums {
    std::int64_t fileRows = 0;       // job_files rows, included or not
    std::int64_t excludedFiles = 0;  // rows with included=0
    std::int64_t selectedFiles = 0;  // rows with included=1
    std::int64_t bytesTotal = 0;     // summed size of the included files
    std::int64_t verifiedBytes = 0;  // of those, the files in state "verified"
    std::int64_t verifiedFiles = 0;
};

// The figures of each given job, in the order of the ids; job_files rows of other jobs are
// passed over.
std::vector<JobFileSums> sumJobFiles(sqlite3* db, const std::vector<std::string>& jobIDs);

// The durable bytes of a job's included files (telemetry, else the largest durable chunk):
// all of them, and of the unverified files the part written (each at most the file's size).
struct DurableBytes {
    std::int64_t all = 0;
    std::int64_t unverifiedPart = 0;
};

// Every job (of any state) with an included file that has durable bytes. Only files with
// telemetry or a durable chunk have any, so the statement starts from those few.
std::unordered_map<std::string, DurableBytes> durableBytesByJob(sqlite3* db);

// The active queue (every job but the skipped ones) as one merge read it: each job with its
// track (as stored), whether it is verified and its figures, the durable bytes of jobs, and
// the partial bytes of each track (the unverified parts of its active jobs' durable bytes).
// `read` is the database state it was read at.
struct ActiveQueueMerge {
    struct State {
        sqlite3* connection = nullptr;
        std::int64_t dataVersion = 0;  // PRAGMA data_version: commits of other connections
        std::int64_t ownChanges = 0;   // rows this connection changed
        bool operator==(const State&) const = default;
    };
    State read;
    std::vector<std::string> ids;
    std::vector<std::string> tracks;
    std::vector<bool> verified;
    std::vector<JobFileSums> sums;
    std::unordered_map<std::string, DurableBytes> durable;
    std::map<std::string, std::int64_t> partialBytes;
};

}  // namespace vandrel::store_detail
