// Whether an own window is on screen, and whether a graphical session exists: tables.
#include <unistd.h>

#include <QWindow>

#include <map>

#include <gtest/gtest.h>

#include "app/window/WindowPresence.h"

namespace vandrel::app {
namespace {

// Compares the decisions about own windows, graphical sessions and the layout choice with expected
// answers, mostly from tables of literal inputs. Only the test of described windows builds real
// QWindow objects; it feeds what windowInfoOf reports into hasVisibleOwnWindow, so the two are
// checked as a pair. The tests share no state, and the EXPECT macros let later rows run after one
// fails.
TEST(WindowPresenceTest, HasVisibleOwnWindow) {
    const long long self = 4242;
    struct Case {
        const char* name;
        WindowInfo info;
        bool expected;
    };
    // The limits are inclusive: 600 by 500 passes. The width 599.5 must fail, so rounding it to
    // 600 before the comparison would break that row.
    const Case cases[] = {
        {"main window", {self, 0, 1400.0, 900.0}, true},
        {"exactly the smallest size", {self, 0, 600.0, 500.0}, true},
        {"too narrow", {self, 0, 599.5, 900.0}, false},
        {"too low", {self, 0, 1400.0, 499.0}, false},
        {"another process", {self + 1, 0, 1400.0, 900.0}, false},
        {"another layer", {self, 3, 1400.0, 900.0}, false},
        {"no owner", {std::nullopt, 0, 1400.0, 900.0}, false},
        {"no layer", {self, std::nullopt, 1400.0, 900.0}, false},
        {"no width", {self, 0, std::nullopt, 900.0}, false},
        {"no height", {self, 0, 1400.0, std::nullopt}, false},
        {"nothing", {}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(hasVisibleOwnWindow(c.info, self), c.expected) << c.name;
}

TEST(WindowPresenceTest, OwnWindowsDescribed) {
    QWindow window;
    window.resize(700, 550);
    QWindow popup;
    // Size and process match the first window's, so the flag alone accounts for the different
    // answer.
    popup.setFlags(Qt::Popup);
    popup.resize(700, 550);
    // Neither window has been shown, so the description must not depend on show() having been
    // called.
    const WindowInfo windowInfo = windowInfoOf(window);
    EXPECT_EQ(windowInfo.ownerProcessID, ::getpid());
    EXPECT_EQ(windowInfo.layer, 0);
    EXPECT_EQ(windowInfo.width, 700.0);
    EXPECT_EQ(windowInfo.height, 550.0);
    EXPECT_TRUE(hasVisibleOwnWindow(windowInfo, ::getpid()));
    EXPECT_FALSE(hasVisibleOwnWindow(windowInfoOf(popup), ::getpid())) << "a pop-up is not a window on screen";
}

TEST(WindowPresenceTest, GraphicalSession) {
    using Environment = std::map<std::string, std::string>;
    struct Case {
        Environment environment;
        bool expected;
    };
    // An empty display variable counts as absent. The platform name may carry options after a
    // colon, as in "minimal:enable_fonts", but "offscreenx" rules out a bare prefix match.
    const Case cases[] = {
        {{}, false},
        {{{"DISPLAY", ":0"}}, true},
        {{{"WAYLAND_DISPLAY", "wayland-0"}}, true},
        {{{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, false},
        {{{"QT_QPA_PLATFORM", "offscreen"}}, true},
        {{{"QT_QPA_PLATFORM", "minimal:enable_fonts"}}, true},
        {{{"QT_QPA_PLATFORM", "xcb"}}, false},
        {{{"QT_QPA_PLATFORM", "wayland"}}, false},
        {{{"QT_QPA_PLATFORM", "offscreenx"}}, false},
    };
    for (const Case& c : cases) {
        std::string names;
        for (const auto& [name, value] : c.environment) names += name + "=" + value + " ";
        // Answers as getenv does: null for an absent name, a pointer to an empty string for an
        // empty value. The pointers stay valid because the map outlives the call.
        const bool session = hasGraphicalSession([&](const char* name) -> const char* {
            auto found = c.environment.find(name);
            return found == c.environment.end() ? nullptr : found->second.c_str();
        });
        EXPECT_EQ(session, c.expected) << names;
    }
}

// VANDREL_WINDOW_LAYOUT: only "sections" exactly opens the sections; unset and empty the
// shell quietly; any other value the shell, with the line on standard error.
TEST(WindowPresenceTest, WindowLayoutChoice) {
    const struct {
        const char* value;
        // The flag is true when the message is due. Values are neither trimmed nor case-folded, so
        // "Sections" and "sections " both set it.
        WindowLayoutChoice choice;
    } cases[] = {
        {nullptr, {WindowLayout::shell, false}},
        {"", {WindowLayout::shell, false}},
        {"sections", {WindowLayout::sections, false}},
        {"Sections", {WindowLayout::shell, true}},
        {"sections ", {WindowLayout::shell, true}},
        {" sections", {WindowLayout::shell, true}},
        {"shell", {WindowLayout::shell, true}},
        {"1", {WindowLayout::shell, true}},
    };
    for (const auto& c : cases) EXPECT_EQ(windowLayoutChoice(c.value), c.choice) << (c.value ? c.value : "(unset)");
    EXPECT_EQ(kUnknownWindowLayoutMessage,
              "Vandrel: VANDREL_WINDOW_LAYOUT понимает только значение sections; открыто обычное окно.");
}

}  // namespace
}  // namespace vandrel::app
