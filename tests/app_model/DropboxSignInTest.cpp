// The cloud sign-in over the real engine: the fake cloud's authorisation page followed by a
// scripted browser into the loopback receiver, the key trimmed and stored, credential-failed
// jobs brought back, the failure texts (no code or token in any of them), one sign-in at a
// time, and the account label.
#include <QThread>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <gmock/gmock.h>

#include "CloudModelTestSupport.h"
#include "StoreTestSupport.h"
#include "cloud/HttpSession.h"
#include "cloud/LoopbackOAuthReceiver.h"
#include "cloud/OAuthCoordinator.h"

namespace vandrel::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Plays the user's browser: loads the authorisation page, takes its redirect and follows it
// to the loopback receiver, in the background. It can refuse to open, or wait for follow().
class ScriptedBrowser final : public BrowserOpener {
public:
    bool refuse = false;
    bool waitForFollow = false;

    ~ScriptedBrowser() override {
        follow();
        for (auto& worker : workers_) worker.join();
    }
    bool open(const std::string& url) override {
        std::lock_guard lock(mutex_);
        opened_.push_back(url);
        if (refuse) return false;
        workers_.emplace_back([this, url] {
            HttpSession session;
            HttpRequest page;
            page.url = url;
            const std::string location = session.perform(page).response.header("Location").value_or("");
            {
                std::unique_lock lock(mutex_);
                codes_.push_back(firstQueryItem(location, "code").value_or(""));
                followed_.wait(lock, [this] { return !waitForFollow; });
            }
            HttpRequest callback;
            callback.url = location;
            session.perform(callback);
        });
        return true;
    }
    void follow() {
        {
            std::lock_guard lock(mutex_);
            waitForFollow = false;
        }
        followed_.notify_all();
    }
    std::size_t openedCount() {
        std::lock_guard lock(mutex_);
        return opened_.size();
    }
    std::vector<std::string> codes() {
        std::lock_guard lock(mutex_);
        return codes_;
    }

private:
    std::mutex mutex_;
    std::condition_variable followed_;
    std::vector<std::string> opened_;
    std::vector<std::string> codes_;
    std::vector<std::thread> workers_;
};

class DropboxSignInTest : public CloudModelTest {
protected:
    void SetUp() override {
        CloudModelTest::SetUp();
        RawConnection db(databaseFile());
        seedDestinationRow(db, "destination:video", "V1", "/media/u/V1/Video");  // the jobs' destination
    }
    std::unique_ptr<AppModel> signInModel(const std::string& key = "fakeappkey1", std::uint16_t loopbackPort = 0) {
        auto model = makeModel();
        OAuthCoordinator::Options options;
        options.endpoints = DropboxEndpoints::allAt(cloud_.baseURL());
        options.browser = browser_;
        options.keychain = keychain_;
        options.clock = clock_;
        options.loopbackPort = loopbackPort;
        options.callbackTimeoutSeconds = 30;
        model->oauth = std::make_shared<OAuthCoordinator>(options);
        model->setDropboxAppKey(key);
        return model;
    }
    // Jobs that failed because the cloud sign-in had expired.
    void seedCredentialFailures(int count) {
        RawConnection db(databaseFile());
        for (int i = 0; i < count; ++i) {
            const std::string id = "expired-" + std::to_string(i);
            seedQueueJob(db, {.id = id, .projectID = "proj-" + id, .state = "failed_needs_attention"}, {{.id = id + "-f"}});
            db.exec("UPDATE jobs SET recovery_decision='expired_access_token' WHERE id='" + id + "';");
        }
    }
    // Every text the sign-in may have left: the messages, the activity, dumps and history.
    std::string everythingShown(AppModel& model) {
        std::string all = model.errorMessage().value_or("") + "\n" + model.activityDetail() + "\n";
        for (const auto& [context, message] : dumpTexts(model)) all += context + " " + message + "\n";
        for (const auto& row : store_->loadRecentHistory(500)) all += row.event + " " + row.reason.value_or("") + "\n";
        return all;
    }

    std::shared_ptr<ScriptedBrowser> browser_ = std::make_shared<ScriptedBrowser>();
};

TEST_F(DropboxSignInTest, AKeyOfSpacesOnlyIsRefusedAndNothingStored) {
    auto model = signInModel(" \t\n ");
    const std::string titleBefore = model->activityTitle();
    model->connectDropbox();
    settleLongWork(*model);
    EXPECT_EQ(model->errorMessage(), "Введите публичный Dropbox App Key.");
    EXPECT_EQ(model->activityTitle(), titleBefore);
    EXPECT_EQ(browser_->openedCount(), 0u);
    model->defaultsWriter().flush();
    EXPECT_EQ(defaults_->string("dropboxPublicAppKey"), std::nullopt);
}

TEST_F(DropboxSignInTest, ASignInBringsBackTheJobsTheExpiredSessionFailed) {
    seedCredentialFailures(3);
    cloud_.addFolder("/Shoots");
    auto model = signInModel("  fakeappkey1 \n");
    model->connectDropbox();
    EXPECT_EQ(model->activityTitle(), "Открываем Dropbox…");
    EXPECT_EQ(model->activityDetail(),
              "Завершите безопасный вход в браузере; токен будет сохранён только в хранилище паролей.");
    settleLongWork(*model);

    EXPECT_EQ(model->errorMessage(), std::nullopt);
    EXPECT_TRUE(model->dropboxConnected());
    EXPECT_EQ(callCount("replaceDropboxToken"), 1);
    EXPECT_EQ(model->availableDropboxFolders().size(), 1u);
    EXPECT_EQ(model->activityTitle(), "Dropbox подключён — загрузку можно продолжить");
    EXPECT_EQ(model->activityDetail(), "Задач восстановлено: 3. Durable checkpoints сохранены.");
    EXPECT_TRUE(model->activityNeedsAttention());
    ASSERT_EQ(model->queue().size(), 3u);
    for (const auto& job : model->queue()) EXPECT_NE(job.state, TransferState::failed_needs_attention);
    ASSERT_TRUE(model->queueAggregate());
    model->defaultsWriter().flush();
    EXPECT_EQ(defaults_->string("dropboxPublicAppKey"), "fakeappkey1");
    EXPECT_EQ(cloud_.issuedAccessTokens().size(), 1u);
}

TEST_F(DropboxSignInTest, WithNothingToBringBackTheFolderListEndsIt) {
    cloud_.addFolder("/Shoots");
    auto model = signInModel();
    model->connectDropbox();
    settleLongWork(*model);
    EXPECT_TRUE(model->dropboxConnected());
    EXPECT_EQ(model->activityTitle(), "Список источников обновлён");
    EXPECT_EQ(callCount("loadQueueSnapshots"), 0);
}

TEST_F(DropboxSignInTest, AFailedSignInIsShownWithoutItsSecrets) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    const std::vector<Case> cases = {
        {"browser refused", [this] { browser_->refuse = true; }},
        {"token endpoint 400",
         [this] { cloud_.injectFault("oauth2/token", FakeCloudServer::Fault::httpStatus(400, "invalid_grant")); }},
        {"token endpoint 500", [this] { cloud_.injectFault("oauth2/token", FakeCloudServer::Fault::serverError(500)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        browser_ = std::make_shared<ScriptedBrowser>();
        c.arrange();
        auto model = signInModel();
        model->connectDropbox();
        settleLongWork(*model);
        ASSERT_TRUE(model->errorMessage());
        EXPECT_THAT(*model->errorMessage(), ::testing::StartsWith("Dropbox OAuth не завершён: "));
        EXPECT_EQ(model->activityTitle(), "Dropbox не подключён");
        EXPECT_EQ("Dropbox OAuth не завершён: " + model->activityDetail(), *model->errorMessage());
        EXPECT_TRUE(model->activityNeedsAttention());
        EXPECT_FALSE(model->dropboxConnected());
        if (std::string(c.name) != "browser refused") EXPECT_FALSE(browser_->codes().empty());
        const std::string shown = everythingShown(*model);
        for (const auto& code : browser_->codes())
            if (!code.empty()) EXPECT_THAT(shown, Not(HasSubstr(code)));
        EXPECT_THAT(shown, Not(HasSubstr("stored-access")));
        cloud_.clearFaults();
    }
}

// Another program holds the sign-in port: the failure says so in Russian, no system text.
TEST_F(DropboxSignInTest, ATakenSignInPortIsSaidInRussian) {
    LoopbackOAuthReceiver holder(0);
    holder.listen();
    auto model = signInModel("fakeappkey1", holder.port());
    model->connectDropbox();
    settleLongWork(*model);
    EXPECT_EQ(model->errorMessage(), "Dropbox OAuth не завершён: Порт входа в Dropbox 127.0.0.1:" +
                                         std::to_string(holder.port()) +
                                         " занят другой программой (например, вторым открытым окном Vandrel). "
                                         "Закройте её и повторите вход.");
    EXPECT_EQ(model->activityTitle(), "Dropbox не подключён");
    EXPECT_EQ(browser_->openedCount(), 0u);
    EXPECT_FALSE(model->dropboxConnected());
}

// The second attempt would find the loopback port taken by the first: it is not started.
TEST_F(DropboxSignInTest, ASecondSignInWhileOneWaitsDoesNothing) {
    browser_->waitForFollow = true;
    auto model = signInModel();
    model->connectDropbox();
    while (browser_->openedCount() == 0) QThread::msleep(2);
    model->connectDropbox();
    model->connectDropbox();
    browser_->follow();
    settleLongWork(*model);
    EXPECT_EQ(browser_->openedCount(), 1u);
    EXPECT_EQ(model->errorMessage(), std::nullopt);
    EXPECT_TRUE(model->dropboxConnected());
    // Once it has ended, a new sign-in may start.
    model->connectDropbox();
    settleLongWork(*model);
    EXPECT_EQ(browser_->openedCount(), 2u);
}

// Signed in is signed in: a failure after the token reached the engine is a queue failure.
TEST_F(DropboxSignInTest, AFailureAfterTheTokenIsAQueueFailure) {
    for (const std::string failing : {"restoreDropboxCredentialFailures", "loadQueueSnapshots"}) {
        SCOPED_TRACE(failing);
        seedCredentialFailures(failing == "loadQueueSnapshots" ? 1 : 0);
        auto model = signInModel();
        gateway_->fail(failing, std::make_exception_ptr(std::runtime_error("сбой")));
        model->connectDropbox();
        settleLongWork(*model);
        EXPECT_TRUE(model->dropboxConnected());
        EXPECT_EQ(model->errorMessage(), "Очередь обновлена не полностью: сбой");
        EXPECT_NE(model->activityTitle(), "Dropbox не подключён");
    }
}

TEST_F(DropboxSignInTest, TheAccountLabelIsItsMailElseNameElseId) {
    struct Case {
        DropboxAccountIdentity account;
        std::string label;
    };
    auto model = makeModel();
    for (const Case& c : {Case{{"dbid:1", "anna@example.com", "Анна"}, "anna@example.com"},
                          Case{{"dbid:1", "", "Анна"}, "Анна"}, Case{{"dbid:1", std::nullopt, ""}, "dbid:1"}}) {
        SCOPED_TRACE(c.label);
        model->storeDropboxAccountLabel(c.account);
        EXPECT_EQ(model->dropboxAccountLabel(), c.label);
        model->defaultsWriter().flush();
        EXPECT_EQ(defaults_->string("dropboxAccountLabel"), c.label);
    }
}

// A refresh while connected fetches the account from the cloud, shows its label and stores
// it for the next launch.
TEST_F(DropboxSignInTest, ARefreshedAccountLabelIsShownAndStored) {
    cloud_.setAccount("dbid:7", "anna@example.com", "Анна");
    defaults_->set("dropboxAccountLabel", "old@example.com");
    auto model = connectedModel();
    model->refreshDropboxAccountLabel();
    settle(*model);
    EXPECT_EQ(callCount("fetchDropboxAccount"), 1);
    EXPECT_EQ(model->dropboxAccountLabel(), std::optional<std::string>("anna@example.com"));
    model->defaultsWriter().flush();
    EXPECT_EQ(defaults_->string("dropboxAccountLabel"), std::optional<std::string>("anna@example.com"));
}

}  // namespace
}  // namespace vandrel::test
