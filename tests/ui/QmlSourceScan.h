#pragma once
// Reading the window's QML sources as text, for the tests that check every file of src/ui:
// a file's text, the line of an offset, an object's own bindings, and every file of a folder.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace vandrel {

namespace fs = std::filesystem;

inline std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

inline int lineAt(const std::string& text, std::size_t offset) {
    return 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
}

// The characters of the object's own bindings: its body without nested objects' bodies.
// `open` is the offset just past the object's opening brace.
inline std::string ownBindings(const std::string& text, std::size_t open) {
    std::string out;
    int depth = 1;
    for (std::size_t i = open; i < text.size() && depth > 0; ++i) {
        const char c = text[i];
        if (c == '{') ++depth;
        if (c == '}') --depth;
        if (depth == 1 && c != '{') out.push_back(c);
    }
    return out;
}

// Every .qml file under `root`, named by its path relative to `root`, with its text.
inline std::vector<std::pair<std::string, std::string>> qmlFilesUnder(const fs::path& root) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.path().extension() != ".qml") continue;
        out.emplace_back(fs::relative(entry.path(), root).string(), readFile(entry.path()));
    }
    return out;
}

}  // namespace vandrel
