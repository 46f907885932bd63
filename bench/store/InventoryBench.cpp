// An inventory at full size: 1,000,000 cloud entries generated page by page (3 sources,
// 2,000 shoots with Cyrillic names, camera file names, some ', % and _, 0.1 % of contents
// shared between shoots) on a fresh temporary database.
//
// - Staging: stageInventoryPage in pages of 1,000 (one transaction each).
// - Commit: the project summaries and commitInventorySession in one transaction.
// - Baseline, same run: the same rows through one prepared, bound INSERT in one
//   transaction into a table with the columns, primary key and indexes of `files`.
// - A second inventory of the same listing with 1 % changed: the sources reused from the
//   first session, the changed files staged as pages of changes, then the commit.
// - Memory: peak resident growth of a fresh process staging and committing 100,000 and
//   1,000,000 entries (this program started again with --memory N).
//
// Its own program (not Google Benchmark): each figure is one run of minutes. Run it with
// taskset; VANDREL_BENCH_INVENTORY_FILES overrides the entry count of the timed part.
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../transfer/ResidentMemory.h"
#include "platform/ToolProcess.h"
#include "store/SQLiteStore.h"
#include "support/Clock.h"
#include "support/GeneratedInventory.h"
#include "BenchTempDatabase.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

using bench::TempDatabase;

constexpr const char* kBareFiles = R"sql(
CREATE TABLE bare_files(
  id TEXT PRIMARY KEY, project_id TEXT NOT NULL, source_id TEXT NOT NULL, dropbox_id TEXT NOT NULL,
  canonical_path TEXT NOT NULL, display_path TEXT NOT NULL, rev TEXT NOT NULL, content_hash TEXT NOT NULL,
  size INTEGER NOT NULL, local_relative_path TEXT NOT NULL, included INTEGER NOT NULL, exclusion_reason TEXT,
  verification_state TEXT NOT NULL, verified_rev TEXT, verified_at TEXT, ffprobe_json TEXT, local_size INTEGER,
  local_mtime REAL, local_hash TEXT, local_status TEXT NOT NULL DEFAULT 'needs_download', duplicate_of_path TEXT,
  media_track TEXT NOT NULL DEFAULT 'video');
CREATE INDEX bare_content_identity ON bare_files(content_hash,size,project_id,canonical_path,id);
CREATE INDEX bare_track_project ON bare_files(media_track,project_id,included,verification_state,id);
CREATE INDEX bare_queue_snapshot ON bare_files(id,size,verification_state);
)sql";

// The baseline: every generated row through one prepared INSERT in one transaction.
double baselineSeconds(SQLiteStore& store, const test::GeneratedInventory& listing) {
    store.execute(kBareFiles);
    const auto start = Clock::now();
    store.inImmediateTransaction([&](SQLiteStore::Tx& tx) {
        Statement insert = tx.prepare(
            "INSERT INTO bare_files(id,project_id,source_id,dropbox_id,canonical_path,display_path,rev,content_hash,"
            "size,local_relative_path,included,exclusion_reason,verification_state,media_track) "
            "VALUES(?1,?2,?3,?1,?4,?5,?6,?7,?8,?9,?10,?11,'discovered',?12);");
        for (int source = 0; source < listing.sources; ++source) {
            for (std::int64_t page = 0; page < listing.pagesOf(source); ++page) {
                for (const DiscoveredCloudFile& f : listing.page(source, page)) {
                    insert.bindText(1, *f.entry.id)
                        .bindText(2, f.projectID)
                        .bindText(3, f.sourceID)
                        .bindText(4, *f.entry.pathLower)
                        .bindText(5, *f.entry.pathDisplay)
                        .bindText(6, *f.entry.rev)
                        .bindText(7, *f.entry.contentHash)
                        .bindInt(8, *f.entry.size)
                        .bindText(9, f.relativePath)
                        .bindBool(10, f.included)
                        .bindText(11, f.exclusionReason)
                        .bindText(12, "video");
                    insert.run();
                    insert.reset();
                }
            }
        }
    });
    return secondsSince(start);
}

// Every page of every source, as the inventory service stages a first listing.
std::string stageAll(SQLiteStore& store, const test::GeneratedInventory& listing) {
    const std::string session = store.beginInventorySession("scan-v1:bench");
    for (int source = 0; source < listing.sources; ++source) {
        const std::int64_t pages = listing.pagesOf(source);
        for (std::int64_t page = 0; page < pages; ++page) {
            store.stageInventoryPage(session, listing.sourceKey(source), listing.page(source, page),
                                     "page:" + std::to_string(page), page + 1 == pages);
        }
    }
    return session;
}

// A delta inventory: each source reused from the last session, then its changed files as
// pages of changes (their staged rows deleted, the new ones staged).
std::string stageChanges(SQLiteStore& store, const test::GeneratedInventory& changed) {
    const std::string session = store.beginInventorySession("scan-v1:bench");
    const auto reusable = store.loadReusableInventoryCursors("scan-v1:bench", 14);
    for (int source = 0; source < changed.sources; ++source) {
        const std::string key = changed.sourceKey(source);
        if (reusable && reusable->cursors.count(key)) store.reuseInventorySource(reusable->sessionID, session, key);
        std::vector<DiscoveredCloudFile> page;
        auto flush = [&](bool last) {
            std::vector<std::string> keys;
            for (const auto& f : page) keys.push_back(SQLiteStore::inventoryIdentityKey(f.entry));
            store.inImmediateTransaction(
                [&](SQLiteStore::Tx& tx) { store.deleteStagedInventoryEntries(tx, {}, session, key, keys); });
            store.stageInventoryPage(session, key, page, "changes", last);
            page.clear();
        };
        for (std::int64_t local = 0; local < changed.filesOf(source); ++local) {
            const std::int64_t index = local * changed.sources + source;
            if (index % changed.changedEvery != 0) continue;
            page.push_back(changed.file(source, index));
            if (static_cast<std::int64_t>(page.size()) == changed.pageSize) flush(false);
        }
        flush(true);
    }
    return session;
}

std::int64_t entryCount() {
    if (const char* text = std::getenv("VANDREL_BENCH_INVENTORY_FILES")) return std::max(3000LL, std::atoll(text));
    return 1'000'000;
}

void report(const char* what, double seconds, std::int64_t rows, double baselineRowsPerSecond) {
    const double rate = static_cast<double>(rows) / seconds;
    std::printf("%-44s %9.2f s %12.0f rows/s", what, seconds, rate);
    if (baselineRowsPerSecond > 0) std::printf("  %5.1f %% of baseline", 100.0 * rate / baselineRowsPerSecond);
    std::printf("\n");
    std::fflush(stdout);
}

// --memory N: this process stages and commits N entries and prints its peak growth.
int measureMemory(std::int64_t files) {
    test::GeneratedInventory listing;
    listing.files = files;
    TempDatabase database;
    const std::int64_t before = benchsupport::statusKiB("VmRSS:");
    benchsupport::resetPeakResident();
    const std::string session = stageAll(*database.store, listing);
    test::commitInventory(*database.store, session);
    const std::int64_t peak = benchsupport::statusKiB("VmHWM:");
    std::printf("%lld\n", static_cast<long long>(peak - before));
    return 0;
}

// The peak growth of a fresh process for `files` entries, in KiB (-1 on failure).
std::int64_t peakGrowthInFreshProcess(std::int64_t files) {
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const ToolProcessResult run =
        runToolProcess(self, {"--memory", std::to_string(files)}, std::chrono::hours(2), 4096, *vandrel::Clock::system());
    long long kib = -1;
    if (!run.succeeded() || std::sscanf(run.outputTail.c_str(), "%lld", &kib) != 1) return -1;
    return kib;
}

int run() {
    test::GeneratedInventory listing;
    listing.files = entryCount();
    std::printf("inventory of %lld entries, %d sources, %lld shoots, pages of %lld\n",
                static_cast<long long>(listing.files), listing.sources, static_cast<long long>(listing.projects),
                static_cast<long long>(listing.pageSize));

    double baselineRate = 0;
    {
        TempDatabase database;
        const double seconds = baselineSeconds(*database.store, listing);
        baselineRate = static_cast<double>(listing.files) / seconds;
        report("baseline: one INSERT, one transaction", seconds, listing.files, 0);
    }
    TempDatabase database;
    SQLiteStore& store = *database.store;
    auto start = Clock::now();
    const std::string first = stageAll(store, listing);
    const double staging = secondsSince(start);
    report("staging (pages of 1000)", staging, listing.files, baselineRate);
    start = Clock::now();
    test::commitInventory(store, first);
    const double commit = secondsSince(start);
    report("summaries + commit (one transaction)", commit, listing.files, baselineRate);
    report("staging + commit", staging + commit, listing.files, baselineRate);

    test::GeneratedInventory changed = listing;
    changed.changedEvery = 100;
    start = Clock::now();
    const std::string second = stageChanges(store, changed);
    const double delta = secondsSince(start);
    report("second inventory, 1 % changed: reuse + changes", delta, listing.files, baselineRate);
    start = Clock::now();
    test::commitInventory(store, second);
    const double deltaCommit = secondsSince(start);
    report("second inventory: summaries + commit", deltaCommit, listing.files, baselineRate);
    std::printf("changed files now at their new revision: %lld\n",
                static_cast<long long>(store.queryInt("SELECT count(*) FROM files WHERE rev LIKE 'rev2-%';")));

    for (const std::int64_t files : {std::int64_t{100'000}, std::int64_t{1'000'000}}) {
        std::printf("peak resident growth, fresh process, %8lld entries: %lld KiB\n", static_cast<long long>(files),
                    static_cast<long long>(peakGrowthInFreshProcess(files)));
    }
    return 0;
}

}  // namespace
}  // namespace vandrel

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--memory") return vandrel::measureMemory(std::atoll(argv[2]));
    return vandrel::run();
}
