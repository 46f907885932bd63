#pragma once
// Which jobs' figures over their files may have changed since a reader last summed them.
// Every write that changes what a job's figures are summed from (its job_files rows and
// their `included`, or a listed file's `size` or whether it is verified) marks the jobs it
// touches in job_changes, after the change and in the same transaction: the row's
// change_seq moves to one above the table's highest. The row with the empty job id stands
// for every job (writes over many files: inventories, matching, volume replacement).
// A reader that kept a job's figures with its change_seq and sees the same value again
// (read before the figures) may keep them.
// The row kUnlistedFilesKey marks the files that no included job file of a job of their
// track lists (the unqueued backlog counts them): it moves with every mark of a job and of
// every job, with a file's mark when no job of its track lists the file (a listed file's
// size or verification changes no unlisted file), and on its own where a write changes a
// file's inclusion, its project's standing or the catalog's coverage. A download's writes
// (its own, listed files) leave it where it was. Internal to the store: the caller holds
// the store's lock.
#include <cstdint>
#include <string>
#include <unordered_map>

struct sqlite3;

namespace vandrel::store_detail {

// The key of the row that marks every job.
inline constexpr const char* kEveryJobKey = "";
// The key of the row that marks the unlisted files (no job id has this form; spelled out
// in kMarkEveryJobSql below).
inline constexpr const char* kUnlistedFilesKey = "#unlisted-files";
// The mark of every job (and of the unlisted files) as one statement without parameters
// (markEveryJobChanged runs it; writers outside the store that change files, such as test
// seeders, add it to their SQL).
inline constexpr const char* kMarkEveryJobSql =
    "INSERT INTO job_changes(job_id,change_seq) "
    "VALUES('',(SELECT COALESCE(max(change_seq),0)+1 FROM job_changes)),"
    "('#unlisted-files',(SELECT COALESCE(max(change_seq),0)+2 FROM job_changes)) "
    "ON CONFLICT(job_id) DO UPDATE SET change_seq=excluded.change_seq;";

// The job (and the unlisted files: its rows may have changed).
void markJobChanged(sqlite3* db, const std::string& jobID);
// Each job that lists the file, and the unlisted files when no included job file of a job
// of the file's track lists it. For a change of the file's size or verification; a change
// of whether it is listed or included marks the unlisted files as well.
void markJobsOfFileChanged(sqlite3* db, const std::string& fileID);
void markEveryJobChanged(sqlite3* db);
void markUnlistedFilesChanged(sqlite3* db);
// The unlisted files' change_seq (0 while never marked).
std::int64_t readUnlistedFilesChange(sqlite3* db);

// Every row of job_changes (a job never marked has none; kEveryJobKey's row is among them).
std::unordered_map<std::string, std::int64_t> readJobChanges(sqlite3* db);

}  // namespace vandrel::store_detail
