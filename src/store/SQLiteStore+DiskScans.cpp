// What the catalog service's disk-wide passes write besides the scan rows: content hashes of
// a scan's indexing pass (a page at a time), and the resets of a revalidation.
//
// Rules kept here: a hash is stored only for the row state it was computed for (same size,
// modification time, present); a reset never deletes a row; nothing here touches the cloud.
// Hash pages can be computed again from the disk: they commit without waiting for it (the
// scan's completion, at full durability, makes them durable; runRecomputableWrite).
#include <sqlite3.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "store/SQLiteStore.h"
#include "store/StoreOperationHelpers.h"
#include "store/JobChanges.h"

namespace vandrel {

namespace store_detail {

// Runs transaction under cheaper connection settings and puts the earlier values back whether it
// returns or throws. The callable must open and commit its own transaction: SQLite refuses to
// change synchronous while one is open, so this function can't be called from inside a
// transaction.
void runRecomputableWrite(sqlite3* db, const std::function<void()>& transaction) {
    const auto run = [db](const std::string& sql) {
        char* error = nullptr;
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK) return;
        // sqlite3_exec can fail without setting a message, hence the fallback to the connection's
        // last error. The text is copied before sqlite3_free, which accepts null.
        std::string message = error ? error : sqlite3_errmsg(db);
        sqlite3_free(error);
        throw StoreError::execute(std::move(message));
    };
    const auto current = [db](const char* pragma) {
        sqlite3_stmt* statement = nullptr;
        std::optional<int> value;
        const std::string sql = std::string("PRAGMA ") + pragma + ";";
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            value = sqlite3_column_int(statement, 0);
        // Finalizing comes before the throw so that neither path leaks the statement; after a
        // failed prepare it is null, which sqlite3_finalize ignores.
        sqlite3_finalize(statement);
        if (!value) throw StoreError::execute(sqlite3_errmsg(db));
        return *value;
    };
    std::string restore;
    for (const char* pragma : {"synchronous", "temp_store", "cache_size"})
        restore += std::string("PRAGMA ") + pragma + "=" + std::to_string(current(pragma)) + ";";
    // A negative cache_size counts KiB, a positive one pages, so the minus sign matters. Changing
    // temp_store drops the connection's existing temporary tables, so callers can't keep any
    // across this call.
    run("PRAGMA synchronous=NORMAL;PRAGMA temp_store=MEMORY;PRAGMA cache_size=-" +
        std::to_string(kRecomputableWriteCacheKiB) + ";");
    try {
        transaction();
    } catch (...) {
        try {
            run(restore);
        } catch (const StoreError&) {
            // The transaction's error is the one reported.
        }
        // The inner handler has ended by now, so the bare throw passes on the transaction's
        // exception and not one from the restore.
        throw;
    }
    // On the success path a failed restore does reach the caller, although transaction() has
    // already returned: an exception from here doesn't mean that the write was rolled back.
    run(restore);
}

}  // namespace store_detail

std::vector<UnhashedLocalFile> ArchiveIndexStore::loadUnhashedArchiveFilesAfter(const std::string& volumeUUID,
                                                                                const std::string& afterPath,
                                                                                std::int64_t limit) {
    OperationLock lock(*this);
    // A hashing pass asks for page after page: the statement stays prepared between them.
    Statement& statement = cachedStatementLocked(kUnhashedArchiveFilesQuery);
    // A limit of 0 becomes 1 and 5000 becomes 1000. This also keeps negative values away from the
    // conversion to size_t in reserve.
    const std::int64_t pageSize = std::clamp<std::int64_t>(limit, 1, 1000);
    std::vector<UnhashedLocalFile> files;
    files.reserve(static_cast<std::size_t>(pageSize));
    try {
        // The parameter numbers follow the query, not the argument order: the page size is 2 and
        // the path to continue after is 3.
        statement.bindText(1, volumeUUID).bindInt(2, pageSize).bindText(3, afterPath);
        while (statement.step()) files.push_back({statement.text(0), statement.int64(1), statement.real(2)});
    } catch (...) {
        // The cached statement outlives this call, so the error path has to reset it too; SQLite
        // rejects new bindings on a statement that is still mid-read.
        statement.reset();
        throw;
    }
    // Reset at once: a statement left mid-read would hold a read transaction open.
    statement.reset();
    return files;
}

void ArchiveIndexStore::recordScannedFileHashes(const std::string& scanID, const std::string& volumeUUID,
                                                const std::vector<ScannedFileHash>& hashes) {
    // An empty page returns before the connection settings are touched or a transaction is opened.
    if (hashes.empty()) return;
    // Taken before the settings change and held until they are restored, because they belong to
    // the whole connection.
    OperationLock lock(*this);
    store_detail::runRecomputableWrite(connection(), [&] {
        // The transaction sits inside the callable so that the settings change before it begins
        // and return after it ends. Hashes and counter commit together or not at all.
        runTransaction([&](Tx&) {
            Statement update = prepare(kStoreArchiveFileHash);
            for (const ScannedFileHash& hash : hashes) {
                update.bindText(1, volumeUUID).bindText(2, hash.absolutePath).bindInt(3, hash.size);
                update.bindDouble(4, hash.modificationTime).bindText(5, hash.contentHash);
                update.run();
                update.reset();
            }
            Statement counter =
                prepare("UPDATE local_archive_scans SET hashed_files=hashed_files+?2 WHERE id=?1;");
            // The counter grows by the number of hashes handed in, not by rows updated: a page of
            // 500 adds 500 even if some updates matched no row.
            counter.bindText(1, scanID).bindInt(2, static_cast<std::int64_t>(hashes.size()));
            counter.run();
        });
    });
}

// Puts a verified job back in the queue when at least one of its included files is no longer
// verified. The remaining bytes are summed afresh over just those files: with included files of
// 10, 20 and 30 bytes, of which the second is unverified, the job gets 20. Excluded files neither
// trigger the change nor count.
std::int64_t ArchiveIndexStore::requeueVerifiedJobsWithUnverifiedFiles() {
    OperationLock lock(*this);
    Statement statement = prepare(
        "UPDATE jobs SET state='queued',completed_at=NULL,"
        "expected_remaining_bytes=(SELECT COALESCE(sum(f.size),0) FROM job_files jf JOIN files f ON f.id=jf.file_id "
        "WHERE jf.job_id=jobs.id AND jf.included=1 AND f.verification_state!='verified'),"
        "recovery_decision='verified_local_file_missing',updated_at=datetime('now') "
        "WHERE state='verified' AND EXISTS(SELECT 1 FROM job_files jf JOIN files f ON f.id=jf.file_id "
        "WHERE jf.job_id=jobs.id AND jf.included=1 AND f.verification_state!='verified');");
    return statement.run();
}

// The state condition leaves a file alone if it has lost its verified state in the meantime; no
// matching row is not reported as an error.
void ArchiveIndexStore::recordVerifiedLocalModificationTime(const std::string& fileID,
                                                            double modificationTime) {
    OperationLock lock(*this);
    Statement statement =
        prepare("UPDATE files SET local_mtime=?2 WHERE id=?1 AND verification_state='verified';");
    statement.bindText(1, fileID).bindDouble(2, modificationTime);
    statement.run();
}

// Marks a file verified on the strength of a copy with the given hash. The copy's path goes into
// duplicate_of_path, one of the columns that rewriteStatements rebases when a disk folder is
// renamed.
void ArchiveIndexStore::reverifyFromSameVolumeCopy(const std::string& fileID, const std::string& revision,
                                                   std::int64_t size, double localModificationTime,
                                                   const std::string& contentHash,
                                                   const std::string& copyPath) {
    OperationLock lock(*this);
    // The file's new state, the change mark on its jobs and the audit row form one transaction, so
    // a failure in a later step also undoes the verification.
    runTransaction([&](Tx&) {
        {
            Statement file = prepare(
                "UPDATE files SET verification_state='verified',verified_rev=?2,verified_at=datetime('now'),"
                "local_size=?3,local_mtime=?4,local_hash=?5,local_status='already_present_verified',"
                "duplicate_of_path=?6,exclusion_reason=NULL WHERE id=?1;");
            file.bindText(1, fileID).bindText(2, revision).bindInt(3, size).bindDouble(4, localModificationTime);
            file.bindText(5, contentHash).bindText(6, copyPath);
            file.run();
            store_detail::markJobsOfFileChanged(connection(), fileID);
        }
        Statement audit = prepare(
            "INSERT INTO audit_log(timestamp,actor,event_type,entity_type,entity_id,details_json) "
            "VALUES(datetime('now'),'system','existing_local_file_verified','file',?1,"
            "json_object('reason','background_revalidation_same_volume_content_hash','size',?2,"
            "'hashVerified',true,'cloudMutation',false));");
        audit.bindText(1, fileID).bindInt(2, size);
        audit.run();
    });
}

}  // namespace vandrel
