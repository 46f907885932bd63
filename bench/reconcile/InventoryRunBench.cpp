// The inventory run end to end against the fake cloud service in a process of its own
// (vandrel_fake_cloud --generated-tree), for 100,000 and 1,000,000 files in 1,000 shoots:
//
// - Baseline: listFolderPages over the whole tree with a page handler that classifies the
//   page (discoveredCloudFiles) and writes nothing.
// - Run: InventoryService::runInventory into a fresh database in a temporary folder on this
//   disk (WAL, synchronous=FULL): listing + staging until the disk report, then the rows and
//   the commit.
// - Memory: peak resident growth of a fresh process running the same inventory (this
//   program started again with --memory FILES ORIGIN).
//
// Its own program (each figure is one run of seconds to minutes). Run it with taskset;
// VANDREL_BENCH_INVENTORY_RUN_FILES (comma-separated) overrides the sizes.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../transfer/ResidentMemory.h"
#include "cloud/DropboxClient.h"
#include "reconcile/CloudFileClassification.h"
#include "reconcile/InventoryService.h"
#include "store/SQLiteStore.h"
#include "../store/BenchTempDatabase.h"

// Both posix_spawn calls pass this on, so the fake service and the memory child inherit this
// process's environment.
extern char** environ;

namespace vandrel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The fake's tree, the selected folder and the baseline listing all start here. benchConfiguration
// spells the lower-case path by hand, so change the two together.
constexpr const char* kRoot = "/Generated";
constexpr std::int64_t kProjects = 1000;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The folder id and name given here appear again as literals in the baseline's
// discoveredCloudFiles call; both places have to agree for the two measurements to classify the
// same source.
SourceConfiguration benchConfiguration() {
    SourceConfiguration configuration;
    configuration.mediaProfile = SourceConfiguration::MediaProfile::photoVideo;
    configuration.selectedFolders = {{"id:generated-root", "Generated", kRoot, "/generated"}};
    return configuration;
}

// The token has to equal the one FakeCloudProcess hands to the service with --token.
DropboxClient clientAt(const std::string& origin) {
    DropboxClientOptions options;
    options.endpoints = DropboxEndpoints::allAt(origin);
    return DropboxClient([] { return std::string("fake-access-token"); }, nullptr, options);
}

using bench::TempDatabase;

// The fake cloud service with a generated tree, in a process of its own.
class FakeCloudProcess {
public:
    // Starts the service and waits up to about 10 s (1000 polls of 10 ms) for its address. A
    // failed start or a timeout doesn't throw: origin() stays empty, and run() checks for that.
    explicit FakeCloudProcess(std::int64_t files) {
        output_ = fs::temp_directory_path() / ("vandrel-fake-cloud-" + std::to_string(getpid()) + ".out");
        const std::string tree = std::string(kRoot) + ":" + std::to_string(files) + ":" + std::to_string(kProjects);
        std::vector<std::string> args{VANDREL_FAKE_CLOUD_PATH, "--generated-tree", tree, "--token", "fake-access-token"};
        // These pointers refer to the strings in args, so args must stay unchanged until
        // posix_spawn has returned.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Descriptor 1 of the child goes to a file that can be reread from the top on each poll.
        // O_TRUNC clears anything an earlier instance with the same process id in its name left
        // behind.
        posix_spawn_file_actions_addopen(&actions, 1, output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // posix_spawn returns an error number and leaves the pid unspecified on failure, so pid_
        // is set back to -1, which skips both the polling and the destructor's kill.
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        for (int i = 0; i < 1000 && pid_ > 0 && origin_.empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::ifstream in(output_);
            std::string line, url;
            bool ready = false;
            while (std::getline(in, line)) {
                // The prefix is 24 characters long, so the rest of the line is the address.
                if (line.rfind("VANDREL_DROPBOX_API_URL=", 0) == 0) url = line.substr(24);
                if (line == "ready") ready = true;
            }
            // The address is taken only once the "ready" line is in the file. An address line
            // caught half-written before that is dropped and read again on the next poll.
            if (ready) origin_ = url;
        }
    }
    ~FakeCloudProcess() {
        // Without this guard a failed start would call kill with -1, which signals every process
        // this user may signal.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            // Reaps the child, so the service of one size has ended before the next size starts
            // its own.
            waitpid(pid_, &status, 0);
        }
        std::error_code ignored;
        fs::remove(output_, ignored);
    }
    const std::string& origin() const { return origin_; }

private:
    pid_t pid_ = -1;
    fs::path output_;
    std::string origin_;
};

// --memory FILES ORIGIN: this process runs the inventory and prints its peak growth (KiB).
int measureMemory(const std::string& origin) {
    TempDatabase database;
    DropboxClient dropbox = clientAt(origin);
    // Read after the database is migrated and the client built, so their memory isn't counted as
    // growth of the run.
    const std::int64_t before = benchsupport::statusKiB("VmRSS:");
    // VmHWM is a high-water mark, so an earlier peak from the setup would otherwise hide the peak
    // of the inventory.
    benchsupport::resetPeakResident();
    InventoryService(dropbox, *database.store).runInventory(benchConfiguration(), std::nullopt, {}, {});
    // The parent parses this number from the start of the output, so nothing may be printed before
    // it. With 40,000 KiB before and a peak of 52,000 it prints 12000.
    std::printf("%lld\n", static_cast<long long>(benchsupport::statusKiB("VmHWM:") - before));
    return 0;
}

std::int64_t peakGrowthInFreshProcess(std::int64_t files, const std::string& origin) {
    const fs::path output = fs::temp_directory_path() / ("vandrel-inventory-run-memory-" + std::to_string(getpid()));
    // posix_spawn does no PATH search, so the child is started by the resolved path of the running
    // binary.
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    std::vector<std::string> args{self, "--memory", std::to_string(files), origin};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    long long kib = -1;
    if (FILE* f = std::fopen(output.c_str(), "r")) {
        if (std::fscanf(f, "%lld", &kib) != 1) kib = -1;
        std::fclose(f);
    }
    fs::remove(output);
    // WEXITSTATUS means something only after a normal exit. A child that printed a number and then
    // crashed still counts as failed, giving -1.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? kib : -1;
}

std::vector<std::int64_t> sizes() {
    std::vector<std::int64_t> out;
    if (const char* text = std::getenv("VANDREL_BENCH_INVENTORY_RUN_FILES")) {
        std::stringstream list(text);
        // Each item is raised to at least 1000, and text that isn't a number parses as 0:
        // "5000,200,x" gives 5000, 1000, 1000.
        std::string item;
        while (std::getline(list, item, ',')) out.push_back(std::max(1000LL, std::atoll(item.c_str())));
    }
    if (out.empty()) out = {100'000, 1'000'000};
    return out;
}

int run() {
    std::vector<std::pair<std::int64_t, std::int64_t>> peaks;
    for (const std::int64_t files : sizes()) {
        FakeCloudProcess fake(files);
        if (fake.origin().empty()) {
            std::fprintf(stderr, "the fake cloud service did not start\n");
            return 1;
        }
        std::printf("inventory of %lld files in %lld shoots, pages of 500\n", static_cast<long long>(files),
                    static_cast<long long>(kProjects));
        const SourceConfiguration configuration = benchConfiguration();

        // Baseline: the listing with classification, nothing written.
        DropboxClient dropbox = clientAt(fake.origin());
        // Counts the files that classification returns, not the raw entries of the pages.
        std::int64_t listed = 0;
        auto start = Clock::now();
        dropbox.listFolderPages(kRoot, std::nullopt, std::nullopt,
                                [&](const std::vector<DropboxEntry>& entries, const std::string&, bool) {
                                    listed += static_cast<std::int64_t>(
                                        discoveredCloudFiles(entries, "Generated", "folder|id:generated-root", kRoot,
                                                             configuration)
                                            .size());
                                });
        const double baseline = secondsSince(start);
        const double baselineRate = static_cast<double>(listed) / baseline;
        std::printf("  baseline listing + classification  %8.2f s %10.0f entries/s\n", baseline, baselineRate);

        // The inventory run.
        TempDatabase database;
        // Set from inside the progress callback, which measures against the same start variable;
        // start must therefore not be reassigned until runInventory returns.
        double listing = 0;
        start = Clock::now();
        const auto rows = InventoryService(dropbox, *database.store)
                              .runInventory(configuration, std::nullopt, {}, [&](const InventoryProgress& report) {
                                  if (report.phase == kInventoryPhaseDisks) listing = secondsSince(start);
                              });
        const double total = secondsSince(start);
        // The remainder after the disk report. For 100,000 files with a total of 30 s and a report
        // at 20 s, commit is 10 s and the listing rate 5,000 entries/s.
        const double commit = total - listing;
        const double rate = static_cast<double>(files) / listing;
        std::printf("  listing + staging                  %8.2f s %10.0f entries/s  %5.1f %% of baseline\n", listing,
                    rate, 100.0 * rate / baselineRate);
        std::printf("  rows + commit                      %8.2f s  %5.2f x the baseline listing time (%zu rows)\n",
                    commit, commit / baseline, rows.size());
        // Runs after the timed part, so the child doesn't disturb it, and while fake is still in
        // scope, because the child lists from the same service.
        const std::int64_t peak = peakGrowthInFreshProcess(files, fake.origin());
        std::printf("  peak resident growth, fresh process: %lld KiB\n", static_cast<long long>(peak));
        std::fflush(stdout);
        peaks.emplace_back(files, peak);
    }
    // Subtracting the smaller run removes the fixed cost and leaves what grows with the file
    // count: 9,000 and 12,000 KiB give 3,000. It needs exactly two sizes, smaller first, and no
    // failed measurement (-1).
    if (peaks.size() == 2 && peaks[0].second >= 0 && peaks[1].second >= 0) {
        std::printf("peak growth at %lld minus at %lld files: %lld KiB (goal: at most 16384)\n",
                    static_cast<long long>(peaks[1].first), static_cast<long long>(peaks[0].first),
                    static_cast<long long>(peaks[1].second - peaks[0].second));
    }
    return 0;
}

}  // namespace
}  // namespace vandrel

int main(int argc, char** argv) {
    // Matches the argument list built by peakGrowthInFreshProcess; any other command line runs the
    // whole benchmark.
    if (argc == 4 && std::string(argv[1]) == "--memory") return vandrel::measureMemory(argv[3]);
    return vandrel::run();
}
