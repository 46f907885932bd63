// The queue plan at full size: the preview of the future queue (prepareQueuePreview, stored),
// its confirmation into jobs (confirmQueuePreview) and both tracks' overviews
// (loadTrackQueueOverview, photo then video, on the read-only connection), on the queue
// benchmarks' database (QueueBenchDatabase.h) with 100,000 and 1,000,000 files, readied for
// them once (destination profiles of both tracks, a completed inventory, a passed acceptance
// report, a stored preview).
//
// Baselines in the same run, on copies of the same database:
// - the preview against a bare SELECT over the files it counts (every file joined with its
//   project, each column the preview judges read);
// - the confirmation against a bare INSERT INTO job_files SELECT … of exactly the rows the
//   confirmation writes (taken once from a confirmed copy; the rows they replace are deleted
//   beforehand, untimed), in one transaction, on the store's own connection.
// Every operation runs in a fresh process on a fresh copy (its page cache warm from the
// copy), interleaved with its baseline; figures are medians of the runs (default 3): wall
// time, CPU time and the peak resident growth of the process over the operation. The
// overviews are timed after a write by another connection each time, so that nothing read
// before can be reused; their baseline has a write between the two as well (each reads the
// queue on its own, as before they shared one reading).
//
//   vandrel_queue_plan_bench [--runs N] [--files N,...]     (default 3 runs, 100000,1000000)
//   vandrel_queue_plan_bench --profile FILES OPERATION      time per statement and query plans
//   vandrel_queue_plan_bench --child OPERATION DATABASE     (internal)
// Its own program (not Google Benchmark). Set TMPDIR to keep the databases apart from others.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <sqlite3.h>

#include "../transfer/ResidentMemory.h"
#include "QueueBenchDatabase.h"
#include "StatementProfile.h"
#include "platform/ToolProcess.h"
#include "store/SQLiteStore.h"
#include "store/SqlText.h"
#include "support/Clock.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kFreeBytes = 4'000'000'000'000LL;

// The rows the confirmation writes into job_files, in the order it writes them.
constexpr const char* kConfirmationRowsTable = "bench_confirmation_rows";
// The job rows it makes.
constexpr const char* kConfirmationJobsTable = "bench_confirmation_jobs";

double cpuMilliseconds() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return (static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0) +
           (static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0);
}

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

void synchronise(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) throw std::runtime_error("cannot synchronise " + file.string());
    ::close(fd);
}

void copyDatabase(const fs::path& from, const fs::path& to) {
    fs::create_directories(to.parent_path());
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(to.string() + suffix);
    fs::copy_file(from, to);
    synchronise(to);
}

int filesPerJob(std::int64_t files) {
    return static_cast<int>(std::max<std::int64_t>(files / queuebench::kJobs, 1));
}

// The base database of one size, readied for the queue plan; built once per run of the bench.
fs::path readiedDatabase(const fs::path& folder, std::int64_t files) {
    const fs::path base = folder / ("base-" + std::to_string(files) + ".sqlite3");
    copyDatabase(queuebench::benchDatabase(filesPerJob(files)), base);
    {
        SQLiteStore store(base);
        store.migrate();
        queuebench::readyForQueuePlan(store);
    }
    // The rows a confirmation writes, from a confirmed copy: every job_files row written in
    // its second or later (the copy's own rows are older).
    const fs::path confirmed = folder / "confirmed.sqlite3";
    copyDatabase(base, confirmed);
    std::string start;
    {
        SQLiteStore store(confirmed);
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        start = std::to_string(store.queryInt("SELECT CAST(strftime('%s','now') AS INTEGER);"));
        (void)store.confirmQueuePreview();
    }
    {
        SQLiteStore store(base);
        store.execute("ATTACH DATABASE " + sqlQuoted(confirmed.string()) + " AS confirmed;");
        store.execute(std::string("CREATE TABLE ") + kConfirmationRowsTable +
                      " AS SELECT job_id,file_id,included,queue_order,snapshot_reason,created_at,media_track "
                      "FROM confirmed.job_files WHERE CAST(strftime('%s',created_at) AS INTEGER)>=" + start +
                      " ORDER BY rowid;");
        store.execute(std::string("CREATE TABLE ") + kConfirmationJobsTable +
                      " AS SELECT * FROM confirmed.jobs WHERE id NOT IN (SELECT id FROM main.jobs);");
        store.execute("DETACH DATABASE confirmed;PRAGMA wal_checkpoint(TRUNCATE);");
    }
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(confirmed.string() + suffix);
    synchronise(base);
    return base;
}

// ---- The operations, each in a process of its own -------------------------------------------

struct Figures {
    double wallMilliseconds = 0;
    double cpuMilliseconds = 0;
    double peakGrowthMiB = 0;
};

// Runs `work` once, measured; `prepare` runs before, unmeasured.
Figures measure(const std::function<void()>& work) {
    const std::int64_t before = benchsupport::statusKiB("VmRSS:");
    benchsupport::resetPeakResident();
    const double cpu = cpuMilliseconds();
    const auto start = Clock::now();
    work();
    Figures figures;
    figures.wallMilliseconds = millisecondsSince(start);
    figures.cpuMilliseconds = cpuMilliseconds() - cpu;
    figures.peakGrowthMiB = static_cast<double>(benchsupport::statusKiB("VmHWM:") - before) / 1024.0;
    return figures;
}

// A change by another connection, as the running queue makes between two refreshes.
void change(SQLiteStore& writer) {
    writer.execute(
        "UPDATE transfer_telemetry SET retry_count=retry_count+1 "
        "WHERE rowid=(SELECT min(rowid) FROM transfer_telemetry);");
}

// Both overviews; with `writer` a change between the two, so that each reads the queue.
void overviewPair(SQLiteStore& reader, SQLiteStore* writer = nullptr) {
    for (const MediaTrack track : {MediaTrack::photo, MediaTrack::video}) {
        (void)reader.loadTrackQueueOverview(track, DestinationHealth::connected, kFreeBytes);
        if (writer && track == MediaTrack::photo) change(*writer);
    }
}

// The store as the engine opens it: migrated, so with its connection settings (foreign keys
// among them).
struct OpenedStore {
    explicit OpenedStore(const fs::path& database) : store(database) { store.migrate(); }
    SQLiteStore store;
};

Figures runOperation(const std::string& operation, const fs::path& database) {
    if (operation == "preview") {
        OpenedStore opened(database);
        SQLiteStore& store = opened.store;
        return measure([&] { (void)store.prepareQueuePreview(/*store=*/true); });
    }
    if (operation == "preview-unstored") {
        OpenedStore opened(database);
        SQLiteStore& store = opened.store;
        return measure([&] { (void)store.prepareQueuePreview(/*store=*/false); });
    }
    if (operation == "preview-bare") {
        OpenedStore opened(database);
        SQLiteStore& store = opened.store;
        return measure([&] {
            (void)store.queryInt(
                "SELECT count(*),sum(length(p.mapping_status)),sum(f.size),sum(f.included),"
                "sum(length(f.verification_state)),sum(length(f.exclusion_reason)),sum(length(f.media_track)) "
                "FROM projects p JOIN files f ON f.project_id=p.id;");
        });
    }
    if (operation == "confirm") {
        OpenedStore opened(database);
        SQLiteStore& store = opened.store;
        return measure([&] { (void)store.confirmQueuePreview(); });
    }
    if (operation == "confirm-bare") {
        // The jobs the rows belong to exist (the confirmation makes them), the rows they
        // replace do not.
        OpenedStore opened(database);
        SQLiteStore& store = opened.store;
        store.execute(std::string("BEGIN IMMEDIATE;INSERT OR IGNORE INTO jobs SELECT * FROM ") + kConfirmationJobsTable +
                      ";DELETE FROM job_files WHERE rowid IN (SELECT o.rowid FROM " + kConfirmationRowsTable +
                      " n JOIN job_files o ON o.job_id=n.job_id AND o.file_id=n.file_id);COMMIT;"
                      "PRAGMA wal_checkpoint(TRUNCATE);");
        return measure([&] {
            store.execute(std::string("BEGIN IMMEDIATE;INSERT INTO job_files(job_id,file_id,included,queue_order,"
                                      "snapshot_reason,created_at,media_track) SELECT * FROM ") +
                          kConfirmationRowsTable + " ORDER BY rowid;COMMIT;");
        });
    }
    if (operation == "overviews" || operation == "overviews-each") {
        // As the engine reads them: the read-only connection, after a first read; another
        // connection writes before each timed pair ("overviews-each": also between the two
        // overviews, so that each reads the queue on its own, as each did before they shared).
        SQLiteStore writer(database);
        SQLiteStore reader(database, /*readOnly=*/true);
        overviewPair(reader);
        std::vector<double> wall, cpu, growth;
        for (int refresh = 0; refresh < 3; ++refresh) {
            change(writer);
            const Figures one = measure([&] { overviewPair(reader, operation == "overviews" ? nullptr : &writer); });
            wall.push_back(one.wallMilliseconds);
            cpu.push_back(one.cpuMilliseconds);
            growth.push_back(one.peakGrowthMiB);
        }
        return Figures{median(wall), median(cpu), *std::max_element(growth.begin(), growth.end())};
    }
    throw std::invalid_argument("unknown operation " + operation);
}

Figures inFreshProcess(const std::string& operation, const fs::path& database) {
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const ToolProcessResult run = runToolProcess(self, {"--child", operation, database.string()},
                                                 std::chrono::hours(1), 4096, *vandrel::Clock::system());
    Figures figures;
    if (!run.succeeded() || std::sscanf(run.outputTail.c_str(), "%lf %lf %lf", &figures.wallMilliseconds,
                                        &figures.cpuMilliseconds, &figures.peakGrowthMiB) != 3) {
        throw std::runtime_error(operation + " failed: " + run.outputTail);
    }
    return figures;
}

// ---- Report -----------------------------------------------------------------------------------

struct Series {
    std::vector<double> wall, cpu, growth;
    void add(const Figures& f) {
        wall.push_back(f.wallMilliseconds);
        cpu.push_back(f.cpuMilliseconds);
        growth.push_back(f.peakGrowthMiB);
    }
};

void printRow(const char* what, const Series& series) {
    std::printf("  %-46s %10.1f ms %10.1f ms CPU %8.1f MiB\n", what, median(series.wall), median(series.cpu),
                median(series.growth));
}

int benchMain(int runs, const std::vector<std::int64_t>& sizes) {
    const fs::path folder = queuebench::benchDatabase().parent_path() / "queue-plan";
    fs::remove_all(folder);
    fs::create_directories(folder);
    bool withinGoals = true;
    for (const std::int64_t files : sizes) {
        std::printf("readying %lld files ...\n", static_cast<long long>(files));
        std::fflush(stdout);
        const fs::path base = readiedDatabase(folder, files);
        const fs::path copy = folder / "run.sqlite3";
        const std::string loadBefore = loadAverage();
        Series preview, previewUnstored, previewBare, confirm, confirmBare, overviews, overviewsEach;
        for (int run = 0; run < runs; ++run) {
            for (const auto& [operation, series] :
                 std::vector<std::pair<std::string, Series*>>{{"preview", &preview},
                                                              {"preview-unstored", &previewUnstored},
                                                              {"preview-bare", &previewBare},
                                                              {"confirm", &confirm},
                                                              {"confirm-bare", &confirmBare},
                                                              {"overviews", &overviews},
                                                              {"overviews-each", &overviewsEach}}) {
                copyDatabase(base, copy);
                series->add(inFreshProcess(operation, copy));
            }
        }
        std::printf("%lld files (%d jobs), median of %d; load average before %s, after %s\n",
                    static_cast<long long>(files), queuebench::kJobs, runs, loadBefore.c_str(), loadAverage().c_str());
        std::printf("  %-46s %13s %17s %12s\n", "", "wall", "CPU", "peak growth");
        printRow("prepareQueuePreview(true)", preview);
        printRow("  prepareQueuePreview(false): nothing written", previewUnstored);
        printRow("  baseline: bare SELECT of the files counted", previewBare);
        printRow("confirmQueuePreview()", confirm);
        printRow("  baseline: bare INSERT of the rows written", confirmBare);
        printRow("both tracks' overviews (per pair)", overviews);
        printRow("  baseline: a change between the two", overviewsEach);
        const double previewRatio = median(preview.wall) / median(previewBare.wall);
        const double confirmRatio = median(confirm.wall) / median(confirmBare.wall);
        std::printf("  preview / bare select %.2f (goal <= 1.5); confirmation / bare insert %.2f (goal <= 2)\n",
                    previewRatio, confirmRatio);
        std::fflush(stdout);
        withinGoals = withinGoals && previewRatio <= 1.5 && confirmRatio <= 2.0 && median(overviews.cpu) <= 500.0;
        for (const char* suffix : {"", "-wal", "-shm"}) {
            fs::remove(copy.string() + suffix);
            fs::remove(base.string() + suffix);
        }
    }
    fs::remove_all(folder);
    return withinGoals ? 0 : 1;
}

// ---- Profile: the time of each statement of one operation, and its plan ----------------------

int profileMain(std::int64_t files, const std::string& operation) {
    const fs::path folder = queuebench::benchDatabase().parent_path() / "queue-plan-profile";
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path base = readiedDatabase(folder, files);
    const fs::path copy = folder / "run.sqlite3";
    copyDatabase(base, copy);
    benchsupport::StatementProfile::install();
    benchsupport::StatementProfile::clear();
    const Figures figures = runOperation(operation, copy);
    std::printf("%s at %lld files: %.1f ms wall, %.1f ms CPU, %.1f MiB peak growth; load average %s\n",
                operation.c_str(), static_cast<long long>(files), figures.wallMilliseconds, figures.cpuMilliseconds,
                figures.peakGrowthMiB, loadAverage().c_str());
    const auto statements = benchsupport::StatementProfile::sorted();
    sqlite3* explain = nullptr;
    if (sqlite3_open_v2(copy.c_str(), &explain, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        throw std::runtime_error("cannot open the copy");
    for (const auto& [sql, entry] : statements) {
        std::printf("\n%10.1f ms %6lld runs  %s\n", static_cast<double>(entry.nanoseconds) / 1e6,
                    static_cast<long long>(entry.runs), sql.c_str());
        sqlite3_stmt* plan = nullptr;
        if (sqlite3_prepare_v2(explain, ("EXPLAIN QUERY PLAN " + sql).c_str(), -1, &plan, nullptr) != SQLITE_OK) {
            std::printf("      plan: (%s)\n", sqlite3_errmsg(explain));
        }
        while (plan && sqlite3_step(plan) == SQLITE_ROW) {
            std::printf("      plan: %s\n", reinterpret_cast<const char*>(sqlite3_column_text(plan, 3)));
        }
        sqlite3_finalize(plan);
    }
    sqlite3_close_v2(explain);
    if (!std::getenv("VANDREL_BENCH_KEEP")) fs::remove_all(folder);
    return 0;
}

}  // namespace
}  // namespace vandrel

int main(int argc, char** argv) {
    try {
        if (argc == 4 && std::string(argv[1]) == "--child") {
            const vandrel::Figures f = vandrel::runOperation(argv[2], argv[3]);
            std::printf("%.3f %.3f %.3f\n", f.wallMilliseconds, f.cpuMilliseconds, f.peakGrowthMiB);
            return 0;
        }
        if (argc == 4 && std::string(argv[1]) == "--profile") {
            return vandrel::profileMain(std::atoll(argv[2]), argv[3]);
        }
        int runs = 3;
        std::vector<std::int64_t> sizes{100'000, 1'000'000};
        for (int i = 1; i + 1 < argc; i += 2) {
            const std::string option = argv[i];
            if (option == "--runs") {
                runs = std::max(1, std::atoi(argv[i + 1]));
            } else if (option == "--files") {
                sizes.clear();
                std::stringstream list(argv[i + 1]);
                for (std::string size; std::getline(list, size, ',');) sizes.push_back(std::atoll(size.c_str()));
            } else {
                throw std::invalid_argument("unknown option " + option);
            }
        }
        return vandrel::benchMain(runs, sizes);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 2;
    }
}
