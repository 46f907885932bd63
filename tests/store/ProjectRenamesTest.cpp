// Project renames recorded at the inventory commit: which moves count as a rename, the
// disk folder name and archived locations that follow, and the list of renames.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "InventoryFixture.h"

namespace vandrel {
namespace {

using test::Listed;
using test::row;
using test::Rows;

// Feeds the store successive inventories of the same files under different projects and checks
// which moves it records as renames. Most tests call inventory() twice or more, since a move only
// shows against the listing before it, and archiveLocation() marks a project as archived in
// between. They then read the recorded renames, the disk folder name carried to the new project,
// and the project that owns the archived location. The last test fills project_renames directly to
// check the listing alone.
class ProjectRenamesTest : public test::InventoryTest {
protected:
    // Files id:0...id:<count-1> in the projects given per file.
    static std::vector<Listed> filesIn(const std::vector<std::string>& projects) {
        std::vector<Listed> files;
        for (std::size_t i = 0; i < projects.size(); ++i) {
            // The id depends only on the position, so {"A"} followed by {"B"} describes one file,
            // id:0, that moved from A to B.
            files.push_back({.id = "id:" + std::to_string(i), .project = projects[i],
                             .name = "f" + std::to_string(i) + ".mov"});
        }
        return files;
    }
    void archiveLocation(const std::string& projectID, const std::string& jobID = "job") {
        db_->exec("INSERT INTO archived_project_locations(job_id,project_id,media_track,destination_profile_id,"
                  "volume_uuid,destination_root,selected_files,verified_files,verified_bytes,verified_at) VALUES('" +
                  jobID + "','" + projectID + "','video','destination:video','V','/media/u/V/Video',1,1,1,"
                  "'2026-01-01 00:00:00');");
    }
    // Ordering by both ids gives a split project, such as A to B and A to C, a fixed row order.
    Rows renames() { return rows("SELECT old_project_id,new_project_id,moved_files FROM project_renames ORDER BY 1,2;"); }
};

TEST_F(ProjectRenamesTest, WhichMovesAreRenames) {
    struct Case {
        const char* name;
        std::vector<std::string> before;
        std::vector<std::string> after;
        Rows expected;
    };
    // Two of four files reaching one project is enough for a rename, so an even split gives two;
    // one of three is not. In the fourth case two of three files moved to B, but the one still
    // listed under A rules the rename out.
    const std::vector<Case> cases = {
        {"all files of A under B", {"A", "A", "A"}, {"B", "B", "B"}, {row({"A", "B", "3"})}},
        {"split evenly between B and C", {"A", "A", "A", "A"}, {"B", "B", "C", "C"},
         {row({"A", "B", "2"}), row({"A", "C", "2"})}},
        {"split into three", {"A", "A", "A"}, {"B", "C", "D"}, {}},
        {"A still listed", {"A", "A", "A"}, {"B", "B", "A"}, {}},
        {"nothing moved", {"A", "A"}, {"A", "A"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case reuses the ids A, B and id:0 onwards, so files left from the previous case
        // would count as moves in the next.
        db_->exec("DELETE FROM project_renames;DELETE FROM files;DELETE FROM sources;DELETE FROM projects;");
        inventory(filesIn(c.before));
        inventory(filesIn(c.after));
        EXPECT_EQ(renames(), c.expected);
    }
}

// The new project's row exists only once the commit has upserted it; the folder name is
// carried then, and the archive stays where it lies on the disk.
TEST_F(ProjectRenamesTest, ARenamedProjectKeepsItsDiskFolderAndLocations) {
    inventory(filesIn({"2024-05-01 Свадьба", "2024-05-01 Свадьба"}));
    // Must come between the two inventories: the folder name is carried only from a project that
    // has an archived location when the rename is committed.
    archiveLocation("2024-05-01 Свадьба");
    inventory(filesIn({"2024-05-01 Свадьба (исходники выкуплены)", "2024-05-01 Свадьба (исходники выкуплены)"}));
    // The old project's row stays, with no folder name of its own, and the new project takes the
    // old id as its folder name.
    EXPECT_EQ(rows("SELECT id,archive_folder_name FROM projects ORDER BY id;"),
              (Rows{row({"2024-05-01 Свадьба", "NULL"}),
                    row({"2024-05-01 Свадьба (исходники выкуплены)", "2024-05-01 Свадьба"})}));
    EXPECT_EQ(rows("SELECT project_id FROM archived_project_locations;"),
              (Rows{row({"2024-05-01 Свадьба (исходники выкуплены)"})}));
    // The raw strings need the delimiter j because the project name ends in a parenthesis followed
    // by a quote, which would close a plain raw string early.
    EXPECT_EQ(rows("SELECT actor,entity_id,details_json FROM audit_log WHERE event_type='project_renamed';"),
              (Rows{row({"system", "2024-05-01 Свадьба (исходники выкуплены)",
                         R"j({"from":"2024-05-01 Свадьба","to":"2024-05-01 Свадьба (исходники выкуплены)",)j"
                         R"j("movedFiles":2,"cloudMutation":0})j"})}));
    const auto listed = store_->loadProjectRenames(10);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].folderOnDisk, "2024-05-01 Свадьба");
    EXPECT_EQ(listed[0].movedFiles, 2);
}

TEST_F(ProjectRenamesTest, FolderNamesAreCarriedOnlyFromArchivedProjectsAndNeverOverwritten) {
    inventory(filesIn({"A", "A", "X", "X"}));
    archiveLocation("X");
    // Y already has a folder name before X's files move into it, so the archived X must not
    // replace it. B stays NULL for another reason: A was never archived.
    test::seedProject(*db_, {.id = "Y", .title = "Y", .archiveFolderName = "Y on disk"});
    inventory(filesIn({"B", "B", "Y", "Y"}));
    EXPECT_EQ(rows("SELECT id,archive_folder_name FROM projects WHERE id IN ('B','Y') ORDER BY id;"),
              (Rows{row({"B", "NULL"}), row({"Y", "Y on disk"})}));
    // Both moves are still recorded; only the folder name depends on the archive.
    EXPECT_EQ(renames(), (Rows{row({"A", "B", "2"}), row({"X", "Y", "2"})}));
}

// A folder renamed back: the project listed now keeps its locations.
TEST_F(ProjectRenamesTest, LocationsStayWithAProjectRenamedBack) {
    inventory(filesIn({"A", "A"}));
    archiveLocation("A");
    inventory(filesIn({"B", "B"}));
    inventory(filesIn({"A", "A"}));
    EXPECT_EQ(*value("SELECT project_id FROM archived_project_locations;"), "A");
    // A repeated listing moves nothing, and the A to B rename recorded earlier must not pull the
    // location back to B.
    inventory(filesIn({"A", "A"}));
    EXPECT_EQ(*value("SELECT project_id FROM archived_project_locations;"), "A");
}

TEST_F(ProjectRenamesTest, ListingIsClampedAndNamesAMissingProjectByItsID) {
    for (int i = 0; i < 3; ++i) {
        db_->exec("INSERT INTO project_renames VALUES('old" + std::to_string(i) + "','new" + std::to_string(i) +
                  "',1,'2026-01-0" + std::to_string(i + 1) + " 00:00:00');");
    }
    // A limit of 0 is raised to 1, while 5000 simply returns all three rows.
    EXPECT_EQ(store_->loadProjectRenames(0).size(), 1u);
    EXPECT_EQ(store_->loadProjectRenames(5000).size(), 3u);
    // The newest rename comes first: i = 2 has the latest date, 2026-01-03. No project row exists
    // for new2, so the last field falls back to that id.
    EXPECT_EQ(store_->loadProjectRenames(1)[0], (ProjectRename{"old2", "new2", 1, "2026-01-03 00:00:00", "new2"}));
}

}  // namespace
}  // namespace vandrel
