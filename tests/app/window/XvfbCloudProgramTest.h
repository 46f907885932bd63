#pragma once
// The real program on a private X server with the cloud at a fake server in the test process
// and the cloud's token in the private Secret Service session its CTest command starts
// (tests/platform/secret_service/run-in-session.sh): the token stored and removed, the
// program's environment (the session bus, the cloud's addresses, a scale factor), the launch,
// keys, and waiting until the display settles. Skipped with the reason without Xvfb, xdotool
// or the session.
#include <signal.h>

#include <cstdlib>
#include <utility>

#include "XvfbProgramTest.h"
#include "cloud/DropboxOAuthToken.h"
#include "cloud/KeychainTokenStore.h"
#include "support/Clock.h"
#include "support/FakeCloudServer.h"

namespace vandrel::test {

class XvfbCloudProgramTest : public XvfbProgramTest {
protected:
    static constexpr const char* kAccessToken = "xvfb-cloud-access";

    using XvfbProgramTest::XvfbProgramTest;

    void SetUp() override {
        XvfbProgramTest::SetUp();
        if (IsSkipped()) return;
        if (onPath("xdotool").empty()) GTEST_SKIP() << "xdotool is missing (package xdotool)";
        if (!std::getenv("VANDREL_SECRET_SERVICE_SESSION"))
            GTEST_SKIP() << "needs the private Secret Service session that its CTest command starts "
                            "(dbus-run-session with an unlocked gnome-keyring-daemon)";
        server_.addAccessToken(kAccessToken);
        removeToken();
    }
    void TearDown() override {
        if (program_) {
            program_->signal(SIGTERM);
            program_->wait(kProgramPatience);
        }
        if (std::getenv("VANDREL_SECRET_SERVICE_SESSION")) removeToken();
    }

    // The fake's token, valid for four hours, in the keyring.
    static void storeToken() {
        DropboxOAuthToken token;
        token.appKey = "fakeappkey1";
        token.accessToken = kAccessToken;
        token.expiresAt = Clock::system()->now() + std::chrono::hours(4);
        KeychainTokenStore().storeDropboxToken(token.encodeBytes(), keychain::kTokenAccount);
    }
    static void removeToken() {
        KeychainTokenStore keychain;
        for (platform::SecretTier tier : {platform::SecretTier::dataProtection, platform::SecretTier::legacy})
            keychain.secretStore()->remove({tier, keychain::kTokenService, keychain::kTokenAccount});
    }

    // The program's environment: the private session bus (the keyring), the cloud at the
    // fake server, QT_SCALE_FACTOR when `scaleFactor` is given, and `extra` entries.
    std::vector<std::string> programEnvironment(const char* scaleFactor = nullptr,
                                                const std::vector<std::string>& extra = {}) const {
        std::vector<std::string> out = environment();
        std::erase_if(out, [](const std::string& entry) { return entry.starts_with("DBUS_SESSION_BUS_ADDRESS="); });
        if (const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS"))
            out.push_back(std::string("DBUS_SESSION_BUS_ADDRESS=") + bus);
        for (const char* variable : {"VANDREL_DROPBOX_API_URL", "VANDREL_DROPBOX_CONTENT_URL", "VANDREL_DROPBOX_OAUTH_URL"})
            out.push_back(std::string(variable) + "=" + server_.baseURL());
        if (scaleFactor) out.push_back(std::string("QT_SCALE_FACTOR=") + scaleFactor);
        out.insert(out.end(), extra.begin(), extra.end());
        return out;
    }

    // The command that starts the program (a fixture may run it inside another) and further
    // entries of its environment.
    virtual std::vector<std::string> programCommand() const { return {VANDREL_EXECUTABLE}; }
    virtual std::vector<std::string> extraEnvironment() const { return {}; }

    // Starts the program and waits for its main window (of any size: the scale factor
    // changes it), focused; its X id. The program is killed when the test process ends,
    // however it ends (a run stopped at its time limit leaves none behind).
    std::string launch(const char* scaleFactor = nullptr) {
        program_ = std::make_unique<ChildProcess>(
            programCommand(),
            ChildProcess::Options{dir_ / "program.log", std::nullopt, programEnvironment(scaleFactor, extraEnvironment()),
                                  SIGKILL});
        const auto deadline = std::chrono::steady_clock::now() + kProgramPatience;
        while (std::chrono::steady_clock::now() < deadline) {
            for (const XWindow& window : xvfb_.windows()) {
                if (window.name != "Vandrel" || window.width < 1000) continue;
                runX({"xdotool", "windowfocus", "--sync", window.id});
                return window.id;
            }
            if (program_->wait(std::chrono::milliseconds(0))) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ADD_FAILURE() << "no main window\n" << readFile(dir_ / "program.log");
        return {};
    }
    // Grabs the display into `name` until it is drawn, differs from `before` and stays the
    // same for two seconds (the program's start-up work or a check has settled); that image.
    QImage awaitSettled(const std::string& name, const QImage& before = QImage()) {
        QImage last, previous;
        auto stableSince = std::chrono::steady_clock::now();
        const auto deadline = stableSince + kProgramPatience;
        while (std::chrono::steady_clock::now() < deadline) {
            QImage image;
            if (!awaitScreen(name, [&](const QImage& grabbed) {
                    image = grabbed;
                    return distinctColours(grabbed) > 4 && grabbed != before;
                }))
                break;
            if (image != last) {
                previous = std::exchange(last, image);
                stableSince = std::chrono::steady_clock::now();
            } else if (std::chrono::steady_clock::now() - stableSince >= std::chrono::seconds(2)) {
                return last;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        // What kept changing: the grab before the last change beside the last one, the box
        // where they differ, and what the program wrote.
        if (!previous.isNull()) previous.save(QString::fromStdString(screenshotPath(name + "-unsettled").string()), "PNG");
        QRect changed;
        for (int y = 0; y < std::min(previous.height(), last.height()); ++y)
            for (int x = 0; x < std::min(previous.width(), last.width()); ++x)
                if (previous.pixel(x, y) != last.pixel(x, y)) changed |= QRect(x, y, 1, 1);
        ADD_FAILURE() << name << " did not settle; the last change was in " << changed.x() << "," << changed.y() << " "
                      << changed.width() << "x" << changed.height() << " (" << name << "-unsettled.png before it)\n"
                      << readFile(dir_ / "program.log");
        return last;
    }
    void key(const std::string& keys) { runX({"xdotool", "key", "--clearmodifiers", keys}); }
    // Presses `keys` until the screen differs from `before` (see actUntilChanged).
    void pressUntilChanged(const std::string& keys, const std::string& name, const QImage& before) {
        actUntilChanged([&] { key(keys); }, name, before);
    }

    FakeCloudServer server_;
    std::unique_ptr<ChildProcess> program_;
};

}  // namespace vandrel::test
