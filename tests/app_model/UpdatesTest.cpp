// The update-check commands against a real TLS feed with manifests signed at test time: the
// feed text as typed, the states a check passes through, the failure count, the build sent,
// the program's version and key tests, and the six-hour loop on fake continuous timers.
#include <QTest>

#include "AppModelTestSupport.h"
#include "update/UpdateService.h"
#include "update/UpdateTestSupport.h"
#include "support/Crypto.h"
#include "support/TestTlsServer.h"

namespace vandrel::test {
namespace {

using namespace std::chrono_literals;
using Reply = TestTlsServer::Reply;

// Checks for updates against a local TLS server that serves manifests signed with a key made for
// the test. makeUpdatingModel builds a model at version 0.15.26 and swaps in an update service
// that trusts that server and key. A test then applies a feed URL, waits for the checking state to
// pass, and compares the outcome with a state built from the same manifest data. The server's
// request count shows whether a check reached the network, and the shared defaults store holds the
// saved address and the failure counter. Network answers arrive in real time, while the six-hour
// loop moves only with the fake timers.
class UpdatesTest : public AppModelTest {
protected:
    void SetUp() override {
        AppModelTest::SetUp();
        // The default offer is newer than the model's 0.15.26, so it is accepted whatever build is
        // sent.
        serveOffer("0.16.0", 80);
    }

    std::unique_ptr<AppModel> makeUpdatingModel(std::optional<std::string> build = "79",
                                                std::optional<std::string> signingKey = std::nullopt) {
        auto env = environment();
        // A given signingKey changes only the key the model sees; the service below keeps the test
        // key. This separates the model's own test of its key from the verification of a manifest.
        env.updateSigningPublicKeyBase64 = signingKey ? signingKey : std::optional(key.publicKeyBase64());
        env.appVersion = "0.15.26";
        env.appBuild = build;
        auto model = std::make_unique<AppModel>(std::move(env), false);
        UpdateService::Configuration configuration;
        configuration.signingPublicKeyBase64 = key.publicKeyBase64();
        configuration.allowedHost = "localhost";
        configuration.stagingFolder = tempDir / "Updates";
        // Has to be replaced before the first check starts, since the test server is reached
        // through this session's CA file and the host allowed here.
        model->updateService = std::make_shared<UpdateService>(
            std::make_shared<HttpSession>(HttpSession::Options{tls.caFile().string()}), configuration);
        return model;
    }
    std::string feedURL() const { return tls.baseURL() + "/feed.json"; }

    UpdateManifest offer(const std::string& version, std::optional<std::int64_t> build) const {
        UpdateManifest made;
        made.version = version;
        made.downloadPageURL = tls.baseURL() + "/releases/" + version;
        made.packageURL = tls.baseURL() + "/packages/Vandrel-" + version + ".zip";
        made.sha256 = sha256Hex("package " + version);
        made.releaseNotes = "Исправления.";
        made.build = build;
        // Signed last, once every field is filled in, because a later change would no longer match
        // the signature.
        return key.signedManifest(made);
    }
    void serveOffer(const std::string& version, std::optional<std::int64_t> build) {
        // The manifest text is made once, when the handler is set, so each request gets the same
        // bytes until serveOffer is called again.
        tls.setHandler([text = manifestText(offer(version, build))](const TestTlsServer::Request& request) {
            return request.path == "/feed.json" ? Reply{200, {}, text} : Reply{404, {}, "missing", "text/plain"};
        });
    }

    // Applies `text` as the feed URL and waits for the check it starts to end.
    void apply(AppModel& model, const std::string& text) {
        model.setUpdateFeedURL(text);
        model.applyUpdateFeedURL();
        waitForCheck(model);
    }
    // Returns at once when no check is running, so it relies on applyUpdateFeedURL entering the
    // checking state before it returns. It spins the event loop for up to 60 seconds. A timeout
    // fails the test but leaves only this helper, and the caller goes on.
    static void waitForCheck(AppModel& model) {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !std::holds_alternative<update_check::Checking>(model.updateState()); }, 60'000));
    }
    std::int64_t failureCount(AppModel& model) {
        // Counter writes go through the defaults writer, so they are flushed before the store is
        // read. A code that was never counted has no entry and gives 0.
        model.defaultsWriter().flush();
        for (const auto& entry : DiagnosticsLog::counters(*defaults_))
            if (entry.code == DiagnosticCode::updateDownloadFailed) return entry.count;
        return 0;
    }
    // Rebuilds the offer from the same version and build, so its addresses, hash and notes equal
    // those of the served manifest.
    UpdateCheckState available(const std::string& version, std::optional<std::int64_t> build) const {
        const UpdateManifest made = offer(version, build);
        return update_check::Available{UpdateCandidate{version, made.downloadPageURL, made.packageURL, made.sha256,
                                                       made.releaseNotes, build}};
    }

    // Declared before tls, which is given a folder inside it: members are built in this order and
    // destroyed in reverse.
    TempDir tempDir;
    TestTlsServer tls{tempDir / "tls"};
    TestSigningKey key;
};

TEST_F(UpdatesTest, FeedTextIsTrimmedStoredAndCheckedOrRefusedBeforeAnyRequest) {
    const std::string unusable = "Укажите HTTPS URL небольшого update manifest.";
    const std::string https = feedURL();
    std::string http = https;
    // Replaces the five letters of "https" and keeps the host, port and path.
    http.replace(0, 5, "http");
    const struct {
        const char* what;
        std::string typed;
        std::optional<std::string> stored;
        bool checking;
        std::size_t requests;
        std::int64_t failures;
    } cases[] = {
        {"https", https, https, true, 1, 0},
        {"spaces and a line break around it", "  " + https + "\n", https, true, 1, 0},
        {"http", http, http, true, 0, 1},
        {"a space inside", " a b", std::nullopt, false, 0, 0},
        {"empty", " \n ", std::nullopt, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh store for each row, so neither an address nor a failure count carries over from
        // the row before.
        defaults_ = std::make_shared<platform::MemoryKeyValueStore>();
        auto model = makeUpdatingModel();
        // The server is shared by all rows, so requests are compared as a difference.
        const std::size_t before = tls.requestCount();
        std::vector<bool> checking;
        QObject::connect(model.get(), &AppModel::updateStateChanged, [&] {
            checking.push_back(std::holds_alternative<update_check::Checking>(model->updateState()));
        });
        model->setUpdateFeedURL(c.typed);
        model->applyUpdateFeedURL();
        waitForCheck(*model);
        // Through checking to the outcome, or straight to the refusal.
        EXPECT_EQ(checking, (c.checking ? std::vector<bool>{true, false} : std::vector<bool>{false}));
        EXPECT_EQ(model->updateFeedURL(), c.typed);  // the field keeps the text as typed
        model->defaultsWriter().flush();
        EXPECT_EQ(defaults_->string("updateFeedURL"), c.stored);
        EXPECT_EQ(tls.requestCount() - before, c.requests);
        EXPECT_EQ(failureCount(*model), c.failures);
        if (c.requests == 1) {
            EXPECT_EQ(model->updateState(), available("0.16.0", 80));
        } else {
            // Two refusals are told apart here. An http address is stored and enters checking,
            // then fails there and is counted, without a request. Text that is empty or has a
            // space inside after trimming is refused earlier: nothing is stored, counted or shown
            // as checking.
            const std::string message = c.stored ? "Update feed должен использовать HTTPS." : unusable;
            EXPECT_EQ(model->updateState(), UpdateCheckState(update_check::Failed{message}));
        }
    }
}

TEST_F(UpdatesTest, OnlyADecimalBuildIsSentSoTheSameVersionIsTakenOnlyWithIt) {
    // The version equals the model's own, so only the build can make this an update.
    serveOffer("0.15.26", 80);
    const struct {
        std::string build;
        bool offered;
    } cases[] = {{"79", true}, {"+79", true}, {"79a", false}, {"7 9", false}, {"80", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.build);
        auto model = makeUpdatingModel(c.build);
        apply(*model, feedURL());
        if (c.offered)
            EXPECT_EQ(model->updateState(), available("0.15.26", 80));
        else
            EXPECT_EQ(model->updateState(), UpdateCheckState(update_check::UpToDate{}));
    }
}

TEST_F(UpdatesTest, AFailedCheckIsCountedAndShowsTheErrorsText) {
    // The reply is a successful one whose JSON breaks off, so the failure comes from reading the
    // manifest and not from the connection.
    tls.setHandler([](const TestTlsServer::Request&) { return Reply{200, {}, "{\"version\":"}; });
    auto model = makeUpdatingModel();
    apply(*model, feedURL());
    ASSERT_TRUE(std::holds_alternative<update_check::Failed>(model->updateState()));
    EXPECT_FALSE(std::get<update_check::Failed>(model->updateState()).message.empty());
    EXPECT_EQ(failureCount(*model), 1);
    EXPECT_EQ(model->errorMessage(), std::nullopt);  // no error line for update checks
}

TEST_F(UpdatesTest, VersionBuildAndSigningKeyComeFromTheProgram) {
    const struct {
        std::string version, build, shownVersion, shownBuild;
    } identities[] = {{"1.2.3", "105", "1.2.3", "105"}, {"", "", "0.15.26", "79"}};
    // Empty strings count as missing and fall back to the built-in version and build.
    for (const auto& c : identities) {
        auto env = environment();
        env.appVersion = c.version;
        env.appBuild = c.build;
        AppModel model(std::move(env), true);
        EXPECT_EQ(model.appVersionString(), c.shownVersion);
        EXPECT_EQ(model.appBuildString(), c.shownBuild);
    }
    const std::string valid = key.publicKeyBase64();
    const struct {
        const char* what;
        std::optional<std::string> key;
        bool counts;
    } keys[] = {
        {"32 bytes", valid, true},
        {"none", std::nullopt, false},
        {"empty", std::string(), false},
        {"31 bytes", base64Encode(std::string(31, 'k')), false},
        {"33 bytes", base64Encode(std::string(33, 'k')), false},
        {"without padding", valid.substr(0, valid.size() - 1), false},
        {"with a line break", valid + "\n", false},
        {"url alphabet", base64UrlEncode(std::string(32, '\xfb').data(), 32), false},
    };
    for (const auto& c : keys) {
        SCOPED_TRACE(c.what);
        auto env = environment();
        env.updateSigningPublicKeyBase64 = c.key;
        AppModel model(std::move(env), true);
        EXPECT_EQ(model.updateSigningPublicKey(), c.counts);
    }
}

TEST_F(UpdatesTest, TheSixHourCheckHoldsBackWhileAnOfferIsShownAndRunsOnlyWithAKey) {
    auto model = makeUpdatingModel();
    model->setUpdateFeedURL(feedURL());
    model->startBackgroundLoops();  // the check's first look, then the loop
    waitForCheck(*model);
    EXPECT_EQ(model->updateState(), available("0.16.0", 80));
    EXPECT_EQ(tls.requestCount(), 1u);
    EXPECT_EQ(timers_->pendingCount(), 3u);  // update check, catalog upload, transient retry

    // Six hours are 21,600 seconds. Stopping one second short and then adding it pins the moment
    // at which the loop wakes.
    timers_->advance(21'599s);
    settle(*model);
    timers_->advance(1s);
    settle(*model);
    EXPECT_EQ(tls.requestCount(), 1u);  // an offer shown is never replaced by the loop

    // Takes the offer off the screen, so the loop's next waking is free to check.
    model->setUpdateState(update_check::Failed{"offline"});  // the user's own check failed
    timers_->advance(21'599s);
    settle(*model);
    // The loop slept a full interval again after holding back, so one second before its end there
    // is still no new request.
    EXPECT_EQ(tls.requestCount(), 1u);
    timers_->advance(1s);
    // The fake clock only starts the check; the answer comes over a real connection and has to be
    // waited for.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return std::holds_alternative<update_check::Available>(model->updateState()); }, 60'000));
    EXPECT_EQ(tls.requestCount(), 2u);
    EXPECT_EQ(model->updateState(), available("0.16.0", 80));

    // The same loop in a program without a valid key never checks.
    model.reset();
    // Clears what the first model left on the timers before the clock is moved for the second one.
    FakeTimerSource::drain();
    // Eight base64 characters hold at most six bytes, far from the 32 a key needs. The service
    // still has the full test key, so it is the model's own key test that keeps the loop from
    // checking.
    auto keyless = makeUpdatingModel("79", std::string("c2hvcnQ="));
    keyless->setUpdateFeedURL(feedURL());
    keyless->restartRecurringTask(&AppModel::recurringUpdateCheckTask, &AppModel::runUpdateCheckLoop);
    // Two whole intervals, so a loop that merely skipped its first turn would be noticed too.
    timers_->advance(43'200s);
    settle(*keyless);
    // The count still includes the two requests made by the first model.
    EXPECT_EQ(tls.requestCount(), 2u);
    EXPECT_TRUE(std::holds_alternative<update_check::Idle>(keyless->updateState()));
}

}  // namespace
}  // namespace vandrel::test
