// The archive index at the size of a full disk: one volume of 1,000,000 files (camera file
// names in Cyrillic project folders) on a temporary database.
//
// - Recording a scan: recordDiscoveredArchiveFiles in batches of 500 (one commit each), for a
//   first scan and for a rescan of unchanged files, against a bare prepared upsert loop of
//   the same rows in one transaction into a table of the same shape (columns, keys and
//   indexes), measured in the same run. The counter "rows/s" is what to compare.
// - A page of loadUnhashedArchiveFiles(volume, 200) at 0 %, 50 % and 99 % of the files
//   hashed (the hashed rows sort first, as a hashing pass leaves them), against a 200-row
//   primary-key range read.
//
// VANDREL_BENCH_ARCHIVE_FILES overrides the file count for a quick run.
#include <benchmark/benchmark.h>

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "store/SQLiteStore.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;

constexpr const char* kVolume = "0F3A61C2-8D44-4B1E-9E0A-5C1D2B7F9A10";
constexpr const char* kRoot = "/media/archive/АРХИВ 07/Видео";
constexpr std::size_t kBatch = 500;

std::int64_t fileCount() {
    if (const char* text = std::getenv("VANDREL_BENCH_ARCHIVE_FILES")) return std::max(1000LL, std::atoll(text));
    return 1'000'000;
}

// Camera names in project folders: 2,000 shoots of 500 files, three cameras each; every
// path distinct.
std::vector<LocalArchiveFileRecord> makeFiles(std::int64_t count) {
    static const char* kClients[] = {"Свадьба Ивановых", "Корпоратив «Северсталь»", "Выпускной 11 «Б»",
                                     "Фотосессия Анны", "Юбилей Петра Сергеевича"};
    std::vector<LocalArchiveFileRecord> files;
    files.reserve(static_cast<std::size_t>(count));
    char name[64];
    char folder[160];
    for (std::int64_t i = 0; i < count; ++i) {
        const std::int64_t shoot = i / 500;
        const std::int64_t n = i % 500;
        // Every shoot has a folder of its own (the running number keeps the paths distinct).
        std::snprintf(folder, sizeof folder, "%04lld-%02lld-%02lld %s №%lld", 2019 + static_cast<long long>(shoot % 6),
                      1 + static_cast<long long>(shoot % 12), 1 + static_cast<long long>(shoot % 28),
                      kClients[shoot % 5], static_cast<long long>(shoot));
        const char* camera;
        switch (n % 3) {
            case 0:
                std::snprintf(name, sizeof name, "A%03lldC%04lld_%06lld_R1AB.MOV", static_cast<long long>(shoot % 999),
                              static_cast<long long>(n), static_cast<long long>(shoot));
                camera = "Камера A";
                break;
            case 1:
                std::snprintf(name, sizeof name, "DSC%05lld.ARW", static_cast<long long>(i % 100000));
                camera = "Sony A7";
                break;
            default:
                std::snprintf(name, sizeof name, "IMG_%04lld.CR3", static_cast<long long>(i % 10000));
                camera = "Canon R5";
                break;
        }
        const std::string year = std::string(folder, 4);
        LocalArchiveFileRecord file;
        file.rootPath = kRoot;
        file.topLevelFolder = year;
        file.relativePath = year + "/" + folder + "/" + camera + "/" + name;
        file.absolutePath = file.rootPath + "/" + file.relativePath;
        file.fileName = name;
        file.size = 20'000'000 + (i * 7919) % 900'000'000;
        file.modificationTime = 1.7e9 + static_cast<double>(i) * 0.731;
        files.push_back(std::move(file));
    }
    return files;
}

const std::vector<LocalArchiveFileRecord>& files() {
    static const std::vector<LocalArchiveFileRecord> all = makeFiles(fileCount());
    return all;
}

class TempDatabase {
public:
    TempDatabase() {
        const char* tmp = std::getenv("TMPDIR");
        folder_ = fs::path(tmp ? tmp : "/tmp") / ("vandrel-archive-bench-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        store_ = std::make_unique<SQLiteStore>(folder_ / "vandrel.sqlite3");
        store_->migrate();
    }
    ~TempDatabase() {
        store_.reset();
        fs::remove_all(folder_);
    }
    SQLiteStore& store() { return *store_; }
    fs::path file() const { return folder_ / "vandrel.sqlite3"; }

private:
    fs::path folder_;
    std::unique_ptr<SQLiteStore> store_;
};

void beginScan(SQLiteStore& store, const std::string& scanID) {
    store.inImmediateTransaction([&](SQLiteStore::Tx& tx) {
        store.beginArchiveScan(tx, kVolume, "АРХИВ 07", "/media/archive/АРХИВ 07", "exfat", scanID, kRoot);
    });
}

void recordScan(SQLiteStore& store, const std::string& scanID) {
    beginScan(store, scanID);
    const auto& all = files();
    for (std::size_t start = 0; start < all.size(); start += kBatch) {
        const std::size_t end = std::min(all.size(), start + kBatch);
        store.recordDiscoveredArchiveFiles(scanID, std::vector<LocalArchiveFileRecord>(all.begin() + start, all.begin() + end));
    }
}

// The bare baseline: the same rows, one prepared upsert, one transaction, into a copy of
// local_archive_files with the same keys and indexes.
constexpr const char* kBareTable = R"sql(
CREATE TABLE bare_files(
  volume_uuid TEXT NOT NULL, absolute_path TEXT NOT NULL, root_path TEXT NOT NULL, relative_path TEXT NOT NULL,
  top_level_folder TEXT NOT NULL, file_name TEXT NOT NULL, size INTEGER NOT NULL, modification_time REAL NOT NULL,
  content_hash TEXT, hash_size INTEGER, hash_modification_time REAL, present INTEGER NOT NULL DEFAULT 1,
  last_scan_id TEXT NOT NULL, first_seen_at TEXT NOT NULL, last_seen_at TEXT NOT NULL,
  PRIMARY KEY(volume_uuid,absolute_path)) WITHOUT ROWID;
CREATE INDEX bare_name_size ON bare_files(volume_uuid,file_name,size,present);
CREATE INDEX bare_size ON bare_files(volume_uuid,size,present);
CREATE INDEX bare_hash ON bare_files(volume_uuid,content_hash,size,present);
CREATE INDEX bare_folder ON bare_files(volume_uuid,top_level_folder,present);
CREATE INDEX bare_name_nocase_size ON bare_files(volume_uuid,file_name COLLATE NOCASE,size,present);
CREATE INDEX bare_hash_any ON bare_files(content_hash,volume_uuid,present);
CREATE INDEX bare_unhashed ON bare_files(volume_uuid,absolute_path,size,modification_time) WHERE present=1 AND content_hash IS NULL;
)sql";

// One prepared upsert of every row in one transaction: the bare baseline into bare_files,
// and the quick setup of an already indexed volume in local_archive_files.
void upsertInOneTransaction(SQLiteStore& store, bool bare, const std::string& scanID) {
    static constexpr const char* kColumns =
        "(volume_uuid,absolute_path,root_path,relative_path,top_level_folder,file_name,size,"
        "modification_time,present,last_scan_id,first_seen_at,last_seen_at) "
        "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,1,?9,datetime('now'),datetime('now')) "
        "ON CONFLICT(volume_uuid,absolute_path) DO UPDATE SET size=excluded.size,"
        "modification_time=excluded.modification_time,present=1,last_scan_id=excluded.last_scan_id,"
        "last_seen_at=excluded.last_seen_at;";
    const std::string sql = std::string(bare ? "INSERT INTO bare_files" : "INSERT INTO local_archive_files") + kColumns;
    store.inImmediateTransaction([&](SQLiteStore::Tx& tx) {
        Statement upsert = tx.prepare(sql);
        for (const LocalArchiveFileRecord& file : files()) {
            upsert.bindText(1, kVolume)
                .bindText(2, file.absolutePath)
                .bindText(3, file.rootPath)
                .bindText(4, file.relativePath)
                .bindText(5, file.topLevelFolder)
                .bindText(6, file.fileName)
                .bindInt(7, file.size)
                .bindDouble(8, file.modificationTime)
                .bindText(9, scanID);
            upsert.run();
            upsert.reset();
        }
    });
}

// A completed first scan of every file, written in bulk (setup, not measured).
void indexEveryFile(SQLiteStore& store, const std::string& scanID) {
    beginScan(store, scanID);
    upsertInOneTransaction(store, false, scanID);
    store.markArchiveScanReconciling(scanID, 0, 0);
}

void setRate(benchmark::State& state) {
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(files().size()) *
                                                      static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate);
}

// arg 0: first scan into an empty index; arg 1: a rescan finding every file unchanged.
void BM_RecordScanInBatches(benchmark::State& state) {
    files();
    for (auto _ : state) {
        state.PauseTiming();
        auto database = std::make_unique<TempDatabase>();
        if (state.range(0) == 1) indexEveryFile(database->store(), "local-scan:first");
        state.ResumeTiming();
        recordScan(database->store(), "local-scan:measured");
        state.PauseTiming();
        database.reset();
        state.ResumeTiming();
    }
    setRate(state);
}
BENCHMARK(BM_RecordScanInBatches)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareUpsertOneTransaction(benchmark::State& state) {
    files();
    for (auto _ : state) {
        state.PauseTiming();
        auto database = std::make_unique<TempDatabase>();
        database->store().execute(kBareTable);
        if (state.range(0) == 1) upsertInOneTransaction(database->store(), true, "local-scan:first");
        state.ResumeTiming();
        upsertInOneTransaction(database->store(), true, "local-scan:measured");
        state.PauseTiming();
        database.reset();
        state.ResumeTiming();
    }
    setRate(state);
}
BENCHMARK(BM_BareUpsertOneTransaction)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// One indexed volume, built once; the hashed share is set per benchmark argument.
TempDatabase& indexedVolume() {
    static TempDatabase* database = [] {
        auto* created = new TempDatabase();
        indexEveryFile(created->store(), "local-scan:index");
        return created;
    }();
    return *database;
}

void hashShare(TempDatabase& database, std::int64_t percent) {
    const std::int64_t hashed = static_cast<std::int64_t>(files().size()) * percent / 100;
    SQLiteStore& store = database.store();
    store.execute("UPDATE local_archive_files SET content_hash=NULL,hash_size=NULL,hash_modification_time=NULL "
                  "WHERE content_hash IS NOT NULL;");
    if (hashed == 0) return;
    // The files sort in path order as generated; hash the first `percent` of them.
    store.inImmediateTransaction([&](SQLiteStore::Tx& tx) {
        Statement update = tx.prepare(
            "UPDATE local_archive_files SET content_hash='aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa',"
            "hash_size=size,hash_modification_time=modification_time WHERE volume_uuid=?1 AND absolute_path IN("
            "SELECT absolute_path FROM local_archive_files WHERE volume_uuid=?1 ORDER BY absolute_path LIMIT ?2);");
        update.bindText(1, kVolume).bindInt(2, hashed);
        update.run();
    });
}

void BM_LoadUnhashedPage(benchmark::State& state) {
    TempDatabase& database = indexedVolume();
    hashShare(database, state.range(0));
    std::size_t rows = 0;
    for (auto _ : state) {
        const auto page = database.store().loadUnhashedArchiveFiles(kVolume, 200);
        rows = page.size();
        benchmark::DoNotOptimize(page.data());
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_LoadUnhashedPage)->Arg(0)->Arg(50)->Arg(99)->Unit(benchmark::kMicrosecond);

// The reference: 200 rows of the volume by primary key from the page's starting point.
void BM_PrimaryKeyRangeRead(benchmark::State& state) {
    TempDatabase& database = indexedVolume();
    const std::int64_t start = static_cast<std::int64_t>(files().size()) * state.range(0) / 100;
    const std::string from = files()[static_cast<std::size_t>(std::min<std::int64_t>(start, files().size() - 1))].absolutePath;
    sqlite3* db = nullptr;
    sqlite3_open_v2(database.file().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT absolute_path,size,modification_time FROM local_archive_files "
                       "WHERE volume_uuid=?1 AND absolute_path>=?2 ORDER BY absolute_path LIMIT 200;",
                       -1, &statement, nullptr);
    std::size_t rows = 0;
    for (auto _ : state) {
        sqlite3_bind_text(statement, 1, kVolume, -1, SQLITE_STATIC);
        sqlite3_bind_text(statement, 2, from.c_str(), -1, SQLITE_STATIC);
        rows = 0;
        std::vector<std::string> paths;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            paths.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
            benchmark::DoNotOptimize(sqlite3_column_int64(statement, 1));
            benchmark::DoNotOptimize(sqlite3_column_double(statement, 2));
            ++rows;
        }
        sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
    sqlite3_close_v2(db);
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_PrimaryKeyRangeRead)->Arg(0)->Arg(50)->Arg(99)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vandrel
