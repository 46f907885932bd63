// The switch tables and their predicates: exact, case-sensitive matching anywhere in the
// argument list.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "app/RunnerTable.h"
#include "support/LaunchSwitches.h"

namespace vandrel::test {
namespace {

using app::Arguments;

TEST(LaunchSwitchesTest, Predicates) {
    struct Case {
        Arguments arguments;
        bool ordinary;
        bool engineLess;
    };
    const Case cases[] = {
        {{"vandrel"}, true, false},
        {{"vandrel", "--reconcile-local-archive"}, false, true},
        {{"vandrel", "--refresh-inventory-local"}, false, false},  // a runner whose view model keeps its engine
        {{"vandrel", "--live-readonly-inventory"}, false, false},
        {{"vandrel", "--live-readonly-queue-preview"}, false, true},
        {{"vandrel", "--ui-smoke", "--live-readonly-preflight"}, false, true},
        // A switch with an attached value, a typo or another letter case is no switch.
        {{"vandrel", "--pause-video-local=1"}, true, false},
        {{"vandrel", "--pause-video-locl"}, true, false},
        {{"vandrel", "--Self-Test"}, true, false},
        {{"vandrel", "-self-test"}, true, false},
        {{"vandrel", " --self-test"}, true, false},
        {{"vandrel", ""}, true, false},
        // A switch given as another option's value still counts; so does position 0.
        {{"vandrel", "--output", "--self-test"}, false, true},
        {{"--pause-video-local"}, false, true},
        {{}, true, false},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const auto& a : c.arguments) shown += "[" + a + "]";
        SCOPED_TRACE(shown);
        EXPECT_EQ(app::isOrdinaryLaunch(c.arguments), c.ordinary);
        EXPECT_EQ(app::isLaunchModeInvocation(c.arguments), c.engineLess);
    }
}

// Every engine-less switch is a mode switch; the seven others are exactly the runners whose
// view model builds an engine; every runner of the table is a mode switch.
TEST(LaunchSwitchesTest, TablesAgree) {
    const std::set<std::string_view> modes(app::kModeSwitches.begin(), app::kModeSwitches.end());
    const std::set<std::string_view> engineLess(app::kEngineLessSwitches.begin(), app::kEngineLessSwitches.end());
    EXPECT_EQ(modes.size(), 29u);
    EXPECT_EQ(engineLess.size(), 22u);
    std::set<std::string_view> withEngine;
    std::set_difference(modes.begin(), modes.end(), engineLess.begin(), engineLess.end(),
                        std::inserter(withEngine, withEngine.end()));
    EXPECT_EQ(withEngine, (std::set<std::string_view>{"--live-readonly-preflight", "--live-readonly-inventory",
                                                      "--confirm-prepared-queue-local", "--refresh-inventory-local",
                                                      "--live-readonly-folder-tree", "--live-acceptance-auto",
                                                      "--export-acceptance-report"}));
    for (const app::RunnerEntry& entry : app::runnerTable()) EXPECT_TRUE(modes.count(entry.switchText)) << entry.switchText;
}

TEST(LaunchSwitchesTest, FirstPresentRunnerInTableOrder) {
    std::size_t position = 99;
    const Arguments both{"vandrel", "--fast-reconcile-local-archive", "--reconcile-local-archive"};
    const app::RunnerEntry* entry = app::firstPresentRunner(both, &position);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->switchText, "--reconcile-local-archive");
    EXPECT_EQ(position, 2u);
    EXPECT_EQ(app::firstPresentRunner({"vandrel", "--self-test", "--ui-smoke"}, &position), nullptr);
    EXPECT_EQ(app::unknownArguments({"vandrel", "--x", "--ui-smoke", "y"}), (Arguments{"--x", "y"}));
}

}  // namespace
}  // namespace vandrel::test
