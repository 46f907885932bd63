/*
 * Two timed loops fetch the same kind of remote file, one through RangeTransferEngine and one
 * through curl, so that their MiB/s can be set side by side. FakeCloudProcess supplies what both
 * loops take: the url it listens on and the file identities it announces, so it has to be
 * constructed first and outlive them. Both loops delete and recreate their work folder, which must
 * therefore hold nothing else. Failures travel as exceptions up to the loop, which turns them into
 * a skipped benchmark and still removes the folder.
 */
#pragma once
// Helpers shared by the download benchmarks: resident-memory readings, running the
// baseline tools, seeding the benchmark's file into the store, medians and options, the
// fake cloud server as a child process, one timed download through the engine and the curl
// baseline.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "cloud/DropboxClient.h"
#include "model/TransferContracts.h"
#include "store/SQLiteStore.h"
#include "store/Statement.h"
#include "support/Clock.h"
#include "transfer/RangeTransferEngine.h"
#include "platform/ToolProcess.h"
#include "ResidentMemory.h"

// POSIX leaves this declaration to the program. It stands outside the namespace because inside it
// would name a different variable.
extern char** environ;

namespace vandrel::benchsupport {

// The server is started with this token and both download paths send it, so the three uses have to
// agree.
inline constexpr const char* kToken = "bench-access-token";

// Failure is reported by throwing, with the tail of the tool's output in the message, so callers
// need no result check and a timed loop never records a failed run.
inline void runTool(const std::filesystem::path& tool, const std::vector<std::string>& arguments,
                    Duration timeLimit = std::chrono::minutes(20)) {
    const ToolProcessResult result = runToolProcess(tool, arguments, timeLimit, 4096, *Clock::system());
    if (!result.succeeded()) throw std::runtime_error(tool.string() + " failed: " + result.outputTail);
}

// The ids of the project and source rows are fixed, so this is meant for one call on a freshly
// migrated store. The three inserts share one transaction and go from parent to child, as the
// source names the project and the file names both.
inline void seedFile(SQLiteStore& store, const RemoteFileIdentity& file) {
    store.inImmediateTransaction([&](SQLiteStore::Tx& tx) {
        Statement project = tx.prepare(
            "INSERT INTO projects(id,event_date,fallback_date,title,mapping_status,media_profile_id,created_at,"
            "updated_at,archive_folder_name) VALUES('project:bench','2024-05-01','2024-05-01','Bench','mapped',"
            "'default',datetime('now'),datetime('now'),'Bench');");
        project.run();
        Statement source = tx.prepare(
            "INSERT INTO sources(id,project_id,root_kind,canonical_path,display_path) "
            "VALUES('source:bench','project:bench','shared','/bench','/Bench');");
        source.run();
        Statement insert = tx.prepare(
            "INSERT INTO files(id,project_id,source_id,dropbox_id,canonical_path,display_path,rev,content_hash,size,"
            "local_relative_path,included,exclusion_reason,verification_state,duplicate_of_path,media_track) "
            "VALUES(?1,'project:bench','source:bench',?1,lower(?2),?2,?3,?4,?5,?2,1,NULL,'discovered',NULL,'video');");
        // Numbered parameters are reused: ?1 fills id and dropbox_id, and ?2 fills three path
        // columns, of which only canonical_path is lowered. "/Bench/file-0.mov" is thus stored as
        // "/bench/file-0.mov" there and unchanged in the other two.
        insert.bindText(1, file.id).bindText(2, file.path).bindText(3, file.rev).bindText(4, file.contentHash).bindInt(5, file.size);
        insert.run();
    });
}

// Takes a copy because it sorts. {3, 1, 2} gives 2, {4, 1, 3, 2} gives (2 + 3) / 2 = 2.5, and an
// empty list gives 0.
inline double median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// The "=" is part of the prefix, so name "--size" matches "--size=5" but not "--sizes=5".
// "--size=" matches with an empty value; without a match, value is left untouched.
inline bool readOption(const std::string& arg, const char* name, std::string& value) {
    const std::string prefix = std::string(name) + "=";
    if (arg.rfind(prefix, 0) != 0) return false;
    value = arg.substr(prefix.size());
    return true;
}

// The fake cloud server as a child process serving generated files of the given sizes
// (seed 7 + i), at the given cloud paths or else "/Bench/file-<i>.mov"; stopped on
// destruction.
class FakeCloudProcess {
public:
    // Blocks until the server prints "ready" or closes its output, so url and files are complete
    // once the constructor returns.
    FakeCloudProcess(const std::string& executable, const std::vector<std::int64_t>& sizes,
                     const std::vector<std::string>& paths = {}) {
        int pipeFds[2];
        if (::pipe(pipeFds) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's standard output becomes the pipe's write end; that is how its url and file
        // lines reach the loop below.
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        std::vector<std::string> args = {executable, "--token", kToken};
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            args.push_back("--generated");
            // Paths may be shorter than sizes; the remaining files get the default name. Without
            // paths, a first size of 1000 becomes "/Bench/file-0.mov:1000:7".
            const std::string path = i < paths.size() ? paths[i] : "/Bench/file-" + std::to_string(i) + ".mov";
            args.push_back(path + ":" + std::to_string(sizes[i]) + ":" + std::to_string(7 + i));
        }
        // These pointers refer into the strings of args, which must not change before the spawn.
        // The null entry ends the list, as posix_spawn requires.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int rc = posix_spawn(&pid_, executable.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[1]);
        if (rc != 0) throw std::runtime_error("cannot start " + executable);
        FILE* out = ::fdopen(pipeFds[0], "r");
        char line[4096];
        // The parent's write end is already closed, so a server that exits early ends this loop
        // with end of file instead of leaving it waiting.
        while (std::fgets(line, sizeof line, out)) {
            std::string text(line);
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
            // 28 is the length of the prefix, "=" included.
            if (text.rfind("VANDREL_DROPBOX_CONTENT_URL=", 0) == 0) url = text.substr(28);
            if (text.rfind("file ", 0) == 0) {
                RemoteFileIdentity file;
                std::istringstream fields(text.substr(5));
                fields >> file.id >> file.rev >> file.size >> file.contentHash;
                // The path comes last and is read to the end of the line, so it may contain
                // spaces.
                std::getline(fields >> std::ws, file.path);
                files.push_back(file);
            }
            if (text == "ready") break;
        }
        std::fclose(out);
        if (url.empty() || files.size() != sizes.size()) throw std::runtime_error("the fake cloud server did not start");
    }
    // Runs only after the constructor has completed, so pid_ is a real child here and not the
    // initial -1, which kill would take as every process it may signal. Waiting reaps the child,
    // so no zombie remains.
    ~FakeCloudProcess() {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    // A copy would signal and wait for the same child twice.
    FakeCloudProcess(const FakeCloudProcess&) = delete;
    FakeCloudProcess& operator=(const FakeCloudProcess&) = delete;

    std::string url;
    std::vector<RemoteFileIdentity> files;

private:
    pid_t pid_ = -1;
};

// What one timed download measured.
struct DownloadRound {
    double seconds = 0;
    std::optional<std::int64_t> peakGrowthKiB;  // absent when the peak could not be reset
    std::int64_t peakResidentKiB = 0;
};

// The benchmark's iterations, each one download of `file` into a fresh folder below `work`
// with a fresh queue database as journal; `transport` is built over a client of `url` and
// `configure` completes the engine's parts. `record` gets each round's figures.
inline void timedEngineDownload(benchmark::State& state, const RemoteFileIdentity& file, const std::string& url,
                                const std::filesystem::path& work,
                                const std::function<std::unique_ptr<RangeTransport>(std::shared_ptr<DropboxClient>)>& transport,
                                const std::function<void(RangeTransferEngine::Parts&)>& configure,
                                const std::function<void(const DownloadRound&)>& record) {
    // The try block is the whole loop body, so engine, store and client are already destroyed when
    // the catch runs. After SkipWithError the loop has to be left, hence the break.
    for (auto _ : state) try {
        std::filesystem::remove_all(work);
        std::filesystem::create_directories(work);
        // Flushes what earlier rounds and the setup left unwritten, so that its writeback does not
        // compete with the timed transfer.
        runTool("/usr/bin/sync", {});
        SQLiteStore store(work / "vandrel.sqlite3");
        store.migrate();
        seedFile(store, file);

        DropboxClientOptions options;
        options.endpoints = DropboxEndpoints::allAt(url);
        auto source = transport(std::make_shared<DropboxClient>([] { return std::string(kToken); }, nullptr, options));
        RangeTransferEngine::Parts parts;
        // Parts holds plain pointers to source and store. Both are declared before the engine and
        // so are destroyed after it; keep that order.
        parts.transport = source.get();
        parts.journal = &store;
        configure(parts);
        RangeTransferEngine engine(parts);
        const std::filesystem::path root = work / "Archive";

        // Read just before the peak is reset and the clock started, so the store, client and
        // engine set up above count as the starting level, not as growth.
        const std::int64_t residentBefore = statusKiB("VmRSS:");
        const bool peakReset = resetPeakResident();
        const auto start = std::chrono::steady_clock::now();
        engine.transfer(file, root / "Bench" / "A001.mov.partial", root / "Bench" / "A001.mov", root, false,
                        [](std::int64_t) {});
        DownloadRound round;
        round.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Google Benchmark uses this time only for benchmarks registered with UseManualTime; it
        // leaves out the setup above.
        state.SetIterationTime(round.seconds);
        round.peakResidentKiB = statusKiB("VmHWM:");
        // With 50,000 KiB resident before and a peak of 62,000 KiB, the growth is 12,000 KiB.
        // Without a reset the peak could stem from an earlier round, so the field stays empty.
        if (peakReset) round.peakGrowthKiB = round.peakResidentKiB - residentBefore;
        record(round);
        // Assigned and not summed, so the last round's value remains. 104,857,600 bytes in 0.5 s
        // give 200 MiB/s.
        state.counters["MiB/s"] = static_cast<double>(file.size) / round.seconds / 1048576.0;
        state.counters["peak_growth_MiB"] = static_cast<double>(round.peakResidentKiB - residentBefore) / 1024.0;
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
        break;
    }
    // Placed after the loop so that it also runs when a failed round breaks out.
    std::filesystem::remove_all(work);
}

// The baseline: curl downloads the same bytes without ranges to a file below `work`, then
// sync and sha256sum; each round's throughput is added to `bytesPerSecond`.
inline void curlBaseline(benchmark::State& state, const RemoteFileIdentity& file, const std::string& url,
                         const std::filesystem::path& work, std::vector<double>& bytesPerSecond) {
    for (auto _ : state) try {
        std::filesystem::remove_all(work);
        std::filesystem::create_directories(work);
        runTool("/usr/bin/sync", {});
        const std::filesystem::path target = work / "A001.mov";
        const auto start = std::chrono::steady_clock::now();
        // --fail makes an HTTP error a failing exit code, so runTool throws instead of an error
        // page being timed. --data-binary makes the request a POST, and "Content-Type:" with
        // nothing after the colon drops the form type curl would add.
        runTool("/usr/bin/curl", {"-sS", "--fail", "-o", target.string(), "--data-binary", "", "-H", "Content-Type:",
                                  "-H", std::string("Authorization: Bearer ") + kToken, "-H",
                                  "Dropbox-API-Arg: {\"path\":\"" + file.id + "\"}", url + "/2/files/download"});
        // The flush and the checksum lie inside the timed span, so the baseline's figure covers
        // download, writing to disk and hashing, not the network part alone.
        runTool("/usr/bin/sync", {});
        runTool("/usr/bin/sha256sum", {target.string()});
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        if (static_cast<std::int64_t>(std::filesystem::file_size(target)) != file.size) {
            state.SkipWithError("curl delivered a file of another size");
        }
        // Kept in bytes per second, unlike the counter below, which is in MiB/s.
        bytesPerSecond.push_back(static_cast<double>(file.size) / seconds);
        state.counters["MiB/s"] = static_cast<double>(file.size) / seconds / 1048576.0;
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
        break;
    }
    std::filesystem::remove_all(work);
}

}  // namespace vandrel::benchsupport
