// The bandwidth limit and keep-awake switch of the settings screen, on the real engine.
#include <unicode/locid.h>

#include "TrackRunTestSupport.h"
#include "store/StoreError.h"
#include "transfer/GlobalBandwidthLimiter.h"

namespace vandrel::test {
namespace {

// Each test sets model properties as the settings screen would, lets the model settle, then
// compares what the model publishes with the app_settings row, the engine's own value or the error
// line. Checks made before settle() see only what the model changes at once; those after it also
// see the engine's answer, including a value put back after a failed write.
class QueuePreferencesTest : public TrackRunTest {
protected:
    // Returns the raw JSON text, so a missing row (nullopt, nothing written) stays distinct from
    // {"mbps":null}, which is a stored choice of no limit.
    std::optional<std::string> storedLimit() {
        return value("SELECT value_json FROM app_settings WHERE key='bandwidth_limit';");
    }
};

TEST_F(QueuePreferencesTest, TheChoiceIsCheckedAppliedAndStored) {
    const std::string refused = "Введите скорость больше 0 и не выше 10000 Mbps.";
    const struct {
        const char* what;
        std::string choice;
        std::string custom;
        // nullopt both for a refused input and for an accepted choice of no limit; the stored and
        // error columns tell the two apart.
        std::optional<double> applied;  // configuredBandwidthMbps afterwards
        std::optional<std::string> stored;
        std::optional<std::string> error;
    } cases[] = {
        {"a decimal comma", "custom", "12,5", 12.5, R"({"mbps":12.5})", std::nullopt},
        {"a decimal point", "custom", "12.5", 12.5, R"({"mbps":12.5})", std::nullopt},
        {"the largest", "custom", "10000", 10000, R"({"mbps":10000.0})", std::nullopt},
        {"zero", "custom", "0", std::nullopt, std::nullopt, refused},
        {"negative", "custom", "-5", std::nullopt, std::nullopt, refused},
        {"above the largest", "custom", "10000.5", std::nullopt, std::nullopt, refused},
        {"a leading blank", "custom", " 50", std::nullopt, std::nullopt, refused},
        {"a unit after the number", "custom", "50 Mbps", std::nullopt, std::nullopt, refused},
        {"empty", "custom", "", std::nullopt, std::nullopt, refused},
        {"not a number", "custom", "nan", std::nullopt, std::nullopt, refused},
        {"a preset", "25", "", 25, R"({"mbps":25.0})", std::nullopt},
        {"a preset that does not parse: no limit", "fast", "", std::nullopt, R"({"mbps":null})", std::nullopt},
        {"unlimited", "unlimited", "", std::nullopt, R"({"mbps":null})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one database: without this, "zero" would find the 10000.0 row left by
        // "the largest" and its check for no row would fail.
        exec("DELETE FROM app_settings WHERE key='bandwidth_limit';");
        auto model = makeRunModel();
        model->setConfiguredBandwidthMbps(std::nullopt);
        model->setBandwidthChoice(c.choice);
        model->setCustomBandwidthMbps(c.custom);
        model->applyBandwidthChoice();
        settle(*model);
        EXPECT_EQ(model->errorMessage(), c.error);
        EXPECT_EQ(model->configuredBandwidthMbps(), c.applied);
        EXPECT_EQ(storedLimit(), c.stored);
        EXPECT_EQ(gateway_->core()->bandwidthLimiter().megabitsPerSecond(), c.applied);
        // A refused custom value must be stopped before the engine is asked, so the call appears
        // exactly in the cases that expect no error.
        EXPECT_EQ(called(gateway_->calls(), "setBandwidthLimit"), !c.error.has_value());
    }
}

TEST_F(QueuePreferencesTest, ARefusedLimitKeepsTheOneInForce) {
    auto model = makeRunModel();
    // Set on the model alone, which writes no row; that is why storedLimit() is still nullopt
    // after the failed attempt to save 80.
    model->setConfiguredBandwidthMbps(50.0);
    model->setBandwidthChoice("custom");
    model->setCustomBandwidthMbps("80");
    gateway_->fail("saveBandwidthLimit", std::make_exception_ptr(StoreError::execute("диск полон")));
    model->applyBandwidthChoice();
    settle(*model);
    EXPECT_EQ(model->errorMessage(), "Лимит скорости не сохранён: Ошибка SQLite: диск полон");
    EXPECT_EQ(model->configuredBandwidthMbps(), 50.0);
    EXPECT_EQ(storedLimit(), std::nullopt);

    // The limiter's own refusal (a preset beyond the largest limit).
    model->setErrorMessage(std::nullopt);
    // If the injected failure stayed, it would give the same message prefix and hide whether 20000
    // itself is refused.
    gateway_->clearFailures();
    model->setBandwidthChoice("20000");
    model->applyBandwidthChoice();
    settle(*model);
    ASSERT_TRUE(model->errorMessage());
    // A prefix test: rfind from position 0 can match only at the start, so the limiter's own
    // wording after it is left open.
    EXPECT_EQ(model->errorMessage()->rfind("Лимит скорости не сохранён: ", 0), 0u);
    EXPECT_EQ(model->configuredBandwidthMbps(), 50.0);
}

TEST_F(QueuePreferencesTest, TheDescriptionWritesNumbersInTheUsersLocale) {
    auto model = makeModel({}, true);
    EXPECT_EQ(model->bandwidthDescription(), "Без ограничения");
    const icu::Locale saved = icu::Locale::getDefault();
    const struct {
        const char* locale;
        double mbps;
        // The bracketed figure is the limit divided by 8, megabits to megabytes: 12.5 gives
        // 1.5625, and 10000 gives 1250, which German groups as 1.250.
        std::string text;
    } cases[] = {
        {"en_US_POSIX", 12.5, "Ограничено до 12,5 Mbps (1,5625) MB/s"},  // C/POSIX: Russian
        {"ru_RU", 80, "Ограничено до 80 Mbps (10) MB/s"},
        {"en_US", 12.5, "Ограничено до 12.5 Mbps (1.5625) MB/s"},
        {"de_DE", 10000, "Ограничено до 10.000 Mbps (1.250) MB/s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        UErrorCode status = U_ZERO_ERROR;
        // One model serves all cases, so the description has to follow the default locale at the
        // time of the call.
        icu::Locale::setDefault(icu::Locale(c.locale), status);
        model->setConfiguredBandwidthMbps(c.mbps);
        EXPECT_EQ(model->bandwidthDescription(), c.text);
    }
    UErrorCode status = U_ZERO_ERROR;
    // The ICU default is process-wide; left at de_DE, it would change number and time texts in
    // tests that run later.
    icu::Locale::setDefault(saved, status);
}

TEST_F(QueuePreferencesTest, KeepAwakeIsSetAtOnceAndInTheEngine) {
    auto idle = makeModel({}, true);
    idle->setPreventSleep(true);
    EXPECT_TRUE(idle->preventSleep());

    auto model = makeRunModel();
    model->setPreventSleep(true);
    // Checked before settle(): the switch shows its new value without waiting for the engine,
    // which is compared only afterwards.
    EXPECT_TRUE(model->preventSleep());
    settle(*model);
    EXPECT_TRUE(gateway_->core()->preventSleep());
    model->setPreventSleep(false);
    settle(*model);
    EXPECT_FALSE(gateway_->core()->preventSleep());
}

TEST_F(QueuePreferencesTest, AutomaticResumptionIsKeptOrPutBack) {
    auto idle = makeModel({}, true);
    idle->setAutoResume(true);
    EXPECT_FALSE(idle->autoResume());  // without an engine not even the property changes

    auto model = makeRunModel();
    model->setAutoResume(true);
    settle(*model);
    EXPECT_TRUE(model->autoResume());
    EXPECT_TRUE(gateway_->core()->autoResume());
    // Injected only after true has been accepted, so the value put back (true) differs from the
    // one requested (false).
    gateway_->fail("setAutoResume", std::make_exception_ptr(StoreError::execute("занято")));
    model->setAutoResume(false);
    // The new value shows at once; the failed write is noticed during settle(), which brings back
    // true and sets the error line.
    EXPECT_FALSE(model->autoResume());
    settle(*model);
    EXPECT_TRUE(model->autoResume());
    EXPECT_EQ(model->errorMessage(), "Не удалось сохранить автопродолжение: Ошибка SQLite: занято");
}

}  // namespace
}  // namespace vandrel::test
