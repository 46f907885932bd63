#include "store/JobFileSumsCache.h"

#include "store/JobChanges.h"
#include "store/Statement.h"

namespace vandrel::store_detail {

namespace {

// A row whose file does not exist counts (as included or excluded) but adds nothing.
constexpr const char* kSumOneJob =
    "SELECT count(*),COALESCE(sum(jf.included=0),0),COALESCE(sum(jf.included=1),0),"
    "COALESCE(sum(CASE WHEN jf.included=1 THEN f.size END),0),"
    "COALESCE(sum(CASE WHEN jf.included=1 AND f.verification_state='verified' THEN f.size END),0),"
    "COALESCE(sum(jf.included=1 AND f.verification_state='verified'),0) "
    "FROM job_files jf LEFT JOIN files f ON f.id=jf.file_id WHERE jf.job_id=?1;";

std::int64_t changeSeqOf(const std::unordered_map<std::string, std::int64_t>& changes, const std::string& key) {
    const auto found = changes.find(key);
    return found == changes.end() ? 0 : found->second;
}

}  // namespace

JobFileSums sumOneJobFiles(sqlite3* db, const std::string& jobID) {
    Statement statement(db, kSumOneJob);
    statement.bindText(1, jobID);
    JobFileSums sums;
    if (!statement.step()) return sums;
    sums.fileRows = statement.int64(0);
    sums.excludedFiles = statement.int64(1);
    sums.selectedFiles = statement.int64(2);
    sums.bytesTotal = statement.int64(3);
    sums.verifiedBytes = statement.int64(4);
    sums.verifiedFiles = statement.int64(5);
    return sums;
}

std::vector<JobFileSums> JobFileSumsCache::get(sqlite3* db, const std::optional<ReadStamp>& stamp,
                                               const std::vector<std::string>& jobIDs) {
    if (stamp && stamp_ == stamp && ids_ == jobIDs) return sums_;
    stamp_.reset();
    if (!stamp) {
        // Inside a transaction what is read may yet be rolled back: nothing is kept.
        kept_.clear();
        ++merges_;
        return sumJobFiles(db, jobIDs);
    }
    // The marks first: a write after them moves a mark again, so what is read below is at
    // least as new as the marks it is kept with.
    const std::unordered_map<std::string, std::int64_t> changes = readJobChanges(db);
    const std::int64_t everyJobSeq = changeSeqOf(changes, kEveryJobKey);
    if (stamp->connection != connection_ || everyJobSeq != everyJobSeq_) kept_.clear();
    connection_ = stamp->connection;
    everyJobSeq_ = everyJobSeq;

    std::vector<std::size_t> moved;
    for (std::size_t i = 0; i < jobIDs.size(); ++i) {
        const auto found = kept_.find(jobIDs[i]);
        if (found == kept_.end() || found->second.changeSeq != changeSeqOf(changes, jobIDs[i])) moved.push_back(i);
    }
    std::vector<JobFileSums> sums(jobIDs.size());
    if (kept_.empty() || moved.size() > kMostJobsSummedAlone) {
        ++merges_;
        sums = sumJobFiles(db, jobIDs);
    } else {
        for (std::size_t i = 0; i < jobIDs.size(); ++i) sums[i] = kept_[jobIDs[i]].sums;
        for (const std::size_t i : moved) {
            ++alone_;
            sums[i] = sumOneJobFiles(db, jobIDs[i]);
        }
    }
    // Jobs asked for before stay kept (one track's poll does not drop the other's); the map
    // is never larger than the jobs table was.
    for (std::size_t i = 0; i < jobIDs.size(); ++i) kept_[jobIDs[i]] = Kept{changeSeqOf(changes, jobIDs[i]), sums[i]};
    ids_ = jobIDs;
    sums_ = sums;
    stamp_ = stamp;
    return sums;
}

}  // namespace vandrel::store_detail
