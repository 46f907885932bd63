// The sidebar's presenter of the layout by sections over a scripted model: the groups, the
// counters and the selection follow the model and are signalled only when they change; a row
// selects its section; a model that goes away leaves nothing shown and nothing to set.
#include "ui/sections/SectionSidebarPresenter.h"

#include <QSignalSpy>
#include <QVariantMap>

#include <memory>

#include <gtest/gtest.h>

#include "ScriptedAppModel.h"
#include "ui/sections/SectionSources.h"

namespace vandrel {
namespace {

using test::ScriptedAppModel;

// Always a video row, because the queue counter these tests expect counts open video rows and
// leaves photo rows out.
QueueSnapshot videoJob(const std::string& id, TransferState state) {
    QueueSnapshot job;
    job.id = id;
    job.state = state;
    job.mediaTrack = MediaTrack::video;
    return job;
}

// The count goes into the fourth field, the one the history counter shows; the other numbers stay
// zero.
RecoverySummary needingAttention(std::int64_t count) { return RecoverySummary{0, 0, 0, count, "Recovery"}; }

// One entry per section, in sidebar order, with an empty string where a section has no counter.
// Tests overwrite index 1 for the queue and index 5 for the history.
QStringList noCounters() { return QStringList(7, QString()); }

// Flattens the nested lists into three flat ones, so one comparison covers the nesting and the
// order. Indices run from 0 to 6 across both groups without restarting, because they are what
// select() takes, and each digit is its index plus one.
TEST(SectionSidebarPresenterTest, Groups) {
    const QVariantList groups = SectionSidebarPresenter::groups();
    ASSERT_EQ(groups.size(), 2);
    QStringList titles;
    QList<int> indices, digits;
    for (const QVariant& group : groups) {
        titles << group.toMap().value("title").toString();
        for (const QVariant& row : group.toMap().value("rows").toList()) {
            const QVariantMap r = row.toMap();
            titles << r.value("title").toString();
            indices << r.value("index").toInt();
            digits << r.value("digit").toInt();
            // Just the history row is flagged, the row whose counter reports what needs attention.
            EXPECT_EQ(r.value("warningCounter").toBool(), r.value("title") == "История и журналы");
        }
    }
    EXPECT_EQ(titles, (QStringList{"РАБОТА", "Обзор", "Очередь", "Источники", "Назначения", "КОНТРОЛЬ",
                                   "Архив и хранение", "История и журналы", "Настройки"}));
    EXPECT_EQ(indices, (QList<int>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(digits, (QList<int>{1, 2, 3, 4, 5, 6, 7}));
}

TEST(SectionSidebarPresenterTest, FollowsTheModel) {
    ScriptedAppModel model;
    SectionSidebarPresenter presenter;
    presenter.setAppModel(&model);
    EXPECT_EQ(presenter.counters(), noCounters());
    EXPECT_EQ(presenter.selectedIndex(), 0) << "the model starts on the overview";
    EXPECT_EQ(presenter.versionLine().toStdString(),
              "Версия " + model.appVersionString() + " · сборка " + model.appBuildString());
    EXPECT_EQ(presenter.versionAccessibleName().toStdString(),
              "Версия приложения " + model.appVersionString() + ", сборка " + model.appBuildString());

    // The spies are created after setAppModel, so whatever is signalled while attaching is not
    // counted.
    QSignalSpy counters(&presenter, &SectionSidebarPresenter::countersChanged);
    QSignalSpy selection(&presenter, &SectionSidebarPresenter::selectionChanged);
    // The queued and the failed row are open and the skipped one is not, so three rows give a
    // counter of 2.
    model.setQueue({videoJob("a", TransferState::queued), videoJob("b", TransferState::failed_needs_attention),
                    videoJob("c", TransferState::skipped_for_now)});
    QStringList expected = noCounters();
    expected[1] = "2";
    EXPECT_EQ(presenter.counters(), expected);
    EXPECT_EQ(counters.count(), 1);
    // A refresh that leaves the count alone: no signal.
    model.setQueue({videoJob("a", TransferState::downloading), videoJob("b", TransferState::paused)});
    EXPECT_EQ(counters.count(), 1);
    model.setRecovery(needingAttention(2));
    expected[5] = "2";
    EXPECT_EQ(presenter.counters(), expected);
    EXPECT_EQ(counters.count(), 2);
    model.setRecovery(RecoverySummary{5, 1, 1, 2, "другой"});
    EXPECT_EQ(counters.count(), 2) << "only needsAttention is shown";
    // A counter of 10,000 is written out; a negative one shows none.
    std::vector<QueueSnapshot> many;
    for (int i = 0; i < 10'000; ++i) many.push_back(videoJob("j" + std::to_string(i), TransferState::queued));
    model.setQueue(std::move(many));
    model.setRecovery(needingAttention(-1));
    expected[1] = "10000";
    // QString treats a null and an empty string as equal, so this matches an entry left unset.
    expected[5] = "";
    EXPECT_EQ(presenter.counters(), expected);
    EXPECT_EQ(selection.count(), 0);

    // With no selection the index and the screen part ways: no row is marked, but the screen
    // source and title fall back to the overview.
    model.setSelection(std::nullopt);
    EXPECT_EQ(presenter.selectedIndex(), -1);
    EXPECT_EQ(presenter.screenSource(), sectionScreenSource(SidebarSection::overview)) << "none shows the overview";
    EXPECT_EQ(presenter.screenTitle(), "Обзор");
    EXPECT_EQ(selection.count(), 1);
    // The selection is written to the model and read back from it, so both must agree afterwards.
    presenter.select(6);
    EXPECT_EQ(model.selection(), SidebarSection::settings);
    EXPECT_EQ(presenter.selectedIndex(), 6);
    EXPECT_EQ(presenter.screenTitle(), "Настройки");
    EXPECT_EQ(selection.count(), 2);
    presenter.select(6);
    EXPECT_EQ(selection.count(), 2) << "the same section again: nothing changed";
    // The valid range is 0 to 6. The value 7 is the first one past the end, and an index outside
    // the range leaves the selection as it was instead of clearing it.
    for (int outside : {-1, 7, 1000}) presenter.select(outside);
    EXPECT_EQ(model.selection(), SidebarSection::settings);
    EXPECT_EQ(selection.count(), 2);
}

// Engine-less: a hundred switches change only the selection; a model that goes away leaves
// no counters and no selection, and select() then sets nothing.
TEST(SectionSidebarPresenterTest, SwitchesAndAModelThatGoes) {
    auto model = std::make_unique<ScriptedAppModel>();
    model->setQueue({videoJob("a", TransferState::queued)});
    SectionSidebarPresenter presenter;
    presenter.setAppModel(model.get());
    QSignalSpy selection(&presenter, &SectionSidebarPresenter::selectionChanged);
    // The index wraps through all seven sections. The last step is i = 99, and 99 % 7 = 1, which
    // is why the queue is selected at the end.
    for (int i = 0; i < 100; ++i) presenter.select(i % 7);
    EXPECT_EQ(selection.count(), 99) << "the first select picked the overview, already selected";
    EXPECT_EQ(model->selection(), SidebarSection::queue);
    EXPECT_TRUE(model->calls().empty()) << "a selection runs no command";
    // The model is destroyed while still attached, with no setAppModel(nullptr) first, so the
    // presenter has to notice by itself; the calls below would otherwise reach a dead object.
    model.reset();
    EXPECT_EQ(presenter.counters(), noCounters());
    EXPECT_EQ(presenter.selectedIndex(), -1);
    presenter.select(2);
    EXPECT_EQ(presenter.selectedIndex(), -1);
}

}  // namespace
}  // namespace vandrel
