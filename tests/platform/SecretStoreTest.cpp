// The Secret Service store where there is no Secret Service: every call answers "not
// available" at once (no hang, no plaintext fallback). The integration test against a real
// service is tests/platform/secret_service.
#include "platform/SecretStore.h"

#include "support/TempDir.h"

#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>

namespace vandrel::platform {
namespace {

// Runs in a child process with no session bus to be found; exits 0 when every call
// answered notAvailable within a few seconds.
[[noreturn]] void useStoreWithoutABus(const std::string& runtimeDir) {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::unsetenv("DISPLAY");
    ::setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
    auto started = std::chrono::steady_clock::now();
    LibsecretStore store;
    const SecretItemKey key{SecretTier::dataProtection, "com.quorvex.vandrel.test", "a"};
    const Bytes data{1, 2};
    bool ok = store.find(key, SecretInteraction::notAllowed, true).status == secstatus::notAvailable &&
              store.add(key, data, SecretInteraction::allowed) == secstatus::notAvailable &&
              store.update(key, data, SecretInteraction::allowed) == secstatus::notAvailable &&
              store.remove(key) == secstatus::notAvailable &&
              std::chrono::steady_clock::now() - started < std::chrono::seconds(5);
    std::_Exit(ok ? 0 : 1);
}

TEST(LibsecretStoreTest, WithoutASessionBusEveryCallIsNotAvailable) {
    // A fresh child process, so no bus connection of this process is reused.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    test::TempDir dir;
    EXPECT_EXIT(useStoreWithoutABus(dir.path().string()), ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace vandrel::platform
