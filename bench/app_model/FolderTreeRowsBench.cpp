// The source folder tree's display rows over 20,000 loaded folders with 200 expanded, against
// a plain recursive walk of the same vectors, in one run.
//
// Tree: 200 top-level folders; 100 of them expanded, each with 100 subfolders; 100 of those
// expanded, each with 98 subfolders: 20,000 folders, every one of them shown. Names are Latin
// and Cyrillic with capitals, spaces and digits; ids "id:" + 22 scattered characters, as the
// service's.
//   baseline  a recursive walk: each folder a row (the folder copied, with its depth); an
//             expanded folder's children found by its lower-case path as it stands
//   rows      AppModel::visibleSourceFolderRows: the same rows, with each expanded folder's
//             path key normalised and each id checked against the ids already shown
// Goal: rows ≤ 2 × baseline per call (the screens call it on every change). Repetitions
// alternate the two; each reports the median of its calls, and the ratio is taken per pair.
// Usage: vandrel_folder_tree_rows_bench [repetitions]
#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "ModelBenchSupport.h"
#include "app_model/AppModel.h"
#include "model/SourceConfiguration.h"
#include "platform/KeyValueStore.h"
#include "support/Unicode.h"

using namespace vandrel;

namespace {

constexpr int kTopFolders = 200;
constexpr int kExpandedTop = 100;
constexpr int kChildrenOfTop = 100;
constexpr int kExpandedSecond = 100;
constexpr int kChildrenOfSecond = 98;
constexpr int kCallsPerSample = 25;

struct Tree {
    std::vector<DropboxSourceFolder> top;
    AppModel::FoldersByPath children;  // by path key
    std::set<std::string> expanded;    // folder ids
    std::size_t folders = 0;
};

DropboxSourceFolder makeFolder(const std::string& parentDisplay, int serial) {
    static const char* names[] = {"Свадьба Ёлкиных", "Wedding Café", "Выпускной ПЁТР", "Zürich Conference",
                                  "Юбилей Алёны", "Portraits Élodie"};
    // 22 characters of the service's id alphabet, spread by a 64-bit mix of the serial.
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-";
    std::uint64_t bits = static_cast<std::uint64_t>(serial) * 0x9E3779B97F4A7C15ULL;
    DropboxSourceFolder folder;
    folder.id = "id:";
    for (int i = 0; i < 22; ++i) {
        bits ^= bits >> 29;
        bits *= 0xBF58476D1CE4E5B9ULL;
        folder.id += alphabet[bits % 64];
    }
    folder.name = std::string(names[serial % 6]) + " " + std::to_string(2015 + serial % 10) + "-" + std::to_string(serial);
    folder.pathDisplay = parentDisplay + "/" + folder.name;
    folder.pathLower = unicode::lowercased(folder.pathDisplay);
    return folder;
}

std::vector<DropboxSourceFolder> childrenOf(Tree& tree, const DropboxSourceFolder& parent, int count, int& serial) {
    std::vector<DropboxSourceFolder> list;
    for (int i = 0; i < count; ++i) list.push_back(makeFolder(parent.pathDisplay, serial++));
    tree.children[normalizeDropboxPath(parent.pathLower)] = list;
    tree.expanded.insert(parent.id);
    tree.folders += list.size();
    return list;
}

Tree makeTree() {
    Tree tree;
    int serial = 0;
    for (int i = 0; i < kTopFolders; ++i) tree.top.push_back(makeFolder("", serial++));
    tree.folders = tree.top.size();
    int expandedSecond = 0;
    for (int i = 0; i < kExpandedTop; ++i) {
        const auto second = childrenOf(tree, tree.top[static_cast<std::size_t>(i * 2)], kChildrenOfTop, serial);
        if (expandedSecond < kExpandedSecond) {
            childrenOf(tree, second[static_cast<std::size_t>(i % kChildrenOfTop)], kChildrenOfSecond, serial);
            ++expandedSecond;
        }
    }
    return tree;
}

void walk(const Tree& tree, const std::vector<DropboxSourceFolder>& folders, std::int64_t depth,
          std::vector<DropboxFolderTreeRow>& rows) {
    for (const DropboxSourceFolder& folder : folders) {
        rows.push_back({folder, depth});
        if (!tree.expanded.contains(folder.id)) continue;
        const auto entry = tree.children.find(folder.pathLower);
        if (entry != tree.children.end()) walk(tree, entry->second, depth + 1, rows);
    }
}

[[gnu::noinline]] std::vector<DropboxFolderTreeRow> baselineRows(const Tree& tree) {
    std::vector<DropboxFolderTreeRow> rows;
    walk(tree, tree.top, 0, rows);
    return rows;
}

// The median time of one call over a sample of calls, in microseconds.
template <class F>
double perCall(F&& call, std::size_t& sink) {
    std::vector<double> samples;
    for (int i = 0; i < kCallsPerSample; ++i) {
        const auto start = std::chrono::steady_clock::now();
        sink += call().size();
        samples.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

double median(const std::vector<double>& values) { return modelbench::percentile(values, 0.5); }

}  // namespace

int main(int argc, char** argv) {
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    QCoreApplication app(argc, argv);
    const Tree tree = makeTree();

    AppModelEnvironment env;
    env.defaults = std::make_shared<platform::MemoryKeyValueStore>();
    env.arguments = {"bench"};
    env.updateSigningPublicKeyBase64 = std::optional<std::string>();
    AppModel model(std::move(env), true);  // no engine: only the tree's state is used
    model.setAvailableDropboxFolders(tree.top);
    model.setSourceFolderChildren(tree.children);
    model.setSourceExpandedFolders(tree.expanded);

    const auto ours = model.visibleSourceFolderRows();
    if (ours != baselineRows(tree) || ours.size() != tree.folders) {
        std::printf("the rows differ from the walk's (%zu rows, %zu folders)\n", ours.size(), tree.folders);
        return 1;
    }
    std::printf("%zu folders, %zu expanded, %zu rows; %d repetitions of %d calls each; load before: %s\n",
                tree.folders, tree.expanded.size(), ours.size(), repetitions, kCallsPerSample, modelbench::loadavg().c_str());

    std::size_t sink = 0;
    std::vector<double> base, rows, ratios;
    for (int r = 0; r < repetitions; ++r) {
        base.push_back(perCall([&] { return baselineRows(tree); }, sink));
        rows.push_back(perCall([&] { return model.visibleSourceFolderRows(); }, sink));
        ratios.push_back(rows.back() / base.back());
    }
    const auto [baseMin, baseMax] = std::minmax_element(base.begin(), base.end());
    const auto [rowsMin, rowsMax] = std::minmax_element(rows.begin(), rows.end());
    const auto [ratioMin, ratioMax] = std::minmax_element(ratios.begin(), ratios.end());
    std::printf("baseline per call: median %8.1f us (min %8.1f, max %8.1f)\n", median(base), *baseMin, *baseMax);
    std::printf("rows     per call: median %8.1f us (min %8.1f, max %8.1f)\n", median(rows), *rowsMin, *rowsMax);
    std::printf("ratio rows/baseline: median %.2f (min %.2f, max %.2f); goal <= 2.00: %s\n", median(ratios), *ratioMin,
                *ratioMax, median(ratios) <= 2.0 ? "met" : "NOT met");
    std::printf("load after: %s (rows counted: %zu)\n", modelbench::loadavg().c_str(), sink);
    return 0;
}
