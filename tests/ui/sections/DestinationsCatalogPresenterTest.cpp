// The destinations presenter's part for the archive disks' catalog card over a scripted
// model: the card's values following the flags and records (only what differs signalled);
// the disk rows with their drafts, each kept in its row; the folder search over the
// published list (a republish makes the looks again, a keystroke only filters; the list is touched only where it
// differs, a run of rows at a time, or emptied and filled again when many runs change); the commands, each only in its header state; the stop after the scan's end; a
// model that goes away.
#include "ui/sections/DestinationsViewPresenter.h"

#include "ScriptedAppModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QVariantMap>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vandrel {
namespace {

using test::ScriptedAppModel;

// Every field comes from the uuid, so "A" gives the title "Archive A" and the mount "/media/u/A",
// and the tests can spell out what they expect. Leaving out the sticker gives nullopt, a disk
// without a number, which is not the same as an empty one.
ArchiveVolumeSnapshot catalogVolume(const std::string& uuid, std::optional<std::string> sticker = std::nullopt) {
    ArchiveVolumeSnapshot v;
    v.volumeUUID = uuid;
    v.displayName = "Archive " + uuid;
    v.stickerNumber = std::move(sticker);
    v.mountPath = "/media/u/" + uuid;
    v.filesystem = "ext4";
    return v;
}

// The disk title "Archive <uuid>" is text the folder search also looks in. The same uuid and name
// twice make the same identity, which the presenter lists once, so a test that counts rows needs
// distinct names on a disk.
ArchiveFolderSnapshot catalogFolder(const std::string& uuid, const std::string& name) {
    ArchiveFolderSnapshot f;
    f.volumeUUID = uuid;
    f.volumeDisplayName = "Archive " + uuid;
    f.rootPath = "/media/u/" + uuid + "/RAW video";
    f.folderName = name;
    return f;
}

// Names in the order the presenter holds its rows, copied out so a result outlives the next
// search.
std::vector<std::string> catalogFolderNames(const DestinationsViewPresenter& p) {
    std::vector<std::string> out;
    for (const auto& row : p.folderRows().rows()) out.push_back(row.look->name);
    return out;
}

// A key the card lacks gives an invalid QVariant, which reads as "", false or 0. Keys must
// therefore be spelled exactly, above all where false or an empty text is expected.
QVariant catalogValue(const DestinationsViewPresenter& p, const char* key) { return p.catalog().value(key); }

// One model runs through the whole test and each block starts from the flags and records the last
// one left, so the blocks can't be reordered freely.
TEST(DestinationsCatalogPresenterTest, TheCardFollowsTheFlagsAndRecords) {
    ScriptedAppModel model;
    DestinationsViewPresenter p;
    p.setAppModel(&model);
    // Attached after setAppModel, so the signals of the first fill are not counted.
    QSignalSpy spy(&p, &DestinationsViewPresenter::catalogChanged);
    EXPECT_EQ(catalogValue(p, "header").toString(), "idle");
    EXPECT_TRUE(catalogValue(p, "checksEnabled").toBool());
    EXPECT_EQ(catalogValue(p, "quickTitle").toString(), "Быстро проверить");
    EXPECT_TRUE(catalogValue(p, "disksEmpty").toBool());
    EXPECT_FALSE(catalogValue(p, "foldersShown").toBool());
    for (const char* key : {"quickShown", "fullShown", "resultShown", "errorShown"})
        EXPECT_FALSE(catalogValue(p, key).toBool()) << key;

    LocalArchiveQuickCheckProgress quick;
    quick.examinedFiles = 2;
    // A total of zero with files already examined is the edge case for the bar's range.
    quick.totalFiles = 0;
    quick.currentPath = "/media/u/A/a.mov";
    model.setLocalArchiveQuickCheckProgress(quick);
    EXPECT_FALSE(catalogValue(p, "quickShown").toBool()) << "a record without its flag shows nothing";
    model.setLocalArchiveQuickCheckRunning(true);
    EXPECT_EQ(catalogValue(p, "header").toString(), "quick");
    EXPECT_FALSE(catalogValue(p, "checksEnabled").toBool());
    EXPECT_EQ(catalogValue(p, "quickTitle").toString(), "Быстро проверяем…");
    EXPECT_TRUE(catalogValue(p, "quickShown").toBool());
    // The bar keeps a usable range: the total of 0 comes out as 1, and the 2 examined files are
    // held to that 1.
    EXPECT_EQ(catalogValue(p, "quickTotal").toDouble(), 1.0);
    EXPECT_EQ(catalogValue(p, "quickValue").toDouble(), 1.0);
    EXPECT_EQ(catalogValue(p, "quickPath").toString(), "/media/u/A/a.mov");
    model.setLocalArchiveQuickCheckRunning(false);

    LocalArchiveScanProgress scan;
    scan.phase = LocalArchiveScanProgress::Phase::hashing;
    scan.processedCloudFiles = 3;
    scan.totalCloudFiles = 9;
    // The record comes before its flag again; once the flag is set, the card must show the record
    // it already has.
    model.setLocalArchiveScanProgress(scan);
    model.setLocalArchiveScanRunning(true);
    EXPECT_EQ(catalogValue(p, "header").toString(), "full");
    EXPECT_TRUE(catalogValue(p, "fullShown").toBool());
    EXPECT_TRUE(catalogValue(p, "fullDeterminate").toBool());
    EXPECT_EQ(catalogValue(p, "fullValue").toDouble(), 3.0);
    // The hashing phase is worded as step 2 of 4, with the record's own 3 and 9 as its counts.
    EXPECT_EQ(catalogValue(p, "fullPhase").toString(), "2 из 4 · Сверяем 3 из 9");

    LocalArchiveReconciliationSummary summary;
    summary.matchedCloudFiles = 5;
    summary.remainingCloudFiles = 1;
    model.setLocalArchiveLastSummary(summary);
    // The tags must come through as they are: the presenter neither escapes nor strips them.
    model.setLocalArchiveScanError(std::string("Номер диска не сохранён: <b>disk</b>"));
    EXPECT_EQ(catalogValue(p, "resultLine").toString(), "Повторная загрузка предотвращена для 5 файлов; осталось скачать 1.");
    EXPECT_EQ(catalogValue(p, "errorText").toString(), "Номер диска не сохранён: <b>disk</b>");

    // The full scan is still running, so the repeated record belongs to a part of the card on
    // show. Silence here means the values were compared, not that the part was hidden.
    const auto signalled = spy.count();
    model.setLocalArchiveScanProgress(scan);  // the same record again
    model.setArchiveFolders({});
    EXPECT_EQ(spy.count(), signalled) << "nothing differs, nothing signalled";
}

TEST(DestinationsCatalogPresenterTest, DiskRowsCarryTheirDrafts) {
    ScriptedAppModel model;
    // Disks and draft are set before the presenter gets the model, so setAppModel itself has to
    // read the current state rather than wait for a change.
    model.setArchiveVolumes({catalogVolume("A", std::string("7")), catalogVolume("B")});
    model.setArchiveVolumeStickerDrafts({{"A", "07 photo"}});
    DestinationsViewPresenter p;
    p.setAppModel(&model);
    ASSERT_EQ(p.diskRows().rows().size(), 2u);
    // The title takes the saved number, 7 shown as 07, while the draft "07 photo" goes only to the
    // field.
    EXPECT_EQ(p.diskRows().rows()[0].title, "07 · Archive A");
    EXPECT_EQ(p.diskRows().rows()[0].draft, "07 photo");
    EXPECT_EQ(p.diskRows().rows()[1].draft, "") << "no draft: an empty field";
    EXPECT_FALSE(catalogValue(p, "disksEmpty").toBool());

    // B has no draft yet, so this edit adds one. The outer spaces, the tags and the bar must all
    // survive, and A's draft must stay: an edit replaces one entry, not the whole map.
    p.editSticker("B", "  <b>|12</b> ");
    EXPECT_EQ(model.archiveVolumeStickerDrafts().at("B"), "  <b>|12</b> ") << "the whole text, unchecked";
    EXPECT_EQ(p.diskRows().rows()[1].draft, "  <b>|12</b> ");
    EXPECT_EQ(model.archiveVolumeStickerDrafts().at("A"), "07 photo");
}

// Saving a sticker counts as seeing the disk, which the model lists first: the rows stay.
TEST(DestinationsCatalogPresenterTest, SavingAStickerMovesNoRow) {
    ScriptedAppModel model;
    model.setArchiveVolumes({catalogVolume("A", std::string("7")), catalogVolume("B")});
    DestinationsViewPresenter p;
    p.setAppModel(&model);
    // The same two disks come back in the opposite order, B now with its number. Rows are matched
    // by uuid, so A stays first.
    model.setArchiveVolumes({catalogVolume("B", std::string("12")), catalogVolume("A", std::string("7"))});
    ASSERT_EQ(p.diskRows().rows().size(), 2u);
    EXPECT_EQ(p.diskRows().rows()[0].volumeUUID, "A");
    EXPECT_EQ(p.diskRows().rows()[1].title, "12 · Archive B") << "the saved number shows in its own row";
    // The rows were A, B and the model now lists C, B. A leaves, B keeps its place ahead of the
    // newcomer, and C goes to the end although the model puts it first.
    model.setArchiveVolumes({catalogVolume("C"), catalogVolume("B", std::string("12"))});
    ASSERT_EQ(p.diskRows().rows().size(), 2u);
    EXPECT_EQ(p.diskRows().rows()[0].volumeUUID, "B") << "A gone";
    EXPECT_EQ(p.diskRows().rows()[1].volumeUUID, "C") << "a new disk below";
}

TEST(DestinationsCatalogPresenterTest, FolderSearchFiltersThePublishedLooks) {
    ScriptedAppModel model;
    DestinationsViewPresenter p;
    p.setAppModel(&model);
    model.setArchiveFolders({catalogFolder("A", "Анна"), catalogFolder("B", "Борис"), catalogFolder("A", "Вера")});
    EXPECT_TRUE(catalogValue(p, "foldersShown").toBool());
    EXPECT_EQ(catalogFolderNames(p), (std::vector<std::string>{"Анна", "Борис", "Вера"}));

    // The counts are running totals, so a test takes them before a step and compares the
    // difference.
    const auto before = p.folderRows().counts();
    p.searchFolders("  ARCHIVE a ");
    EXPECT_EQ(catalogFolderNames(p), (std::vector<std::string>{"Анна", "Вера"})) << "the disk title, trimmed, any case";
    EXPECT_EQ(p.folderRows().counts().changed, before.changed) << "kept rows are not touched";
    p.searchFolders("Лиссабон");
    EXPECT_TRUE(catalogFolderNames(p).empty());
    EXPECT_TRUE(catalogValue(p, "noMatch").toBool());

    // A republish keeps the search.
    p.searchFolders("вер");
    // The query "вер" finds both names, so ignoring case has to work for Cyrillic too. The rows
    // follow the new published order, with "Верона" first.
    model.setArchiveFolders({catalogFolder("C", "Верона"), catalogFolder("A", "Вера")});
    EXPECT_EQ(catalogFolderNames(p), (std::vector<std::string>{"Верона", "Вера"}));
    EXPECT_FALSE(catalogValue(p, "noMatch").toBool());
    // A blank query trims to nothing and keeps every folder.
    p.searchFolders(" ");
    EXPECT_EQ(catalogFolderNames(p).size(), 2u);

    // Many rows changed at once: the list emptied and filled again, not one signal a run.
    std::vector<ArchiveFolderSnapshot> many;
    // The names alternate, even numbers "Борис" and odd ones "Анна", so a search for one name has
    // to drop 200 separate runs of a single row.
    for (int i = 0; i < 400; ++i) many.push_back(catalogFolder("A", (i % 2 ? "Анна " : "Борис ") + std::to_string(i)));
    model.setArchiveFolders(many);
    const auto filled = p.folderRows().counts();
    p.searchFolders("анна");
    EXPECT_EQ(catalogFolderNames(p).size(), 200u);
    EXPECT_EQ(p.folderRows().counts().removed - filled.removed, 1) << "one removal of all, not 200 runs";
    EXPECT_EQ(p.folderRows().counts().inserted - filled.inserted, 1);
    p.searchFolders("анна 1");
    // Names such as "Анна 11" match as well, so only the first row is checked.
    EXPECT_EQ(catalogFolderNames(p).front(), "Анна 1");
    model.setArchiveFolders({});
    EXPECT_FALSE(catalogValue(p, "foldersShown").toBool());
}

// Query after query (typed on, taken back, replaced), the list holds exactly the folders a
// fresh search would keep, in order, one row an identity; the rows that leave or enter go in
// one removal or insertion a run where they stand, kept rows untouched.
TEST(DestinationsCatalogPresenterTest, EachSearchMovesOnlyTheRunsThatChange) {
    ScriptedAppModel model;
    DestinationsViewPresenter p;
    // The tester checks the model's structure at each row signal and aborts the run on a mismatch.
    // It is attached before setAppModel so that the first fill is checked too.
    QAbstractItemModelTester tester(p.catalogFolders(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    p.setAppModel(&model);
    std::vector<ArchiveFolderSnapshot> folders;
    const char* names[] = {"Анна 0", "Борис 1", "Анна 2", "Анна 3", "Борис 4", "Вера 5", "Анна и Вера 6", "Нина 7"};
    // Every third folder is on disk B, which cuts across the eight names: each name occurs once
    // with each remainder of i by 3. The number at the end keeps all 24 identities apart.
    for (int i = 0; i < 24; ++i)
        folders.push_back(catalogFolder(i % 3 ? "A" : "B", names[i % 8] + std::string("-") + std::to_string(i)));
    folders.push_back(folders[2]);  // a repeated identity: listed once
    model.setArchiveFolders(folders);
    ASSERT_EQ(p.folderRows().rows().size(), 24u);

    // Filters the plain list from scratch with the program's own folderSearchQuery and
    // folderMatches. It therefore proves that step-by-step updates end where a fresh search would,
    // not what counts as a match; the test above pins that with literal names.
    const auto expected = [&](const char* text) {
        std::vector<std::string> out;
        const std::string query = folderSearchQuery(text);
        // Stops at 24 to leave out the repeated folder at the end.
        for (std::size_t i = 0; i < 24; ++i)
            if (folderMatches(archiveFolderLook(folders[i]), query)) out.push_back(folders[i].folderName);
        return out;
    };
    // The order matters, since each query starts from the rows the last one left: "а" to "анна 2"
    // narrows, the next two widen again, "вера" replaces the query, and "нина 7-7" to "нина" grows
    // from one row to three.
    for (const char* text : {"а", "ан", "анна", "анна 2", "анна", "", "вера", "archive b", "архив", "  ", "нина 7-7",
                             "нина", "и", "-1", "-"}) {
        const auto before = p.folderRows().counts();
        p.searchFolders(QString::fromUtf8(text));
        EXPECT_EQ(catalogFolderNames(p), expected(text)) << text;
        EXPECT_EQ(p.folderRows().counts().changed, before.changed) << text;
        EXPECT_EQ(p.folderRows().counts().moved, before.moved) << text;
    }

    model.setArchiveFolders({catalogFolder("A", "Анна 0"), catalogFolder("A", "Борис 1"), catalogFolder("A", "Анна 2"),
                             catalogFolder("A", "Анна 3"), catalogFolder("A", "Борис 4")});
    // The republish kept the last query, "-", so it is cleared to have all five rows listed before
    // the counts are taken.
    p.searchFolders("");
    const auto whole = p.folderRows().counts();
    p.searchFolders("анна");
    // The two rows are not neighbours, so they make two runs, few enough to be removed one by one
    // instead of refilling the list.
    EXPECT_EQ(p.folderRows().counts().removed - whole.removed, 2) << "Борис 1 and Борис 4, each where it stands";
    EXPECT_EQ(p.folderRows().counts().inserted, whole.inserted);
    p.searchFolders("");
    EXPECT_EQ(p.folderRows().counts().inserted - whole.inserted, 2);
    EXPECT_EQ(catalogFolderNames(p).size(), 5u);
}

TEST(DestinationsCatalogPresenterTest, CommandsOnlyInTheirHeaderState) {
    ScriptedAppModel model;
    model.logDiskCommands();
    model.setArchiveVolumes({catalogVolume("A")});
    DestinationsViewPresenter p;
    p.setAppModel(&model);
    // The two starts reach the model only when idle. Stop and the sticker are passed on in all
    // three states, but only a running full scan adds the activity text and the cancelled task.
    const struct {
        const char* what;
        bool scan, quick;
        std::vector<std::string> calls;
    } cases[] = {
        {"idle", false, false,
         {"startQuickCatalogCheck(video)", "startFullLocalArchiveScan(video, false, false)", "stopFullLocalArchiveScan()",
          "setDiskStickerNumber(A)"}},
        {"quick check", false, true, {"stopFullLocalArchiveScan()", "setDiskStickerNumber(A)"}},
        {"full scan", true, false,
         {"stopFullLocalArchiveScan()",
          "setActivity(Останавливаем полное сканирование… | Последний завершённый каталог остаётся действующим; "
          "очередь остаётся на паузе. | none | calm) cancelled: scan",
          "setDiskStickerNumber(A)"}},
    };
    for (const auto& c : cases) {
        model.setLocalArchiveScanRunning(c.scan);
        model.setLocalArchiveQuickCheckRunning(c.quick);
        // Seeded for each case, because the stop in the full scan case cancels a task. The log is
        // cleared last so that it holds only what the five commands below cause.
        model.seedTasks();
        model.clearCalls();
        p.quickCheck();
        p.startFullScan();
        p.stopFullScan();
        p.saveSticker("A");
        // A uuid no disk has must add nothing to the log.
        p.saveSticker("unknown");
        EXPECT_EQ(model.calls(), c.calls) << c.what;
    }
}

TEST(DestinationsCatalogPresenterTest, EngineLessChecksStartNothing) {
    ScriptedAppModel model;  // without an engine the model's own commands refuse
    DestinationsViewPresenter p;
    p.setAppModel(&model);
    p.startFullScan();
    EXPECT_FALSE(model.localArchiveScanRunning());
    // The header follows the model's running flag, not the command, so a refused start leaves it
    // idle.
    EXPECT_EQ(catalogValue(p, "header").toString(), "idle");
}

TEST(DestinationsCatalogPresenterTest, AGoneModelEmptiesTheCard) {
    // On the heap so it can be destroyed while the presenter lives; in the other tests the
    // presenter, declared later, goes first.
    auto model = std::make_unique<ScriptedAppModel>();
    DestinationsViewPresenter p;
    p.setAppModel(model.get());
    model->setArchiveVolumes({catalogVolume("A")});
    model->setArchiveFolders({catalogFolder("A", "Анна")});
    model->setLocalArchiveQuickCheckRunning(true);
    // Destroyed with a check running and rows listed, so the presenter has to notice by itself and
    // drop all of it.
    model.reset();
    EXPECT_EQ(catalogValue(p, "header").toString(), "idle");
    EXPECT_TRUE(p.diskRows().rows().empty());
    EXPECT_TRUE(p.folderRows().rows().empty());
    // No expectations follow: the commands must simply return without reaching for the destroyed
    // model.
    p.quickCheck();
    p.stopFullScan();
    p.editSticker("A", "1");
    p.saveSticker("A");
    p.searchFolders("x");
}

}  // namespace
}  // namespace vandrel
