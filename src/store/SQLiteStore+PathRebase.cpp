// Following a disk to a new mount point: every stored path of one volume at or under the
// old mount path moves to the same place under the new one, in one transaction.
//
// The prefix rule: a path p lies under P when p = P or p begins with P + "/", compared
// exactly (case-sensitive, lengths counted by SQLite). The paths are bound as :old, :new
// and :volume; the SQL text is constant.
//
// A scan at the new mount point may have indexed the disk before the follower ran. Then an
// indexed file (and its matches) exists at both paths: the row at the new path is the newer
// one and stays, the old row goes, and its matches move onto the new row unless the same
// match is already there.
#include <string>

#include "store/SQLiteStore.h"

namespace vandrel {

namespace {

std::string withoutTrailingSlash(std::string path) {
    if (!path.empty() && path.back() == '/') path.pop_back();
    return path;
}

std::string lastComponent(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "CASE WHEN (under old) THEN (rebased) ELSE column END".
std::string setWhenUnder(std::string_view column) {
    return std::string(column) + "=CASE WHEN " + ArchiveIndexStore::pathPrefixPredicate(column) + " THEN " +
           ArchiveIndexStore::pathPrefixReplacementExpression(column) + " ELSE " + std::string(column) +
           " END";
}

std::string rebased(std::string_view column) {
    return std::string(column) + "=" + ArchiveIndexStore::pathPrefixReplacementExpression(column);
}

// A file belongs to a job on the volume.
std::string fileOfVolumeJob(std::string_view fileColumn) {
    return "EXISTS(SELECT 1 FROM job_files jf JOIN jobs j ON j.id=jf.job_id WHERE jf.file_id=" +
           std::string(fileColumn) + " AND j.destination_volume_uuid_snapshot=:volume)";
}

const std::vector<std::string>& rebaseStatements() {
    static const std::vector<std::string> statements = [] {
        const std::string underOld = ArchiveIndexStore::pathPrefixPredicate("local_path");
        const std::string fileUnderOld = ArchiveIndexStore::pathPrefixPredicate("absolute_path");
        std::vector<std::string> sql;
        // Duplicate paths that name an indexed file of the volume (found at its old path).
        sql.push_back("UPDATE files SET " + rebased("duplicate_of_path") + " WHERE " +
                      ArchiveIndexStore::pathPrefixPredicate("duplicate_of_path") +
                      " AND EXISTS(SELECT 1 FROM local_archive_files l WHERE l.volume_uuid=:volume "
                      "AND l.absolute_path=files.duplicate_of_path);");
        sql.push_back("UPDATE local_path_overrides SET " + setWhenUnder("expected_path") + "," +
                      setWhenUnder("actual_path") + " WHERE (" +
                      ArchiveIndexStore::pathPrefixPredicate("expected_path") + " OR " +
                      ArchiveIndexStore::pathPrefixPredicate("actual_path") + ") AND " +
                      fileOfVolumeJob("local_path_overrides.file_id") + ";");
        sql.push_back("UPDATE chunks SET " + rebased("partial_path") + " WHERE " +
                      ArchiveIndexStore::pathPrefixPredicate("partial_path") + " AND " +
                      fileOfVolumeJob("chunks.file_id") + ";");
        sql.push_back("UPDATE pending_verifications SET " + setWhenUnder("partial_path") + "," +
                      setWhenUnder("final_path") + " WHERE volume_uuid=:volume;");
        // Matches whose rebased row already exists are dropped; the rest move.
        sql.push_back("DELETE FROM local_cloud_matches WHERE volume_uuid=:volume AND " + underOld +
                      " AND EXISTS(SELECT 1 FROM local_cloud_matches n WHERE n.volume_uuid=:volume "
                      "AND n.cloud_file_id=local_cloud_matches.cloud_file_id AND n.local_path=" +
                      ArchiveIndexStore::pathPrefixReplacementExpression("local_cloud_matches.local_path") +
                      ");");
        sql.push_back("UPDATE local_cloud_matches SET " + rebased("local_path") + " WHERE volume_uuid=:volume AND " +
                      underOld + ";");
        // Indexed files already present at the new path: the old row goes.
        sql.push_back(
            "DELETE FROM local_archive_files WHERE volume_uuid=:volume AND " + fileUnderOld +
            " AND EXISTS(SELECT 1 FROM local_archive_files n WHERE n.volume_uuid=:volume AND "
            "n.absolute_path=" +
            ArchiveIndexStore::pathPrefixReplacementExpression("local_archive_files.absolute_path") + ");");
        sql.push_back("UPDATE local_archive_files SET " + rebased("absolute_path") + "," + setWhenUnder("root_path") +
                      " WHERE volume_uuid=:volume AND " + fileUnderOld + ";");
        sql.push_back("UPDATE local_archive_scans SET " + rebased("root_path") +
                      " WHERE volume_uuid=:volume AND " +
                      ArchiveIndexStore::pathPrefixPredicate("root_path") + ";");
        sql.push_back("UPDATE jobs SET " + setWhenUnder("destination_mount_snapshot") + "," +
                      setWhenUnder("destination_root_snapshot") + " WHERE destination_volume_uuid_snapshot=:volume;");
        for (const char* table : {"destination_profiles", "destinations"}) {
            sql.push_back(std::string("UPDATE ") + table + " SET " + rebased("expected_mount_point") + "," +
                          setWhenUnder("destination_path") + " WHERE volume_uuid=:volume AND " +
                          ArchiveIndexStore::pathPrefixPredicate("expected_mount_point") + ";");
        }
        sql.push_back("UPDATE archive_volumes SET mount_path=:new,display_name=:name WHERE volume_uuid=:volume;");
        sql.push_back("INSERT INTO audit_log(timestamp,actor,event_type,entity_type,entity_id,details_json) "
                      "VALUES(datetime('now'),'system','archive_volume_path_rebased','archive_volume',:volume,"
                      "json_object('from',:old,'to',:new,'cloudMutation',false));");
        return sql;
    }();
    return statements;
}

}  // namespace

std::string ArchiveIndexStore::pathPrefixPredicate(std::string_view column) {
    const std::string c(column);
    return "(" + c + "=:old OR substr(" + c + ",1,length(:old)+1)=:old||'/')";
}

std::string ArchiveIndexStore::pathPrefixReplacementExpression(std::string_view column) {
    const std::string c(column);
    return "CASE WHEN " + c + "=:old THEN :new ELSE :new||substr(" + c + ",length(:old)+1) END";
}

void ArchiveIndexStore::rebaseVolumePaths(const std::string& volumeUUID, const std::string& oldMountPath,
                                          const std::string& newMountPath) {
    const std::string oldPath = withoutTrailingSlash(oldMountPath);
    const std::string newPath = withoutTrailingSlash(newMountPath);
    if (oldPath.empty() || newPath.empty() || oldPath == newPath) return;
    inImmediateTransaction([&](Tx& tx) { rewriteVolumePathPrefix(tx, volumeUUID, oldPath, newPath); });
}

void ArchiveIndexStore::rewriteVolumePathPrefix(Tx& tx, const std::string& volumeUUID,
                                                const std::string& oldMountPath,
                                                const std::string& newMountPath) {
    requireOwnTransaction(tx);
    // Matches refer to indexed files by path; between the rewrites of the two tables the
    // reference is checked only at the commit.
    executeLocked("PRAGMA defer_foreign_keys=ON;");
    const std::string name = lastComponent(newMountPath);
    for (const std::string& sql : rebaseStatements()) {
        Statement statement = prepare(sql);
        const std::pair<const char*, const std::string*> values[] = {
            {":old", &oldMountPath}, {":new", &newMountPath}, {":volume", &volumeUUID}, {":name", &name}};
        for (const auto& [parameter, value] : values) {
            if (const int index = statement.parameterIndex(parameter)) statement.bindText(index, *value);
        }
        statement.run();
    }
}

}  // namespace vandrel
