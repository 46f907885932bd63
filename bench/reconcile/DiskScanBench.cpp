// Full disk scan against the bare work it consists of, on one generated tree: 19,980 files
// of log-uniform sizes between 4 KiB and 1 MiB and 20 files of 32 MiB (about 4 GiB) in
// about 200 project folders on a folder standing in for a volume. Each measurement runs
// cold (page cache dropped) and then warm:
//   cat        find R -type f -exec cat {} +           (reading every byte)
//   sha256sum  find R -type f -exec sha256sum {} +     (reading and one SHA-256 per file)
//   hashloop   the content-hash routine over the same files in a plain loop
//   fullscan   a full scan without cloud candidates into a new database (walk, index, hash)
//   rescan     a quick-mode scan of the unchanged tree into that database
//   printf     find R -type f -printf '%s %T@\n'       (reading every file's metadata)
// and the resident-memory peak growth of the full scan and of the rescan is reported.
//
// The cache is dropped with "sync; echo 3 > /proc/sys/vm/drop_caches" where permitted (root),
// else with posix_fadvise(POSIX_FADV_DONTNEED) on every file (the output says which).
// Tools run from an argument vector with their input and output on /dev/null.
//
// The tree goes to $VANDREL_BENCH_DIR (use a folder on a real disk, not tmpfs; default: the
// temporary folder) and is removed at exit unless VANDREL_KEEP_BENCH_TREE is set.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "../transfer/ResidentMemory.h"
#include "platform/DirectoryWalker.h"
#include "platform/FileAttributes.h"
#include "platform/ProcessSpawn.h"
#include "platform/SimulatedVolumes.h"
#include "reconcile/LocalArchiveCatalogService.h"
#include "transfer/ContentHasher.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;

constexpr int kSmallFiles = 19'980;
constexpr int kLargeFiles = 20;
constexpr std::int64_t kLargeBytes = 32LL << 20;
constexpr int kProjects = 200;
constexpr const char* kVolumeUUID = "BENCH-VOLUME";

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

double timed(const std::function<void()>& body) {
    const auto start = std::chrono::steady_clock::now();
    body();
    return seconds(std::chrono::steady_clock::now() - start);
}

// Runs the tool with its output to /dev/null; fails loudly on a non-zero exit.
void runTool(const std::vector<std::string>& argv) {
    const pid_t pid = platform::spawnDetached(argv);
    (void)platform::waitForProcessEnd(pid, std::chrono::hours(24));
    const std::optional<int> status = platform::reapIfEnded(pid);
    if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) throw std::runtime_error(argv[0] + " failed");
}

void writeFile(const fs::path& path, std::int64_t bytes, std::mt19937_64& random) {
    fs::create_directories(path.parent_path());
    std::vector<std::uint64_t> block(1 << 14);
    std::ofstream out(path, std::ios::binary);
    for (std::int64_t written = 0; written < bytes;) {
        for (auto& word : block) word = random();
        const std::int64_t n = std::min<std::int64_t>(bytes - written, static_cast<std::int64_t>(block.size() * 8));
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
        written += n;
    }
}

// The tree is the same on every run (sizes and bytes from fixed seeds). A kept tree
// (VANDREL_KEEP_BENCH_TREE) lives in a folder of a fixed name and is used again as it is
// when every file is there with its size.
class Tree {
public:
    Tree() : keep_(std::getenv("VANDREL_KEEP_BENCH_TREE") != nullptr) {
        const char* base = std::getenv("VANDREL_BENCH_DIR");
        folder_ = fs::path(base && *base ? base : fs::temp_directory_path().string()) /
                  (keep_ ? std::string("vandrel-scan-bench-kept") : "vandrel-scan-bench-" + std::to_string(::getpid()));
        volume_ = folder_ / "VOLUME";
        std::mt19937_64 sizes(20261213);
        std::uniform_real_distribution<double> logSize(std::log(4096.0), std::log(1048576.0));
        for (int i = 0; i < kSmallFiles + kLargeFiles; ++i) {
            const int project = i % kProjects;
            char projectFolder[64];
            std::snprintf(projectFolder, sizeof projectFolder, "2026-05-%d Project %d", 10 + project % 20, project);
            char name[32];
            std::snprintf(name, sizeof name, "C%d.MOV", 100000 + i);
            const fs::path path = volume_ / "RAW VIDEO" / projectFolder / ("Card " + std::to_string(i % 3)) / name;
            const std::int64_t bytes =
                i < kSmallFiles ? static_cast<std::int64_t>(std::exp(logSize(sizes))) : kLargeBytes;
            files_.push_back(path);
            bytes_ += bytes;
            std::error_code missing;
            if (keep_ && static_cast<std::int64_t>(fs::file_size(path, missing)) == bytes && !missing) continue;
            std::mt19937_64 content(static_cast<std::uint64_t>(i) + 1);
            writeFile(path, bytes, content);
        }
        runTool({"/usr/bin/sync"});
    }
    ~Tree() {
        std::error_code ignored;
        if (!keep_) fs::remove_all(folder_, ignored);
    }
    const fs::path& folder() const { return folder_; }
    const fs::path& volume() const { return volume_; }
    const std::vector<fs::path>& files() const { return files_; }
    std::int64_t bytes() const { return bytes_; }

private:
    bool keep_ = false;
    fs::path folder_;
    fs::path volume_;
    std::vector<fs::path> files_;
    std::int64_t bytes_ = 0;
};

// Drops the page cache: the whole system's where permitted, else every file's pages.
bool dropCaches(const Tree& tree) {
    runTool({"/usr/bin/sync"});
    {
        std::ofstream drop("/proc/sys/vm/drop_caches");
        if (drop << "3" << std::flush) return true;
    }
    for (const fs::path& file : tree.files()) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
    return false;
}

struct ScanFigures {
    double seconds = 0;
    double peakGrowthMiB = 0;
    LocalArchiveReconciliationSummary summary;
};

ScanFigures scan(const Tree& tree, const fs::path& database, bool hashContents) {
    platform::SimulatedVolumes volumes;
    volumes.add({kVolumeUUID, tree.volume(), "", "ext4", false, std::nullopt, {}});
    SQLiteStore store(database);
    store.migrate();
    DestinationIdentity identity;
    identity.volumeUUID = kVolumeUUID;
    identity.expectedMountPoint = tree.volume().string();
    identity.destinationPath = (tree.volume() / "RAW VIDEO").string();
    identity.filesystem = "ext4";
    LocalArchiveCatalogService catalog(store, platform::FileAttributeReader::system(), volumes, {}, {});
    benchsupport::resetPeakResident();
    const std::int64_t before = benchsupport::statusKiB("VmRSS:");
    ScanFigures figures;
    figures.seconds = timed(
        [&] { figures.summary = catalog.scanArchiveVolume(tree.volume(), identity, std::nullopt, hashContents, {}); });
    figures.peakGrowthMiB = static_cast<double>(benchsupport::statusKiB("VmHWM:") - before) / 1024.0;
    return figures;
}

}  // namespace
}  // namespace vandrel

int main() {
    using namespace vandrel;
    try {
        std::printf("generating the tree...\n");
        std::fflush(stdout);
        Tree tree;
        const double gib = static_cast<double>(tree.bytes()) / (1 << 30);
        std::printf("tree: %zu files, %.2f GiB under %s\n", tree.files().size(), gib, tree.volume().c_str());
        const std::string root = tree.volume().string();

        struct Measure {
            const char* name;
            std::function<void()> body;
        };
        std::map<std::string, std::map<std::string, double>> results;  // name -> cold/warm -> seconds
        std::map<std::string, double> peaks;
        const Measure measures[] = {
            {"cat", [&] { runTool({"/usr/bin/find", root, "-type", "f", "-exec", "/bin/cat", "{}", "+"}); }},
            {"sha256sum",
             [&] { runTool({"/usr/bin/find", root, "-type", "f", "-exec", "/usr/bin/sha256sum", "{}", "+"}); }},
            {"hashloop",
             [&] {
                 for (const auto& file : tree.files()) (void)contentHashOffActor(file);
             }},
            {"fullscan",
             [&] {
                 fs::remove(tree.folder() / "scan.sqlite3");
                 fs::remove(tree.folder() / "scan.sqlite3-wal");
                 fs::remove(tree.folder() / "scan.sqlite3-shm");
                 const ScanFigures f = scan(tree, tree.folder() / "scan.sqlite3", true);
                 if (f.summary.scannedFiles != static_cast<std::int64_t>(tree.files().size()))
                     throw std::runtime_error("the scan missed files");
                 peaks["fullscan"] = std::max(peaks["fullscan"], f.peakGrowthMiB);
             }},
            {"rescan",
             [&] {
                 const ScanFigures f = scan(tree, tree.folder() / "scan.sqlite3", false);
                 peaks["rescan"] = std::max(peaks["rescan"], f.peakGrowthMiB);
             }},
            {"printf", [&] { runTool({"/usr/bin/find", root, "-type", "f", "-printf", "%s %T@\\n"}); }},
        };
        // VANDREL_BENCH_DISK_SCAN_ONLY="fullscan,rescan" runs only those (a rescan needs the
        // full scan's database).
        const char* only = std::getenv("VANDREL_BENCH_DISK_SCAN_ONLY");
        const auto wanted = [&](const std::string& name) {
            if (!only) return true;
            // Built by appending: GCC 12 warns wrongly (-Wrestrict) about "," + text in Release.
            std::string list = ",", item = ",";
            list += only;
            list += ",";
            item += name;
            item += ",";
            return list.find(item) != std::string::npos;
        };
        bool systemDrop = true;
        for (const Measure& m : measures) {
            if (!wanted(m.name)) continue;
            systemDrop = dropCaches(tree) && systemDrop;
            results[m.name]["cold"] = timed(m.body);
            results[m.name]["warm"] = timed(m.body);
            std::printf("%-10s cold %8.2f s   warm %8.2f s\n", m.name, results[m.name]["cold"], results[m.name]["warm"]);
            std::fflush(stdout);
        }
        std::printf("cache dropped with %s\n",
                    systemDrop ? "sync; echo 3 > /proc/sys/vm/drop_caches" : "posix_fadvise(DONTNEED) per file");
        for (const char* state : {"cold", "warm"}) {
            if (only) break;  // the ratios need every measurement
            auto& r = results;
            std::printf("%s: throughput cat %.0f MiB/s, sha256sum %.0f MiB/s, hashloop %.0f MiB/s, fullscan %.0f MiB/s\n",
                        state, gib * 1024 / r["cat"][state], gib * 1024 / r["sha256sum"][state],
                        gib * 1024 / r["hashloop"][state], gib * 1024 / r["fullscan"][state]);
            std::printf("%s: fullscan/cat speed %.2f, fullscan/hashloop speed %.2f, fullscan/sha256sum speed %.2f, "
                        "rescan/printf time %.2f\n",
                        state, r["cat"][state] / r["fullscan"][state], r["hashloop"][state] / r["fullscan"][state],
                        r["sha256sum"][state] / r["fullscan"][state], r["rescan"][state] / r["printf"][state]);
        }
        std::printf("peak resident growth: fullscan %.1f MiB, rescan %.1f MiB\n", peaks["fullscan"], peaks["rescan"]);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "failed: %s\n", error.what());
        return 1;
    }
}
