// Disk folders named after a project's old cloud name: the plan (sanitised and canonically
// compared names, the last matching component, one step per folder) and the rewrite of
// every stored path below a renamed folder.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "InventoryFixture.h"

namespace vandrel {
namespace {

using test::kHashA;
using test::row;
using test::Rows;
using test::scannedFile;

class DiskFolderRenamesTest : public test::InventoryTest {
protected:
    // A project with a kept folder name and one file indexed and matched at `relative`.
    void archived(const std::string& volume, const std::string& root, const std::string& projectID,
                  const std::string& title, const std::string& folderName, const std::vector<std::string>& relative,
                  bool present = true) {
        if (!value("SELECT id FROM projects WHERE id='" + projectID + "';")) {
            test::seedProject(*db_, {.id = projectID, .title = title, .archiveFolderName = folderName});
        }
        std::vector<LocalArchiveFileRecord> files;
        for (const std::string& r : relative) files.push_back(scannedFile(root, r, 10));
        fullScan(volume, "local-scan:" + std::to_string(++scans_), root, files);
        for (const std::string& r : relative) {
            const std::string id = projectID + ":" + r;
            test::seedFile(*db_, {.id = id, .projectID = projectID, .displayPath = "/" + r});
            seedMatch(id, volume, root + "/" + r, kHashA, 10);
            if (!present) {
                db_->exec("UPDATE local_archive_files SET present=0 WHERE absolute_path='" + root + "/" + r + "';");
            }
        }
    }
    int scans_ = 0;
};

TEST_F(DiskFolderRenamesTest, PlanFindsTheFoldersThatCarryAnOldName) {
    // Sanitised on both sides.
    archived("V1", "/m/V1", "P1", "2024-05-01 Свадьба: финал", "Old/Name?", {"2024/Old_Name_/a.mov"});
    // The last occurrence is the folder.
    archived("V2", "/m/V2", "P2", "New2", "Old2", {"Old2/x/Old2/a.mov", "Old2/x/Old2/b.mov"});
    // Directly below the root of the file system.
    archived("V3", "", "P3", "New3", "Old3", {"Old3/a.mov"});
    // Two projects in one folder.
    archived("V4", "/m/V4", "P4", "Shared", "Old4", {"Old4/a.mov"});
    archived("V4", "/m/V4", "P5", "Shared", "Old4", {"Old4/b.mov"});
    // Decomposed on the disk, composed in the name.
    archived("V5", "/m/V5", "P6", "Ёлка финал", "Ёлка", {"Е\u0308лка/a.mov"});
    // No present file: no step; a title equal to the kept name: no step.
    archived("V6", "/m/V6", "P7", "New7", "Old7", {"Old7/a.mov"}, /*present=*/false);
    archived("V7", "/m/V7", "P8", "Same", "Same", {"Same/a.mov"});
    db_->exec("UPDATE archive_volumes SET display_name='' WHERE volume_uuid='V2';"
              "UPDATE local_archive_files SET present=1 WHERE volume_uuid!='V6';");

    const std::vector<DiskFolderRenameStep> expected = {
        {"V3", "Disk V3", "/Old3", "/New3", 1, 10, {"P3"}},
        {"V1", "Disk V1", "/m/V1/2024/Old_Name_", "/m/V1/2024/2024-05-01 Свадьба_ финал", 1, 10, {"P1"}},
        {"V2", "V2", "/m/V2/Old2/x/Old2", "/m/V2/Old2/x/New2", 2, 20, {"P2"}},
        {"V4", "Disk V4", "/m/V4/Old4", "/m/V4/Shared", 2, 20, {"P4", "P5"}},
        {"V5", "Disk V5", "/m/V5/Е\u0308лка", "/m/V5/Ёлка финал", 1, 10, {"P6"}},
    };
    EXPECT_EQ(store_->planDiskFolderRenames(), expected);
    // The volumes here are exFAT, which folds case: the measure ignores ASCII case.
    EXPECT_EQ(store_->measureArchiveFolder("V2", "/M/v2/old2"), (ArchiveFolderMeasure{2, 20}));
    EXPECT_EQ(store_->measureArchiveFolder("V2", "/m/V2/Old"), (ArchiveFolderMeasure{0, 0}));
}

// On a disk that tells case apart (ext4, or as learned on the mounted volume) a sibling
// folder whose name differs only in case is another folder: it is neither measured nor
// rewritten.
TEST_F(DiskFolderRenamesTest, OnADiskThatTellsCaseApartASiblingDifferingInCaseStays) {
    archived("V", "/m/V", "P", "New", "Old", {"2024/Old/a.mov"});
    fullScan("V", "local-scan:case", "/m/V", {scannedFile("/m/V", "2024/old/e.mov", 10)});
    db_->exec("UPDATE local_archive_files SET present=1;"
              "UPDATE archive_volumes SET filesystem='ext4';");
    EXPECT_EQ(store_->measureArchiveFolder("V", "/m/V/2024/Old"), (ArchiveFolderMeasure{1, 10}));
    store_->recordVolumeFoldsCase("V", true);
    EXPECT_EQ(store_->measureArchiveFolder("V", "/m/V/2024/Old"), (ArchiveFolderMeasure{2, 20}));
    store_->recordVolumeFoldsCase("V", false);

    store_->recordDiskFolderRenamed({"V", "Disk V", "/m/V/2024/Old", "/m/V/2024/New", 1, 10, {"P"}});
    EXPECT_EQ(rows("SELECT absolute_path,relative_path FROM local_archive_files ORDER BY absolute_path;"),
              (Rows{row({"/m/V/2024/New/a.mov", "2024/New/a.mov"}), row({"/m/V/2024/old/e.mov", "2024/old/e.mov"})}));
    EXPECT_EQ(rows("SELECT local_path FROM local_cloud_matches;"), (Rows{row({"/m/V/2024/New/a.mov"})}));
}

// The inner of two folders with the old name is renamed: the relative path changes at
// the same place as the absolute path, and a stale row already at the target is replaced.
TEST_F(DiskFolderRenamesTest, EveryStoredPathBelowTheFolderFollows) {
    archived("V", "/m/V", "P", "New", "Old", {"2024/Old/Old/a.mov", "2024/Old/Old/sub/b.mov", "2024/Old/c.mov"});
    archived("V", "/m/V", "Q", "Old'%_", "x", {"Old/d.mov"});
    archived("V", "/m/V", "S", "S", "S", {"2024/Old/New/a.mov"}, /*present=*/false);
    // A differently cased path below the folder follows too: the volume is exFAT, which
    // folds case (ASCII case ignored).
    fullScan("V", "local-scan:case", "/m/V", {scannedFile("/m/V", "2024/old/OLD/e.mov", 10)});
    // Each scan above saw only its own files; all but the stale row are on the disk.
    db_->exec("UPDATE local_archive_files SET present=1 WHERE absolute_path!='/m/V/2024/Old/New/a.mov';");
    db_->exec("INSERT INTO files(id,project_id,source_id,dropbox_id,canonical_path,display_path,rev,content_hash,size,"
              "local_relative_path,included,verification_state,duplicate_of_path) VALUES('dup','Q','source:Q','dup',"
              "'/d','/d','r','',1,'d',1,'discovered','/m/V/2024/Old/Old/a.mov');"
              "INSERT INTO local_path_overrides(file_id,relative_path,expected_path,actual_path,reason,created_at,"
              "updated_at) VALUES('dup','r','/m/V/2024/Old/Old/sub/b.mov','/m/V/2024/Old/c.mov','why','x','x');");

    const DiskFolderRenameStep step{"V", "Disk V", "/m/V/2024/Old/Old", "/m/V/2024/Old/New", 3, 30, {"P"}};
    store_->recordDiskFolderRenamed(step);
    EXPECT_EQ(rows("SELECT absolute_path,relative_path,top_level_folder,present FROM local_archive_files "
                   "ORDER BY absolute_path;"),
              (Rows{row({"/m/V/2024/Old/New/a.mov", "2024/Old/New/a.mov", "2024", "1"}),
                    row({"/m/V/2024/Old/New/e.mov", "2024/Old/New/e.mov", "2024", "1"}),
                    row({"/m/V/2024/Old/New/sub/b.mov", "2024/Old/New/sub/b.mov", "2024", "1"}),
                    row({"/m/V/2024/Old/c.mov", "2024/Old/c.mov", "2024", "1"}),
                    row({"/m/V/Old/d.mov", "Old/d.mov", "Old", "1"})}));
    EXPECT_EQ(rows("SELECT cloud_file_id,local_path FROM local_cloud_matches ORDER BY 1;"),
              (Rows{row({"P:2024/Old/Old/a.mov", "/m/V/2024/Old/New/a.mov"}),
                    row({"P:2024/Old/Old/sub/b.mov", "/m/V/2024/Old/New/sub/b.mov"}),
                    row({"P:2024/Old/c.mov", "/m/V/2024/Old/c.mov"}), row({"Q:Old/d.mov", "/m/V/Old/d.mov"})}));
    EXPECT_EQ(rows("SELECT duplicate_of_path FROM files WHERE id='dup';"), (Rows{row({"/m/V/2024/Old/New/a.mov"})}));
    EXPECT_EQ(rows("SELECT expected_path,actual_path,updated_at!='x' FROM local_path_overrides;"),
              (Rows{row({"/m/V/2024/Old/New/sub/b.mov", "/m/V/2024/Old/c.mov", "1"})}));
    EXPECT_EQ(rows("SELECT id,archive_folder_name FROM projects WHERE id IN ('P','Q') ORDER BY id;"),
              (Rows{row({"P", "NULL"}), row({"Q", "x"})}));
    EXPECT_EQ(rows("SELECT actor,entity_type,entity_id,details_json FROM audit_log "
                   "WHERE event_type='disk_folder_renamed';"),
              (Rows{row({"manager", "archive_volume", "V",
                         R"({"from":"/m/V/2024/Old/Old","to":"/m/V/2024/Old/New","files":3,"cloudMutation":0})"})}));
}

TEST_F(DiskFolderRenamesTest, ARefusedRecordLeavesEveryPathAsItWas) {
    archived("V", "/m/V", "P", "New", "Old", {"Old/a.mov"});
    auto snapshot = [&] {
        return std::vector<Rows>{rows("SELECT * FROM local_archive_files ORDER BY absolute_path;"),
                                 rows("SELECT * FROM local_cloud_matches ORDER BY local_path;"),
                                 rows("SELECT * FROM projects ORDER BY id;")};
    };
    const auto before = snapshot();
    db_->exec("CREATE TRIGGER refuse BEFORE INSERT ON audit_log WHEN NEW.event_type='disk_folder_renamed' "
              "BEGIN SELECT RAISE(ABORT,'refused'); END;");
    EXPECT_THROW(store_->recordDiskFolderRenamed({"V", "Disk V", "/m/V/Old", "/m/V/New", 1, 10, {"P"}}), StoreError);
    EXPECT_EQ(snapshot(), before);
}

}  // namespace
}  // namespace vandrel
