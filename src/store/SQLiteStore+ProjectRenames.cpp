// Projects renamed in the cloud. A cloud file keeps its id across a folder rename, so a
// rename shows as files that the database knows under one project and the staged listing
// under another. Recorded renames keep the archive where it is: the new project keeps the
// old disk folder name (until that folder is renamed on the disk) and the archived
// locations follow the project.
//
// detectProjectRenames runs inside the inventory commit after the project rows are
// upserted (so the new project's row exists) and before the files are rewritten.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "store/SQLiteStore.h"

namespace vandrel {

namespace {

constexpr const char* kRecordRenames =
    "WITH moved AS (SELECT f.project_id AS old_id,s.project_id AS new_id,count(*) AS moved "
    "FROM inventory_staging_files s JOIN files f ON f.id=s.dropbox_id "
    "WHERE s.session_id=?1 AND s.project_id!=f.project_id GROUP BY f.project_id,s.project_id) "
    "INSERT INTO project_renames(old_project_id,new_project_id,moved_files,detected_at) "
    "SELECT m.old_id,m.new_id,m.moved,datetime('now') FROM moved m "
    "WHERE m.moved>=(SELECT count(*) FROM files o WHERE o.project_id=m.old_id)-m.moved "
    "AND NOT EXISTS(SELECT 1 FROM inventory_staging_files x WHERE x.session_id=?1 AND x.project_id=m.old_id) "
    "ON CONFLICT(old_project_id,new_project_id) DO UPDATE SET moved_files=excluded.moved_files,"
    "detected_at=excluded.detected_at;";

// The folder name of the newest rename whose old project has an archived location.
constexpr const char* kCarryFolderName =
    "UPDATE projects SET archive_folder_name=(SELECT COALESCE(NULLIF(o.archive_folder_name,''),o.title) "
    "FROM project_renames r LEFT JOIN projects o ON o.id=r.old_project_id WHERE r.new_project_id=projects.id "
    "AND EXISTS(SELECT 1 FROM archived_project_locations l WHERE l.project_id=r.old_project_id) "
    "ORDER BY r.detected_at DESC LIMIT 1) "
    "WHERE COALESCE(archive_folder_name,'')='' AND id IN (SELECT new_project_id FROM project_renames);";

// Locations of a project that the listing no longer shows move to its newest rename. A
// project listed now is current, whatever renames it took part in before (a folder renamed
// A -> B -> A keeps its locations under A).
constexpr const char* kMoveLocations =
    "UPDATE archived_project_locations SET project_id=(SELECT r.new_project_id FROM project_renames r "
    "WHERE r.old_project_id=archived_project_locations.project_id ORDER BY r.detected_at DESC LIMIT 1) "
    "WHERE project_id IN (SELECT old_project_id FROM project_renames) "
    "AND NOT EXISTS(SELECT 1 FROM inventory_staging_files x WHERE x.session_id=?1 "
    "AND x.project_id=archived_project_locations.project_id);";

constexpr const char* kAuditRenames =
    "INSERT INTO audit_log(timestamp,actor,event_type,entity_type,entity_id,details_json) "
    "SELECT datetime('now'),'system','project_renamed','project',new_project_id,json_object('from',old_project_id,"
    "'to',new_project_id,'movedFiles',moved_files,'cloudMutation',false) FROM project_renames "
    "WHERE detected_at>=datetime('now','-5 seconds');";

}  // namespace

void InventorySessionStore::detectProjectRenames(Tx& tx, const std::string& session) {
    requireOwnTransaction(tx);
    const std::pair<const char*, bool> statements[] = {
        {kRecordRenames, true}, {kCarryFolderName, false}, {kMoveLocations, true}, {kAuditRenames, false}};
    for (const auto& [sql, bindsSession] : statements) {
        Statement statement = tx.prepare(sql);
        if (bindsSession) statement.bindText(1, session);
        statement.run();
    }
}

std::vector<ProjectRename> InventorySessionStore::loadProjectRenames(std::int64_t limit) {
    OperationLock lock(*this);
    Statement select = prepare(
        "SELECT r.old_project_id,r.new_project_id,r.moved_files,r.detected_at,"
        "COALESCE(NULLIF(p.archive_folder_name,''),p.title) FROM project_renames r "
        "LEFT JOIN projects p ON p.id=r.new_project_id ORDER BY r.detected_at DESC LIMIT ?1;");
    select.bindInt(1, std::clamp<std::int64_t>(limit, 1, 1000));
    std::vector<ProjectRename> renames;
    while (select.step()) {
        if (select.isNull(0) || select.isNull(1)) continue;
        ProjectRename rename{select.text(0), select.text(1), select.int64(2), select.text(3), {}};
        rename.folderOnDisk = select.optionalText(4).value_or(rename.newName);
        renames.push_back(std::move(rename));
    }
    return renames;
}

}  // namespace vandrel
