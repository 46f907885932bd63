// The queue section's results in its presenter over a scripted model: a card per visible row
// with its file section decided from the per-job maps; a republish touching only the card
// that changed; an expanded card's own file list, its search kept per job and the list
// dropped when the card closes or leaves; Escape's target; and every command sent with the
// right job or file, or nothing for an id no longer published.
#include "ui/sections/QueueViewPresenter.h"

#include <algorithm>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "ScriptedAppModel.h"
#include "sections/QueueRowFixture.h"

namespace vandrel {
namespace queue_results_test {

using test::ScriptedAppModel;
using Calls = std::vector<std::string>;

// Starts from the shared fixture row and sets 600 selected files. That number surfaces later as
// the total in "Показано 0 из 600 файлов", which a card shows while the model holds no file total
// for its job.
QueueSnapshot job(const std::string& id, TransferState state, MediaTrack track = MediaTrack::video) {
    QueueSnapshot row = test::queueRow(id, state, track);
    row.selectedFiles = 600;
    return row;
}

// Builds an included file with no verification state, no local path and no current mark, so its
// selection may still be changed. Tests that need a verified or current file set those fields on
// the result.
QueueFileSnapshot file(const std::string& id, const std::string& path) {
    QueueFileSnapshot f;
    f.id = id;
    f.displayPath = path;
    f.size = 100;
    f.included = true;
    return f;
}

// Searches the published cards by job id and returns a pointer into the presenter's own rows, or
// nullptr when the filter hides the job or the job is gone. Call it again after any model change
// instead of keeping the pointer, since a republish can replace the rows.
const QueueResultCardItem* card(const QueueViewPresenter& presenter, const std::string& id) {
    for (const auto& item : presenter.resultModel().rows())
        if (item.jobID == id) return &item;
    return nullptr;
}

// Returns the file ids in list order. An empty result stands both for a job without a list and for
// a list without rows, so tests that care about the difference also compare fileModel with
// nullptr.
std::vector<std::string> fileIDs(const QueueViewPresenter& presenter, const std::string& jobID) {
    std::vector<std::string> out;
    if (const auto* list = presenter.fileModel(jobID))
        for (const auto& item : list->rows()) out.push_back(item.fileID);
    return out;
}

TEST(QueueResultsPresenterTest, CardsAndTheirFileSections) {
    ScriptedAppModel model;
    // The queue is filled before the presenter is attached, so the first expectations also prove
    // that attaching reads what the model already holds and doesn't wait for the next change.
    model.setQueue({job("a", TransferState::queued), job("p", TransferState::queued, MediaTrack::photo)});
    QueueViewPresenter presenter;
    presenter.setAppModel(&model);
    EXPECT_TRUE(presenter.hasResults());
    ASSERT_EQ(presenter.resultModel().rows().size(), 2u);  // overview: both tracks
    // The photo filter leaves one card, "p". The overview is restored straight after, because the
    // rest of the test needs the video job "a" to be listed.
    model.setSelectedQueueTrack(QueueTrackFilter::photo);
    ASSERT_EQ(presenter.resultModel().rows().size(), 1u);
    model.setSelectedQueueTrack(QueueTrackFilter::overview);

    const QueueResultCardItem* a = card(presenter, "a");
    ASSERT_TRUE(a);
    // A collapsed card has neither a section nor a list. The section is decided once the card is
    // expanded, which the table below relies on.
    EXPECT_EQ(a->section, "");
    EXPECT_EQ(a->files, nullptr);
    EXPECT_EQ(rawValue(a->command), "defer");

    // The optional fields say which per-job maps get an entry for "a". With no total the count
    // line falls back to the row's 600 selected files, and with a total of 900 it reads "1 из
    // 900". A next offset such as 250 is what makes the card offer more files.
    const struct {
        const char* what;
        bool loading;
        std::vector<QueueFileSnapshot> files;
        std::optional<std::string> error;
        std::optional<std::int64_t> total, next;
        const char* section;
        const char* countLine;
        bool more;
    } cases[] = {
        {"reading the first page", true, {}, std::nullopt, std::nullopt, std::nullopt, "reading",
         "Показано 0 из 600 файлов", false},
        {"a page loaded", false, {file("f1", "x/1.mov")}, std::nullopt, 900, 250, "list", "Показано 1 из 900 файлов",
         true},
        {"loading a further page keeps the list", true, {file("f1", "x/1.mov")}, std::nullopt, 900, 250, "list",
         "Показано 1 из 900 файлов", true},
        {"an error hides the loaded list", false, {file("f1", "x/1.mov")}, "disk I/O error", 900, std::nullopt,
         "error", "Показано 1 из 900 файлов", false},
    };
    // The card is opened through the model and not through the presenter, so this also shows that
    // the presenter follows the model's set of expanded jobs.
    model.toggleQueueJobFiles("a", true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A case without a value passes an empty set or map, so that nothing set by the case
        // before stays in force. The five setters publish one after another, and the card is read
        // after the last of them.
        model.setQueueFilesLoading(c.loading ? ScriptedAppModel::Texts{"a"} : ScriptedAppModel::Texts{});
        model.setQueueFiles({{"a", c.files}});
        model.setQueueFilesErrors(c.error ? ScriptedAppModel::TextMap{{"a", *c.error}} : ScriptedAppModel::TextMap{});
        model.setQueueFileTotals(c.total ? ScriptedAppModel::CountMap{{"a", *c.total}} : ScriptedAppModel::CountMap{});
        model.setQueueFileNextOffset(c.next ? ScriptedAppModel::CountMap{{"a", *c.next}} : ScriptedAppModel::CountMap{});
        // The card is looked up anew in each round because the setters above have just
        // republished, and the pointer from the previous round may no longer point at a live row.
        a = card(presenter, "a");
        ASSERT_TRUE(a);
        EXPECT_TRUE(a->expanded);
        EXPECT_EQ(a->section, c.section);
        EXPECT_EQ(a->countLine, c.countLine);
        EXPECT_EQ(a->moreOffered, c.more);
        EXPECT_EQ(a->loading, c.loading);
        EXPECT_EQ(a->error, c.error.value_or(""));
        // The list object exists for the whole time the card is expanded, even in the reading and
        // error sections. What changes is the section that says whether to show it.
        EXPECT_NE(a->files, nullptr);
    }
    // The pending mark is matched by job id: "a" gets it while its neighbour "p" stays as it was.
    model.setQueueProjectOperationPending({"a"});
    EXPECT_TRUE(card(presenter, "a")->pending);
    EXPECT_FALSE(card(presenter, "p")->pending);
}

TEST(QueueResultsPresenterTest, ARepublishTouchesOnlyTheChangedCard) {
    ScriptedAppModel model;
    std::vector<QueueSnapshot> queue;
    for (int i = 0; i < 50; ++i) queue.push_back(job("j" + std::to_string(i), TransferState::queued));
    model.setQueue(queue);
    QueueViewPresenter presenter;
    presenter.setAppModel(&model);
    // The counters run from the start of the list's life, and attaching has already moved them.
    // The test therefore compares differences and not absolute values.
    const auto before = presenter.resultModel().counts();
    // 10 of 40 bytes gives the "25.0%" expected at the end. One change with no insertion or
    // removal means the card was updated in place among the 50.
    queue[7].bytesCompleted = 10;
    queue[7].bytesTotal = 40;
    model.setQueue(queue);
    const auto after = presenter.resultModel().counts();
    EXPECT_EQ(after.changed - before.changed, 1);
    EXPECT_EQ(after.inserted, before.inserted);
    EXPECT_EQ(after.removed, before.removed);
    EXPECT_EQ(card(presenter, "j7")->percentText, "25.0%");
}

// A republish in the same order remakes the cards whose source changed, and only those: the
// row, its pending command, or the clock moving past a row's recent transfer activity (the
// status reads "Скачивается" only within seconds of a byte, with the row itself unchanged).
TEST(QueueResultsPresenterTest, ARepublishRemakesExactlyTheCardsWhoseSourceChanged) {
    // The model shares this clock with the test, so time moves only when a case advances it and
    // the status that depends on recent activity can't flip during a slow run.
    auto clock = std::make_shared<ManualClock>();
    ScriptedAppModel model(clock);
    std::vector<QueueSnapshot> queue;
    for (int i = 0; i < 20; ++i) queue.push_back(job("j" + std::to_string(i), TransferState::queued));
    // The row stays in the queued state. The fresh byte time alone gives it the downloading
    // status, which a later case takes away by moving the clock.
    queue[4].lastByteAt = clock->now();
    model.setQueue(queue);
    QueueViewPresenter presenter;
    presenter.setAppModel(&model);
    ASSERT_EQ(card(presenter, "j4")->status, "Скачивается");
    // The idle status is copied from an untouched row and not spelled out. It has to be a copy,
    // because a later case removes j5 from the queue.
    const std::string idle = card(presenter, "j5")->status;

    // The cases run in order on one queue and build on each other, so moving or dropping one
    // changes the indexes and expectations of those after it. The count covers changed cards only;
    // a swap of two rows moves cards and counts as 0.
    const struct {
        const char* what;
        std::function<void()> change;
        long long changed;
        const char* id;
        std::function<std::string()> expected;  // the card's status afterwards
    } cases[] = {
        {"nothing", [&] { model.setQueue(queue); }, 0, "j4", [] { return std::string("Скачивается"); }},
        {"a row's bytes", [&] {
             // Half the bytes are done, but no byte time is set, so the card changes while its
             // status stays idle.
             queue[9].bytesCompleted = 5, queue[9].bytesTotal = 10;
             model.setQueue(queue);
         }, 1, "j9", [&] { return idle; }},
        {"the clock past the last byte", [&] {
             // The queue sent here is the same as before; 30 seconds on the clock are the sole
             // difference. The card must still be remade, so comparing rows alone would not be
             // enough to decide what to keep.
             clock->advance(std::chrono::seconds(30));
             model.setQueue(queue);
         }, 1, "j4", [&] { return idle; }},
        {"a command pending", [&] { model.setQueueProjectOperationPending({"j12"}); }, 1, "j12", [&] { return idle; }},
        {"two rows swapped", [&] {
             std::swap(queue[2], queue[3]);
             model.setQueue(queue);
         }, 0, "j3", [&] { return idle; }},
        {"one gone, one new at the end, one changed", [&] {
             // Index 5 holds j5, since the swap touched only 2 and 3. After the removal index 10
             // holds j11, which gets 3 of 4 bytes and is the one change counted. The new j20
             // counts as an insertion and not as a change.
             queue.erase(queue.begin() + 5);
             queue.push_back(job("j20", TransferState::queued));
             queue[10].bytesCompleted = 3, queue[10].bytesTotal = 4;
             model.setQueue(queue);
         }, 1, "j20", [&] { return idle; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto before = presenter.resultModel().counts();
        c.change();
        const auto after = presenter.resultModel().counts();
        EXPECT_EQ(after.changed - before.changed, c.changed);
        EXPECT_EQ(card(presenter, c.id)->status, c.expected());
    }
    // The mark set four steps into the table is still there after the swap, the removal and the
    // insertion, so reordering the rows doesn't lose a card's pending state.
    EXPECT_TRUE(card(presenter, "j12")->pending);
    std::vector<std::string> order, expected;
    for (const auto& item : presenter.resultModel().rows()) order.push_back(item.jobID);
    for (const QueueSnapshot& row : queue) expected.push_back(row.id);
    EXPECT_EQ(order, expected);
    // The swap put j3 at index 2 and j2 at index 3, and removing index 5 left both where they
    // were.
    EXPECT_EQ(order[2], "j3");
    EXPECT_EQ(order[3], "j2");
    EXPECT_EQ(card(presenter, queue[10].id)->percentText, "75.0%");
    // After the new order, a change is seen in place again.
    const auto before = presenter.resultModel().counts();
    // Index 2 now means j3, so 1 of 4 bytes must reach that card as "25.0%". Matching the new row
    // against the order from before the swap would update the wrong card.
    queue[2].bytesCompleted = 1, queue[2].bytesTotal = 4;
    model.setQueue(queue);
    EXPECT_EQ(presenter.resultModel().counts().changed - before.changed, 1);
    EXPECT_EQ(card(presenter, "j3")->percentText, "25.0%");
}

// Whatever a change does to the rows, the list holds one card per visible row in the rows'
// order, each as made anew; a change in many places (another filter) is one removal and one
// insertion, a change in a few places touches only those.
TEST(QueueResultsPresenterTest, TheListFollowsTheRowsThroughEveryKindOfChange) {
    ScriptedAppModel model;
    std::vector<QueueSnapshot> queue;
    for (int i = 0; i < 60; ++i)
        queue.push_back(job("j" + std::to_string(i), TransferState::queued, i % 2 ? MediaTrack::photo : MediaTrack::video));
    model.setQueue(queue);
    QueueViewPresenter presenter;
    presenter.setAppModel(&model);
    // Applies all of a case's edits first and publishes the queue once, so the list has to work
    // out a combined change, such as a removal with an insertion and an edit, in a single pass.
    const auto republish = [&](const std::function<void()>& change) {
        change();
        model.setQueue(queue);
    };
    // The cases share one queue and one presenter and depend on their order. The numbers count
    // notifications and not rows: five rows inserted side by side are one insertion, and dropping
    // 32 scattered rows is one removal plus one insertion.
    const struct {
        const char* what;
        std::function<void()> change;
        int removals, insertions;  // notifications; -1: not checked
    } cases[] = {
        {"overview to photo", [&] { model.setSelectedQueueTrack(QueueTrackFilter::photo); }, 1, 1},
        {"a card expanded", [&] { presenter.showFiles("j3", true); }, 0, 0},
        {"photo to video", [&] { model.setSelectedQueueTrack(QueueTrackFilter::video); }, 1, 1},
        {"video to overview, the expanded card back", [&] { model.setSelectedQueueTrack(QueueTrackFilter::overview); }, 1, 1},
        {"the expanded card collapsed", [&] { presenter.showFiles("j3", false); }, 0, 0},
        {"a listed card expanded", [&] { presenter.showFiles("j8", true); }, 0, 0},
        {"one gone, one new, one changed", [&] {
             // Removing index 4 takes out j4 and shifts the rest, so index 20 then holds j21,
             // which gets 1 of 2 bytes. The three edits lie in different places, yet cost one
             // removal and one insertion.
             republish([&] {
                 queue.erase(queue.begin() + 4);
                 queue.push_back(job("n1", TransferState::queued));
                 queue[20].bytesCompleted = 1, queue[20].bytesTotal = 2;
             });
         }, 1, 1},
        {"the expanded card gone and back at the end", [&] {
             republish([&] {
                 const auto at = std::find_if(queue.begin(), queue.end(), [](const auto& r) { return r.id == "j8"; });
                 // The row is copied out before the erase, which invalidates the iterator. The
                 // expanded j8 returns within the same publish, so the model sees it moved and its
                 // card must come back still expanded.
                 QueueSnapshot moved = *at;
                 queue.erase(at);
                 queue.push_back(std::move(moved));
             });
         }, -1, -1},
        {"a new run in the middle", [&] {
             republish([&] {
                 // Inserting at the same index each time puts the rows in reverse, m4 first and m0
                 // last. They form one unbroken run, which is why a single insertion is expected.
                 for (int i = 0; i < 5; ++i) queue.insert(queue.begin() + 10, job("m" + std::to_string(i), TransferState::queued));
             });
         }, 0, 1},
        {"every other row gone", [&] {
             republish([&] {
                 // The queue has 65 rows here, and the 33 at even indexes stay. The expanded j8 is
                 // last, at index 64, so it survives and the checks below still meet an expanded
                 // card.
                 std::vector<QueueSnapshot> kept;
                 for (std::size_t i = 0; i < queue.size(); i += 2) kept.push_back(queue[i]);
                 queue = kept;
             });
         }, 1, 1},
        {"reversed", [&] { republish([&] { std::reverse(queue.begin(), queue.end()); }); }, -1, -1},
        {"a job twice", [&] { republish([&] { queue.push_back(queue[3]); }); }, -1, -1},
        {"the twin gone, a row changed", [&] {
             republish([&] {
                 // pop_back removes the second copy added by the case before. After the reversal
                 // index 1 holds j59, whose 3 of 4 bytes give the "75.0%" checked after the loop.
                 queue.pop_back();
                 queue[1].bytesCompleted = 3, queue[1].bytesTotal = 4;
             });
         }, -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto before = presenter.resultModel().counts();
        c.change();
        const auto after = presenter.resultModel().counts();
        if (c.removals >= 0) EXPECT_EQ(after.removed - before.removed, c.removals);
        if (c.insertions >= 0) EXPECT_EQ(after.inserted - before.inserted, c.insertions);
        // The rows the filter shows, first occurrence of an id kept.
        std::vector<std::string> expected, order;
        // The expected order is worked out here from the queue and the filter, independently of
        // the presenter, after every case. A repeated id is listed once, at its first place, which
        // the case with a job twice needs.
        const QueueTrackFilter filter = model.selectedQueueTrack();
        for (const QueueSnapshot& row : queue) {
            const bool visible = filter == QueueTrackFilter::overview ||
                                 row.mediaTrack == (filter == QueueTrackFilter::photo ? MediaTrack::photo : MediaTrack::video);
            if (visible && std::find(expected.begin(), expected.end(), row.id) == expected.end()) expected.push_back(row.id);
        }
        for (const auto& item : presenter.resultModel().rows()) order.push_back(item.jobID);
        EXPECT_EQ(order, expected);
        // Each card is compared with its source row, so a card left over from an earlier state
        // shows up even when the order is right. An expanded card must have a list and a collapsed
        // one must not, and progress appears once a row's total is above zero.
        for (const auto& item : presenter.resultModel().rows()) {
            const auto row = std::find_if(queue.begin(), queue.end(), [&](const auto& r) { return r.id == item.jobID; });
            ASSERT_NE(row, queue.end());
            EXPECT_EQ(item.expanded, model.expandedQueueJobs().count(item.jobID) > 0) << item.jobID;
            EXPECT_EQ(item.files != nullptr, item.expanded) << item.jobID;
            EXPECT_EQ(item.hasProgress, row->bytesTotal > 0) << item.jobID;
        }
    }
    EXPECT_EQ(card(presenter, queue[1].id)->percentText, "75.0%");

    // A row changed while another filter hid it shows its change once shown again.
    model.setSelectedQueueTrack(QueueTrackFilter::video);
    // Finds j59, the first photo row, whose card last read "75.0%". It now gets 1 of 8 bytes while
    // the video filter hides it, so showing "12.5%" later proves that no stale card was brought
    // back.
    const auto hidden = std::find_if(queue.begin(), queue.end(), [](const auto& r) { return r.mediaTrack == MediaTrack::photo; });
    ASSERT_NE(hidden, queue.end());
    ASSERT_EQ(card(presenter, hidden->id), nullptr);
    hidden->bytesCompleted = 1, hidden->bytesTotal = 8;
    model.setQueue(queue);
    model.setSelectedQueueTrack(QueueTrackFilter::photo);
    ASSERT_NE(card(presenter, hidden->id), nullptr);
    EXPECT_EQ(card(presenter, hidden->id)->percentText, "12.5%");
}

TEST(QueueResultsPresenterTest, FileListsFollowTheCardAndItsSearch) {
    ScriptedAppModel model;
    model.setQueue({job("a", TransferState::queued), job("b", TransferState::queued)});
    model.setQueueFiles({{"a", {file("f1", "Day 1/свадьба.mov"), file("f2", "Day 1/Ceremony/A001.MOV")}},
                         {"b", {file("g1", "b.mov")}}});
    // Job "a" has a further page at offset 250, so without a search its card would offer more.
    // This is what makes the checks on moreOffered below meaningful.
    model.setQueueFileNextOffset({{"a", 250}});
    QueueViewPresenter presenter;
    presenter.setAppModel(&model);
    EXPECT_EQ(presenter.fileModel("a"), nullptr);  // built only when opened
    presenter.showFiles("a", true);
    ASSERT_NE(presenter.fileModel("a"), nullptr);
    EXPECT_EQ(fileIDs(presenter, "a"), (Calls{"f1", "f2"}));
    EXPECT_TRUE(presenter.hasExpandedCards());

    // The query is in capitals and the path in small letters, so this pins matching that ignores
    // case for Cyrillic too, not just for ASCII.
    presenter.setFileSearch("a", "СВАДЬБА");
    EXPECT_EQ(fileIDs(presenter, "a"), (Calls{"f1"}));
    EXPECT_FALSE(card(presenter, "a")->moreOffered);
    // Spaces alone filter nothing out and both files return, yet more files are still not offered:
    // the search counts as active while its text isn't empty.
    presenter.setFileSearch("a", "  ");
    EXPECT_EQ(fileIDs(presenter, "a"), (Calls{"f1", "f2"}));
    EXPECT_FALSE(card(presenter, "a")->moreOffered);
    // The word occurs in the folder part of f2's path, "Day 1/Ceremony/A001.MOV", so the search
    // covers the whole displayed path and not just the file name.
    presenter.setFileSearch("a", "ceremony");
    EXPECT_EQ(fileIDs(presenter, "a"), (Calls{"f2"}));

    // The search outlives a collapse; the list does not.
    presenter.showFiles("a", false);
    EXPECT_EQ(presenter.fileModel("a"), nullptr);
    EXPECT_EQ(card(presenter, "a")->files, nullptr);
    EXPECT_FALSE(presenter.hasExpandedCards());
    presenter.showFiles("a", true);
    EXPECT_EQ(presenter.fileSearch("a"), "ceremony");
    EXPECT_EQ(fileIDs(presenter, "a"), (Calls{"f2"}));

    // A selection mark reaches its row.
    model.setQueueFileSelectionPending({"f2"});
    ASSERT_EQ(presenter.fileModel("a")->rows().size(), 1u);
    EXPECT_TRUE(presenter.fileModel("a")->rows()[0].pending);
    EXPECT_FALSE(presenter.fileModel("a")->rows()[0].face.checkable);

    // Escape: the focused open card, else the first open one.
    presenter.showFiles("b", true);
    EXPECT_EQ(presenter.escapeTarget("b"), "b");
    EXPECT_EQ(presenter.escapeTarget(""), "a");
    EXPECT_EQ(presenter.escapeTarget("zzz"), "a");

    // The job leaves while expanded: its card, list and search go; later clicks send nothing.
    model.setQueue({job("b", TransferState::queued)});
    EXPECT_EQ(card(presenter, "a"), nullptr);
    EXPECT_EQ(presenter.fileModel("a"), nullptr);
    EXPECT_EQ(presenter.fileSearch("a"), "");
    // Opening the cards has already recorded commands, so the record is cleared here. Otherwise
    // the empty list expected below could not show that the clicks on the departed job sent
    // nothing.
    model.clearCalls();
    presenter.showFiles("a", false);
    presenter.performProjectCommand("a");
    presenter.openProjectFolder("a");
    presenter.loadMoreFiles("a");
    presenter.reloadFiles("a");
    presenter.setFileIncluded("a", "f1", false);
    // A search for a job that isn't published isn't stored either, so a job that comes back under
    // the same id doesn't inherit text typed after it left.
    presenter.setFileSearch("a", "x");
    EXPECT_EQ(model.calls(), Calls{});
    EXPECT_EQ(presenter.fileSearch("a"), "");
}

TEST(QueueResultsPresenterTest, CommandsNameTheirJobAndFile) {
    using S = TransferState;
    ScriptedAppModel model;
    auto done = job("done", S::verified);
    // All 600 selected files are verified, which is what leaves this job without a project
    // command. The folder can still be opened.
    done.verifiedFiles = done.selectedFiles;
    model.setQueue({job("q", S::queued), job("s", S::skipped_for_now), job("f", S::failed_needs_attention), done});
    // The files come in pairs that differ, besides the id, in one field: v and m in whether the
    // local file exists, c and n in having 40 or 0 durable bytes. A different outcome within a
    // pair can thus be put down to that field.
    auto verified = file("v", "a/v.mov");
    verified.verificationState = "verified";
    verified.localPath = "/media/d/a/v.mov";
    verified.localFileExists = true;
    auto missing = verified;
    missing.id = "m";
    missing.localFileExists = false;
    auto current = file("c", "a/c.mov");
    current.isCurrent = true;
    current.durableBytes = 40;
    auto fresh = current;
    fresh.id = "n";
    fresh.durableBytes = 0;
    // All five files belong to "q". Asking for v under job "s" must therefore find nothing,
    // although the id exists elsewhere.
    model.setQueueFiles({{"q", {verified, missing, current, fresh, file("i", "a/i.mov")}}});
    QueueViewPresenter presenter;
    presenter.setAppModel(&model);
    model.clearCalls();

    // The project command follows the row's state: queued defers, skipped restores, failed
    // retries. An empty call list is an expectation in its own right and means the presenter
    // stopped the request before it reached the model.
    const struct {
        const char* what;
        std::function<void()> act;
        Calls calls;
    } cases[] = {
        {"defer", [&] { presenter.performProjectCommand("q"); }, {"deferProject(q)"}},
        {"put back", [&] { presenter.performProjectCommand("s"); }, {"restoreDeferredProject(s)"}},
        {"retry", [&] { presenter.performProjectCommand("f"); }, {"retryFailedProject(f)"}},
        {"fully verified: no command", [&] { presenter.performProjectCommand("done"); }, {}},
        {"folder", [&] { presenter.openProjectFolder("done"); }, {"openProjectFolder(done)"}},
        {"expand", [&] { presenter.showFiles("q", true); }, {"toggleQueueJobFiles(q, true)"}},
        {"more", [&] { presenter.loadMoreFiles("q"); }, {"loadMoreQueueJobFiles(q)"}},
        {"read again", [&] { presenter.reloadFiles("q"); }, {"loadQueueJobFiles(q)"}},
        {"exclude", [&] { presenter.setFileIncluded("q", "i", false); }, {"setQueueFileIncluded(i, false, q)"}},
        {"a verified file is not re-selected", [&] { presenter.setFileIncluded("q", "v", false); }, {}},
        {"nor the current one", [&] { presenter.setFileIncluded("q", "c", false); }, {}},
        {"reveal", [&] { presenter.revealFile("q", "v"); }, {"revealVerifiedFile(v)"}},
        {"open", [&] { presenter.openFile("q", "v"); }, {"openVerifiedFile(v)"}},
        {"not on a disk: nothing", [&] {
             // Both actions run in one case and must both stay silent. The file is verified and
             // has a path, so the missing local file is what stops them.
             presenter.revealFile("q", "m");
             presenter.openFile("q", "m");
         }, {}},
        {"partial", [&] { presenter.revealPartial("q", "c"); }, {"revealActivePartial(c)"}},
        {"no checkpoint yet: nothing", [&] { presenter.revealPartial("q", "n"); }, {}},
        {"a file of another job: nothing", [&] { presenter.revealFile("s", "v"); }, {}},
        {"an unknown file: nothing", [&] { presenter.setFileIncluded("q", "zzz", true); }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing before each action ties the recorded calls to that case alone, so an extra
        // command fails the comparison just as a missing one does.
        model.clearCalls();
        c.act();
        EXPECT_EQ(model.calls(), c.calls);
    }
}

}  // namespace queue_results_test
}  // namespace vandrel
