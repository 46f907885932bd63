// The sums of jobs over their files as one merge of two scans in file id order: the job
// files (index job_files_file) and the facts of the files (index files_queue_snapshot).
// Both are read in index order, so no file is looked up on its own; this keeps the polls of
// a queue with a million files (snapshots, the aggregate summary) far below their interval.
#include "store/JobFileSums.h"

#include <cstddef>
#include <functional>
#include <string_view>
#include <utility>

#include <sqlite3.h>

#include "store/Statement.h"

namespace vandrel::store_detail {

namespace {

constexpr const char* kSelectJobFileLinks = "SELECT file_id,job_id,included FROM job_files ORDER BY file_id;";
constexpr const char* kSelectFileFacts = "SELECT id,size,verification_state='verified' FROM files ORDER BY id;";

// CROSS JOIN keeps the order: from the jobs SQLite would visit all their files.
constexpr const char* kSelectDurableBytes =
    "SELECT jf.job_id,sum(d.bytes),sum(CASE WHEN f.verification_state<>'verified' THEN min(f.size,d.bytes) ELSE 0 END) "
    "FROM (SELECT k.file_id,COALESCE(t.durable_bytes,(SELECT max(c.bytes_written) FROM chunks c "
    "WHERE c.file_id=k.file_id AND c.state='queued'),0) AS bytes "
    "FROM (SELECT file_id FROM transfer_telemetry UNION SELECT file_id FROM chunks WHERE state='queued') k "
    "LEFT JOIN transfer_telemetry t ON t.file_id=k.file_id) d "
    "CROSS JOIN files f ON f.id=d.file_id CROSS JOIN job_files jf ON jf.file_id=f.id AND jf.included=1 "
    "GROUP BY jf.job_id;";

std::string_view columnView(sqlite3_stmt* statement, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return text ? std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)))
                : std::string_view();
}

// Job id -> position, by open addressing over one block of key text (a million lookups per
// poll stay within the processor's caches).
class JobIndex {
public:
    explicit JobIndex(const std::vector<std::string>& ids) {
        std::size_t capacity = 16;
        while (capacity < ids.size() * 4) capacity *= 2;
        slots_.assign(capacity, kEmpty);
        mask_ = capacity - 1;
        for (std::size_t i = 0; i < ids.size(); ++i) {
            offsets_.push_back({keys_.size(), ids[i].size()});
            keys_ += ids[i];
            std::size_t slot = std::hash<std::string_view>{}(ids[i]) & mask_;
            while (slots_[slot] != kEmpty) slot = (slot + 1) & mask_;
            slots_[slot] = static_cast<std::uint32_t>(i);
        }
    }
    // The job's position, or -1 when the id is none of the jobs.
    std::ptrdiff_t find(std::string_view id) const {
        std::size_t slot = std::hash<std::string_view>{}(id) & mask_;
        while (slots_[slot] != kEmpty) {
            const auto [offset, length] = offsets_[slots_[slot]];
            if (std::string_view(keys_).substr(offset, length) == id) return slots_[slot];
            slot = (slot + 1) & mask_;
        }
        return -1;
    }

private:
    static constexpr std::uint32_t kEmpty = 0xffffffffU;
    std::string keys_;
    std::vector<std::pair<std::size_t, std::size_t>> offsets_;
    std::vector<std::uint32_t> slots_;
    std::size_t mask_ = 0;
};

}  // namespace

// Ids are TEXT, so both scans come in SQLite's binary order, which is the byte order that
// string_view compares by. The figures of one job are kept small and side by side: the
// merge touches one of them for every job file, in no particular order.
std::vector<JobFileSums> sumJobFiles(sqlite3* db, const std::vector<std::string>& jobIDs) {
    const JobIndex index(jobIDs);
    std::vector<JobFileSums> sums(jobIDs.size());

    Statement links(db, kSelectJobFileLinks);
    Statement facts(db, kSelectFileFacts);
    sqlite3_stmt* link = links.handle();
    sqlite3_stmt* fact = facts.handle();
    bool haveFact = facts.step();
    std::string_view factID = haveFact ? columnView(fact, 0) : std::string_view();
    while (links.step()) {
        const std::ptrdiff_t job = index.find(columnView(link, 1));
        if (job < 0) continue;  // a job not asked for, or of no project
        JobFileSums& sum = sums[static_cast<std::size_t>(job)];
        ++sum.fileRows;
        const std::int64_t included = sqlite3_column_int64(link, 2);
        if (included == 0) ++sum.excludedFiles;
        if (included != 1) continue;  // excluded: counted as a row only
        ++sum.selectedFiles;
        const std::string_view fileID = columnView(link, 0);
        while (haveFact && factID < fileID) {
            haveFact = facts.step();
            if (haveFact) factID = columnView(fact, 0);
        }
        if (!haveFact || factID != fileID) continue;  // no such file: nothing to add
        const std::int64_t size = sqlite3_column_int64(fact, 1);
        sum.bytesTotal += size;
        if (sqlite3_column_int64(fact, 2) != 0) {
            sum.verifiedBytes += size;
            ++sum.verifiedFiles;
        }
    }
    return sums;
}

std::unordered_map<std::string, DurableBytes> durableBytesByJob(sqlite3* db) {
    std::unordered_map<std::string, DurableBytes> durable;
    Statement statement(db, kSelectDurableBytes);
    while (statement.step()) durable[statement.text(0)] = DurableBytes{statement.int64(1), statement.int64(2)};
    return durable;
}

}  // namespace vandrel::store_detail
