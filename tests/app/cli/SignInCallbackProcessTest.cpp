// The sign-in callback through the desktop's scheme handler: a launch with a
// "vandrel://oauth/callback?…" address, finding the instance guard held, hands the address
// to the running instance (its relay and a waiting custom-scheme sign-in run here, in the
// test process, with the fake cloud's token endpoint) and ends with 0 without a word. An
// address with a wrong state, and other "vandrel:" addresses, change nothing.
#include <condition_variable>
#include <future>
#include <mutex>

#include "CommandLineHarness.h"
#include "app/CallbackRelay.h"
#include "cloud/OAuthCoordinator.h"
#include "platform/SecretStore.h"

namespace vandrel::test {
namespace {

// The authorisation page as a browser would show it: the code is issued for the page's
// challenge, and the callback address waits for the test to deliver it.
class PageBrowser : public BrowserOpener {
public:
    explicit PageBrowser(FakeCloudServer& server) : server_(server) {}

    bool open(const std::string& url) override {
        const std::string code = server_.issueAuthorizationCode(firstQueryItem(url, "code_challenge").value_or(""),
                                                                firstQueryItem(url, "redirect_uri").value_or(""));
        std::lock_guard lock(mutex_);
        callback_ = firstQueryItem(url, "redirect_uri").value_or("") + "?code=" + code +
                    "&state=" + firstQueryItem(url, "state").value_or("");
        opened_.notify_all();
        return true;
    }
    // The callback address once the page was opened.
    std::string awaitCallback() {
        std::unique_lock lock(mutex_);
        opened_.wait_for(lock, std::chrono::seconds(60), [&] { return !callback_.empty(); });
        return callback_;
    }

private:
    FakeCloudServer& server_;
    std::mutex mutex_;
    std::condition_variable opened_;
    std::string callback_;
};

class SignInCallbackProcessTest : public CommandLineTest {};

TEST_F(SignInCallbackProcessTest, CallbackLaunchCompletesTheWaitingSignIn) {
    std::unique_ptr<ChildProcess> instance = startHolder();
    auto browser = std::make_shared<PageBrowser>(server_);
    auto secrets = std::make_shared<platform::MemorySecretStore>();
    OAuthCoordinator::Options options;
    options.endpoints = DropboxEndpoints::allAt(server_.baseURL());
    options.browser = browser;
    options.keychain = std::make_shared<KeychainTokenStore>(KeychainTokenStore::Options{secrets});
    options.loopbackPort = 0;
    options.callbackTimeoutSeconds = 120;
    OAuthCoordinator coordinator(options);
    app::CallbackRelayServer relay(runtimeDirectory() / std::string(app::kCallbackSocketName),
                                   [&](const std::string& url) { coordinator.handleCallbackURL(url); });
    ASSERT_TRUE(relay.listening());

    std::future<DropboxOAuthToken> signIn = std::async(std::launch::async, [&] {
        return coordinator.authorize("fakeappkey1", OAuthRedirectMode::customScheme);
    });
    const std::string callback = browser->awaitCallback();
    ASSERT_TRUE(callback.starts_with("vandrel://oauth/callback?code=")) << callback;
    const std::string state = callback.substr(callback.find("&state=") + 7);

    // A forged code under a wrong state, and another address of the scheme: nothing taken
    // (a taken forged code would fail the sign-in at the token endpoint).
    for (const std::string& stray : {"vandrel://oauth/callback?code=forged&state=wrong" + state,
                                     "vandrel://oauth/other?code=forged&state=" + state}) {
        const ProgramRun run = this->run({stray});
        EXPECT_EQ(run.exitCode, 0) << stray;
        EXPECT_EQ(run.standardOutput, "");
        EXPECT_EQ(run.standardError, "");
    }
    const ProgramRun delivered = run({callback});
    EXPECT_EQ(delivered.exitCode, 0);
    EXPECT_EQ(delivered.standardOutput, "");
    EXPECT_EQ(delivered.standardError, "");

    ASSERT_EQ(signIn.wait_for(std::chrono::seconds(120)), std::future_status::ready);
    const DropboxOAuthToken token = signIn.get();
    EXPECT_EQ(token.appKey, "fakeappkey1");
    EXPECT_EQ(server_.requestsFor("oauth2/token").size(), 1u);
    EXPECT_EQ(secrets->itemCount(), 1u) << "the token is stored";
}

}  // namespace
}  // namespace vandrel::test
