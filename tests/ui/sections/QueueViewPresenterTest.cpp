// The queue section's presenter over a scripted model (manual clock): which row is the active
// transfer by filter, the summary card of the filter, a signal per card only when its values
// changed, the seconds without data advancing on the refresh stamp alone, the shown row
// leaving the queue and a model that goes away.
#include "ui/sections/QueueViewPresenter.h"

#include <QSignalSpy>
#include <QVariantList>

#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <memory>

#include <gtest/gtest.h>

#include "ScriptedAppModel.h"
#include "sections/QueueRowFixture.h"

namespace vandrel {
namespace {

using test::ScriptedAppModel;

// Drives a queue presenter through a scripted model and compares the maps it exposes with literal
// Russian texts. A test scripts rows with `job`, attaches the model, then changes one model
// property at a time. Values and signal counts are read straight after each setter with no event
// loop run in between, so the presenter has to react before the setter returns. The manual clock
// moves only when a test advances it, which keeps texts about elapsed time exact.
QueueSnapshot job(const std::string& id, TransferState state, MediaTrack track = MediaTrack::video) {
    return test::queueRow(id, state, track);
}

// With no transfer the map has no such key; an absent key gives an invalid QVariant, which reads
// as an empty string, the table's mark for "none".
QString shownProject(const QueueViewPresenter& presenter) {
    return presenter.activeTransfer().value("projectName").toString();
}

TEST(QueueViewPresenterTest, ActiveRowByFilter) {
    // The first matching row in queue order wins, not the busiest one: with a queued, b in
    // retry_backoff and c downloading, b is shown. Each filter case puts the other track's row
    // first or alone, so a presenter that ignored the filter would show it.
    const struct {
        const char* what;
        QueueTrackFilter filter;
        std::vector<QueueSnapshot> queue;
        const char* shown;  // "" for none
    } cases[] = {
        {"empty queue", QueueTrackFilter::overview, {}, ""},
        {"queued and verified rows are no transfer", QueueTrackFilter::overview,
         {job("a", TransferState::queued), job("b", TransferState::verified), job("c", TransferState::paused)}, ""},
        {"the first active row", QueueTrackFilter::overview,
         {job("a", TransferState::queued), job("b", TransferState::retry_backoff), job("c", TransferState::downloading)},
         "Проект b"},
        {"a failed row counts", QueueTrackFilter::overview, {job("a", TransferState::failed_needs_attention)}, "Проект a"},
        {"the photo filter skips video rows", QueueTrackFilter::photo,
         {job("v", TransferState::downloading), job("p", TransferState::verifying, MediaTrack::photo)}, "Проект p"},
        {"the video filter skips photo rows", QueueTrackFilter::video,
         {job("p", TransferState::downloading, MediaTrack::photo)}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedAppModel model;
        // Filter and queue are set before the model is attached, so this covers the first read on
        // attaching, not the reaction to later changes.
        model.setSelectedQueueTrack(c.filter);
        model.setQueue(c.queue);
        QueueViewPresenter presenter;
        presenter.setAppModel(&model);
        // Wrapping in std::string compares the characters; a bare `c.shown != ""` would compare
        // two pointers.
        EXPECT_EQ(presenter.hasActiveTransfer(), std::string(c.shown) != "");
        EXPECT_EQ(shownProject(presenter), QString::fromUtf8(c.shown));
    }
}

TEST(QueueViewPresenterTest, SummaryCardByFilter) {
    ScriptedAppModel model;
    QueueViewPresenter presenter;
    presenter.setAppModel(&model);
    // The spy starts after the attachment, so signals from attaching are not counted.
    QSignalSpy summary(&presenter, &QueueViewPresenter::summaryCardChanged);
    EXPECT_EQ(presenter.summaryKind(), "");

    QueueAggregateSummary totals;
    totals.remainingProjects = 2;
    model.setQueueAggregate(totals);
    EXPECT_EQ(presenter.summaryKind(), "") << "an empty queue shows no totals";
    EXPECT_EQ(summary.count(), 0);
    // The totals set earlier become visible once the queue has a row, without being set again.
    model.setQueue({job("a", TransferState::queued)});
    EXPECT_EQ(presenter.summaryKind(), "aggregate");
    EXPECT_EQ(summary.count(), 1);
    // The chained `value` calls fall back to empty defaults, so a missing metric fails the
    // comparison instead of crashing. The text shows the 2 remaining projects although the queue
    // has one row: it comes from the totals, not from counting rows.
    EXPECT_EQ(presenter.summaryCard().value("metrics").toList().value(0).toMap().value("value"), "2 осталось");

    model.setQueue({job("a", TransferState::queued), job("b", TransferState::queued)});
    EXPECT_EQ(summary.count(), 1) << "the same totals signal nothing";

    // Under a track filter the card needs that track's forecast and does not fall back to the
    // totals, which would still be available here.
    model.setSelectedQueueTrack(QueueTrackFilter::photo);
    EXPECT_EQ(presenter.summaryKind(), "") << "no photo forecast";
    // A default forecast is enough: the track's entry in the map decides whether the card shows.
    model.setCapacityForecasts({{MediaTrack::photo, CapacityForecast{}}});
    EXPECT_EQ(presenter.summaryKind(), "capacity");
    EXPECT_EQ(presenter.summaryCard().value("title"), "Ёмкость диска · Фото");
    // The count is taken as a baseline because the number of signals from the two steps above is
    // not fixed here.
    const int before = summary.count();
    model.setCapacityForecasts({{MediaTrack::photo, CapacityForecast{}}, {MediaTrack::video, CapacityForecast{}}});
    EXPECT_EQ(summary.count(), before) << "another track's forecast changes nothing shown";
    // The video forecast is already in the model, so the filter change alone has to switch the
    // card.
    model.setSelectedQueueTrack(QueueTrackFilter::video);
    EXPECT_EQ(presenter.summaryCard().value("title"), "Ёмкость диска · Видео");
}

TEST(QueueViewPresenterTest, SignalsOnlyOnChangeAndAdvancesOnTheRefreshStamp) {
    ScriptedAppModel model;
    QueueSnapshot stalled = job("a", TransferState::downloading);
    stalled.lastByteAt = model.clock().now() - std::chrono::seconds(20);
    model.setQueue({stalled});
    QueueViewPresenter presenter;
    presenter.setAppModel(&model);
    QSignalSpy active(&presenter, &QueueViewPresenter::activeTransferChanged);
    const auto activityTitle = [&] { return presenter.activeTransfer().value("activity").toMap().value("title").toString(); };
    EXPECT_EQ(activityTitle(), "Нет данных 20 сек.");

    // The stamp goes from unset to the current time and the texts come out equal, so a rebuild on
    // its own must not signal.
    model.setQueueLastRefreshedAt(model.clock().now());
    EXPECT_EQ(active.count(), 0) << "the same moment, the same texts";
    model.manualClock().advance(std::chrono::seconds(5));
    EXPECT_EQ(activityTitle(), "Нет данных 20 сек.") << "no timer of its own";
    // Writing the stamp makes the presenter read the clock again: 20 seconds at the start plus the
    // 5 advanced gives 25.
    model.setQueueLastRefreshedAt(model.clock().now());
    EXPECT_EQ(activityTitle(), "Нет данных 25 сек.");
    EXPECT_EQ(active.count(), 1);
    EXPECT_GT(presenter.lastPublishNanoseconds(), 0);

    model.setQueue({stalled, job("b", TransferState::queued)});
    EXPECT_EQ(active.count(), 1) << "a row behind the shown one changes nothing shown";

    model.setQueue({job("b", TransferState::queued)});
    EXPECT_FALSE(presenter.hasActiveTransfer()) << "the shown row left";
    EXPECT_TRUE(presenter.activeTransfer().isEmpty());
    // One signal came from the 25-second text and one from the row leaving; the added row b gave
    // none.
    EXPECT_EQ(active.count(), 2);
}

// The last byte's time of day follows the user's locale and ICU's default zone when either
// changes between two refreshes (the formatter behind it is kept between calls).
TEST(QueueViewPresenterTest, TheLastByteTimeFollowsTheLocaleAndTheZone) {
    UErrorCode status = U_ZERO_ERROR;
    // ICU's default locale and zone belong to the whole process, so both are saved here and
    // restored at the end for the tests that run after this one.
    const icu::Locale savedLocale = icu::Locale::getDefault();
    const std::unique_ptr<icu::TimeZone> savedZone(icu::TimeZone::createDefault());
    icu::Locale::setDefault(icu::Locale("ru_RU"), status);
    // adoptDefault takes ownership of the zone, so the result of createTimeZone is not deleted
    // here.
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("UTC"));

    ScriptedAppModel model;
    QueueSnapshot row = job("a", TransferState::downloading);
    // Subtracting the remainder 28800 gives midnight UTC, and 8 hours and 5 seconds are added to
    // it. The result is 08:00:05 in UTC and 17:00:05 in Tokyo, nine hours ahead.
    row.lastByteAt = fromSecondsSince1970(1'800'000'000.0 - 1'800'000'000 % 86400 + 8 * 3600 + 5);
    model.setQueue({row});
    QueueViewPresenter presenter;
    presenter.setAppModel(&model);
    const auto lastByte = [&] {
        for (const QVariant& detail : presenter.activeTransfer().value("details").toList())
            if (detail.toMap().value("label").toString() == "Последний полученный байт")
                return detail.toMap().value("value").toString();
        return QString();
    };
    // Neighbouring cases change one thing at a time: the locale, then the zone, then the locale. A
    // kept formatter that checked only one of the two would give a stale text in some row. The
    // English times have a narrow no-break space before AM and PM.
    const struct {
        const char* what;
        const char* locale;
        const char* zone;
        QString expected;
    } cases[] = {
        {"Russian, UTC", "ru_RU", "UTC", "08:00:05"},
        {"English, UTC", "en_US", "UTC", QString::fromUtf8("8:00:05\u202FAM")},
        {"English, Tokyo", "en_US", "Asia/Tokyo", QString::fromUtf8("5:00:05\u202FPM")},
        {"Russian again, Tokyo", "ru_RU", "Asia/Tokyo", "17:00:05"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        icu::Locale::setDefault(icu::Locale(c.locale), status);
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(c.zone));
        model.setQueueLastRefreshedAt(model.clock().now());
        // Moving the clock after the stamp is written gives the next case a different stamp, so
        // its refresh is a real change.
        model.manualClock().advance(std::chrono::seconds(1));
        EXPECT_EQ(lastByte(), c.expected);
    }
    // The checks in the loop are non-fatal, so a failed case still reaches this restore.
    // setDefault copies the zone, and savedZone keeps its own.
    icu::Locale::setDefault(savedLocale, status);
    icu::TimeZone::setDefault(*savedZone);
}

TEST(QueueViewPresenterTest, ModelThatGoesAway) {
    // The model is on the heap so that it can be destroyed while the presenter is still alive.
    auto model = std::make_unique<ScriptedAppModel>();
    model->setQueue({job("a", TransferState::downloading)});
    model->setQueueAggregate(QueueAggregateSummary{});
    QueueViewPresenter presenter;
    presenter.setModel(model.get());
    // Fatal checks, because the empty values expected below would prove nothing if the cards had
    // never been filled.
    ASSERT_TRUE(presenter.hasActiveTransfer());
    ASSERT_EQ(presenter.summaryKind(), "aggregate");
    // Destroying the model must clear both cards and leave a null pointer, not a dangling one.
    model.reset();
    EXPECT_FALSE(presenter.hasActiveTransfer());
    EXPECT_EQ(presenter.summaryKind(), "");
    EXPECT_EQ(presenter.model(), nullptr);
}

}  // namespace
}  // namespace vandrel
