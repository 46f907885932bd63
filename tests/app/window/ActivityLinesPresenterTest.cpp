// The archive stand-in's activity lines: the elapsed texts in tables, and a presenter over an
// engine-less model (what it shows follows the model).
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "app_model/AppModel.h"
#include "ui/screens/ActivityLinesPresenter.h"

namespace vandrel {
namespace {

using namespace std::chrono_literals;

// Checks how activity times become text and how the presenter turns model state into what is
// shown. The table covers the pure formatting function; the fixture then drives a real model with
// a hand-moved clock, so elapsed times are exact and need no waiting. State is set on the model
// and read back through the presenter, while tick() brings the elapsed line up to date after the
// clock moves.
TEST(ActivityLinesPresenterTest, ElapsedTexts) {
    struct Case {
        Duration activity;
        Duration phase;
        const char* line;
    };
    // Negative times count as zero and fractions are cut, not rounded: 59.999 s gives 0:59. The
    // phase is left out when it equals the activity in whole seconds, as with 61.3 s and 61 s.
    // Hours appear from 3600 s on and are not folded into days.
    const Case cases[] = {
        {0s, 0s, "Прошло 0:00"},
        {-5s, -5s, "Прошло 0:00"},
        {59s + 999ms, 59s + 999ms, "Прошло 0:59"},
        {61s, 61s, "Прошло 1:01"},
        {61s, 4s, "Прошло 1:01, этап 0:04"},
        {61s + 300ms, 61s, "Прошло 1:01"},
        {3599s, 10s, "Прошло 59:59, этап 0:10"},
        {3600s, 3600s, "Прошло 1:00:00"},
        {100h + 2min + 3s, 0s, "Прошло 100:02:03, этап 0:00"},
    };
    for (const Case& c : cases) EXPECT_EQ(activityElapsedLine(c.activity, c.phase), c.line);
}

class ActivityLinesPresenterModelTest : public ::testing::Test {
protected:
    std::unique_ptr<AppModel> makeModel() {
        AppModelEnvironment env;
        env.defaults = defaults_;
        env.clock = clock_;
        env.arguments = {"vandrel", "--sources-preview"};
        env.updateSigningPublicKeyBase64 = std::optional<std::string>();
        return std::make_unique<AppModel>(std::move(env), true);
    }

    std::shared_ptr<platform::MemoryKeyValueStore> defaults_ = std::make_shared<platform::MemoryKeyValueStore>();
    // Shared with the model, so advancing it here moves the model's time as well.
    std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
};

TEST_F(ActivityLinesPresenterModelTest, FollowsTheModel) {
    auto model = makeModel();
    ActivityLinesPresenter presenter;
    presenter.setModel(model.get());
    EXPECT_EQ(presenter.activityTitle(), "Изолированный acceptance profile");
    EXPECT_EQ(presenter.activityDetail(), "Live Queue SQLite не открывается.");
    EXPECT_FALSE(presenter.progressKnown());
    EXPECT_EQ(presenter.errorMessage(), "");
    EXPECT_EQ(presenter.recoveryMessage(), "Recovery ещё не запускался");
    EXPECT_EQ(presenter.elapsedLine(), "Прошло 0:00");

    // These 75 s pass before the new activity begins and must not be counted in its elapsed time.
    clock_->advance(75s);
    model->setActivity("Сканирование диска", "Шаг 2", 0.25, true);
    EXPECT_EQ(presenter.activityTitle(), "Сканирование диска");
    EXPECT_EQ(presenter.activityDetail(), "Шаг 2");
    EXPECT_TRUE(presenter.progressKnown());
    EXPECT_DOUBLE_EQ(presenter.progress(), 0.25);
    EXPECT_TRUE(presenter.needsAttention());
    EXPECT_EQ(presenter.elapsedLine(), "Прошло 0:00") << "a new activity starts its clock";
    clock_->advance(12s);
    // Attached after setActivity, so the count covers only what the ticks below announce: one
    // signal for the change to 0:12, none for the second tick with the clock standing still.
    QSignalSpy changed(&presenter, &ActivityLinesPresenter::changed);
    presenter.tick();
    EXPECT_EQ(presenter.elapsedLine(), "Прошло 0:12");
    EXPECT_EQ(changed.count(), 1);
    presenter.tick();
    EXPECT_EQ(changed.count(), 1) << "an unchanged line is not announced";

    model->setActivity("Сканирование диска", "Шаг 3", 7.0, false);
    EXPECT_DOUBLE_EQ(presenter.progress(), 1.0) << "progress is clamped";
    // NaN compares false with both bounds, so a plain clamp would let it through; it has to come
    // out as 0.
    model->setActivity("Сканирование диска", "Шаг 3", std::nan(""), false);
    EXPECT_DOUBLE_EQ(presenter.progress(), 0.0);

    model->setErrorMessage(std::string("Диск <b>не</b> найден"));
    EXPECT_EQ(presenter.errorMessage(), "Диск <b>не</b> найден");
    RecoverySummary recovery{1, 0, 0, 0, "Восстановлено задач: 1"};
    model->setRecovery(recovery);
    EXPECT_EQ(presenter.recoveryMessage(), "Восстановлено задач: 1");

    // Detaching must leave empty text, not the last activity's title. The presenter is also
    // declared after the model, so it is destroyed first.
    presenter.setModel(nullptr);
    EXPECT_EQ(presenter.activityTitle(), "");
}

}  // namespace
}  // namespace vandrel
