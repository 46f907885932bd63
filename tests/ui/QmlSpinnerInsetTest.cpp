// Over every QML file of the window (src/ui): each BusyIndicator sets its padding to 0. The
// style's indicator is inset by 6 px on every side, so a 16 px spinner in a row drew as a dot of
// 4 px (18 px: 6 px); the window's spinners are sized by their place alone. The test lists
// every offender as file:line.
#include <gtest/gtest.h>

#include "QmlSourceScan.h"

#include <regex>
#include <string>
#include <vector>

namespace vandrel {
namespace {

std::vector<std::string> spinnersWithInset(const std::string& name, const std::string& qml) {
    std::vector<std::string> out;
    static const std::regex spinner(R"((^|[^\w.])BusyIndicator\s*\{)");
    static const std::regex noPadding(R"((^|\n)\s*padding\s*:\s*0\s*(\n|$))");
    for (auto it = std::sregex_iterator(qml.begin(), qml.end(), spinner); it != std::sregex_iterator(); ++it) {
        const std::size_t open = static_cast<std::size_t>(it->position(0) + it->length(0));
        if (std::regex_search(ownBindings(qml, open), noPadding)) continue;
        out.push_back(name + ":" + std::to_string(lineAt(qml, static_cast<std::size_t>(it->position(0)))) +
                      " BusyIndicator without padding: 0");
    }
    return out;
}

TEST(QmlSpinnerInset, CheckerFindsWhatItLooksFor) {
    struct Case {
        const char* name;
        const char* qml;
        std::size_t found;
    };
    const std::vector<Case> cases = {
        {"the style's inset", "Row {\n    BusyIndicator {\n        width: 16\n    }\n}\n", 1},
        {"no inset", "BusyIndicator {\n    padding: 0\n    width: 16\n}\n", 0},
        {"a nested object's padding does not count", "BusyIndicator {\n    Item {\n        padding: 0\n    }\n}\n", 1},
        {"another inset", "BusyIndicator {\n    padding: 2\n}\n", 1},
        {"a type that only ends in the name", "MyBusyIndicator {\n}\n", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(spinnersWithInset("x.qml", c.qml).size(), c.found) << c.name;
}

TEST(QmlSpinnerInset, EveryWindowSpinnerFillsItsPlace) {
    std::vector<std::string> found;
    for (const auto& [name, qml] : qmlFilesUnder(VANDREL_UI_SOURCE_DIR))
        for (std::string& line : spinnersWithInset(name, qml)) found.push_back(std::move(line));
    EXPECT_EQ(found, std::vector<std::string>{});
}

}  // namespace
}  // namespace vandrel
