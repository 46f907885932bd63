// The history screen's presenter over a scripted model: the list follows the model's journal
// and the two view values (search and attention, empty and off at first), keyed by the journal
// row's id so that a republished journal touches only the rows that changed; hasRows says
// when the empty state shows; showing the screen and refreshing ask the model for the journal,
// the export is the model's; a model that goes away leaves an empty list.
#include "ui/sections/HistoryViewPresenter.h"

#include <QSignalSpy>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ScriptedAppModel.h"

namespace vandrel {
namespace {

using test::ScriptedAppModel;

HistoryRow journalRow(std::int64_t id, std::string event, std::optional<std::string> reason = std::nullopt) {
    HistoryRow row;
    row.id = id;
    row.jobID = "job-" + std::to_string(id);
    row.event = std::move(event);
    row.timestamp = "2026-12-15 10:00:00";
    row.reason = std::move(reason);
    return row;
}

QString role(const QAbstractListModel& list, int row, const char* name) {
    const auto names = list.roleNames();
    return list.data(list.index(row), names.key(name)).toString();
}

std::vector<std::string> shownIDs(const HistoryViewPresenter& presenter) {
    std::vector<std::string> out;
    for (const HistoryEventItem& item : presenter.rowModel().rows()) out.push_back(std::to_string(item.id));
    return out;
}

TEST(HistoryViewPresenterTest, ListFollowsTheJournalAndTheFilter) {
    ScriptedAppModel model;
    HistoryViewPresenter presenter;
    EXPECT_TRUE(presenter.query().isEmpty());
    EXPECT_FALSE(presenter.onlyAttention());
    presenter.setAppModel(&model);
    EXPECT_FALSE(presenter.hasRows()) << "an empty journal";
    EXPECT_EQ(presenter.screenTitle(), "История и журналы");

    QSignalSpy hasRows(&presenter, &HistoryViewPresenter::hasRowsChanged);
    model.setHistory({journalRow(3, "download_failed"), journalRow(2, "chunk_completed"),
                      journalRow(1, "retry_backoff", "Сеть недоступна")});
    EXPECT_EQ(shownIDs(presenter), (std::vector<std::string>{"3", "2", "1"})) << "the journal's order";
    EXPECT_TRUE(presenter.hasRows());
    EXPECT_EQ(hasRows.count(), 1);
    const QAbstractListModel& list = *presenter.rows();
    EXPECT_EQ(role(list, 0, "title"), "Download Failed");
    EXPECT_EQ(role(list, 0, "symbol"), "exclamationmark.triangle.fill");
    EXPECT_EQ(role(list, 1, "symbol"), "checkmark.circle");
    EXPECT_EQ(role(list, 2, "reason"), "Сеть недоступна");
    EXPECT_EQ(role(list, 2, "entryID"), "1");

    QSignalSpy onlyChanged(&presenter, &HistoryViewPresenter::onlyAttentionChanged);
    presenter.setOnlyAttention(true);
    presenter.setOnlyAttention(true);
    EXPECT_EQ(onlyChanged.count(), 1);
    EXPECT_EQ(shownIDs(presenter), (std::vector<std::string>{"3", "1"}));

    QSignalSpy queryChanged(&presenter, &HistoryViewPresenter::queryChanged);
    presenter.setQuery("  СЕТЬ ");
    EXPECT_EQ(queryChanged.count(), 1);
    EXPECT_EQ(shownIDs(presenter), (std::vector<std::string>{"1"}));
    presenter.setQuery("nothing like it");
    EXPECT_FALSE(presenter.hasRows()) << "no match: the empty state";
    presenter.setQuery("   ");
    presenter.setOnlyAttention(false);
    EXPECT_EQ(shownIDs(presenter), (std::vector<std::string>{"3", "2", "1"})) << "spaces keep every row";
}

// A republished journal with one new row and one changed row: the others' items stay (no
// reset, no change signal for them).
TEST(HistoryViewPresenterTest, RepublishedJournalTouchesOnlyChangedRows) {
    ScriptedAppModel model;
    HistoryViewPresenter presenter;
    presenter.setAppModel(&model);
    model.setHistory({journalRow(2, "chunk_completed"), journalRow(1, "verified")});
    QAbstractListModel& list = *presenter.rows();
    QSignalSpy resets(&list, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&list, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&list, &QAbstractItemModel::dataChanged);
    model.setHistory({journalRow(3, "paused"), journalRow(2, "chunk_completed"), journalRow(1, "verified", "x")});
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(inserted.count(), 1);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>().row(), 2) << "only the row that got a reason";
    EXPECT_EQ(shownIDs(presenter), (std::vector<std::string>{"3", "2", "1"}));
}

TEST(HistoryViewPresenterTest, CommandsAreTheModels) {
    ScriptedAppModel model;
    HistoryViewPresenter presenter;
    presenter.screenShown();  // no model: nothing to ask
    presenter.setAppModel(&model);
    presenter.screenShown();
    presenter.refresh();
    presenter.exportDiagnostics();
    EXPECT_EQ(model.calls(),
              (std::vector<std::string>{"reloadHistoryInBackground", "reloadHistoryInBackground", "exportDiagnostics"}));
}

// Without an engine the model's own reload does nothing: the journal stays as it was.
TEST(HistoryViewPresenterTest, EngineLessReloadKeepsTheJournal) {
    auto model = std::make_unique<AppModel>(test::scriptedEnvironment(std::make_shared<ManualClock>()), true);
    ASSERT_FALSE(model->core);
    model->setHistory({journalRow(1, "verified")});
    HistoryViewPresenter presenter;
    presenter.setAppModel(model.get());
    presenter.refresh();
    presenter.exportDiagnostics();
    QCoreApplication::processEvents();
    EXPECT_EQ(shownIDs(presenter), (std::vector<std::string>{"1"}));
    EXPECT_FALSE(model->errorMessage().has_value());
}

TEST(HistoryViewPresenterTest, ModelGoneLeavesAnEmptyList) {
    auto model = std::make_unique<ScriptedAppModel>();
    HistoryViewPresenter presenter;
    presenter.setAppModel(model.get());
    model->setHistory({journalRow(1, "verified")});
    ASSERT_TRUE(presenter.hasRows());
    model.reset();
    EXPECT_FALSE(presenter.hasRows());
    EXPECT_EQ(presenter.rows()->rowCount(), 0);
    presenter.refresh();  // sends nothing, does not crash
}

}  // namespace
}  // namespace vandrel
