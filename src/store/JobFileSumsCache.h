#pragma once
// The jobs' figures over their files as the queue's snapshots poll them, summed again only
// for what changed. While the connection's stamp holds nothing is read. After a commit the
// jobs' change marks (store/JobChanges.h) are read first: a job whose mark is as it was keeps
// its figures, the others are summed one by one, and the whole merge over the job files
// (sumJobFiles) is run only when every job is marked, the connection was reopened, nothing
// is kept yet or many jobs moved. Internal to the store; the caller holds the store's lock.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "store/JobFileSums.h"
#include "store/ReadStamp.h"

struct sqlite3;

namespace vandrel::store_detail {

// One job's figures as one statement sums them (same figures as sumJobFiles).
JobFileSums sumOneJobFiles(sqlite3* db, const std::string& jobID);

class JobFileSumsCache {
public:
    // More moved jobs than this are summed by the whole merge.
    static constexpr std::size_t kMostJobsSummedAlone = 64;

    // The figures of each given job, in the order of the ids. `stamp` is the connection's,
    // taken before anything else was read; without one (a transaction is open) everything
    // is read and nothing kept.
    std::vector<JobFileSums> get(sqlite3* db, const std::optional<ReadStamp>& stamp,
                                 const std::vector<std::string>& jobIDs);

    std::int64_t merges() const { return merges_; }           // whole merges run
    std::int64_t jobsSummedAlone() const { return alone_; }  // jobs summed one by one

private:
    struct Kept {
        std::int64_t changeSeq = 0;
        JobFileSums sums;
    };
    std::optional<ReadStamp> stamp_;  // of the last answer, kept with its ids and figures
    std::vector<std::string> ids_;
    std::vector<JobFileSums> sums_;
    std::uint64_t connection_ = 0;
    std::int64_t everyJobSeq_ = 0;
    std::unordered_map<std::string, Kept> kept_;
    std::int64_t merges_ = 0;
    std::int64_t alone_ = 0;
};

}  // namespace vandrel::store_detail
