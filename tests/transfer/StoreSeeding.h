/*
 * Puts the parent rows of a transfer into the queue database in one immediate transaction, in the
 * order project, source, file, because each later row names the ids of the earlier ones.
 */
#pragma once
// The rows a transfer's journal needs in the queue database: a project, its source and the
// file (chunk rows refer to the file).
#include <string>

#include "model/TransferContracts.h"
#include "store/SQLiteStore.h"
#include "store/Statement.h"

namespace vandrel::test {

inline void seedTransferFile(SQLiteStore& store, const RemoteFileIdentity& file,
                             const std::string& projectID = "project:transfer") {
    store.inImmediateTransaction([&](SQLiteStore::Tx& tx) {
        Statement project = tx.prepare(
            "INSERT OR IGNORE INTO projects(id,event_date,fallback_date,title,mapping_status,media_profile_id,"
            "created_at,updated_at,archive_folder_name) VALUES(?1,'2024-05-01','2024-05-01',?2,'mapped','default',"
            "datetime('now'),datetime('now'),?2);");
        project.bindText(1, projectID).bindText(2, "2024-05-01 Свадьба");
        project.run();
        Statement source = tx.prepare(
            "INSERT OR IGNORE INTO sources(id,project_id,root_kind,canonical_path,display_path) "
            "VALUES(?1,?2,'shared',?3,?3);");
        // The source id is built from the project id, so the default gives
        // source:project:transfer. The file insert below builds the same string again, and the two
        // must stay equal.
        source.bindText(1, "source:" + projectID).bindText(2, projectID).bindText(3, "/Съёмки");
        source.run();
        // Unlike the two inserts above it has no OR IGNORE, so a conflicting file row is an error
        // instead of being skipped. ?4 fills three columns, with lower() applied for
        // canonical_path only.
        Statement insert = tx.prepare(
            "INSERT INTO files(id,project_id,source_id,dropbox_id,canonical_path,display_path,rev,content_hash,size,"
            "local_relative_path,included,exclusion_reason,verification_state,duplicate_of_path,media_track) "
            "VALUES(?1,?2,?3,?1,lower(?4),?4,?5,?6,?7,?4,1,NULL,'discovered',NULL,'video');");
        insert.bindText(1, file.id)
            .bindText(2, projectID)
            .bindText(3, "source:" + projectID)
            .bindText(4, file.path)
            .bindText(5, file.rev)
            .bindText(6, file.contentHash)
            .bindInt(7, file.size);
        insert.run();
    });
}

}  // namespace vandrel::test
