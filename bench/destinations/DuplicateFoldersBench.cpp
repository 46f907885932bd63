// Finding duplicate project folders against loading the present archive index alone:
// 1,000,000 present indexed files on 4 volumes in 20,000 project folders, 2,000 of which
// carry the name (and the files' content) of a folder on another volume. The grouping
// must stay within twice the load's time and peak resident growth.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "../transfer/ResidentMemory.h"
#include "engine/DuplicateProjectFolders.h"
#include "store/SQLiteStore.h"

namespace {

namespace fs = std::filesystem;
using namespace vandrel;

struct IndexDatabase {
    fs::path folder = fs::temp_directory_path() / ("vandrel-bench-duplicates-" + std::to_string(::getpid()));
    std::unique_ptr<SQLiteStore> store;

    IndexDatabase() {
        fs::create_directories(folder);
        store = std::make_unique<SQLiteStore>(folder / "index.sqlite3");
        store->migrate();
        // Folder f lies on volume f % 4; the first 2,000 folders take the name and the
        // content of folder f + 10,001, which lies on another volume.
        store->execute(
            "BEGIN;"
            "WITH RECURSIVE v(n) AS (SELECT 0 UNION ALL SELECT n+1 FROM v WHERE n<3) "
            "INSERT INTO archive_volumes(volume_uuid,display_name,mount_path,filesystem,first_seen_at,last_seen_at) "
            "SELECT 'V'||n,'Disk '||n,'/media/u/V'||n,'exfat','x','x' FROM v;"
            "INSERT INTO local_archive_scans(id,volume_uuid,root_path,state,started_at) "
            "SELECT 'scan:'||volume_uuid,volume_uuid,mount_path||'/RAW VIDEO','completed','x' FROM archive_volumes;"
            "WITH RECURSIVE f(n) AS (SELECT 0 UNION ALL SELECT n+1 FROM f WHERE n<19999),"
            "folders AS (SELECT n,'V'||(n%4) AS volume,CASE WHEN n<2000 THEN n+10001 ELSE n END AS origin FROM f),"
            "i(k) AS (SELECT 0 UNION ALL SELECT k+1 FROM i WHERE k<49) "
            "INSERT INTO local_archive_files(volume_uuid,absolute_path,root_path,relative_path,top_level_folder,"
            "file_name,size,modification_time,content_hash,present,last_scan_id,first_seen_at,last_seen_at) "
            "SELECT volume,'/media/u/'||volume||'/RAW VIDEO/2024/Project '||origin||'/clip'||k||'.mov',"
            "'/media/u/'||volume||'/RAW VIDEO','2024/Project '||origin||'/clip'||k||'.mov','2024','clip'||k||'.mov',"
            "1000000+k,1.0,printf('%064d',origin*100+k),1,'scan:'||volume,'x','x' FROM folders,i;"
            "COMMIT;");
    }
    ~IndexDatabase() {
        store.reset();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

IndexDatabase& indexDatabase() {
    static IndexDatabase shared;
    return shared;
}

// Runs `work` once per iteration and reports the growth of the peak resident size over
// the resident size before it.
template <class Work>
void measure(benchmark::State& state, Work&& work) {
    indexDatabase();
    std::int64_t growth = 0;
    for (auto _ : state) {
        state.PauseTiming();
        benchsupport::resetPeakResident();
        const std::int64_t before = benchsupport::statusKiB("VmRSS:");
        state.ResumeTiming();
        work();
        state.PauseTiming();
        growth = std::max(growth, benchsupport::statusKiB("VmHWM:") - before);
        state.ResumeTiming();
    }
    state.counters["peakGrowthMiB"] = static_cast<double>(growth) / 1024.0;
}

void BM_LoadPresentArchiveFiles(benchmark::State& state) {
    measure(state, [] { benchmark::DoNotOptimize(indexDatabase().store->loadPresentArchiveFiles()); });
}
BENCHMARK(BM_LoadPresentArchiveFiles)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FindDuplicateProjectFolders(benchmark::State& state) {
    std::size_t groups = 0;
    measure(state, [&] { groups = duplicateProjectFolders(indexDatabase().store->loadPresentArchiveFiles()).size(); });
    state.counters["groups"] = static_cast<double>(groups);
}
BENCHMARK(BM_FindDuplicateProjectFolders)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
