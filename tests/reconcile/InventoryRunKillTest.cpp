// An inventory run in a child process, killed with SIGKILL at random moments and started
// again: three sources, one read as changes since a complete inventory (with deletions,
// edits and new files after it), two listed in full. The committed projects and files must
// equal those of a run that was never interrupted over the same history, in a sound
// database.
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "StoreTestSupport.h"
#include "cloud/DropboxClient.h"
#include "reconcile/InventoryService.h"
#include "support/FakeCloudServer.h"
#include "support/KillTestSupport.h"
#include "support/TempDir.h"

namespace vandrel::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

Rows committedPicture(const fs::path& database) {
    Rows all;
    for (const char* sql :
         {"SELECT id,title,event_date FROM projects ORDER BY id;",
          "SELECT id,project_id,source_id,canonical_path,display_path,rev,content_hash,size,local_relative_path,"
          "included,exclusion_reason,media_track FROM files ORDER BY id;"}) {
        const Rows rows = queryRows(database, sql);
        all.insert(all.end(), rows.begin(), rows.end());
    }
    return all;
}

class InventoryRunKillTest : public ::testing::Test {
protected:
    void SetUp() override {
        FakeCloudServer::Options options;
        options.listPageSize = 3;
        server_ = std::make_unique<FakeCloudServer>(options);
        configuration_.mediaProfile = SourceConfiguration::MediaProfile::photoVideo;
        for (int source = 1; source <= 3; ++source) {
            const std::string root = "/Съёмки " + std::to_string(source);
            for (int project = 0; project < 5; ++project) {
                for (int file = 0; file < 12; ++file) {
                    server_->addFile(root + "/2024-0" + std::to_string(project + 1) + "-1" + std::to_string(source) +
                                         " Проект '" + std::to_string(project) + "%/A" + std::to_string(file) + ".MOV",
                                     "content " + std::to_string(source * 1000 + project * 100 + file));
                }
            }
            const std::string id = server_->fileID(root);
            configuration_.selectedFolders.push_back({id, root.substr(1), root, normalizeDropboxPath(root)});
        }
    }

    void runInProcess(const fs::path& database) {
        SQLiteStore store(database);
        store.migrate(SQLiteStore::kSchemaVersion);
        DropboxClientOptions options;
        options.endpoints = DropboxEndpoints::allAt(server_->baseURL());
        DropboxClient dropbox([] { return std::string("fake-access-token"); }, nullptr, options);
        InventoryService(dropbox, store).runInventory(configuration_, std::nullopt, {}, {});
    }

    // A complete inventory of the first tree whose session keeps the final cursor of the
    // first source only: the next run reads that source's changes and lists the others.
    void completeBasis(const fs::path& database) {
        copyMigratedDatabase(database);
        runInProcess(database);
        RawConnection db(database);
        Statement keep(db.handle(), "DELETE FROM inventory_cursors WHERE source_key!=?1");
        keep.bindText(1, "folder|" + configuration_.selectedFolders[0].id);
        keep.run();
    }

    std::unique_ptr<FakeCloudServer> server_;
    SourceConfiguration configuration_;
    TempDir dir_;
};

TEST_F(InventoryRunKillTest, KilledAtRandomMomentsTheRunCommitsWhatAnUninterruptedOneDoes) {
    const fs::path reference = dir_.path() / "reference.sqlite3";
    const fs::path killed = dir_.path() / "killed.sqlite3";
    completeBasis(reference);
    completeBasis(killed);

    // After the basis: a deleted project, edited files and new ones in the source read as
    // changes; an edit and a deletion in a source listed in full.
    server_->removePath("/Съёмки 1/2024-03-11 Проект '2%");
    for (int file = 0; file < 12; file += 4) server_->updateFile("/Съёмки 1/2024-01-11 Проект '0%/A" + std::to_string(file) + ".MOV", "edited " + std::to_string(file));
    for (int file = 20; file < 26; ++file) server_->addFile("/Съёмки 1/2024-05-11 Проект '4%/B" + std::to_string(file) + ".MOV", "new " + std::to_string(file));
    server_->updateFile("/Съёмки 2/2024-02-12 Проект '1%/A3.MOV", "edited");
    server_->removePath("/Съёмки 3/2024-04-13 Проект '3%/A5.MOV");

    runInProcess(reference);
    const Rows expected = committedPicture(reference);

    const std::vector<std::string> argv{VANDREL_INVENTORY_RUN_CHILD, killed.string(), server_->baseURL(),
                                        json(configuration_).dump()};
    std::mt19937 random(20261213);
    std::uniform_int_distribution<int> delay(5, 250);
    int kills = 0;
    for (int attempt = 0; attempt < 30; ++attempt) {
        ChildProcess child(argv, dir_.path() / "child.log");
        const bool killNow = kills < 8;
        const auto status = child.wait(killNow ? std::chrono::milliseconds(delay(random)) : 120s);
        if (!status) {
            ASSERT_TRUE(killNow) << "the child did not finish";
            child.kill();
            child.wait(30s);
            ++kills;
            ASSERT_EQ(integrityCheck(killed), "ok");
            continue;
        }
        ASSERT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << readFile(dir_.path() / "child.log");
        break;
    }
    EXPECT_GT(kills, 0);
    EXPECT_EQ(integrityCheck(killed), "ok");
    EXPECT_EQ(committedPicture(killed), expected);
    EXPECT_EQ(queryValue(killed, "SELECT count(*) FROM inventory_ingest_sessions WHERE state='in_progress'"), "0");
}

}  // namespace
}  // namespace vandrel::test
