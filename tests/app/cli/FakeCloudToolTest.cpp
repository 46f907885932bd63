// The fake cloud tool's --store-token in the test's keyring: it stores a token for its server
// as the program's cloud token when none is stored, and never replaces one that is (exit 2,
// a line on standard error, nothing served).
#include <thread>

#include "CommandLineHarness.h"
#include "cloud/DropboxOAuthToken.h"
#include "cloud/KeychainTokenStore.h"

namespace vandrel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs the fake cloud tool as a child process and compares the keyring's token before and after.
// The test first starts it with a token present and waits for it to exit, then removes the token
// and starts it again, this time polling its output while it runs. Both starts share the same
// output and error files, so they must not overlap.
class FakeCloudToolTest : public CommandLineTest {
protected:
    std::optional<DropboxOAuthToken> storedToken() {
        const std::optional<Bytes> data =
            KeychainTokenStore().readDropboxToken(keychain::kTokenAccount, /*allowInteraction=*/false);
        if (!data) return std::nullopt;
        return DropboxOAuthToken::decode(*data);
    }
    std::unique_ptr<ChildProcess> startTool() {
        fs::create_directories(dir_.path() / "cloud" / "Shoots");
        writeFile(dir_.path() / "cloud" / "Shoots" / "a.mov", "a");
        // Leftovers from the previous start would mislead the checks: an old "ready" line would
        // end the polling loop too early.
        fs::remove(output());
        fs::remove(errors());
        return std::make_unique<ChildProcess>(
            std::vector<std::string>{VANDREL_FAKE_CLOUD_TOOL, "--folder", (dir_.path() / "cloud").string(),
                                     "--store-token"},
            ChildProcess::Options{output(), errors(), environment()});
    }
    fs::path output() const { return dir_.path() / "tool.out"; }
    fs::path errors() const { return dir_.path() / "tool.err"; }
    // A file that does not exist yet reads as empty, so polling may begin before the output
    // appears.
    std::string text(const fs::path& file) const { return fs::exists(file) ? readFile(file) : ""; }
};

TEST_F(FakeCloudToolTest, StoresATokenOnlyWhereNoneIs) {
    storeToken();
    const std::optional<DropboxOAuthToken> before = storedToken();
    ASSERT_TRUE(before);
    {
        std::unique_ptr<ChildProcess> tool = startTool();
        const std::optional<int> status = tool->wait(60s);
        // An empty status means the 60 s ran out; WEXITSTATUS has meaning only after a normal
        // exit.
        ASSERT_TRUE(status && WIFEXITED(*status)) << text(errors());
        EXPECT_EQ(WEXITSTATUS(*status), 2);
        EXPECT_EQ(text(errors()), "a cloud token is already stored in this keyring; it is left as it is\n");
        EXPECT_EQ(text(output()), "");
    }
    EXPECT_EQ(storedToken(), before);

    removeToken();
    std::unique_ptr<ChildProcess> tool = startTool();
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (text(output()).find("ready\n") == std::string::npos) {
        // A zero wait only polls: any status here means the tool ended early, so the test fails at
        // once with its error text.
        ASSERT_FALSE(tool->wait(0ms)) << text(errors());
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the tool did not get ready";
        std::this_thread::sleep_for(10ms);
    }
    const std::optional<DropboxOAuthToken> stored = storedToken();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->appKey, "fakeappkey1");
    EXPECT_EQ(stored->accessToken, "fake-access-token");
    EXPECT_TRUE(stored->refreshToken);
    EXPECT_TRUE(stored->expiresAt && *stored->expiresAt > Clock::system()->now());
}

}  // namespace
}  // namespace vandrel::test
