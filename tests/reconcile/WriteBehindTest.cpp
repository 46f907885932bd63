// The scan's writer thread: writes run in order, one at a time, beside the caller; a failure
// reaches the caller at its next submit or finish, and nothing handed over later runs.
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "reconcile/WriteBehind.h"

namespace vandrel {
namespace {

TEST(WriteBehindTest, WritesRunInOrderBesideTheCaller) {
    std::vector<int> written;  // touched by one write at a time, read after finish
    std::atomic<bool> release{false};
    {
        WriteBehind writes;
        writes.submit([&] {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (!release && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            written.push_back(release ? 1 : -1);  // -1: the caller was held until the write ended
        });
        release = true;  // the caller went on while the first write waited
        for (int i = 2; i <= 5; ++i) writes.submit([&, i] { written.push_back(i); });
        writes.finish();
        EXPECT_EQ(written, (std::vector<int>{1, 2, 3, 4, 5}));
        writes.submit([&] { written.push_back(6); });
    }  // the destructor waits for the write handed over
    EXPECT_EQ(written.back(), 6);
}

TEST(WriteBehindTest, AFailureReachesTheCallerAndStopsLaterWrites) {
    struct Case {
        const char* name;
        bool throughSubmit;  // else through finish
    };
    for (const Case c : {Case{"next submit", true}, Case{"finish", false}}) {
        SCOPED_TRACE(c.name);
        WriteBehind writes;
        bool later = false;
        writes.submit([] { throw std::runtime_error("disk full"); });
        try {
            if (c.throughSubmit) writes.submit([&] { later = true; });
            else writes.finish();
            ADD_FAILURE() << "no failure";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "disk full");
        }
        writes.finish();  // reported once
        EXPECT_FALSE(later) << "a write handed over after a failure never runs";
    }
    // Left unreported: dropped by the destructor.
    WriteBehind unreported;
    unreported.submit([] { throw std::runtime_error("dropped"); });
}

}  // namespace
}  // namespace vandrel
