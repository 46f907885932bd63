// Sleep and wake end to end: a stand-in logind on a private system bus announces sleep; the
// model recovers the job states and pushes at most four catalog items before the delay
// lock is let go; after wake the lock is taken again and the rest goes out.
// GLib's headers name a field "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include "support/FakeLogind.h"
#include "support/FakeSystemBus.h"
#pragma pop_macro("signals")

#include "CatalogCommandsTestSupport.h"
#include "app_model/SystemEventForwarder.h"
#include "support/TempDir.h"

namespace vandrel::test {
namespace {

using namespace std::chrono_literals;

class SleepWakeForwardingTest : public CatalogCommandsTest {
protected:
    void SetUp() override {
        CatalogCommandsTest::SetUp();
        if (!PrivateSystemBus::available()) GTEST_SKIP() << PrivateSystemBus::kDaemon << " is missing (package dbus)";
        bus_ = std::make_unique<PrivateSystemBus>(busDir_.path());
        logind_ = std::make_unique<FakeLogind>(bus_->address());
    }
    // Runs the GUI thread's events until `condition` holds (bounded by its own work).
    template <class F>
    bool pumpUntil(F condition) {
        const auto end = std::chrono::steady_clock::now() + 60s;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end) return false;
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return true;
    }

    TempDir busDir_;
    std::unique_ptr<PrivateSystemBus> bus_;
    std::unique_ptr<FakeLogind> logind_;
};

TEST_F(SleepWakeForwardingTest, SleepPushesFourItemsBeforeTheLockIsLetGo) {
    auto model = makeCatalogModel();
    pair(*model);
    seedFolderVolumes(6, "NEW-");
    SystemEventForwarder forwarder(*model);
    forwarder.attach();  // a shown working layout
    ASSERT_EQ(logind_->calls().size(), 1u);
    const int lock = logind_->calls()[0].readEnd;

    logind_->prepareForSleep(true);
    Rows atRelease;
    ASSERT_TRUE(pumpUntil([&] {
        if (!writerClosed(lock, 0ms)) return false;
        atRelease = outboxStates();
        return true;
    }));
    EXPECT_EQ(atRelease, (Rows{{"acked", "4"}, {"pending", "2"}}));
    const auto calls = gateway_->calls();
    EXPECT_TRUE(std::count(calls.begin(), calls.end(), "recoverJobStates:sleep"));
    EXPECT_TRUE(std::count(calls.begin(), calls.end(), "pushCatalogChanges:4"));

    logind_->prepareForSleep(false);
    ASSERT_TRUE(pumpUntil([&] { return logind_->calls().size() == 2 && outboxStates() == Rows{{"acked", "6"}}; }));
    const auto after = gateway_->calls();
    EXPECT_TRUE(std::count(after.begin(), after.end(), "recoverJobStates:wake"));
    settleLongWork(*model);
}

}  // namespace
}  // namespace vandrel::test
