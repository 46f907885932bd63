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

// Runs in a child process with no session bus to be found (with a display named, the bus
// library tries to start one for it and fails); exits 0 when every call answered
// notAvailable within a few seconds.
[[noreturn]] void useStoreWithoutABus(const std::string& runtimeDir, const char* display) {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    if (display) ::setenv("DISPLAY", display, 1);
    else ::unsetenv("DISPLAY");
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
    for (const char* display : {static_cast<const char*>(nullptr), ":4711"}) {
        SCOPED_TRACE(display ? display : "no display");
        EXPECT_EXIT(useStoreWithoutABus(dir.path().string(), display), ::testing::ExitedWithCode(0), "");
    }
}

} // namespace
} // namespace vandrel::platform
