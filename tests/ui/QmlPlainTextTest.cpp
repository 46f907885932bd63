// Over every QML file of the window (src/ui): text that may come from outside (a binding that
// is not one string literal) in a Text, Label, TextEdit, TextArea or ToolTip is declared plain,
// and no item uses the style's attached tooltip, which reads its text as possibly rich (markup
// renders, an image tag is fetched); VandrelToolTip is the window's tooltip. The test lists
// every offender as file:line.
#include <gtest/gtest.h>

#include "QmlSourceScan.h"

#include <regex>
#include <string>
#include <vector>

namespace vandrel {
namespace {

// "file:line what" for every offender in `qml`, named `name`.
std::vector<std::string> offenders(const std::string& name, const std::string& qml) {
    std::vector<std::string> out;
    static const std::regex textElement(R"((^|[^\w.])(Text|Label|TextEdit|TextArea|ToolTip)\s*\{)");
    static const std::regex textBinding(R"((^|\n)\s*text\s*:\s*([^\n]*))");
    static const std::regex literal(R"re(^"([^"\\]|\\.)*"\s*$)re");
    static const std::regex plain(R"((^|\n)\s*textFormat\s*:\s*(Text|TextEdit)\.PlainText\s*(\n|$))");
    for (auto it = std::sregex_iterator(qml.begin(), qml.end(), textElement); it != std::sregex_iterator(); ++it) {
        const std::size_t open = static_cast<std::size_t>(it->position(0) + it->length(0));
        const std::string own = ownBindings(qml, open);
        std::smatch text;
        if (!std::regex_search(own, text, textBinding)) continue;
        if (std::regex_match(text[2].str(), literal) || std::regex_search(own, plain)) continue;
        out.push_back(name + ":" + std::to_string(lineAt(qml, static_cast<std::size_t>(it->position(2)))) + " " +
                      (*it)[2].str() + " text: " + text[2].str() + " without Text.PlainText");
    }
    static const std::regex attached(R"((^|[^\w.])ToolTip\.(text|visible)\s*:)");
    for (auto it = std::sregex_iterator(qml.begin(), qml.end(), attached); it != std::sregex_iterator(); ++it) {
        out.push_back(name + ":" + std::to_string(lineAt(qml, static_cast<std::size_t>(it->position(0)))) +
                      " the style's attached ToolTip instead of VandrelToolTip");
    }
    return out;
}

TEST(QmlPlainText, CheckerFindsWhatItLooksFor) {
    struct Case {
        const char* name;
        const char* qml;
        std::size_t found;
    };
    const std::vector<Case> cases = {
        {"a bound Text without a format", "Item {\n    Text {\n        text: row.title\n    }\n}\n", 1},
        {"a bound Text declared plain", "Text {\n    text: row.title\n    textFormat: Text.PlainText\n}\n", 0},
        {"a read-only TextEdit declared plain", "TextEdit {\n    text: x\n    textFormat: TextEdit.PlainText\n}\n", 0},
        {"a literal needs no format", "Label {\n    text: \"Отмена\"\n}\n", 0},
        {"a nested object's format does not count", "Label {\n    text: a.b\n    Item {\n        textFormat: Text.PlainText\n    }\n}\n", 1},
        {"a rich format does not count", "ToolTip {\n    text: a\n    textFormat: Text.RichText\n}\n", 1},
        {"an attached tooltip", "Button {\n    ToolTip.text: name\n    ToolTip.visible: hovered\n}\n", 2},
        {"the window's tooltip", "Button {\n    VandrelToolTip {\n        text: name\n    }\n}\n", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(offenders("x.qml", c.qml).size(), c.found) << c.name;
}

TEST(QmlPlainText, EveryWindowFileShowsOutsideTextPlain) {
    std::vector<std::string> found;
    const auto files = qmlFilesUnder(VANDREL_UI_SOURCE_DIR);
    for (const auto& [name, qml] : files)
        for (std::string& line : offenders(name, qml)) found.push_back(std::move(line));
    EXPECT_GT(files.size(), 50u);
    EXPECT_EQ(found, std::vector<std::string>{});
}

}  // namespace
}  // namespace vandrel
