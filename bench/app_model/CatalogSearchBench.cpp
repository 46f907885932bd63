// The local catalog search over a million indexed files against a plain scan, in one run.
//
// Index: 1,000,000 rows on 4 volumes with 2 roots each, 20,000 project folders (Latin and
// Cyrillic names with diacritics, 50 files each). Queries of 2 and 6 letters.
//   baseline  a loop over the rows that splits each relative path at "/" and finds the
//             ASCII-lower-cased query in each ASCII-lower-cased component
//   search    CatalogSearchIndex::search: folding, folder sums, caps and the sorted hits
// (the rows reach the index one at a time, as the gateway reads them from the store)
// Also: the GUI-thread time of a search call and of publishing its hits into the model,
// and the memory of the loaded index (in a child process: resident growth once built and
// the peak while the rows the store returns are turned into the index), against the
// summed relative-path bytes.
// Usage: vandrel_catalog_search_bench [repetitions]
#include <QCoreApplication>
#include <QElapsedTimer>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app_model/AppModel.h"
#include "app_model/CatalogSearchIndex.h"
#include "platform/KeyValueStore.h"

using namespace vandrel;

namespace {

constexpr int kVolumes = 4;
constexpr int kRootsPerVolume = 2;
constexpr int kFolders = 20'000;
constexpr int kFilesPerFolder = 50;

template <class Visit>
void forEachRow(Visit&& visit) {
    const char* latin[] = {"Café Wedding", "Élodie Portraits", "Zürich Conference", "Señora Gala", "Björk Studio"};
    const char* cyrillic[] = {"Свадьба Ёлкиных", "Выпускной Пётр", "Корпоратив Зимний", "Юбилей Алёны", "Съёмка Ёжик"};
    ArchiveCatalogIndexRow row;
    for (int folder = 0; folder < kFolders; ++folder) {
        const int place = folder % (kVolumes * kRootsPerVolume);
        const std::string volume = "5E1B0C2A-0000-4000-8000-00000000000" + std::to_string(place / kRootsPerVolume);
        const std::string root = "/media/archive/DISK" + std::to_string(place / kRootsPerVolume) +
                                 (place % 2 ? "/RAW VIDEO" : "/RAW PHOTO");
        const std::string name = std::string(folder % 2 ? cyrillic[folder / 2 % 5] : latin[folder / 2 % 5]) + " " +
                                 std::to_string(folder);
        const std::string prefix = std::to_string(2015 + folder % 10) + "/" + name + "/";
        for (int file = 0; file < kFilesPerFolder; ++file) {
            row = {volume, root,
                   prefix + (file % 2 ? "IMG_" : "Кадр_") + std::to_string(folder * 100 + file) +
                       (file % 3 ? ".CR3" : ".MOV"),
                   1'000'000 + file};
            visit(row);
        }
    }
}

std::vector<ArchiveCatalogIndexRow> makeRows(std::int64_t* pathBytes) {
    std::vector<ArchiveCatalogIndexRow> rows;
    rows.reserve(std::size_t(kFolders) * kFilesPerFolder);
    *pathBytes = 0;
    forEachRow([&](ArchiveCatalogIndexRow& row) {
        *pathBytes += std::int64_t(row.relativePath.size());
        rows.push_back(std::move(row));
    });
    return rows;
}

std::size_t baselineScan(const std::vector<ArchiveCatalogIndexRow>& rows, std::string query) {
    for (char& c : query) c = char(std::tolower(static_cast<unsigned char>(c)));
    std::size_t matches = 0;
    std::string component;
    for (const auto& row : rows) {
        std::string_view rest = row.relativePath;
        for (;;) {
            const auto slash = rest.find('/');
            const std::string_view piece = rest.substr(0, slash);
            component.assign(piece);
            for (char& c : component) c = char(std::tolower(static_cast<unsigned char>(c)));
            if (component.find(query) != std::string::npos) ++matches;
            if (slash == std::string_view::npos) break;
            rest.remove_prefix(slash + 1);
        }
    }
    return matches;
}

template <class F>
std::vector<double> timed(int repetitions, F&& f) {
    std::vector<double> ms;
    for (int i = 0; i < repetitions; ++i) {
        const auto start = std::chrono::steady_clock::now();
        f();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms;
}

long statusKiB(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::string(key).size()));
    return 0;
}

// In a child: the rows as the store returns them, turned into the index.
void measureMemory() {
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child == 0) {
        const long before = statusKiB("VmRSS:");
        // As the gateway reads it: each row handed to the builder as the store steps.
        std::int64_t pathBytes = 0;
        CatalogSearchIndex::Builder builder;
        forEachRow([&](ArchiveCatalogIndexRow& row) {
            pathBytes += std::int64_t(row.relativePath.size());
            builder.add(row);
        });
        auto index = builder.finish();
        ::malloc_trim(0);
        const long after = statusKiB("VmRSS:");
        const long peak = statusKiB("VmHWM:");
        std::int64_t ignored = 0;
        const long withRows = [&] {
            auto rows = makeRows(&ignored);  // for comparison: the rows all held at once
            return statusKiB("VmRSS:");
        }();
        const double goal = 2.0 * double(pathBytes) / 1024.0 / 1024.0 + 64.0;
        std::printf("memory: relative paths %.1f MiB, goal %.1f MiB | index resident growth %.1f MiB | rows as "
                    "held at once %.1f MiB more | peak growth while building %.1f MiB (%zu rows)\n",
                    double(pathBytes) / 1048576.0, goal, double(after - before) / 1024.0,
                    double(withRows - after) / 1024.0, double(peak - before) / 1024.0, index->rowCount());
        std::fflush(stdout);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
}

}  // namespace

int main(int argc, char** argv) {
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    QCoreApplication app(argc, argv);
    measureMemory();

    std::int64_t pathBytes = 0;
    auto rows = makeRows(&pathBytes);
    const auto buildMs = timed(1, [&] {
        auto copy = rows;
        auto index = CatalogSearchIndex::build(std::move(copy));
    });
    auto index = CatalogSearchIndex::build(std::vector<ArchiveCatalogIndexRow>(rows));
    std::printf("%zu rows, %d repetitions, build %.0f ms (once, off the GUI thread)\n", rows.size(), repetitions,
                buildMs[0]);

    for (const std::string query : {"ca", "ел", "weddin", "свадьб"}) {
        std::size_t baselineMatches = 0, hits = 0;
        const auto base = timed(repetitions, [&] { baselineMatches = baselineScan(rows, query); });
        const auto ours = timed(repetitions, [&] { hits = index->search(query)->size(); });
        const double ratio = ours[ours.size() / 2] / base[base.size() / 2];
        std::printf("query %-14s baseline median %7.1f ms (min %7.1f, max %7.1f, %zu component matches) | search "
                    "median %7.1f ms (min %7.1f, max %7.1f, %zu hits) | ratio %.2f\n",
                    ("\"" + query + "\"").c_str(), base[base.size() / 2], base.front(), base.back(), baselineMatches,
                    ours[ours.size() / 2], ours.front(), ours.back(), hits, ratio);
    }

    // GUI thread: the call (it cancels the running search and starts its task over the
    // loaded index) and the publishing of 400 hits; the engine on a database in a
    // throw-away home.
    char home[] = "/tmp/vandrel-search-bench-XXXXXX";
    if (!::mkdtemp(home)) return 1;
    ::setenv("HOME", home, 1);
    for (const char* variable : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        ::unsetenv(variable);
    AppModelEnvironment env;
    env.defaults = std::make_shared<platform::MemoryKeyValueStore>();
    env.arguments = {"bench"};
    AppModel model(std::move(env), false);
    if (!model.core) {
        std::printf("no engine: %s\n", model.errorMessage().value_or("").c_str());
        return 1;
    }
    model.core->core()->store().migrate();
    model.catalogIndex = index;
    const auto hitsA = *index->search("ca");
    const auto hitsB = *index->search("свадьб");
    std::vector<double> callMs, publishMs;
    for (int i = 0; i < 50; ++i) {
        QElapsedTimer t;
        t.start();
        model.searchArchiveCatalog(i % 2 ? "свадьба" : "café");
        callMs.push_back(double(t.nsecsElapsed()) / 1e6);
        model.pools().engineCalls().waitForDone();  // the worker's scan and its publish, not timed
        QCoreApplication::processEvents();
    }
    for (int i = 0; i < 50; ++i) {  // the hits of one query replaced by another's
        QElapsedTimer t;
        t.start();
        model.setCatalogSearchResults(i % 2 ? hitsA : hitsB);
        publishMs.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    const auto& hits = hitsA;
    std::sort(callMs.begin(), callMs.end());
    std::sort(publishMs.begin(), publishMs.end());
    std::printf("GUI thread: search call median %.3f ms max %.3f ms | publishing %zu hits median %.3f ms max %.3f ms\n",
                callMs[callMs.size() / 2], callMs.back(), hits.size(), publishMs[publishMs.size() / 2],
                publishMs.back());
    std::filesystem::remove_all(home);
    std::ifstream load("/proc/loadavg");
    std::string loadavg;
    std::getline(load, loadavg);
    std::printf("load: %s\n", loadavg.c_str());
    return 0;
}
