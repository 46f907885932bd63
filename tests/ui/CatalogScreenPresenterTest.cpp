// The catalog screens' presenters over scripted models: what they publish and when, the
// commands they call (logged by the scripted model), the keep-one-copy refusal, the
// approval page check, and a local level whose load ended without a listing.
#include "ui/screens/CatalogScreenPresenter.h"
#include "ui/screens/CatalogSignInPresenter.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ScriptedAppModel.h"
#include "app_model/AppModelHelpers.h"

namespace vandrel {
namespace {

using test::ScriptedAppModel;
using Calls = std::vector<std::string>;

// The display name is made from the UUID, so disks in one test can be told apart by either.
ArchiveVolumeSnapshot disk(std::string uuid) {
    ArchiveVolumeSnapshot v;
    v.volumeUUID = uuid;
    v.displayName = "Disk " + uuid;
    v.presentFiles = 1;
    return v;
}

// Lists the ids in the order shown. Most tests here check ids because they name both the kind of
// row and the key behind it.
std::vector<std::string> rowIds(const CatalogRowModel& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows.rows()) out.push_back(r.id);
    return out;
}

TEST(CatalogScreenPresenter, HeaderContentAndPublishing) {
    ScriptedAppModel model;
    CatalogScreenPresenter presenter;
    presenter.setModel(&model);
    EXPECT_EQ(presenter.content().toStdString(), "empty");
    EXPECT_FALSE(presenter.connected());
    // Created after setModel, so what was published when the model was attached isn't counted.
    QSignalSpy changed(&presenter, &CatalogScreenPresenter::changed);

    model.setArchiveVolumes({disk("A")});
    EXPECT_EQ(presenter.content().toStdString(), "list");
    // The first disk turns the content from "empty" to "list", and that is announced once, without
    // waiting for the event loop.
    EXPECT_EQ(changed.count(), 1);
    // The count is kept from here, so the next check covers only the two calls that follow: an
    // equal value and an activity line.
    const int published = presenter.publishCount();
    model.setArchiveVolumes({disk("A")});  // equal: nothing published
    model.setActivityDetail("другая строка");
    EXPECT_EQ(presenter.publishCount(), published);

    CatalogSyncSettings settings;
    // The settings name no account, so the header says that the server gave none.
    settings.enabled = true;
    model.setCatalogSyncSettings(settings);
    EXPECT_TRUE(presenter.connected());
    EXPECT_EQ(presenter.headerDetail().toStdString(), "Quorvex Moments · общий каталог · аккаунт не назван сервером");
    model.setCatalogSyncBusy(true);
    EXPECT_FALSE(presenter.headerButtonEnabled());
}

TEST(CatalogScreenPresenter, QuerySearchesOnChangeOnly) {
    ScriptedAppModel model;
    model.setArchiveVolumes({disk("A")});
    CatalogScreenPresenter presenter;
    presenter.setModel(&model);
    // The query is empty already, so setting it to empty is no change and asks for no search.
    presenter.setQuery("");
    EXPECT_EQ(model.calls(), Calls{}) << "no search at first display";
    // One letter is searched for but still shows the disk list; two letters show the results. "ё"
    // takes two bytes in UTF-8, so counting bytes up to two would switch a letter too early.
    presenter.setQuery("ё");
    EXPECT_EQ(presenter.content().toStdString(), "list");
    presenter.setQuery("ёж");
    EXPECT_EQ(presenter.content().toStdString(), "results");
    // Clearing the query is a change like the others and is passed to the model as an empty
    // search.
    presenter.setQuery("");
    EXPECT_EQ(model.calls(), (Calls{"searchArchiveCatalog(ё)", "searchArchiveCatalog(ёж)", "searchArchiveCatalog()"}));
}

TEST(CatalogScreenPresenter, AppearanceRefreshesAndConnectClearsTheBypassFirst) {
    ScriptedAppModel model;
    CatalogScreenPresenter presenter;
    presenter.setModel(&model);
    presenter.appear();
    EXPECT_EQ(model.calls(), (Calls{"refreshMountedVolumeUUIDs", "reportCatalogDeviceStatusInBackground",
                                    "refreshDuplicateFolderGroups"}))
        << "no engine: no disk catalog reload";
    model.clearCalls();
    // With the engine's token there, the disk catalog is reloaded too, ahead of the other
    // refreshes.
    model.giveEngineToken();
    presenter.appear();
    EXPECT_EQ(model.calls().front(), "reloadArchiveDiskCatalog");
    model.clearCalls();
    model.setCatalogGateBypassed(true);
    presenter.connectDevice();
    presenter.signOut();
    // The log holds the bypass flag as it was at the time of the call. It was set to true just
    // before, so "false" shows that the presenter cleared it before connecting, not after.
    EXPECT_EQ(model.calls(), (Calls{"connectCatalogDevice bypassed:false", "revokeCatalogDevice(true)"}));
}

TEST(CatalogScreenPresenter, HitRevealsAndClearsTheQuery) {
    ScriptedAppModel model;
    model.setArchiveVolumes({disk("A")});
    model.setCatalogSearchResults({{"A", "/r", "x/y", "y", true, 1, 1}});
    CatalogScreenPresenter presenter;
    presenter.setModel(&model);
    QSignalSpy cleared(&presenter, &CatalogScreenPresenter::queryCleared);
    // An id that isn't among the current results does nothing: no reveal is asked for and the
    // query stays.
    presenter.chooseHit("unknown");
    EXPECT_EQ(cleared.count(), 0);
    // The id joins the hit's disk, root and path and ends in "d". The model is given the same text
    // as the reveal target.
    presenter.chooseHit("A|/r|x/y|d");
    EXPECT_EQ(model.calls(), Calls{"revealInArchiveCatalog(A|/r|x/y|d)"});
    EXPECT_EQ(cleared.count(), 1);
}

// The confirmation's button keeps a copy only when the kept copy itself holds every file of
// the others; a group where the others are covered only by each other is refused.
TEST(CatalogScreenPresenter, KeepOnlyFollowsTheKeptCopysCoverage) {
    ScriptedAppModel model;
    DuplicateFolderGroup group{"Свадьба",
                               {{"/a", 2, 10, 2, 2, {{"/b", 1}, {"/c", 2}}},
                                {"/b", 2, 10, 2, 2, {{"/a", 1}, {"/c", 2}}},
                                {"/c", 2, 10, 2, 2, {{"/a", 2}, {"/b", 2}}}}};
    // The pair /a and /b carries a count of 1, while each pair with /c carries 2, the number of
    // files in a folder. So only /c covers both other copies.
    model.setDuplicateFolderGroups({group});
    CatalogScreenPresenter presenter;
    presenter.setModel(&model);
    presenter.keepOnly("Свадьба", "/a");  // B and C count as confirmed, but A lacks a file of B
    presenter.keepOnly("Свадьба", "/b");
    presenter.keepOnly("Свадьба", "/c");
    // No group has this name, so the call is dropped even though the path exists in another group.
    presenter.keepOnly("Другая", "/c");
    EXPECT_EQ(model.calls(), Calls{"resolveDuplicateFolders(Свадьба, /c)"});
}

TEST(CatalogScreenPresenter, FailedLevelShowsTheErrorAndReopeningAsksAgain) {
    ScriptedAppModel model;
    model.setArchiveVolumes({disk("A")});
    model.setCatalogExpanded({"volume|A"});
    model.setCatalogRoots({{"A", {{"A", "/r", 1, 1}}}});
    // The root's listing holds one folder, "sub", whose own listing stays missing for the whole
    // test. The entry is built by a lambda called on the spot, as several of its fields are set by
    // name.
    model.setCatalogEntries({{catalogListingKey("A", "/r", ""), {[] {
                                  ArchiveCatalogEntry e;
                                  e.volumeUUID = "A";
                                  e.rootPath = "/r";
                                  e.relativePath = "sub";
                                  e.name = "sub";
                                  e.kind = ArchiveCatalogEntry::Kind::folder;
                                  return e;
                              }()}}});
    CatalogScreenPresenter presenter;
    presenter.setModel(&model);
    const std::string key = catalogListingKey("A", "/r", "sub");
    // Opens the folder. Its listing isn't there, so the last row is the indicator for that key.
    presenter.toggleLocalFolder("A", "/r", "sub");
    EXPECT_EQ(rowIds(presenter.listRows()).back(), "localLevel|" + key);
    // The indicator's delegate asks; the (scripted) load ends without a listing.
    presenter.loadLocalLevel("A", "/r", "sub");
    model.setLocalArchiveScanError("Каталог недоступен: disk I/O error");
    // The level has now been asked for, isn't loading and has no listing, so the error takes the
    // indicator's place.
    const CatalogRow last = presenter.listRows().rows().back();
    EXPECT_EQ(last.id, "levelError|" + key);
    EXPECT_EQ(last.title, "Каталог недоступен: disk I/O error");
    // Closed and opened again: the indicator is back and asks once more.
    presenter.toggleLocalFolder("A", "/r", "sub");
    // The error text is still set in the model. The indicator comes back because closing and
    // opening the folder made the presenter forget that the level had been asked for.
    presenter.toggleLocalFolder("A", "/r", "sub");
    EXPECT_EQ(rowIds(presenter.listRows()).back(), "localLevel|" + key);
}

// Values republished within one turn of the event loop change the shown disk list once, at
// the turn's end; a listing republished with a change shows it, the other levels keep their
// rows.
TEST(CatalogScreenPresenter, DiskListMadeOncePerTurn) {
    ScriptedAppModel model;
    model.setArchiveVolumes({disk("A")});
    model.setCatalogExpanded({"volume|A"});
    model.setCatalogRoots({{"A", {{"A", "/r", 2, 2}}}});
    const std::string top = catalogListingKey("A", "/r", "");
    // Builds a file at the top of the root, where the relative path and the name are the same.
    const auto file = [](std::string name) {
        ArchiveCatalogEntry e;
        e.volumeUUID = "A";
        e.rootPath = "/r";
        e.relativePath = name;
        e.name = name;
        return e;
    };
    model.setCatalogEntries({{top, {file("a.mov"), file("b.mov")}}});
    CatalogScreenPresenter presenter;
    presenter.setModel(&model);
    QAbstractListModel* rows = presenter.rows();
    // Later checks use row numbers, so the layout is pinned here: 0 is the intro, 1 the section, 2
    // and 3 the files.
    ASSERT_EQ(rows->rowCount(), 4);  // intro, section, two files
    QSignalSpy changedRows(rows, &QAbstractItemModel::dataChanged);
    model.setMountedVolumeUUIDs({"A"});
    model.setMountedVolumeUUIDs({});
    // The last value differs from the one at the start, so a change remains to be shown. Had the
    // three calls ended where they began, the test could not tell one update from none.
    model.setMountedVolumeUUIDs({"A"});
    EXPECT_EQ(changedRows.count(), 0) << "nothing before the turn ends";
    // Delivers the queued calls by hand, as no event loop runs in the test; this stands for the
    // end of the turn.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    // One signal for three changes. ASSERT guards the indexing into the signal's arguments below.
    ASSERT_EQ(changedRows.count(), 1);
    // The changed range is rows 1 to 3, the section and both files. The intro doesn't depend on
    // mounting and is left out.
    EXPECT_EQ(changedRows[0][0].value<QModelIndex>().row(), 1);
    EXPECT_EQ(changedRows[0][1].value<QModelIndex>().row(), 3);
    // The role is found by its name, so the test doesn't depend on the number given to it.
    EXPECT_TRUE(rows->data(rows->index(3), rows->roleNames().key("mounted")).toBool());

    changedRows.clear();
    model.setCatalogEntries({{top, {file("a.mov"), file("c.mov")}}});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    EXPECT_EQ(rowIds(presenter.listRows()).back(), catalogListingKey("A", "/r", "c.mov"));
    // Rows are matched by id. The file b.mov leaves and c.mov enters, which is a removal and an
    // insertion, not changed data.
    EXPECT_EQ(changedRows.count(), 0) << "the renamed file is another row; the first is the same";
}

// The disks' order is kept between mounted sets: a disk mounted moves first, unmounted it
// goes back, and a disk record published again is ordered anew.
TEST(CatalogScreenPresenter, MountedDisksComeFirst) {
    test::ScriptedAppModel model;
    model.setArchiveVolumes({disk("A"), disk("B")});
    CatalogScreenPresenter presenter;
    presenter.setModel(&model);
    // Keeps only the section rows, so the order can be compared without the intro and the rules.
    const auto order = [&] {
        std::vector<std::string> out;
        for (const auto& id : rowIds(presenter.listRows()))
            if (id.starts_with("volume|")) out.push_back(id);
        return out;
    };
    EXPECT_EQ(order(), (std::vector<std::string>{"volume|A", "volume|B"}));
    model.setMountedVolumeUUIDs({"B"});
    // No posted events are sent here, yet the order is already new: reading through listRows()
    // doesn't have to wait for the end of the turn.
    EXPECT_EQ(order(), (std::vector<std::string>{"volume|B", "volume|A"}));
    model.setMountedVolumeUUIDs({});
    EXPECT_EQ(order(), (std::vector<std::string>{"volume|A", "volume|B"}));
    model.setMountedVolumeUUIDs({"B"});
    model.setArchiveVolumes({disk("A"), disk("B"), disk("C")});
    // B is still mounted and stays first; the others, with the new disk C, follow in their own
    // order.
    EXPECT_EQ(order(), (std::vector<std::string>{"volume|B", "volume|A", "volume|C"}));
}

// A shared disk the server lists twice is shown as its later record: the card's title and
// summary with the later name and shoots, as the rest of the card.
TEST(CatalogScreenPresenter, ASharedDiskListedTwiceShowsItsLaterRecord) {
    // Both records share the UUID, so they describe one disk; only the name and the shoots differ.
    const auto record = [](std::string name, std::vector<std::string> shoots) {
        SharedCatalogVolume s;
        s.volumeUUID = "S";
        s.stickerNumber = "12";
        s.displayName = std::move(name);
        for (auto& shoot : shoots) s.projects.push_back({shoot, "Video/" + shoot, "12", "1", "2026-05-04"});
        return s;
    };
    ScriptedAppModel model;
    model.setSharedCatalogVolumes({record("Старое имя", {"Свадьба"}), record("Новое имя", {"Свадьба", "Концерт"})});
    CatalogScreenPresenter presenter;
    presenter.setModel(&model);
    std::vector<CatalogRow> cards;
    for (const CatalogRow& row : presenter.listRows().rows())
        if (row.kind == CatalogRowKind::sharedCard) cards.push_back(row);
    // The two records give one card, not two. ASSERT also guards the use of cards[0].
    ASSERT_EQ(cards.size(), 1u);
    const SharedCardTexts later = sharedCardTexts(record("Новое имя", {"Свадьба", "Концерт"}));
    EXPECT_EQ(cards[0].title, later.title);
    EXPECT_EQ(cards[0].trailing, later.summary);
    // Makes sure that the two records' summaries differ. If they were equal, the check of the
    // trailing text would pass whichever record was shown.
    EXPECT_NE(later.summary, sharedCardTexts(record("Старое имя", {"Свадьба"})).summary);
}

TEST(CatalogScreenPresenter, RevealedFolderPressedEndsTheHighlight) {
    ScriptedAppModel model;
    model.setArchiveVolumes({disk("A")});
    const std::string key = catalogListingKey("A", "/r", "x");
    // The target is set before the presenter gets the model, so this also covers a highlight that
    // was there already.
    model.setCatalogRevealTarget(key);
    CatalogScreenPresenter presenter;
    presenter.setModel(&model);
    EXPECT_EQ(presenter.revealTarget().toStdString(), key);
    presenter.toggleLocalFolder("A", "/r", "other");
    EXPECT_EQ(model.catalogRevealTarget(), key) << "another row leaves it";
    // This folder's key equals the reveal target, so pressing it clears the target in the model,
    // and the presenter's copy follows.
    presenter.toggleLocalFolder("A", "/r", "x");
    EXPECT_FALSE(model.catalogRevealTarget());
    EXPECT_EQ(presenter.revealTarget().toStdString(), "");
}

TEST(CatalogSignInPresenter, PhasesBypassAndTheApprovalPageCheck) {
    ScriptedAppModel model;
    CatalogSignInPresenter presenter;
    presenter.setModel(&model);
    EXPECT_FALSE(presenter.waiting());
    EXPECT_FALSE(presenter.bypassOffered());
    model.setCatalogSyncBusy(true);
    EXPECT_EQ(presenter.connectLabel().toStdString(), "Подключаем…");
    model.setCatalogSyncBusy(false);
    // A started authorization is what puts the presenter into waiting; before it, neither waiting
    // nor the bypass is on.
    CatalogAuthorizationStart start;
    start.userCode = "ABCD-1234";
    start.verificationURL = "https://evil.example/archive/device/approve?user_code=ABCD-1234";
    model.setCatalogAuthorization(start);
    model.setCatalogSyncMessage("В браузере подтвердите код ABCD-1234.");
    EXPECT_TRUE(presenter.waiting());
    EXPECT_TRUE(presenter.bypassOffered());
    EXPECT_EQ(presenter.message().toStdString(), "В браузере подтвердите код ABCD-1234.");
    // The model checks the page (off the trusted server: nothing opens, the check's text is
    // the error).
    presenter.reopenApprovalPage();
    // Must hold before going on: the request to reopen the page reached the model, which answered
    // with an error text.
    ASSERT_TRUE(model.errorMessage());
    presenter.poll();
    presenter.connectDevice();
    // Comes after connectDevice, which is logged with the flag false. The bypass only sets the
    // flag in the model, so it adds no line to the log checked below.
    presenter.bypass();
    EXPECT_TRUE(model.catalogGateBypassed());
    EXPECT_EQ(model.calls(), (Calls{"reopenCatalogApprovalPage", "pollCatalogAuthorization",
                                    "connectCatalogDevice bypassed:false"}));
}

}  // namespace
}  // namespace vandrel
