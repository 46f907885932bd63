// Disk folders that still carry a project's old cloud name: the plan of renames to the
// project's title, and the rewrite of every stored path below a folder once the engine has
// renamed it on the disk.
//
// Folder names are compared in their sanitised form (the rule that made them) and by
// canonical equivalence: a disk may hold a name decomposed that the cloud composes.
// Prefix tests compare exactly on a volume whose file system tells case apart, and ignore the
// case of ASCII letters (every other character literal) where it folds case. The old and new
// folder paths are bound as :old and :new, the volume as :volume; the SQL text is constant.
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "model/ArchivePaths.h"
#include "store/SQLiteStore.h"
#include "support/Unicode.h"

namespace vandrel {

namespace {

std::vector<std::string> pathComponents(const std::string& path) {
    std::vector<std::string> components;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = std::min(path.find('/', start), path.size());
        if (slash > start) components.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return components;
}

std::string joined(const std::vector<std::string>& components, std::size_t count) {
    std::string path;
    for (std::size_t i = 0; i < count; ++i) path += "/" + components[i];
    return path;
}

// The column lies below :old, as the file system of :volume compares names.
std::string underOld(std::string_view column) {
    const std::string c(column);
    return "(CASE WHEN " + ArchiveIndexStore::foldsCaseExpression(":volume") + " THEN lower(substr(" + c +
           ",1,length(:old)+1))=lower(:old||'/') ELSE substr(" + c + ",1,length(:old)+1)=:old||'/' END)";
}

// The column with :old replaced by :new (the rebasing rule of a moved mount path).
std::string renamed(std::string_view column) {
    return ArchiveIndexStore::pathPrefixReplacementExpression(column);
}

const std::vector<std::string>& rewriteStatements() {
    static const std::vector<std::string> statements = [] {
        const std::string newAbsolute = renamed("absolute_path");
        // The rewritten absolute path below the scan root, when it still lies there.
        const std::string belowRoot = "substr(" + newAbsolute + ",1,length(root_path)+1)=root_path||'/'";
        const std::string newRelative = "substr(" + newAbsolute + ",length(root_path)+2)";
        const std::string newTopLevel = "CASE WHEN instr(" + newRelative + ",'/')>0 THEN substr(" + newRelative +
                                        ",1,instr(" + newRelative + ",'/')-1) ELSE " + newRelative + " END";
        // Stale rows (and their matches) already at a path a moved row takes: the folder did
        // not exist on the disk before the rename, so they describe nothing there.
        const std::string takenPaths = "SELECT " + newAbsolute + " FROM local_archive_files WHERE volume_uuid=:volume "
                                       "AND " + underOld("absolute_path");
        return std::vector<std::string>{
            "DELETE FROM local_cloud_matches WHERE volume_uuid=:volume AND local_path IN (" + takenPaths + ");",
            "DELETE FROM local_archive_files WHERE volume_uuid=:volume AND absolute_path IN (" + takenPaths + ");",
            "UPDATE local_archive_files SET absolute_path=" + newAbsolute + ",relative_path=CASE WHEN " + belowRoot +
                " THEN " + newRelative + " ELSE relative_path END,top_level_folder=CASE WHEN " + belowRoot + " THEN " +
                newTopLevel + " ELSE top_level_folder END WHERE volume_uuid=:volume AND " +
                underOld("absolute_path") + ";",
            "UPDATE local_cloud_matches SET local_path=" + renamed("local_path") +
                " WHERE volume_uuid=:volume AND " + underOld("local_path") + ";",
            "UPDATE files SET duplicate_of_path=" + renamed("duplicate_of_path") + " WHERE " +
                underOld("duplicate_of_path") + ";",
            "UPDATE local_path_overrides SET expected_path=CASE WHEN " + underOld("expected_path") + " THEN " +
                renamed("expected_path") + " ELSE expected_path END,actual_path=CASE WHEN " +
                underOld("actual_path") + " THEN " + renamed("actual_path") +
                " ELSE actual_path END,updated_at=datetime('now') WHERE " + underOld("expected_path") + " OR " +
                underOld("actual_path") + ";",
        };
    }();
    return statements;
}

}  // namespace

std::vector<DiskFolderRenameStep> InventorySessionStore::planDiskFolderRenames() {
    struct Draft {
        std::string volumeUUID;
        std::string volumeName;
        std::string to;
        std::set<std::string> projects;
    };
    std::map<std::string, Draft> drafts;  // by from path, sorted
    {
        OperationLock lock(*this);
        Statement select = prepare(
            "SELECT DISTINCT m.volume_uuid,m.local_path,COALESCE(NULLIF(p.archive_folder_name,''),p.title),p.title,"
            "COALESCE(NULLIF(v.display_name,''),m.volume_uuid),p.id FROM local_cloud_matches m "
            "JOIN local_archive_files l ON l.volume_uuid=m.volume_uuid AND l.absolute_path=m.local_path AND l.present=1 "
            "JOIN files f ON f.id=m.cloud_file_id JOIN projects p ON p.id=f.project_id "
            "LEFT JOIN archive_volumes v ON v.volume_uuid=m.volume_uuid "
            "WHERE COALESCE(p.archive_folder_name,'')!='' AND p.archive_folder_name!=p.title;");
        while (select.step()) {
            const std::string current = sanitizeFolderName(select.text(2));
            const std::vector<std::string> components = pathComponents(select.text(1));
            auto found = std::find_if(components.rbegin(), components.rend(),
                                      [&](const std::string& c) { return unicode::canonicallyEqual(c, current); });
            if (found == components.rend()) continue;
            const std::size_t position = static_cast<std::size_t>(components.rend() - found) - 1;
            const std::string from = joined(components, position + 1);
            auto [draft, created] = drafts.try_emplace(from);
            if (created) {
                draft->second.volumeUUID = select.text(0);
                draft->second.volumeName = select.text(4);
                draft->second.to = joined(components, position) + "/" + sanitizeFolderName(select.text(3));
            }
            draft->second.projects.insert(select.text(5));
        }
    }
    std::vector<DiskFolderRenameStep> steps;
    for (const auto& [from, draft] : drafts) {
        const ArchiveFolderMeasure measure = measureArchiveFolder(draft.volumeUUID, from);
        if (measure.files == 0) continue;
        steps.push_back(DiskFolderRenameStep{draft.volumeUUID, draft.volumeName, from, draft.to, measure.files,
                                             measure.bytes,
                                             std::vector<std::string>(draft.projects.begin(), draft.projects.end())});
    }
    return steps;
}

ArchiveFolderMeasure InventorySessionStore::measureArchiveFolder(const std::string& volumeUUID,
                                                                 const std::string& folderPath) {
    OperationLock lock(*this);
    static const std::string sql = "SELECT count(*),COALESCE(sum(size),0) FROM local_archive_files "
                                   "WHERE volume_uuid=:volume AND present=1 AND " + underOld("absolute_path") + ";";
    Statement select = prepare(sql);
    select.bindText(select.parameterIndex(":volume"), volumeUUID).bindText(select.parameterIndex(":old"), folderPath);
    if (!select.step()) return {};
    return ArchiveFolderMeasure{select.int64(0), select.int64(1)};
}

void InventorySessionStore::recordDiskFolderRenamed(const DiskFolderRenameStep& step) {
    inImmediateTransaction([&](Tx& tx) { rewriteRenamedDiskFolder(tx, step); });
}

void InventorySessionStore::rewriteRenamedDiskFolder(Tx& tx, const DiskFolderRenameStep& step) {
    requireOwnTransaction(tx);
    // Matches refer to indexed files by path; the reference is checked at the commit.
    tx.execute("PRAGMA defer_foreign_keys=ON;");
    for (const std::string& sql : rewriteStatements()) {
        Statement statement = tx.prepare(sql);
        statement.bindText(statement.parameterIndex(":old"), step.fromPath)
            .bindText(statement.parameterIndex(":new"), step.toPath);
        if (const int volume = statement.parameterIndex(":volume")) statement.bindText(volume, step.volumeUUID);
        statement.run();
    }
    if (!step.projectIDs.empty()) {
        Statement clear = tx.prepare(
            "UPDATE projects SET archive_folder_name=NULL,updated_at=datetime('now') WHERE id=?1;");
        for (const std::string& projectID : step.projectIDs) {
            clear.bindText(1, projectID);
            clear.run();
            clear.reset();
        }
    }
    Statement audit = tx.prepare(
        "INSERT INTO audit_log(timestamp,actor,event_type,entity_type,entity_id,details_json) "
        "VALUES(datetime('now'),'manager','disk_folder_renamed','archive_volume',?1,"
        "json_object('from',?2,'to',?3,'files',?4,'cloudMutation',false));");
    audit.bindText(1, step.volumeUUID).bindText(2, step.fromPath).bindText(3, step.toPath).bindInt(4, step.files);
    audit.run();
}

}  // namespace vandrel
