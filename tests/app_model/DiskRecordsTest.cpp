// The disk records over the real engine: the folder rename plan applied to folders on a
// simulated disk (its problem lines and the index following), the result texts, history,
// reservations and disk catalog reloads, forgetting a disk the engine refuses, sticker
// numbers and the disk name of a track, each failure in its own line.
#include <fstream>

#include "AppModelTestSupport.h"
#include "StoreTestSupport.h"
#include "support/ByteCountFormat.h"
#include "support/TempDir.h"

namespace vandrel::test {
namespace {

namespace fs = std::filesystem;

// Fixture in which one disk, V1, exists in two places that have to agree: as a mounted volume with
// a real folder under the test's media directory, and as a catalog row in the database. Tests
// arrange files and index rows first, give the model a command, let the long work settle, and then
// compare the model's texts with what the folders and the tables hold.
class DiskRecordsTest : public AppModelTest {
protected:
    // The base set-up has to come first, since the database file, the media folder and the volume
    // list used here belong to it. The same identifier V1 goes to the volume list and to the
    // seeded row, which is what ties the mounted disk to its catalog entry. It starts without a
    // sticker number.
    void SetUp() override {
        AppModelTest::SetUp();
        db_ = std::make_unique<RawConnection>(databaseFile());
        disk_ = media_ / "V1";
        volumes_.add({"V1", disk_, "", "ext4", false, std::nullopt, {}});
        seedVolume(*db_, "V1", std::nullopt, "Disk one");
    }
    // A folder on the disk with one indexed file in it.
    void folderWithFile(const std::string& name) {
        // The file holds one byte and its index row says size 1, so the disk and the index agree
        // before the model does anything.
        fs::create_directories(disk_ / name);
        std::ofstream(disk_ / name / "a.mov") << "x";
        seedArchiveFile(*db_, "V1", disk_.string(), name + "/a.mov", 1);
    }
    // Builds a plan step without touching the disk, so a test can name a source folder that does
    // not exist or a target that is already there.
    DiskFolderRenameStep step(const std::string& from, const std::string& to) {
        return {"V1", "Disk one", (disk_ / from).string(), (disk_ / to).string(), 1, 1, {"P"}};
    }
    // The catalog feature has to be switched on before a plan is applied: with it off, applying
    // and loading a plan make no engine call.
    std::unique_ptr<AppModel> modelWithRenameFeature() {
        auto model = makeModel();
        model->setCatalogFeatures(CatalogFeatures{true});
        return model;
    }
    // Counts exact matches, argument included: "renameArchiveFolder:4" is one call with a plan of
    // four steps and does not match a call with another number of steps.
    long callCount(const std::string& call) const {
        const auto calls = gateway_->calls();
        return std::count(calls.begin(), calls.end(), call);
    }

    // A separate raw connection to the model's database file, used to seed rows and to install a
    // trigger behind the model's back.
    std::unique_ptr<RawConnection> db_;
    fs::path disk_;
};

// The result is empty when the whole call failed; otherwise it is the number of renamed folders
// with the problem lines. A zero count gives its own sentence only when there are no problems
// either; with problems the lines stand alone.
TEST(DiskFolderRenameResult, Texts) {
    const auto lines = [](int n) {
        std::vector<std::string> out;
        for (int i = 1; i <= n; ++i) out.push_back("P" + std::to_string(i) + ": папки нет на месте");
        return out;
    };
    // The noun follows the last digits: 21 takes the form of 1 and 22 that of 3, while 11 and 112
    // take the form of 5, because endings 11 to 14 are exceptions. At most five problem lines are
    // shown, so eight of them end with a remainder of 8 - 5 = 3.
    const struct {
        std::optional<std::pair<std::int64_t, std::vector<std::string>>> result;
        std::string text;
    } cases[] = {
        {std::nullopt, "Переименовать не удалось. Проверьте, что диск подключён."},
        {{{0, {}}}, "Переименовывать нечего."},
        {{{1, {}}}, "Переименовано 1 папка."},
        {{{21, {}}}, "Переименовано 21 папка."},
        {{{3, {}}}, "Переименовано 3 папки."},
        {{{22, {}}}, "Переименовано 22 папки."},
        {{{5, {}}}, "Переименовано 5 папок."},
        {{{11, {}}}, "Переименовано 11 папок."},
        {{{112, {}}}, "Переименовано 112 папок."},
        {{{0, lines(2)}}, "P1: папки нет на месте\nP2: папки нет на месте"},
        {{{2, lines(8)}},
         "Переименовано 2 папки.\nP1: папки нет на месте\nP2: папки нет на месте\nP3: папки нет на месте\nP4: папки нет "
         "на месте\nP5: папки нет на месте\n…и ещё 3"},
    };
    for (const auto& c : cases) EXPECT_EQ(diskFolderRenameResultText(c.result), c.text);
}

// Counts of a thousand and more in the disks' texts are grouped as the user's locale groups
// them (the texts above use counts below a thousand, where no grouping shows).
TEST(DiskCountTexts, AThousandAndMoreAreGroupedInTheUserLocale) {
    const std::string known = ". Файлы на этом компьютере ещё не сверялись — выберите его диском назначения на вкладке "
                              "«Диски», и сверка пройдёт сама.";
    const std::string removed =
        " без единого файла удалены с диска. Папка проекта создаётся только когда начинается его скачивание.";
    const struct {
        const char* locale;
        std::int64_t count;
        std::string catalogKnown, removedFolders, renamed;
    } cases[] = {
        {"ru_RU.UTF-8", 1000, "Узнан по общему каталогу: 1\u00a0000 проектов" + known,
         "1\u00a0000 пустых папок проектов" + removed, "Переименовано 1\u00a0000 папок."},
        {"ru_RU.UTF-8", 1021, "Узнан по общему каталогу: 1\u00a0021 проект" + known,
         "1\u00a0021 пустая папка проекта" + removed, "Переименовано 1\u00a0021 папка."},
        {"ru_RU.UTF-8", 1234567, "Узнан по общему каталогу: 1\u00a0234\u00a0567 проектов" + known,
         "1\u00a0234\u00a0567 пустых папок проектов" + removed, "Переименовано 1\u00a0234\u00a0567 папок."},
        {"en_US.UTF-8", 2002, "Узнан по общему каталогу: 2,002 проекта" + known,
         "2,002 пустые папки проектов" + removed, "Переименовано 2,002 папки."},
    };
    test::ScopedEnv environment;
    // The locale changes between rows inside one process, so the texts have to follow LC_ALL at
    // each call. A separator remembered from the Russian rows would fail the last one, which
    // expects a comma.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + std::to_string(c.count));
        environment.set("LC_ALL", c.locale);
        EXPECT_EQ(AppModel::catalogKnownDiskDetail(c.count), c.catalogKnown);
        EXPECT_EQ(AppModel::removedEmptyFoldersText(c.count), c.removedFolders);
        EXPECT_EQ(diskFolderRenameResultText(std::pair<std::int64_t, std::vector<std::string>>{c.count, {}}),
                  c.renamed);
    }
}

// One plan holds a success and three kinds of failure, which shows that a failed step neither
// stops the steps after it nor undoes the one before it.
TEST_F(DiskRecordsTest, ThePlanIsAppliedFolderByFolderAndTheIndexFollows) {
    folderWithFile("Old name");
    // Both the source and the target of the third step exist, each with its own indexed file, so a
    // merge or an overwrite would show in the folders or in the index paths.
    folderWithFile("Taken");
    folderWithFile("New taken");
    folderWithFile("Refused old");
    // The database refuses to record one rename.
    db_->exec("CREATE TRIGGER refuse BEFORE UPDATE OF absolute_path ON local_archive_files "
              "WHEN NEW.absolute_path LIKE '%/Refused new/%' BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    auto model = modelWithRenameFeature();
    model->setDiskFolderRenamePlan({step("Old name", "New name"), step("Missing", "Whatever"),
                                    step("Taken", "New taken"), step("Refused old", "Refused new")});
    model->applyDiskFolderRenamePlan();
    model->applyDiskFolderRenamePlan();  // a second press while the first runs: ignored
    // Checked before the work settles: the busy flag is already up when the command returns, and
    // no result text is shown yet.
    EXPECT_TRUE(model->diskFolderRenameBusy());
    EXPECT_EQ(model->diskFolderRenameMessage(), std::nullopt);
    settleLongWork(*model);

    // The whole plan goes to the engine in a single call, and the second press added none.
    EXPECT_EQ(callCount("renameArchiveFolder:4"), 1);
    EXPECT_FALSE(model->diskFolderRenameBusy());
    // Only the first of four steps counts as renamed, and the problems follow in plan order. A
    // missing or refused folder is reported by its old name, a collision by the name that is
    // already taken.
    EXPECT_EQ(model->diskFolderRenameMessage(),
              std::optional<std::string>(
                  "Переименовано 1 папка.\n"
                  "Missing: папки нет на месте — диск отключён или её уже переименовали\n"
                  "New taken: такая папка на диске уже есть — сливать две папки программа не станет\n"
                  "Refused old: база не приняла переименование, папка возвращена под прежнее имя"));
    EXPECT_TRUE(model->diskFolderRenamePlan().empty());  // read afresh: nothing planned in the database
    // Folders and index paths agree.
    EXPECT_TRUE(fs::is_directory(disk_ / "New name") && !fs::exists(disk_ / "Old name"));
    // The refused folder is found under its old name, so the disk is back in step with the index,
    // whose update was rolled back.
    EXPECT_TRUE(fs::is_directory(disk_ / "Taken") && fs::is_directory(disk_ / "Refused old"));
    // The inner query sorts the paths, so the joined text can be compared as one string. Only "Old
    // name" has moved to "New name"; the other three rows are as seeded.
    EXPECT_EQ(queryValue(databaseFile(), "SELECT group_concat(relative_path, ',') FROM (SELECT relative_path FROM "
                                         "local_archive_files ORDER BY relative_path)"),
              Cell("New name/a.mov,New taken/a.mov,Refused old/a.mov,Taken/a.mov"));
}

// The first half checks that a model without the feature stays away from the engine even with a
// plan in hand. The second half switches the feature on and makes the rename call itself throw,
// which gives the general failure text instead of problem lines for single folders.
TEST_F(DiskRecordsTest, WithoutTheFeatureOrWhenTheCallFailsAsAWhole) {
    auto model = makeModel();  // feature off
    model->setDiskFolderRenamePlan({step("A", "B")});
    model->applyDiskFolderRenamePlan();
    model->loadDiskFolderRenamePlan();
    settleLongWork(*model);
    EXPECT_EQ(callCount("renameArchiveFolder:1") + callCount("planDiskFolderRenames"), 0);

    model->setCatalogFeatures(CatalogFeatures{true});
    gateway_->fail("renameArchiveFolder", std::make_exception_ptr(std::runtime_error("gone")));
    gateway_->fail("loadProjectRenames", std::make_exception_ptr(std::runtime_error("locked")));
    // A non-empty list is put in place first, so that the empty list at the end proves that the
    // failed load cleared it and did not leave old entries on the screen.
    model->setProjectRenames({ProjectRename{"a", "b", 1, "x", "b"}});
    model->applyDiskFolderRenamePlan();
    settleLongWork(*model);
    EXPECT_EQ(model->diskFolderRenameMessage(),
              std::optional<std::string>("Переименовать не удалось. Проверьте, что диск подключён."));
    // The plan is read again even though applying it failed. The count is exactly one because the
    // load requested with the feature off never reached the engine.
    EXPECT_EQ(callCount("planDiskFolderRenames"), 1);  // reloaded as usual
    EXPECT_TRUE(model->projectRenames().empty());
}

// Each row makes one engine operation throw and names the single place where the text must appear:
// the general error or the disk scan error. The other must stay empty, so a message sent to the
// wrong place fails the row.
TEST_F(DiskRecordsTest, EachFailureInItsOwnLine) {
    const auto failing = std::make_exception_ptr(std::runtime_error("disk I/O error"));
    // The same operation can need different words: a failed folder read is a catalog error during
    // a reload, but a number that was not saved when it happens within the sticker command.
    const struct {
        const char* operation;
        std::function<void(AppModel&)> command;
        std::optional<std::string> errorMessage;
        std::optional<std::string> scanError;
    } cases[] = {
        {"loadRecentHistory",
         [](AppModel& m) { QCoro::waitFor(m.reloadHistory(m.core)); },
         "History недоступна: disk I/O error", std::nullopt},
        {"loadReservations", [](AppModel& m) { m.reloadReservations(); }, "Retention registry недоступен: disk I/O error",
         std::nullopt},
        {"loadKnownArchiveVolumes",
         [](AppModel& m) { QCoro::waitFor(m.reloadArchiveDiskCatalog(m.core)); }, std::nullopt,
         "Каталог архивных дисков недоступен: disk I/O error"},
        {"loadDiskTopLevelFolders",
         [](AppModel& m) { QCoro::waitFor(m.reloadArchiveDiskCatalog(m.core)); }, std::nullopt,
         "Каталог архивных дисков недоступен: disk I/O error"},
        {"setVolumeStickerNumber", [](AppModel& m) { m.setDiskStickerNumber(m.archiveVolumes().at(0)); },
         std::nullopt, "Номер диска не сохранён: disk I/O error"},
        {"loadDiskTopLevelFolders", [](AppModel& m) { m.setDiskStickerNumber(m.archiveVolumes().at(0)); },
         std::nullopt, "Номер диска не сохранён: disk I/O error"},
        {"forgetVolumeCatalog", [](AppModel& m) { m.forgetArchiveDisk(m.archiveVolumes().at(0)); },
         "Не удалось забыть диск: disk I/O error", std::nullopt},
        {"saveDestinationProfile", [](AppModel& m) { m.saveDiskDisplayName(MediaTrack::video, "Новое имя"); },
         "Имя диска не сохранено: disk I/O error", std::nullopt},
    };
    store_->saveDestinationProfile(testProfile(MediaTrack::video, "V1", (disk_ / "Video").string()));
    for (const auto& c : cases) {
        // A new model for each row keeps the message of one failure from being taken for that of
        // the next.
        auto model = makeModel();
        model->setDestinationProfiles(destinationProfilesByTrack({testProfile(MediaTrack::video, "V1", "/x")}));
        // The catalog is loaded before the failure is set, because several commands take their
        // disk from the loaded list and some of the failing operations belong to this very load.
        QCoro::waitFor(model->reloadArchiveDiskCatalog(model->core));
        ASSERT_EQ(model->archiveVolumes().size(), 1u);
        gateway_->fail(c.operation, failing);
        c.command(*model);
        settleLongWork(*model);
        EXPECT_EQ(model->errorMessage(), c.errorMessage) << c.operation;
        EXPECT_EQ(model->localArchiveScanError(), c.scanError) << c.operation;
        // The next row begins with a catalog reload of its own, which must not run into this row's
        // failure.
        gateway_->clearFailures();
    }
}

// A refusal must leave the activity and the file rows as they were, so both are recorded before
// the command.
TEST_F(DiskRecordsTest, ForgettingADiskTheEngineRefusesShowsItsTextAndChangesNothing) {
    seedArchiveFile(*db_, "V1", disk_.string(), "P/a.mov", 5);
    auto model = makeModel();
    QCoro::waitFor(model->reloadArchiveDiskCatalog(model->core));
    const std::string activity = model->activityTitle();
    const auto rowsBefore = queryValue(databaseFile(), "SELECT count(*) FROM local_archive_files");
    // Attached (and not replaced): the engine refuses.
    model->forgetArchiveDisk(model->archiveVolumes().at(0));
    settleLongWork(*model);
    ASSERT_TRUE(model->errorMessage());
    // Searching backwards from position 0 can match only at the start, so this checks the prefix.
    // The size check below then requires some engine text after it, without fixing the wording.
    EXPECT_EQ(model->errorMessage()->rfind("Не удалось забыть диск: ", 0), 0u) << *model->errorMessage();
    EXPECT_GT(model->errorMessage()->size(), std::string("Не удалось забыть диск: ").size());
    EXPECT_EQ(model->activityTitle(), activity);
    EXPECT_EQ(queryValue(databaseFile(), "SELECT count(*) FROM local_archive_files"), rowsBefore);

    // Without an engine nothing happens at all.
    auto engineless = makeModel({}, true);
    engineless->forgetArchiveDisk(model->archiveVolumes().at(0));
    settleLongWork(*engineless);
    EXPECT_EQ(engineless->errorMessage(), std::nullopt);
}

TEST_F(DiskRecordsTest, ForgettingAReplacedDiskShowsWhatWasRemoved) {
    seedVolume(*db_, "OLD", "7", "Old disk");
    // The replacement row points from OLD to V1 and names a completed scan as its proof. This
    // record is what sets OLD apart from the attached disk whose forgetting is refused.
    db_->exec("INSERT INTO local_archive_scans(id,volume_uuid,root_path,state,started_at) VALUES('proof','OLD','/r',"
              "'completed','x');"
              "UPDATE archive_volumes SET last_scan_id='proof',last_scan_completed_at='x' WHERE volume_uuid='OLD';"
              "INSERT INTO archive_volume_replacements(id,media_track,old_volume_uuid,new_volume_uuid,old_root,new_root,"
              "verified_scan_id,migrated_jobs,blocked_jobs,created_at) VALUES('r','video','OLD','V1','/o','/n','proof',0,"
              "0,'x');");
    seedArchiveFile(*db_, "OLD", "/media/u/OLD/Video", "P/empty.mov", 0);
    auto model = makeModel();
    QCoro::waitFor(model->reloadArchiveDiskCatalog(model->core));
    // An index is put in place beforehand so that its absence afterwards shows that forgetting the
    // disk dropped it.
    model->catalogIndex = CatalogSearchIndex::build({});
    ArchiveVolumeSnapshot old;
    // The list holds two disks, so OLD is looked up by identifier and not by position.
    for (const auto& v : model->archiveVolumes())
        if (v.volumeUUID == "OLD") old = v;
    model->forgetArchiveDisk(old);
    settleLongWork(*model);
    EXPECT_EQ(model->errorMessage(), std::nullopt);
    EXPECT_EQ(model->activityTitle(), "Диск «" + volumeDisplayTitle(std::string("7"), "Old disk") + "» забыт");
    EXPECT_EQ(model->activityDetail(), "Из каталога убрано 1 файлов на " + formatByteCount(0) +
                                           ". Запись о замене сохранена.");
    EXPECT_EQ(model->activityProgress(), std::optional<double>(1.0));
    EXPECT_EQ(model->catalogIndex, nullptr);
    // The file rows go, but the replacement record stays, so OLD is still known as a replaced
    // disk.
    EXPECT_EQ(model->replacedVolumeUUIDs(), (std::set<std::string>{"OLD"}));
    EXPECT_EQ(queryValue(databaseFile(), "SELECT count(*) FROM local_archive_files WHERE volume_uuid='OLD'"), Cell("0"));
}

TEST_F(DiskRecordsTest, StickerDraftsAndDiskNames) {
    seedVolume(*db_, "V2", "12", "Disk two");
    auto model = makeModel();
    QCoro::waitFor(model->reloadArchiveDiskCatalog(model->core));
    EXPECT_EQ(model->archiveVolumeStickerDrafts(), (std::map<std::string, std::string>{{"V1", ""}, {"V2", "12"}}));
    // The two snapshots are picked by identifier, whichever order the list has. They are taken
    // before the drafts change, so the numbers saved below come from the drafts and not from the
    // snapshots.
    ArchiveVolumeSnapshot v1 = model->archiveVolumes().at(0).volumeUUID == "V1" ? model->archiveVolumes().at(0)
                                                                                 : model->archiveVolumes().at(1);
    ArchiveVolumeSnapshot v2 = v1.volumeUUID == model->archiveVolumes().at(0).volumeUUID ? model->archiveVolumes().at(1)
                                                                                        : model->archiveVolumes().at(0);

    // A draft being typed survives a reload; the stored number equal to another disk's is kept as typed.
    auto drafts = model->archiveVolumeStickerDrafts();
    // The spaces show both rules: a reload keeps the draft exactly as typed, and saving trims it
    // to "12", although V2 already has that number.
    drafts["V1"] = " 12 ";
    model->setArchiveVolumeStickerDrafts(drafts);
    QCoro::waitFor(model->reloadArchiveDiskCatalog(model->core));
    EXPECT_EQ(model->archiveVolumeStickerDrafts().at("V1"), " 12 ");
    model->setDiskStickerNumber(v1);
    settleLongWork(*model);
    EXPECT_EQ(queryValue(databaseFile(), "SELECT sticker_number FROM archive_volumes WHERE volume_uuid='V1'"),
              Cell("12"));
    // A blank sticker clears the number.
    drafts = model->archiveVolumeStickerDrafts();
    drafts["V2"] = "   ";
    model->setArchiveVolumeStickerDrafts(drafts);
    model->setDiskStickerNumber(v2);
    settleLongWork(*model);
    EXPECT_EQ(queryValue(databaseFile(), "SELECT sticker_number FROM archive_volumes WHERE volume_uuid='V2'"),
              Cell(std::nullopt));
    EXPECT_EQ(model->localArchiveScanError(), std::nullopt);

    // A name equal to the stored one after trimming is not saved; another one is.
    model->setDestinationProfiles(destinationProfilesByTrack({testProfile(MediaTrack::video, "V1", "/x")}));
    const std::string stored = model->destinationProfiles().at(MediaTrack::video).displayName;
    // Three calls that must save nothing: the same name with blanks around it, a track without a
    // profile, and a name made only of blanks.
    model->saveDiskDisplayName(MediaTrack::video, "  " + stored + "\n");
    model->saveDiskDisplayName(MediaTrack::photo, "Фото");  // no profile
    model->saveDiskDisplayName(MediaTrack::video, "   ");
    settleLongWork(*model);
    EXPECT_EQ(callCount("saveDestinationProfile:video") + callCount("saveDestinationProfile:photo"), 0);
    model->saveDiskDisplayName(MediaTrack::video, " Архив 2026 ");
    settleLongWork(*model);
    // The trimmed name has to reach both the published profile and the stored one.
    EXPECT_EQ(model->destinationProfiles().at(MediaTrack::video).displayName, "Архив 2026");
    EXPECT_EQ(store_->loadDestinationProfile(MediaTrack::video)->displayName, "Архив 2026");
}

TEST_F(DiskRecordsTest, HistoryAndReservationsReload) {
    store_->inImmediateTransaction(
        [](SQLiteStore::Tx& tx) { SQLiteStore::recordApplicationEvent(tx, "test_event", std::string("r")); });
    auto model = makeModel();
    QCoro::waitFor(model->reloadHistory(model->core));
    ASSERT_FALSE(model->history().empty());
    EXPECT_EQ(model->history().front().event, "test_event");
    EXPECT_EQ(callCount("loadRecentHistory:500"), 1);

    // The preview mode keeps its preview reservations.
    auto preview = makeModel({"--retention-preview"});
    // The reservations are copied before the reload, and the call count below shows that they
    // stayed because the store was not asked, not because it returned the same list.
    const auto shown = preview->reservations();
    preview->reloadReservations();
    settleLongWork(*preview);
    EXPECT_EQ(preview->reservations(), shown);
    EXPECT_EQ(callCount("loadReservations"), 0);
}

}  // namespace
}  // namespace vandrel::test
