// Inventory ingest sessions: a listing of one source configuration is staged page by page
// into a session of its fingerprint and resumes, after any interruption, after its last
// staged page (a page, its cursor and its counters are written in one transaction).
//
// Every value is bound; statements are prepared once per call and stepped per row, so a
// page costs memory for itself only, whatever its size. inserted_files follows the rows
// each statement changes, so it equals the session's staged-row count after every call
// without recounting the session.
#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/SourceConfiguration.h"
#include "store/SQLiteStore.h"
#include "support/Codec.h"
#include "support/Unicode.h"

namespace vandrel {

namespace {

// Binds the source-key range of sourceIDPrefixPredicate (when the statement uses it).
void bindSourceKey(Statement& statement, const std::string& sourceKey) {
    // Index 0 means the statement has no such parameter, so a statement without the predicate
    // passes through unharmed. For the key "abc" the bounds become "abc|" and "abc}".
    if (const int p = statement.parameterIndex(":p")) statement.bindText(p, sourceKey + "|");
    if (const int pe = statement.parameterIndex(":pe")) statement.bindText(pe, sourceKey + "}");
}

// Changes only the bytes A to Z, whatever the locale; the bytes of multi-byte UTF-8 characters
// pass through as they are. Taking unsigned char keeps bytes above 127 from arriving as negative
// numbers. Paths go through unicode::lowercased instead.
std::string lowerCaseASCII(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return text;
}

// The order is a contract in two places. inventoryStagingValues binds ?1 to ?18 in exactly this
// order, and reuseInventorySource cuts the leading "session_id," off by its length, so that column
// must stay first and be followed by a comma without a space.
constexpr const char* kStagingColumns =
    "session_id,identity_key,project_id,project_title,event_date,source_id,source_label,source_root,dropbox_id,"
    "canonical_path,display_path,rev,content_hash,size,relative_path,media_track,included,exclusion_reason";

}  // namespace

// A statement that embeds this text needs both :p and :pe bound, which bindSourceKey does. With
// the key "a", the source id "a|x" matches, while "ab|x" does not, because the separator is part
// of the compared prefix.
std::string InventorySessionStore::sourceIDPrefixPredicate() {
    // The range bounds let the (session_id, source_id) index find the rows; the substr
    // test is the rule itself. "|" and "}" are adjacent, so the range holds exactly the
    // texts that begin with the key and "|".
    return "(source_id>=:p AND source_id<:pe AND substr(source_id,1,length(:p))=:p)";
}

// The prefix gives a source a second row in inventory_cursors, next to the one under its plain
// key, so a listing of changes can keep its own position without overwriting that of the full
// listing.
std::string InventorySessionStore::inventoryChangesCursorKey(const std::string& sourceKey) {
    return std::string(kInventoryChangesCursorPrefix) + sourceKey;
}

// Decides which entries count as the same file within a session. An empty id is treated like none,
// and the paths are normalized so that they compare equal as keys. The key has to agree with the
// dropbox_id staged for the row: the commit inserts that value as files.id and then finds listed
// files by comparing identity_key with files.id.
std::string InventorySessionStore::inventoryIdentityKey(const DropboxEntry& entry) {
    if (entry.id && !entry.id->empty()) return *entry.id;
    if (entry.pathLower) return normalizeDropboxPath(*entry.pathLower);
    if (entry.pathDisplay) return normalizeDropboxPath(*entry.pathDisplay);
    return normalizeDropboxPath(entry.name);
}

// Binds one row for the 18-parameter insert but does not run it; the caller runs and resets the
// statement. Nothing here depends on an earlier row, since each of the 18 positions is bound anew
// on every call.
void InventorySessionStore::inventoryStagingValues(Statement& statement, const std::string& identityKey,
                                                   const DiscoveredCloudFile& file,
                                                   const std::string& session) {
    const DropboxEntry& entry = file.entry;
    const std::string& shownPath = entry.pathDisplay ? *entry.pathDisplay : entry.name;
    // A path without a recognised track is staged as NULL; the commit turns that into 'video' when
    // it writes the files row.
    const auto track = mediaTrackForPath(entry.name);
    // The project id also serves as the title, and the event date stays NULL. Position 9 falls
    // back to the identity key when the entry has no id, which keeps dropbox_id and identity_key
    // equal. An absent rev or content hash becomes an empty text and an absent size 0; the
    // duplicate rule of the commit skips rows with an empty hash.
    statement.bindText(1, session)
        .bindText(2, identityKey)
        .bindText(3, file.projectID)
        .bindText(4, file.projectID)
        .bindNull(5)
        .bindText(6, file.sourceID)
        .bindText(7, file.sourceLabel)
        .bindText(8, file.sourceRoot)
        .bindText(9, entry.id && !entry.id->empty() ? *entry.id : identityKey)
        .bindText(10, entry.pathLower ? *entry.pathLower : unicode::lowercased(shownPath))
        .bindText(11, shownPath)
        .bindText(12, entry.rev.value_or(""))
        .bindText(13, entry.contentHash.value_or(""))
        .bindInt(14, entry.size.value_or(0))
        .bindText(15, file.relativePath)
        .bindText(16, track ? std::optional<std::string>(std::string(rawValue(*track))) : std::nullopt)
        .bindBool(17, file.included)
        .bindText(18, file.exclusionReason);
}

// Resumes the most recently started unfinished session of the same fingerprint and creates one
// only if there is none. A changed configuration has another fingerprint and therefore never
// continues a listing staged under the old one.
std::string InventorySessionStore::beginInventorySession(const std::string& fingerprint) {
    OperationLock lock(*this);
    Statement existing = prepare(
        "SELECT id FROM inventory_ingest_sessions WHERE configuration_fingerprint=?1 AND state='in_progress' "
        "ORDER BY started_at DESC LIMIT 1;");
    existing.bindText(1, fingerprint);
    if (existing.step() && !existing.isNull(0)) return existing.text(0);
    const std::string id = lowerCaseASCII(uuidString());
    Statement insert = prepare(
        "INSERT INTO inventory_ingest_sessions(id,configuration_fingerprint,state,started_at,updated_at) "
        "VALUES(?1,?2,'in_progress',datetime('now'),datetime('now'));");
    insert.bindText(1, id).bindText(2, fingerprint);
    insert.run();
    return id;
}

std::vector<InventorySessionSummary> InventorySessionStore::loadInventorySessions(std::int64_t limit) {
    OperationLock lock(*this);
    Statement select = prepare(
        "SELECT id,configuration_fingerprint,state,inserted_files,pages_committed,started_at,updated_at "
        "FROM inventory_ingest_sessions ORDER BY started_at DESC LIMIT ?1;");
    // The lower bound matters as much as the upper: SQLite reads a negative LIMIT as no limit at
    // all. A request for 0 or -1 yields one session, a request for 200 yields 50.
    select.bindInt(1, std::clamp<std::int64_t>(limit, 1, 50));
    std::vector<InventorySessionSummary> sessions;
    while (select.step()) {
        sessions.push_back(InventorySessionSummary{select.text(0), select.text(1), select.text(2), select.int64(3),
                                                   select.int64(4), select.text(5), select.text(6)});
    }
    return sessions;
}

// Considers just the newest completed session in the age window, and does not fall back to an
// older one if that session has no usable cursors. No value means no such session; a value with an
// empty map means the session exists but offers no source to continue from.
std::optional<ReusableInventoryCursors>
InventorySessionStore::loadReusableInventoryCursors(const std::string& fingerprint,
                                                    std::int64_t maximumAgeDays) {
    OperationLock lock(*this);
    Statement session = prepare(
        "SELECT id FROM inventory_ingest_sessions WHERE configuration_fingerprint=?1 AND state='completed' "
        "AND started_at>=datetime('now',?2) ORDER BY started_at DESC LIMIT 1;");
    // Built by appending: GCC 12 warns wrongly (-Wrestrict) about "-" + text in Release.
    std::string window = "-";
    // Anything below one day counts as one, so the text stays a valid SQLite modifier: 7 gives "-7
    // days", 0 gives "-1 days", and -5 gives "-1 days" rather than "--5 days".
    window += std::to_string(std::max<std::int64_t>(maximumAgeDays, 1));
    window += " days";
    session.bindText(1, fingerprint).bindText(2, window);
    if (!session.step() || session.isNull(0)) return std::nullopt;
    ReusableInventoryCursors reusable{session.text(0), {}};
    // A source whose rows were purged has nothing to copy: listing only its changes would
    // lose every unchanged file.
    Statement cursors = prepare(
        "SELECT c.source_key,c.cursor FROM inventory_cursors c WHERE c.session_id=?1 AND c.completed=1 "
        "AND c.cursor IS NOT NULL AND EXISTS(SELECT 1 FROM inventory_staging_files s WHERE s.session_id=c.session_id "
        "AND s.source_id>=c.source_key||'|' AND s.source_id<c.source_key||'}');");
    cursors.bindText(1, reusable.sessionID);
    while (cursors.step()) {
        if (cursors.isNull(0) || cursors.isNull(1)) continue;
        reusable.cursors.emplace(cursors.text(0), cursors.text(1));
    }
    return reusable;
}

// Returns how many rows the source has in the target session afterwards, not how many this call
// copied. If 40 of 100 rows were copied before, the insert changes 60, inserted_files grows by 60
// and the result is 100. A repeated call therefore adds nothing and returns the same number.
std::int64_t InventorySessionStore::reuseInventorySource(const std::string& fromSession,
                                                         const std::string& toSession,
                                                         const std::string& sourceKey) {
    // The select list is the shared column list with its first name skipped and :to put in its
    // place, so every other column is carried over unchanged. Rows whose identity key the target
    // session already holds are ignored and keep their present source.
    static const std::string copy = std::string("INSERT OR IGNORE INTO inventory_staging_files(") + kStagingColumns +
                                    ") SELECT :to," + (kStagingColumns + std::string_view("session_id,").size()) +
                                    " FROM inventory_staging_files WHERE session_id=:from AND " +
                                    sourceIDPrefixPredicate() + ";";
    static const std::string count =
        "SELECT count(*) FROM inventory_staging_files WHERE session_id=:to AND " + sourceIDPrefixPredicate() + ";";
    return inImmediateTransaction([&](Tx& tx) {
        Statement insert = tx.prepare(copy);
        insert.bindText(insert.parameterIndex(":to"), toSession).bindText(insert.parameterIndex(":from"), fromSession);
        bindSourceKey(insert, sourceKey);
        adjustInsertedFilesLocked(toSession, insert.run());
        Statement rows = tx.prepare(count);
        rows.bindText(rows.parameterIndex(":to"), toSession);
        bindSourceKey(rows, sourceKey);
        return rows.step() ? rows.int64(0) : std::int64_t{0};
    });
}

// Takes a source back to its beginning within the session. Rows, counter and cursors have to go
// together: a cursor that outlived its rows would make the listing resume behind files that are no
// longer staged.
void InventorySessionStore::resetInventorySource(const std::string& session, const std::string& sourceKey) {
    static const std::string rows =
        "DELETE FROM inventory_staging_files WHERE session_id=:s AND " + sourceIDPrefixPredicate() + ";";
    inImmediateTransaction([&](Tx& tx) {
        Statement deleteRows = tx.prepare(rows);
        deleteRows.bindText(deleteRows.parameterIndex(":s"), session);
        bindSourceKey(deleteRows, sourceKey);
        adjustInsertedFilesLocked(session, -deleteRows.run());
        // Both positions of the source: its listing and its listing of changes.
        Statement deleteCursor = tx.prepare(
            "DELETE FROM inventory_cursors WHERE session_id=?1 AND (source_key=?2 OR source_key=?3);");
        deleteCursor.bindText(1, session).bindText(2, sourceKey).bindText(3, inventoryChangesCursorKey(sourceKey));
        deleteCursor.run();
    });
}

// No value means that the source has no recorded position in this session, so its listing starts
// from the beginning. That differs from a state whose cursor is empty, which is a stored row with
// a NULL cursor.
std::optional<InventoryCursorState> InventorySessionStore::loadInventoryCursor(const std::string& session,
                                                                               const std::string& sourceKey) {
    OperationLock lock(*this);
    Statement select =
        prepare("SELECT cursor,completed FROM inventory_cursors WHERE session_id=?1 AND source_key=?2 LIMIT 1;");
    select.bindText(1, session).bindText(2, sourceKey);
    if (!select.step()) return std::nullopt;
    return InventoryCursorState{select.optionalText(0), select.int64(1) != 0};
}

// Reduces the page to one entry per identity key in memory, then writes rows, cursor and counters
// in one transaction. The two duplicate rules run in opposite directions: within a page the last
// occurrence wins, across pages and sources the row staged first stays.
InventorySessionCounters
InventorySessionStore::stageInventoryPage(const std::string& session, const std::string& sourceKey,
                                          const std::vector<DiscoveredCloudFile>& files,
                                          const std::optional<std::string>& cursor, bool completed) {
    static const std::string insertRow = std::string("INSERT OR IGNORE INTO inventory_staging_files(") +
                                         kStagingColumns +
                                         ") VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17,?18);";
    // De-duplicated by identity key, a later occurrence replacing an earlier one.
    std::vector<std::string> keys;
    // Holds pointers into the caller's page instead of copies; they stay valid because the
    // transaction below finishes before this call returns.
    std::vector<const DiscoveredCloudFile*> unique;
    {
        std::unordered_map<std::string, std::size_t> position;
        position.reserve(files.size());
        keys.reserve(files.size());
        unique.reserve(files.size());
        for (const DiscoveredCloudFile& file : files) {
            std::string key = inventoryIdentityKey(file.entry);
            // The map receives its own copy of the key, so moving the key into the list afterwards
            // leaves the map intact. The stored position indexes keys and unique alike, which must
            // grow in step.
            const auto [it, inserted] = position.try_emplace(key, unique.size());
            if (inserted) {
                keys.push_back(std::move(key));
                unique.push_back(&file);
            } else {
                // Only the entry is replaced, the key keeps its place: a page of A, B and a later
                // A is written as the later A, then B.
                unique[it->second] = &file;
            }
        }
    }
    return inImmediateTransaction([&](Tx& tx) {
        std::int64_t inserted = 0;
        std::int64_t overlapFiles = 0;
        std::int64_t overlapBytes = 0;
        // An empty page skips the rows but still stores its cursor and counts as a committed page,
        // so a listing moves on past it.
        if (!unique.empty()) {
            Statement insert = tx.prepare(insertRow);
            Statement stagedSize =
                tx.prepare("SELECT size FROM inventory_staging_files WHERE session_id=?1 AND identity_key=?2;");
            for (std::size_t i = 0; i < unique.size(); ++i) {
                inventoryStagingValues(insert, keys[i], *unique[i], session);
                if (insert.run() > 0) {
                    ++inserted;
                } else {
                    // Staged before (by another source or an earlier page): the first row stays.
                    stagedSize.bindText(1, session).bindText(2, keys[i]);
                    // The size added is that of the row already staged, not of the entry just
                    // turned away. If the staged row has size 500 and the new entry 700, the
                    // overlap grows by one file and 500 bytes.
                    if (stagedSize.step()) {
                        ++overlapFiles;
                        overlapBytes += stagedSize.int64(0);
                    }
                    stagedSize.reset();
                }
                insert.reset();
            }
        }
        Statement upsertCursor = tx.prepare(
            "INSERT INTO inventory_cursors(session_id,source_key,cursor,completed,updated_at) "
            "VALUES(?1,?2,?3,?4,datetime('now')) ON CONFLICT(session_id,source_key) DO UPDATE SET "
            "cursor=excluded.cursor,completed=excluded.completed,updated_at=excluded.updated_at;");
        // An absent cursor is stored as NULL. Such a source can be completed, yet
        // loadReusableInventoryCursors leaves it out because there is no position to continue
        // from.
        upsertCursor.bindText(1, session).bindText(2, sourceKey).bindText(3, cursor).bindBool(4, completed);
        upsertCursor.run();
        if (completed) {
            // A finished source needs no position of an unfinished listing of its changes.
            Statement dropChanges = tx.prepare("DELETE FROM inventory_cursors WHERE session_id=?1 AND source_key=?2;");
            dropChanges.bindText(1, session).bindText(2, inventoryChangesCursorKey(sourceKey));
            dropChanges.run();
        }
        Statement counters = tx.prepare(
            "UPDATE inventory_ingest_sessions SET inserted_files=inserted_files+?2,"
            "overlap_duplicate_files=overlap_duplicate_files+?3,overlap_duplicate_bytes=overlap_duplicate_bytes+?4,"
            "pages_committed=pages_committed+1,maximum_batch_files=max(maximum_batch_files,?5),"
            "updated_at=datetime('now') WHERE id=?1;");
        // The batch maximum takes the page size as received, before repeats are dropped: three
        // entries with one repeated key count as 3 here, while at most 2 are inserted.
        counters.bindText(1, session)
            .bindInt(2, inserted)
            .bindInt(3, overlapFiles)
            .bindInt(4, overlapBytes)
            .bindInt(5, static_cast<std::int64_t>(files.size()));
        counters.run();
        // Read inside the transaction, so the returned figures include this page and no later
        // write.
        return loadInventorySessionCountersLocked(session);
    });
}

InventorySessionCounters InventorySessionStore::loadInventorySessionCounters(const std::string& session) {
    OperationLock lock(*this);
    return loadInventorySessionCountersLocked(session);
}

// For callers that already hold the lock or run inside a transaction. An unknown session yields
// default counters rather than an error.
InventorySessionCounters
InventorySessionStore::loadInventorySessionCountersLocked(const std::string& session) {
    Statement select = prepare(
        "SELECT inserted_files,overlap_duplicate_files,overlap_duplicate_bytes,pages_committed,maximum_batch_files "
        "FROM inventory_ingest_sessions WHERE id=?1 LIMIT 1;");
    select.bindText(1, session);
    if (!select.step()) return {};
    return InventorySessionCounters{select.int64(0), select.int64(1), select.int64(2), select.integer(3),
                                    select.integer(4)};
}

// Must run in the same transaction as the row change it accounts for, or an interruption between
// the two would leave the counter wrong. A delta of zero returns early and leaves updated_at
// alone.
void InventorySessionStore::adjustInsertedFilesLocked(const std::string& session, std::int64_t delta) {
    if (delta == 0) return;
    Statement update = prepare(
        "UPDATE inventory_ingest_sessions SET inserted_files=inserted_files+?2,updated_at=datetime('now') "
        "WHERE id=?1;");
    update.bindText(1, session).bindInt(2, delta);
    update.run();
}

// Applies deletions to the staging within the caller's transaction, so they can be committed
// together with whatever else the caller writes. Deleted paths affect only rows of the given
// source; identity keys are removed from the session whichever source staged them.
void InventorySessionStore::deleteStagedInventoryEntries(Tx& tx, const std::vector<std::string>& deletedPaths,
                                                         const std::string& session,
                                                         const std::string& sourceKey,
                                                         const std::vector<std::string>& identityKeys) {
    requireOwnTransaction(tx);
    // The prefix is compared with substr rather than LIKE, since "%" and "_" may occur in paths
    // and would act as wildcards there.
    static const std::string underPath =
        "DELETE FROM inventory_staging_files WHERE session_id=:s AND " + sourceIDPrefixPredicate() +
        " AND (canonical_path=:path OR substr(canonical_path,1,length(:prefix))=:prefix);";
    std::int64_t deleted = 0;
    if (!deletedPaths.empty()) {
        Statement remove = tx.prepare(underPath);
        for (const std::string& path : deletedPaths) {
            const std::string lower = unicode::lowercased(path);
            // The closing slash limits the match to whole folder names: "/Shoot" removes "/shoot"
            // and "/shoot/a.mov" but leaves "/shoot2/a.mov". A path that already ends in a slash
            // is not given a second one, which would match nothing beneath it.
            const std::string prefix = !lower.empty() && lower.back() == '/' ? lower : lower + "/";
            remove.bindText(remove.parameterIndex(":s"), session)
                .bindText(remove.parameterIndex(":path"), lower)
                .bindText(remove.parameterIndex(":prefix"), prefix);
            bindSourceKey(remove, sourceKey);
            // Nested paths are not counted twice: after "/shoot" has been handled, "/shoot/day1"
            // finds its rows gone and adds 0.
            deleted += remove.run();
            remove.reset();
        }
    }
    if (!identityKeys.empty()) {
        Statement remove = tx.prepare("DELETE FROM inventory_staging_files WHERE session_id=?1 AND identity_key=?2;");
        for (const std::string& key : identityKeys) {
            remove.bindText(1, session).bindText(2, key);
            deleted += remove.run();
            remove.reset();
        }
    }
    // One adjustment covers both loops, so the session row is written at most once per call, and
    // not at all when nothing was deleted.
    adjustInsertedFilesLocked(session, -deleted);
}

}  // namespace vandrel
