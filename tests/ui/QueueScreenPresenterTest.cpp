// The queue screen's presenter over a seeded scripted model: the flat list of items per
// project and its expanded parts, republishing that touches only the changed items, the
// screen's texts, and the commands it sends (each by the job or file id the model publishes
// now; nothing for a vanished id, a refused drop or without an engine).
#include "ui/screens/QueueScreenPresenter.h"

#include <QSignalSpy>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QueueFixtures.h"

namespace vandrel {
namespace {

using test::ScriptedAppModel;
using Strings = std::vector<std::string>;

// Each item as "kind:key-part" in order: "header:a", "file:a-file-0", …
Strings itemList(const QueueScreenPresenter& presenter) {
    Strings out;
    for (const QueueScreenItem& item : presenter.itemModel().rows()) {
        std::string text = std::string(rawValue(item.kind)) + ":" + (item.fileID.empty() ? item.jobID : item.fileID);
        if (item.opensPanel) text += " [";
        if (item.closesPanel) text += " ]";
        out.push_back(text);
    }
    return out;
}

const QueueScreenItem& itemOf(const QueueScreenPresenter& presenter, QueueScreenItem::Kind kind,
                              const std::string& jobID) {
    for (const QueueScreenItem& item : presenter.itemModel().rows()) {
        if (item.kind == kind && item.jobID == jobID) return item;
    }
    throw std::runtime_error("no item for " + jobID);
}

struct QueueScreenPresenterTest : ::testing::Test {
    ScriptedAppModel model;
    QueueScreenPresenter presenter;

    void SetUp() override {
        test::seedQueueScreen(model);
        presenter.setAppModel(&model);
    }
};

TEST_F(QueueScreenPresenterTest, ListsTheTracksRowsUnderFilterAndSearch) {
    EXPECT_EQ(presenter.filter().toStdString(), "Осталось");
    EXPECT_EQ(presenter.visibleJobIDs(), (Strings{"a", "b", "e", "f"}));
    presenter.setFilter("Все");
    EXPECT_EQ(presenter.visibleJobIDs(), (Strings{"a", "b", "c", "d", "e", "f"}));
    presenter.setFilter("all");  // not a title: ignored
    EXPECT_EQ(presenter.filter().toStdString(), "Все");
    presenter.setQuery("СВАДЬБА");
    EXPECT_EQ(presenter.visibleJobIDs(), (Strings{"e", "f"}));
    presenter.setFilter("Готово");
    EXPECT_EQ(presenter.visibleJobIDs(), Strings{});
    EXPECT_EQ(presenter.emptyTitle().toStdString(), "Проектов нет");
    EXPECT_FALSE(presenter.manualOrderNotice());  // pinned, but nothing listed
    presenter.setQuery("");
    EXPECT_EQ(presenter.visibleJobIDs(), (Strings{"d"}));
    EXPECT_TRUE(presenter.manualOrderNotice());

    model.setSelectedArchiveTrack(MediaTrack::photo);
    presenter.setFilter("Осталось");
    EXPECT_EQ(presenter.track().toStdString(), "photo");
    EXPECT_EQ(presenter.visibleJobIDs(), (Strings{"p"}));
    EXPECT_FALSE(presenter.manualOrderNotice());  // the photo track is not pinned
    EXPECT_EQ(presenter.remainingText().toStdString(), "Осталось 12\u00a0345 файлов · 1,23 ГБ");
}

TEST_F(QueueScreenPresenterTest, BannerAndRemainingTextFollowTheModel) {
    EXPECT_FALSE(presenter.monitorBannerVisible());
    QSignalSpy changed(&presenter, &QueueScreenPresenter::changed);
    model.setQueueMonitorError("Мониторинг очереди: база занята");
    EXPECT_TRUE(presenter.monitorBannerVisible());
    EXPECT_EQ(presenter.monitorError().toStdString(), "Мониторинг очереди: база занята");
    model.setQueueAggregate(std::nullopt);
    EXPECT_EQ(presenter.remainingText().toStdString(), "");
    EXPECT_EQ(changed.count(), 2);
}

TEST_F(QueueScreenPresenterTest, HeaderItemsCarryTheRowsDecisions) {
    const QueueScreenItem& a = itemOf(presenter, QueueScreenItem::Kind::header, "a");
    EXPECT_EQ(a.title, "Выпускной");
    EXPECT_EQ(a.detail, "0 из 5 файлов · 5 ГБ");
    EXPECT_EQ(a.locations, (std::vector<LocationText>{{"· на диске 07 · Архив 07", "success"},
                                                     {"· был на «Архив 03» (заменён)", "textTertiary"}}));
    EXPECT_EQ(a.dotColor, "accent");
    EXPECT_DOUBLE_EQ(a.progress, 0.25);
    EXPECT_EQ(a.status, "Скачивается");
    EXPECT_EQ(a.menu, (std::vector<QueueRowCommand>{QueueRowCommand::defer, QueueRowCommand::openFolder}));
    const QueueScreenItem& b = itemOf(presenter, QueueScreenItem::Kind::header, "b");
    EXPECT_EQ(b.locations, (std::vector<LocationText>{{"· начат на «Архив 09», диск не подключён", "warning"}}));
    EXPECT_EQ(b.status, "Нужно разобраться");
    EXPECT_EQ(b.statusColor, "danger");
    EXPECT_EQ(b.menu.size(), 3u);
}

TEST_F(QueueScreenPresenterTest, ExpandedJobsListTheirPartsInOrder) {
    EXPECT_EQ(itemList(presenter), (Strings{"header:a [ ]", "header:b [ ]", "header:e [ ]", "header:f [ ]"}));

    // Expanding "b": its error, then the busy line while nothing is loaded.
    presenter.toggle("b");
    model.setQueueFilesLoading({"b"});
    EXPECT_EQ(itemList(presenter),
              (Strings{"header:a [ ]", "header:b [", "lastError:b", "loading:b ]", "header:e [ ]", "header:f [ ]"}));
    EXPECT_EQ(itemOf(presenter, QueueScreenItem::Kind::lastError, "b").title,
              "Файл изменился в Dropbox во время загрузки");

    // A first page of 2 of 3 files: the files and the button, no busy line beside a list.
    test::publishQueueFiles(model, "b", 2, 3);
    EXPECT_EQ(itemList(presenter), (Strings{"header:a [ ]", "header:b [", "lastError:b", "file:b-file-0", "file:b-file-1",
                                            "loadMore:b ]", "header:e [ ]", "header:f [ ]"}));
    EXPECT_EQ(itemOf(presenter, QueueScreenItem::Kind::loadMore, "b").title, "Показать ещё · осталось 1");
    const QueueScreenItem& verified = presenter.itemModel().rows()[3];
    EXPECT_EQ(verified.title, "clip_0.mov");
    EXPECT_EQ(verified.symbol, (FileSymbol{"checkmark.circle.fill", "success"}));
    EXPECT_TRUE(verified.revealable);
    EXPECT_EQ(presenter.itemModel().rows()[4].symbol, (FileSymbol{"arrow.down.circle", "accent"}));

    // A failed page load: its text, no file rows once the list is empty.
    model.setQueueFilesLoading({});
    model.setQueueFilesErrors({{"b", "database is locked"}});
    auto files = model.queueFiles();
    files.erase("b");
    model.setQueueFiles(files);
    EXPECT_EQ(itemList(presenter), (Strings{"header:a [ ]", "header:b [", "lastError:b", "pageError:b", "loadMore:b ]",
                                            "header:e [ ]", "header:f [ ]"}));

    // Collapsing hides everything but the header; the job leaving the list takes its items.
    presenter.toggle("b");
    EXPECT_EQ(itemList(presenter), (Strings{"header:a [ ]", "header:b [ ]", "header:e [ ]", "header:f [ ]"}));
    presenter.toggle("b");
    auto queue = model.queue();
    queue.erase(queue.begin() + 1);
    model.setQueue(queue);
    EXPECT_EQ(itemList(presenter), (Strings{"header:a [ ]", "header:e [ ]", "header:f [ ]"}));
}

TEST_F(QueueScreenPresenterTest, RepublishingTouchesOnlyTheChangedItems) {
    presenter.toggle("a");
    test::publishQueueFiles(model, "a", 2'500, 2'500);
    ASSERT_EQ(presenter.itemModel().rowCount(), 2'504);
    const auto before = presenter.itemModel().counts();

    auto queue = model.queue();
    queue[4].bytesCompleted += 1'000'000'000;  // "e" moves on
    model.setQueue(queue);
    model.setQueue(queue);  // the same again
    const auto after = presenter.itemModel().counts();
    EXPECT_EQ(after.changed - before.changed, 1);
    EXPECT_EQ(after.inserted, before.inserted);
    EXPECT_EQ(after.removed, before.removed);
    EXPECT_EQ(after.moved, before.moved);
}

TEST_F(QueueScreenPresenterTest, CommandsByIdAsPublishedNow) {
    presenter.toggle("a");
    presenter.toggle("a");
    presenter.toggle("zz");  // not published: nothing
    presenter.perform("b", "retry");
    presenter.perform("b", "defer");
    presenter.perform("c", "restore");
    presenter.perform("d", "openFolder");
    presenter.perform("b", "delete");
    presenter.perform("zz", "defer");
    presenter.loadMore("a");
    presenter.loadMore("zz");
    presenter.restoreAutomaticOrder();
    test::publishQueueFiles(model, "a", 3, 3);
    presenter.revealFile("a", "a-file-0");  // verified and present
    presenter.revealFile("a", "a-file-1");  // not verified: nothing
    presenter.revealFile("b", "a-file-0");  // another job's list: nothing
    presenter.chooseTrack("photo");
    presenter.chooseTrack("audio");
    presenter.restoreAutomaticOrder();
    EXPECT_EQ(model.calls(), (Strings{"toggleQueueJobFiles(a, true)", "toggleQueueJobFiles(a, false)",
                                      "retryFailedProject(b)", "deferProject(b)", "restoreDeferredProject(c)",
                                      "openProjectFolder(d)", "loadMoreQueueJobFiles(a)",
                                      "restoreAutomaticQueueOrder(video)", "revealVerifiedFile(a-file-0)",
                                      "restoreAutomaticQueueOrder(photo)"}));
}

TEST_F(QueueScreenPresenterTest, AppearingReloadsLocationsOnlyWithAnEngineThenThePins) {
    presenter.appear();
    model.giveEngineToken();
    presenter.appear();
    EXPECT_EQ(model.calls(), (Strings{"reloadQueueOrderPinsInBackground", "reloadProjectArchiveLocations",
                                      "reloadQueueOrderPinsInBackground"}));
}

TEST_F(QueueScreenPresenterTest, DropsSendTheWholeTracksOrderOnlyWithAnEngine) {
    EXPECT_FALSE(presenter.dropJob("f", "a"));  // no engine: nothing
    model.giveEngineToken();
    // Listed under "Осталось": a, b, e, f; hidden c and d keep their places around them.
    EXPECT_TRUE(presenter.dropJob("f", "b"));
    EXPECT_FALSE(presenter.dropJob("b", "b"));      // onto itself
    EXPECT_FALSE(presenter.dropJob("c", "a"));      // a hidden row's id
    EXPECT_FALSE(presenter.dropJob("p", "a"));      // the other track's job
    EXPECT_FALSE(presenter.dropJob("", "a"));       // no text
    EXPECT_FALSE(presenter.dropJob("f", "gone"));  // a target no longer listed
    presenter.setFilter("Все");
    EXPECT_TRUE(presenter.dropJob("a", "c"));
    EXPECT_EQ(model.calls(), (Strings{"moveQueueProject(video, a f b c d e)", "moveQueueProject(video, b a c d e f)"}));
}

}  // namespace
}  // namespace vandrel
