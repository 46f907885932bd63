// The inventory run against the fake cloud service and a real database file: sessions,
// resumption after cancellation and failures, listings of changes from a recent basis,
// the fallbacks when a cursor is refused, and the committed outcome.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "InventoryServiceTestSupport.h"
#include "support/TempDir.h"

namespace vandrel::test {
namespace {

class InventoryRunTest : public InventoryServiceTest {
protected:
    // The files an uninterrupted inventory of the fake's current tree commits, on a
    // database of its own.
    Rows referenceFiles() {
        const auto file = dir_.path() / ("reference-" + std::to_string(++references_) + ".sqlite3");
        copyMigratedDatabase(file);
        {
            SQLiteStore reference(file);
            reference.migrate(SQLiteStore::kSchemaVersion);
            DropboxClient dropbox = client();
            InventoryService(dropbox, reference).runInventory(configuration_, std::nullopt, {}, {});
        }
        return queryRows(file,
                         "SELECT dropbox_id,rev,display_path,included,COALESCE(exclusion_reason,'') FROM files WHERE "
                         "COALESCE(exclusion_reason,'')!='Source not found in latest complete scan' "
                         "ORDER BY display_path");
    }
    std::string shootsKey() const { return "folder|" + configuration_.selectedFolders[0].id; }
    Rows cursorRows() const {
        return rows("SELECT source_key,completed FROM inventory_cursors c JOIN inventory_ingest_sessions s "
                    "ON s.id=c.session_id WHERE s.state='in_progress' ORDER BY source_key");
    }
    std::int64_t stagedInProgress() const {
        return std::stoll(*value("SELECT count(*) FROM inventory_staging_files WHERE session_id IN "
                                 "(SELECT id FROM inventory_ingest_sessions WHERE state='in_progress')"));
    }
    // A new configuration fingerprint: the next run starts a session without a basis.
    void changeFingerprint() { configuration_.excludedPathTerms.push_back("zz" + std::to_string(++fingerprints_)); }

    int references_ = 0;
    int fingerprints_ = 0;
};

TEST_F(InventoryRunTest, EmptySelectionWritesNothing) {
    configuration_.selectedFolders.clear();
    configuration_.selectedFolderPaths.clear();
    try {
        run();
        FAIL() << "no error";
    } catch (const InventoryError& error) {
        EXPECT_EQ(error, InventoryError::noSourcesSelected());
        EXPECT_STREQ(error.what(),
                     "Не выбран ни один источник. Включите хотя бы одну Dropbox-папку или File Requests.");
    }
    EXPECT_EQ(value("SELECT count(*) FROM inventory_ingest_sessions"), "0");
    EXPECT_EQ(server_->requestCount(), 0u);
}

TEST_F(InventoryRunTest, FullListingCommitsEveryFileByteExactAndReturnsSortedRows) {
    ScopedEnv env;
    env.set("LC_ALL", "ru_RU.UTF-8");
    const auto rowsReturned = run();
    std::vector<std::pair<std::string, std::string>> seen;
    for (const auto& row : rowsReturned) seen.emplace_back(row.id, row.status);
    const std::vector<std::pair<std::string, std::string>> expected{
        {"2024-05-17 Свадьба", "Не скачано"},
        {"Проект", "Не скачано"},
        {"Cafe\xCC\x81", "Не скачано"},
        {"O'Brien 100% _x", "Не скачано"},
        {"readme.txt", "Исключено: нет файлов выбранных media-профилей"},
    };
    EXPECT_EQ(seen, expected);
    const std::string otherID = "/другое/проект/c.mp4";  // no id: its path key
    EXPECT_EQ(committedFiles(),
              (Rows{row({server_->fileID("/Shoots/2024-05-17 Свадьба/A002.MOV").c_str(),
                         server_->fileRev("/Shoots/2024-05-17 Свадьба/A002.MOV").c_str(),
                         "/Shoots/2024-05-17 Свадьба/A002.MOV", "1", ""}),
                    row({server_->fileID("/Shoots/2024-05-17 Свадьба/RAW/A001.CR3").c_str(),
                         server_->fileRev("/Shoots/2024-05-17 Свадьба/RAW/A001.CR3").c_str(),
                         "/Shoots/2024-05-17 Свадьба/RAW/A001.CR3", "1", ""}),
                    row({server_->fileID("/Shoots/Cafe\xCC\x81/b.MOV").c_str(),
                         server_->fileRev("/Shoots/Cafe\xCC\x81/b.MOV").c_str(), "/Shoots/Cafe\xCC\x81/b.MOV", "1", ""}),
                    row({server_->fileID("/Shoots/O'Brien 100% _x/😀 clip.MOV").c_str(),
                         server_->fileRev("/Shoots/O'Brien 100% _x/😀 clip.MOV").c_str(),
                         "/Shoots/O'Brien 100% _x/😀 clip.MOV", "1", ""}),
                    row({server_->fileID("/Shoots/readme.txt").c_str(), server_->fileRev("/Shoots/readme.txt").c_str(),
                         "/Shoots/readme.txt", "0", "Unknown extension: TXT"}),
                    row({otherID.c_str(), server_->fileRev("/Другое/Проект/c.MP4").c_str(), "/Другое/Проект/c.MP4",
                         "1", ""})}));

    // Reports: preparing, a report per staged page, one per finished source, then the disks.
    const std::vector<std::string> phaseList = phases();
    ASSERT_GE(phaseList.size(), 5u);
    EXPECT_EQ(phaseList.front(), "Dropbox · подготовка");
    EXPECT_EQ(phaseList.back(), "HDD · быстрая сверка верхнего уровня");
    EXPECT_EQ(std::count(phaseList.begin(), phaseList.end(), "Dropbox · папка прочитана"), 2);
    for (const auto& report : reports_) {
        EXPECT_EQ(report.totalSources, 2);
        EXPECT_EQ(report.warningCount, 0);
    }
    EXPECT_EQ(reports_.back().currentSource, "папка не выбрана");
    EXPECT_EQ(reports_.back().completedSources, 2);
    EXPECT_EQ(reports_.back().discoveredFiles, 6);
    EXPECT_EQ(value("SELECT state FROM inventory_ingest_sessions"), "completed");
}

TEST_F(InventoryRunTest, CancelledListingResumesAfterItsLastStagedPage) {
    EXPECT_THROW(run(cancelAt(kInventoryPhaseStaging, 2)), CancelledError);
    // Two pages staged, the second one's cursor saved, the source not completed.
    EXPECT_EQ(cursorRows(), (Rows{row({shootsKey().c_str(), "0"})}));
    EXPECT_EQ(value("SELECT pages_committed FROM inventory_ingest_sessions"), "2");
    const std::string saved = *value("SELECT cursor FROM inventory_cursors");

    server_->clearLog();
    reports_.clear();
    run();
    const auto continued = server_->requests().front();
    EXPECT_EQ(continued.route, "files/list_folder/continue");
    EXPECT_NE(continued.body.find(saved), std::string::npos);
    // The resumed session: report 1 shows what was staged before.
    EXPECT_EQ(reports_.front().discoveredFiles, 1);
    EXPECT_EQ(value("SELECT count(*) FROM inventory_ingest_sessions"), "1");
    EXPECT_EQ(committedFiles(), referenceFiles());
}

TEST_F(InventoryRunTest, ListingFailuresEndTheRunAndTheNextContinuesFromTheStagedCursor) {
    const std::vector<std::pair<std::string, FakeCloudServer::Fault>> faults{
        {"503", FakeCloudServer::Fault::serverError(503)},
        {"429", FakeCloudServer::Fault::tooManyRequests("1")},
        {"cut body", FakeCloudServer::Fault::cutBodyAfter(10)},
        {"401", FakeCloudServer::Fault::unauthorized()},
    };
    for (const auto& [name, fault] : faults) {
        SCOPED_TRACE(name);
        changeFingerprint();
        server_->injectFault("files/list_folder/continue", fault);
        std::string text;
        try {
            run();
        } catch (const std::exception& error) {
            text = error.what();
        }
        EXPECT_FALSE(text.empty());
        // The first page stands with its cursor; nothing of the failed one.
        EXPECT_EQ(value("SELECT pages_committed FROM inventory_ingest_sessions WHERE state='in_progress'"), "1");
        EXPECT_EQ(cursorRows(), (Rows{row({shootsKey().c_str(), "0"})}));
        const std::string saved = *value(
            "SELECT cursor FROM inventory_cursors WHERE session_id IN (SELECT id FROM inventory_ingest_sessions WHERE "
            "state='in_progress')");
        server_->clearLog();
        run();
        EXPECT_EQ(server_->requests().front().route, "files/list_folder/continue");
        EXPECT_NE(server_->requests().front().body.find(saved), std::string::npos);
        EXPECT_EQ(committedFiles(), referenceFiles());
    }
}

// Changes the tree after a complete inventory: a new file, a deleted folder, a changed file.
void changeTree(FakeCloudServer& server) {
    server.addFile("/Shoots/new-1.MOV", "n1");
    server.addFile("/Shoots/new-2.MOV", "n2");
    server.removePath("/Shoots/2024-05-17 Свадьба");
    server.updateFile("/Shoots/O'Brien 100% _x/😀 clip.MOV", "edited");
}

TEST_F(InventoryRunTest, ChangesAreReadWithinFourteenDaysOfACompleteInventory) {
    run();
    changeTree(*server_);
    server_->clearLog();
    run();
    // Only cursors were followed: no listing started from a folder.
    const auto asked = routes();
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "files/list_folder"), 0);
    EXPECT_EQ(committedFiles(), referenceFiles());
    EXPECT_EQ(value("SELECT count(*) FROM inventory_cursors WHERE source_key LIKE 'changes|%'"), "0");

    for (const auto& [age, fullListings] : std::vector<std::pair<const char*, long>>{{"-13 days", 0}, {"-15 days", 2}}) {
        SCOPED_TRACE(age);
        // The newest session is the basis or not by its age; older ones are out of reach.
        RawConnection db(databaseFile());
        db.exec("UPDATE inventory_ingest_sessions SET started_at=datetime('now','-30 days')");
        Statement update(db.handle(),
                         "UPDATE inventory_ingest_sessions SET started_at=datetime('now',?1) WHERE rowid=(SELECT "
                         "max(rowid) FROM inventory_ingest_sessions)");
        update.bindText(1, age);
        update.run();
        server_->clearLog();
        run();
        const auto listed = routes();
        EXPECT_EQ(std::count(listed.begin(), listed.end(), "files/list_folder"), fullListings);
        EXPECT_EQ(committedFiles(), referenceFiles());
    }
}

TEST_F(InventoryRunTest, ResetCursorOfChangesFallsBackToAFullListingInTheSameRun) {
    run();
    changeTree(*server_);
    server_->resetCursors();
    reports_.clear();
    run();
    // The reports of /Shoots switch from changes to staging.
    std::vector<std::string> shoots;
    for (const auto& report : reports_)
        if (report.currentSource == "/Shoots") shoots.push_back(report.phase);
    ASSERT_GE(shoots.size(), 3u);
    EXPECT_EQ(shoots.front(), "Dropbox · изменения с прошлого раза");
    EXPECT_EQ(shoots[1], "Dropbox · сохраняем metadata");
    EXPECT_EQ(shoots.back(), "Dropbox · папка прочитана");
    EXPECT_EQ(committedFiles(), referenceFiles());
}

class InterruptedChangesTest : public InventoryRunTest {
protected:
    // A complete inventory, then the tree changes and the listing of those changes is
    // cancelled after its first page (the new files; deletion and edit come later).
    void interruptChanges() {
        run();
        changeTree(*server_);
        EXPECT_THROW(run(cancelAt(kInventoryPhaseChanges, 2)), CancelledError);
        EXPECT_EQ(cursorRows(), (Rows{row({("changes|" + shootsKey()).c_str(), "0"})}));
    }

    // The next run, with `fullListings` sources listed from the start: the committed files
    // are an uninterrupted inventory's (the deleted folder's files gone, the edited file at
    // its new revision) and no position of a listing of changes is left.
    void expectResumed(long fullListings) {
        server_->clearLog();
        run();
        const auto asked = routes();
        EXPECT_EQ(std::count(asked.begin(), asked.end(), "files/list_folder"), fullListings);
        EXPECT_EQ(committedFiles(), referenceFiles());
        EXPECT_EQ(value("SELECT count(*) FROM inventory_cursors WHERE source_key LIKE 'changes|%'"), "0");
        // The session's counter followed every copy, deletion and page without a recount.
        EXPECT_EQ(value("SELECT inserted_files FROM inventory_ingest_sessions WHERE rowid=(SELECT max(rowid) FROM "
                        "inventory_ingest_sessions)"),
                  value("SELECT count(*) FROM inventory_staging_files WHERE session_id=(SELECT id FROM "
                        "inventory_ingest_sessions WHERE rowid=(SELECT max(rowid) FROM inventory_ingest_sessions))"));
    }
};

TEST_F(InterruptedChangesTest, ResumesAsAListingOfChanges) {
    interruptChanges();
    expectResumed(0);
}

TEST_F(InterruptedChangesTest, AFailureOfTheResumedChangesResetsTheSourceAndListsItInFull) {
    interruptChanges();
    server_->injectFault("files/list_folder/continue", FakeCloudServer::Fault::serverError(500));
    expectResumed(1);
}

TEST_F(InventoryRunTest, ARejectedSavedCursorRestartsTheSourceOncePerRun) {
    const std::vector<std::pair<std::string, std::function<void()>>> rejections{
        {"reset", [&] { server_->resetCursors(); }},
        {"unknown cursor (400)",
         [&] { RawConnection(databaseFile()).exec("UPDATE inventory_cursors SET cursor='no-such-cursor'"); }},
    };
    for (const auto& [name, reject] : rejections) {
        SCOPED_TRACE(name);
        changeFingerprint();
        EXPECT_THROW(run(cancelAt(kInventoryPhaseStaging, 2)), CancelledError);
        reject();
        server_->clearLog();
        run();
        const auto asked = routes();
        EXPECT_EQ(asked.front(), "files/list_folder/continue");
        EXPECT_EQ(std::count(asked.begin(), asked.end(), "files/list_folder"), 2);  // both sources from the start
        EXPECT_EQ(committedFiles(), referenceFiles());
        EXPECT_EQ(value("SELECT inserted_files FROM inventory_ingest_sessions ORDER BY started_at DESC, rowid DESC "
                        "LIMIT 1"),
                  "6");
    }
    // Refused again after the restart: the run ends with the service's answer.
    changeFingerprint();
    EXPECT_THROW(run(cancelAt(kInventoryPhaseStaging, 2)), CancelledError);
    server_->injectFault("files/list_folder/continue", FakeCloudServer::Fault::httpStatus(409, "reset/"), 2);
    try {
        run();
        FAIL() << "no error";
    } catch (const DropboxAPIError& error) {
        EXPECT_EQ(error.statusCode(), 409);
    }
}

TEST_F(InventoryRunTest, DiskTotalsOfAllRootsJoinTheRows) {
    TempDir disks;
    writeFile(disks.path() / "photo" / "2024-05-17 Свадьба" / "a.cr3", "12345");
    writeFile(disks.path() / "video" / "2024-05-17 Свадьба" / "b.mov", "12345");
    writeFile(disks.path() / "video" / "Старое" / "c.mov", "1");
    const auto rowsReturned =
        run({}, {{MediaTrack::video, disks.path() / "video"}, {MediaTrack::photo, disks.path() / "photo"}});
    EXPECT_EQ(reports_.back().currentSource,
              (disks.path() / "photo").string() + " + " + (disks.path() / "video").string());
    const auto wedding = std::find_if(rowsReturned.begin(), rowsReturned.end(),
                                      [](const InventoryRow& r) { return r.id == "2024-05-17 Свадьба"; });
    ASSERT_NE(wedding, rowsReturned.end());
    EXPECT_EQ(std::make_pair(wedding->localFiles, wedding->localBytes), (std::pair<std::int64_t, std::int64_t>(2, 10)));
    EXPECT_EQ(wedding->status, "Требует hash verification");  // 2 files of 10 bytes on both sides
    const auto local = std::find_if(rowsReturned.begin(), rowsReturned.end(),
                                    [](const InventoryRow& r) { return r.id == "local:Старое"; });
    ASSERT_NE(local, rowsReturned.end());
    EXPECT_EQ(local->status, "Только локально");
    EXPECT_EQ(value("SELECT count(*) FROM projects WHERE id='local:Старое'"), "1");

    // Only the legacy destination when no track has a root.
    changeFingerprint();
    reports_.clear();
    run({}, {}, disks.path() / "video");
    EXPECT_EQ(reports_.back().currentSource, (disks.path() / "video").string());
}

}  // namespace
}  // namespace vandrel::test
