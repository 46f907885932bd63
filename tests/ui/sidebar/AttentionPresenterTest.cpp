// The attention sheet's presenter over a scripted model: the rows follow the queue diffed by
// id (a refresh of 2,000 rows touches only what changed), the banners, the success state, and
// the actions read the model at the press.
#include "ui/shell/AttentionPresenter.h"

#include <QSignalSpy>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ScriptedAppModel.h"

namespace vandrel {
namespace {

using test::ScriptedAppModel;
using TS = TransferState;

// Builds a job with the fields the sheet reads. The track defaults to video because the video
// banner ignores photo jobs, so a test about photos has to say so.
QueueSnapshot attentionJob(const std::string& id, TS state, std::optional<std::string> lastError = std::nullopt,
                  MediaTrack track = MediaTrack::video) {
    QueueSnapshot job;
    job.id = id;
    job.projectName = "Проект " + id;
    job.state = state;
    job.lastError = std::move(lastError);
    job.mediaTrack = track;
    return job;
}

// Reads the row model the view uses, not the queue, so a row missed or misplaced by the diff would
// show up.
std::vector<std::string> shownIDs(const AttentionPresenter& presenter) {
    std::vector<std::string> ids;
    for (const AttentionRow& r : presenter.rowModel().rows()) ids.push_back(r.id);
    return ids;
}

// Looks the role up backwards, from its name to its number. A name not in the table gives role 0
// and not an error, so a misspelt name shows as a wrong value.
QVariant role(const AttentionPresenter& presenter, int index, const char* name) {
    const auto& rows = presenter.rowModel();
    return rows.data(rows.index(index), rows.roleNames().key(name));
}

TEST(AttentionPresenterTest, RowsAreTheAttentionJobsInQueueOrder) {
    ScriptedAppModel model;
    AttentionPresenter presenter;
    presenter.setAppModel(&model);
    EXPECT_EQ(presenter.count(), 0);
    // An empty queue already counts as the success state.
    EXPECT_TRUE(presenter.allClear());

    // Seven jobs give four rows. Waiting for the network is not a matter for the user and stays
    // out with the downloading and verified jobs, while both kinds of waiting for a disk are in.
    // The queue's order is kept.
    model.setQueue({attentionJob("1", TS::downloading), attentionJob("2", TS::insufficient_space), attentionJob("3", TS::waiting_for_network),
                    attentionJob("4", TS::failed_needs_attention, "ffprobe: moov atom not found"),
                    attentionJob("5", TS::waiting_for_disk), attentionJob("6", TS::waiting_for_new_disk), attentionJob("7", TS::verified)});
    EXPECT_EQ(shownIDs(presenter), (std::vector<std::string>{"2", "4", "5", "6"}));
    EXPECT_FALSE(presenter.allClear());
    EXPECT_EQ(role(presenter, 0, "jobID").toString(), "2");
    EXPECT_EQ(role(presenter, 0, "projectName").toString(), "Проект 2");
    EXPECT_EQ(role(presenter, 0, "symbol").toString(), "externaldrive.badge.exclamationmark");
    EXPECT_EQ(role(presenter, 0, "tint").toString(), "danger");
    EXPECT_EQ(role(presenter, 0, "actions").toString(), "attachDisk");
    // A job without an error gives an empty string, so the view has no missing value to handle.
    EXPECT_EQ(role(presenter, 0, "lastError").toString(), "");
    EXPECT_EQ(role(presenter, 1, "actions").toString(), "retryOrDefer");
    EXPECT_EQ(role(presenter, 1, "lastError").toString(), "ffprobe: moov atom not found");
    // The explanation is worked out from the error text. The test checks just its opening, so the
    // rest can be reworded.
    EXPECT_TRUE(role(presenter, 1, "explanation").toString().startsWith("Файл скачан полностью"));
    EXPECT_EQ(role(presenter, 2, "tint").toString(), "warning");
    EXPECT_EQ(role(presenter, 2, "symbol").toString(), "exclamationmark.triangle.fill");

    // The last one leaves: the success state.
    model.setQueue({attentionJob("1", TS::verified)});
    // The queue still holds a job, but a verified one: success depends on the rows, not on the
    // queue being empty.
    EXPECT_EQ(presenter.count(), 0);
    EXPECT_TRUE(presenter.allClear());
}

TEST(AttentionPresenterTest, TwoThousandRowsAreDiffedNotRebuilt) {
    ScriptedAppModel model;
    AttentionPresenter presenter;
    presenter.setAppModel(&model);
    std::vector<QueueSnapshot> queue;
    for (int i = 0; i < 2000; ++i)
        queue.push_back(attentionJob("job-" + std::to_string(i), i % 2 ? TS::waiting_for_disk : TS::failed_needs_attention,
                            "Ошибка " + std::to_string(i)));
    model.setQueue(queue);
    // An assertion that stops the test, because the differences counted below mean nothing unless
    // the first fill was complete.
    ASSERT_EQ(presenter.count(), 2000);
    // The spies and the copied counters start after the first fill. The counters keep adding up,
    // so the checks below compare them with this copy.
    QSignalSpy reset(presenter.rowsQml(), &QAbstractItemModel::modelReset);
    QSignalSpy countSpy(&presenter, &AttentionPresenter::countChanged);
    const auto before = presenter.rowModel().counts();

    // A refresh with the same rows and a byte count moving: nothing to tell the view.
    for (auto& job : queue) job.bytesCompleted += 1;
    // The byte count is not part of a shown row, so the 2,000 rows compare equal and no change is
    // reported.
    model.setQueue(queue);
    auto after = presenter.rowModel().counts();
    EXPECT_EQ(after.changed, before.changed);
    EXPECT_EQ(after.inserted, before.inserted);

    // One error changed, one removed, one added.
    queue[10].lastError = "Новая ошибка";
    // The row edited above stands before this one, so the removal does not shift it. The rows
    // after it slide up by one, which must not count as moves.
    queue.erase(queue.begin() + 20);
    queue.push_back(attentionJob("job-new", TS::insufficient_space));
    model.setQueue(queue);
    after = presenter.rowModel().counts();
    EXPECT_EQ(after.changed - before.changed, 1);
    EXPECT_EQ(after.removed - before.removed, 1);
    EXPECT_EQ(after.inserted - before.inserted, 1);
    EXPECT_EQ(after.moved, before.moved);
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(countSpy.count(), 0);  // still 2,000
    EXPECT_EQ(presenter.count(), 2000);
}

TEST(AttentionPresenterTest, Banners) {
    ScriptedAppModel model;
    AttentionPresenter presenter;
    presenter.setAppModel(&model);
    // Without jobs or damaged files the banners are empty texts.
    EXPECT_EQ(presenter.videoMessage(), "");
    EXPECT_EQ(presenter.damagedTitle(), "");
    EXPECT_EQ(presenter.damagedDetail(), "");

    std::vector<SourceUnplayableFile> files;
    for (int i = 1; i <= 7; ++i) files.push_back({"Съёмка", "/Видео/clip" + std::to_string(i) + ".mov", "t"});
    QSignalSpy damaged(&presenter, &AttentionPresenter::damagedChanged);
    model.setSourceUnplayableFiles(files);
    // The title counts all seven files while the detail names the first five, so clip5 is there
    // and clip6 is not.
    EXPECT_EQ(presenter.damagedTitle(), "Повреждены уже в Dropbox · 7");
    EXPECT_TRUE(presenter.damagedDetail().contains("clip5.mov (Съёмка)"));
    EXPECT_FALSE(presenter.damagedDetail().contains("clip6.mov"));
    // Setting an equal list again sends no second signal, so the view does not rebuild the banner
    // for nothing.
    model.setSourceUnplayableFiles(files);
    EXPECT_EQ(damaged.count(), 1);

    // A photo job never raises the video banner.
    model.setQueue({attentionJob("p", TS::failed_needs_attention, "ffprobe: bad", MediaTrack::photo)});
    EXPECT_EQ(presenter.videoMessage(), "");
    model.setQueue({attentionJob("v", TS::failed_needs_attention, "ffprobe: moov atom not found")});
    // The expected text is taken from the model, so the test checks that it is passed on and does
    // not fix its wording.
    EXPECT_EQ(presenter.videoMessage().toStdString(), *model.videoAttentionMessageVariant());
    EXPECT_EQ(presenter.videoActionTitle(), "Повторить");
    model.setQueue({attentionJob("v", TS::failed_needs_attention, "Размер файла не совпал с Dropbox")});
    EXPECT_EQ(presenter.videoMessage().toStdString(), *model.videoAttentionMessageVariant());
    // The action follows the kind of failure: an ffprobe error offers a plain retry, while a size
    // mismatch offers to check and fix.
    EXPECT_EQ(presenter.videoActionTitle(), "Проверить и исправить");
    EXPECT_FALSE(presenter.allClear());
}

TEST(AttentionPresenterTest, ActionsReadTheModelAtThePress) {
    ScriptedAppModel model;
    AttentionPresenter presenter;
    presenter.setAppModel(&model);
    model.setQueue({attentionJob("photo", TS::failed_needs_attention, "Соединение разорвано", MediaTrack::photo),
                    attentionJob("video", TS::failed_needs_attention, "ffprobe: moov atom not found")});
    presenter.retry("photo");
    presenter.defer("video");
    // The photo job stands first in the queue and has failed too, but the banner's action looks
    // for a video job and passes over it.
    presenter.videoAction();  // a playback failure: the first failed video job again
    presenter.retry("gone");  // left the queue: no call
    presenter.defer("");
    // The same job now has another error. Nothing is set on the presenter, so the different call
    // below proves that the action reads the queue when pressed.
    model.setQueue({attentionJob("video", TS::failed_needs_attention, "Размер не совпал")});
    presenter.videoAction();  // not a playback failure: the search
    // Six presses give four calls: the unknown id and the empty one are looked up in the queue,
    // not found and dropped.
    EXPECT_EQ(model.calls(), (std::vector<std::string>{"retryFailedProject(photo)", "deferProject(video)",
                                                       "retryFailedProject(video)",
                                                       "findExactReplacementInDropbox(video)"}));
}

TEST(AttentionPresenterTest, ModelGoneEmptiesTheSheet) {
    // Held by a pointer so that the model can be destroyed while the presenter still lives.
    auto model = std::make_unique<ScriptedAppModel>();
    AttentionPresenter presenter;
    presenter.setAppModel(model.get());
    model->setQueue({attentionJob("v", TS::failed_needs_attention, "ffprobe: x")});
    model->setSourceUnplayableFiles({{"Съёмка", "/a.mov", "t"}});
    // The model goes without setAppModel(nullptr) being called, so the presenter has to notice the
    // destruction itself and clear its rows and banners.
    model.reset();
    EXPECT_EQ(presenter.count(), 0);
    EXPECT_EQ(presenter.videoMessage(), "");
    EXPECT_EQ(presenter.damagedTitle(), "");
    EXPECT_TRUE(presenter.allClear());
    // After that both actions must do nothing; a pointer kept to the old model would be used after
    // its end here.
    presenter.retry("v");
    presenter.videoAction();
}

}  // namespace
}  // namespace vandrel
