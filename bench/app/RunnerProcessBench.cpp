// Three command-line modes as processes of the program against the same work done by their
// engine calls inside a process, on the queue benchmarks' database (QueueBenchDatabase.h:
// 2,000 jobs, 1,000,000 files): "--pause-video-local", "--confirm-prepared-queue-local" and
// "--live-readonly-queue-preview". The database is first readied for them once (destination
// profiles of both tracks, a completed inventory, a passed acceptance report, a stored queue
// preview); every run then works on a fresh copy of it. Both sides run as fresh processes
// (the in-process side is this program started again with --in-process), interleaved, so
// each gets its own peak resident set from wait4. The process side is timed from its start
// to its end, the in-process side over the engine calls (the engine's construction
// included). Prints the medians per mode and whether the process stays within 1.1 times the
// in-process time plus 100 ms, and within the in-process peak plus 32 MiB.
//   vandrel_runner_process_bench [--runs N] [--only SWITCH,...]   (default 5 runs, all three)
//   vandrel_runner_process_bench --in-process <switch> <database>   (internal)
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "../store/QueueBenchDatabase.h"
#include "engine/VandrelCore.h"

extern char** environ;

namespace vandrel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char* const kModes[] = {"--pause-video-local", "--confirm-prepared-queue-local", "--live-readonly-queue-preview"};

// The engine calls of each mode, as its runner makes them.
void runEngineCalls(const std::string& mode, const fs::path& database) {
    VandrelCoreParts parts;
    parts.databasePath = database;
    VandrelCore core(std::move(parts));
    if (mode == "--pause-video-local") {
        core.setTrackPaused(true, MediaTrack::video);
    } else if (mode == "--confirm-prepared-queue-local") {
        (void)core.confirmQueuePlan();
        (void)core.displayStore()->loadQueueSnapshots(MediaTrack::video);
        core.persistPendingETAEstimates();
    } else if (mode == "--live-readonly-queue-preview") {
        (void)core.previewQueuePreparation();
    } else {
        throw std::invalid_argument("unknown mode " + mode);
    }
}

// The queue database readied for the three modes (built again on every run of the bench).
fs::path readiedDatabase(const fs::path& folder) {
    const fs::path file = folder / "runner-base.sqlite3";
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(file.string() + suffix);
    fs::copy_file(queuebench::benchDatabase(), file);
    SQLiteStore store(file);
    store.migrate();
    queuebench::readyForQueuePlan(store);
    return file;
}

struct Finished {
    double milliseconds = 0;
    long peakKiB = 0;
    std::string output;
};

// Starts argv with `environment` (nullptr: this one), its standard output into `output`;
// waits with wait4. A status other than 0 is an error.
Finished runProcess(const std::vector<std::string>& argv, char** environment, const fs::path& output) {
    std::vector<char*> raw;
    for (const std::string& a : argv) raw.push_back(const_cast<char*>(a.c_str()));
    raw.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const Clock::time_point start = Clock::now();
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, raw[0], &actions, nullptr, raw.data(), environment ? environment : environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
    int status = 0;
    struct rusage usage {};
    if (::wait4(pid, &status, 0, &usage) != pid) throw std::runtime_error("wait4 failed");
    Finished finished;
    finished.milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    finished.peakKiB = usage.ru_maxrss;
    std::ifstream in(output);
    std::getline(in, finished.output);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(argv[0] + " " + argv[1] + " ended with status " + std::to_string(status) + ": " +
                                 finished.output);
    return finished;
}

// The copy is synchronised before it is used, so neither side pays for writing it back.
void freshCopy(const fs::path& base, const fs::path& target) {
    fs::create_directories(target.parent_path());
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(target.string() + suffix);
    fs::copy_file(base, target);
    const int fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) throw std::runtime_error("cannot synchronise " + target.string());
    ::close(fd);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int benchMain(int runs, const std::vector<std::string>& modes, const std::string& self) {
    const fs::path folder = queuebench::benchDatabase().parent_path() / "runner-process";
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::printf("readying the queue database ...\n");
    std::fflush(stdout);
    const fs::path base = readiedDatabase(folder);

    // The program's own folders in a home of its own.
    const fs::path home = folder / "home";
    const fs::path runtime = home / "run";
    fs::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
    std::vector<std::string> variables{"HOME=" + home.string(), "XDG_DATA_HOME=" + (home / "data").string(),
                                       "XDG_CONFIG_HOME=" + (home / "config").string(),
                                       "XDG_CACHE_HOME=" + (home / "cache").string(),
                                       "XDG_RUNTIME_DIR=" + runtime.string(), "PATH=/usr/bin:/bin"};
    std::vector<char*> environment;
    for (std::string& v : variables) environment.push_back(v.data());
    environment.push_back(nullptr);
    const fs::path liveDatabase = home / "data" / "Vandrel" / SQLiteStore::kDatabaseFileName;
    const fs::path inProcessDatabase = folder / "in-process" / SQLiteStore::kDatabaseFileName;

    bool allWithin = true;
    for (const std::string& modeText : modes) {
        const char* mode = modeText.c_str();
        std::vector<double> processTimes, inProcessTimes, processPeaks, inProcessPeaks;
        std::string line;
        for (int run = 0; run < runs; ++run) {
            freshCopy(base, liveDatabase);
            const Finished process = runProcess({VANDREL_APP_PATH, mode}, environment.data(), folder / "process.out");
            line = process.output;
            freshCopy(base, inProcessDatabase);
            const Finished inProcess =
                runProcess({self, "--in-process", mode, inProcessDatabase.string()}, nullptr, folder / "in-process.out");
            processTimes.push_back(process.milliseconds);
            inProcessTimes.push_back(std::stod(inProcess.output));
            processPeaks.push_back(static_cast<double>(process.peakKiB) / 1024.0);
            inProcessPeaks.push_back(static_cast<double>(inProcess.peakKiB) / 1024.0);
        }
        const double p = median(processTimes), i = median(inProcessTimes);
        const double pr = median(processPeaks), ir = median(inProcessPeaks);
        const bool timeWithin = p <= 1.1 * i + 100.0;
        const bool memoryWithin = pr <= ir + 32.0;
        allWithin = allWithin && timeWithin && memoryWithin;
        std::printf("%-32s process %8.1f ms  in-process %8.1f ms  (limit %8.1f ms: %s)  peak RSS %7.1f MiB vs %7.1f MiB "
                    "(limit %7.1f MiB: %s)\n  report: %s\n",
                    mode, p, i, 1.1 * i + 100.0, timeWithin ? "within" : "OVER", pr, ir, ir + 32.0,
                    memoryWithin ? "within" : "OVER", line.c_str());
        std::fflush(stdout);
    }
    fs::remove_all(folder);
    return allWithin ? 0 : 1;
}

}  // namespace
}  // namespace vandrel

int main(int argc, char** argv) {
    try {
        if (argc == 4 && std::string(argv[1]) == "--in-process") {
            const auto start = std::chrono::steady_clock::now();
            vandrel::runEngineCalls(argv[2], argv[3]);
            std::printf("%.3f\n",
                        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            return 0;
        }
        int runs = 5;
        std::vector<std::string> modes(std::begin(vandrel::kModes), std::end(vandrel::kModes));
        for (int i = 1; i + 1 < argc; i += 2) {
            const std::string option = argv[i];
            if (option == "--runs") {
                runs = std::max(1, std::atoi(argv[i + 1]));
            } else if (option == "--only") {
                modes.clear();
                std::stringstream list(argv[i + 1]);
                for (std::string mode; std::getline(list, mode, ',');) {
                    if (std::find(std::begin(vandrel::kModes), std::end(vandrel::kModes), mode) == std::end(vandrel::kModes))
                        throw std::invalid_argument("unknown mode " + mode);
                    modes.push_back(mode);
                }
            } else {
                throw std::invalid_argument("unknown option " + option);
            }
        }
        return vandrel::benchMain(runs, modes, std::filesystem::canonical("/proc/self/exe").string());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 2;
    }
}
