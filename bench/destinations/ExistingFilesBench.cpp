// Settling files already on a disk: verifyExistingLocalFiles over 100,000 candidates (90 %
// with nothing on the disk and stale facts to clear, 5 % of another size, 5 % verified from
// their cached facts)
// against the same row updates in one store transaction without looking at the disk. The
// pass must stay within three times the bare updates.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "engine/VandrelCore.h"
#include "model/ArchivePaths.h"
#include "platform/FileAttributes.h"
#include "platform/SimulatedVolumes.h"

namespace {

namespace fs = std::filesystem;
using namespace vandrel;

// Builds one template database and one small disk tree on first use, then times two ways of
// settling the same candidates. Both benchmarks replace the work database from the template with
// the timer paused, so no run sees rows that an earlier one changed, while the disk tree is
// shared. A candidate's treatment follows from its position in loadLocalFileCandidates modulo 20,
// and the constructor and the bare-update benchmark must keep using the same rule. Each run has to
// close its database before the next copy.
constexpr int kCandidates = 100'000;

// A template database with the candidates and their disk; each run works on a copy.
struct CandidateDatabase {
    // The other paths are initialised from this one, so it must stay declared first. The process
    // id keeps concurrent runs apart.
    fs::path folder = fs::temp_directory_path() / ("vandrel-bench-existing-" + std::to_string(::getpid()));
    fs::path templateFile = folder / "template.sqlite3";
    fs::path workFile = folder / "work" / "vandrel.sqlite3";
    fs::path root = folder / "disk" / "RAW VIDEO";

    // The order matters: rows first, then the disk files placed from the loaded candidates, then
    // the cached facts, and the checkpoint last.
    CandidateDatabase() {
        fs::create_directories(root);
        fs::create_directories(workFile.parent_path());
        SQLiteStore store(templateFile);
        store.migrate();
        DestinationIdentity identity;
        identity.volumeUUID = "BENCH-VOLUME";
        identity.destinationPath = root.string();
        identity.expectedMountPoint = (folder / "disk").string();
        store.saveDestinationProfile(DestinationProfile::makeDefault(MediaTrack::video, identity));
        // Integer division puts 100 files in each project: file 250 belongs to p2 and s2 and is
        // named '/Project 2/clip250.mov'. Every row starts with a local size and time, which are
        // stale wherever no file gets written below.
        store.execute(
            "BEGIN;"
            "WITH RECURSIVE p(n) AS (SELECT 0 UNION ALL SELECT n+1 FROM p WHERE n<999) "
            "INSERT INTO projects(id,title,mapping_status,media_profile_id,created_at,updated_at) "
            "SELECT 'p'||n,'Project '||n,'mapped','default','x','x' FROM p;"
            "INSERT INTO sources(id,project_id,root_kind,canonical_path,display_path) "
            "SELECT 's'||substr(id,2),id,'shared','/src/'||id,'/Src/'||id FROM projects;"
            "WITH RECURSIVE f(n) AS (SELECT 0 UNION ALL SELECT n+1 FROM f WHERE n<99999) "
            "INSERT INTO files(id,project_id,source_id,dropbox_id,canonical_path,display_path,rev,content_hash,size,"
            "local_relative_path,included,verification_state,media_track,local_size,local_mtime) "
            "SELECT printf('f%06d',n),'p'||(n/100),'s'||(n/100),'id:'||n,'/project '||(n/100)||'/clip'||n||'.mov',"
            "'/Project '||(n/100)||'/clip'||n||'.mov','r1',printf('%064d',n),1000,"
            "'/Project '||(n/100)||'/clip'||n||'.mov',1,'discovered','video',1000,5.0 FROM f;"
            "COMMIT;");
        // Every 20th file lies on the disk with another size, the next one with its size and
        // cached facts that prove it.
        std::vector<std::pair<std::string, double>> cached;
        // Positions 0, 20, 40 and so on get a 999-byte file, positions 1, 21, 41 a 1000-byte one;
        // the other 18 of each 20 get none. That makes 5,000 files of each kind.
        int index = 0;
        for (const LocalFileCandidate& candidate : store.loadLocalFileCandidates()) {
            const int slot = index++ % 20;
            if (slot > 1) continue;
            const fs::path path = expectedArchiveFileURL(root.string(), candidate.projectName, candidate.sourceLabel,
                                                         candidate.relativePath);
            fs::create_directories(path.parent_path());
            // The temporary stream closes at the end of this statement, so the bytes are written
            // out before the modification time is read below.
            std::ofstream(path) << std::string(slot == 0 ? 999 : 1000, 'x');
            if (slot == 1)
                cached.emplace_back(candidate.fileID,
                                    platform::FileAttributeReader::system().attributesOfItem(path).modificationTime);
        }
        store.inImmediateTransaction([&](SQLiteStore::Tx& tx) {
            // The hash is copied from the row because content_hash is just the zero-padded file
            // number; hashing the 1,000 'x' bytes on the disk would not give it. Only the cached
            // size, time and hash can prove these files.
            Statement cache =
                tx.prepare("UPDATE files SET local_size=1000,local_mtime=?2,local_hash=content_hash WHERE id=?1;");
            for (const auto& [fileID, mtime] : cached) {
                cache.reset();
                cache.bindText(1, fileID).bindDouble(2, mtime);
                cache.run();
            }
        });
        // Moves everything from the write-ahead log into the main file, as freshCopy copies that
        // file alone.
        store.execute("PRAGMA wal_checkpoint(TRUNCATE);");
    }

    // No connection to the work file may be open here. The side files of the previous run go
    // first, since a leftover log does not belong to the new main file.
    void freshCopy() const {
        std::error_code ignored;
        fs::remove(workFile.string() + "-wal", ignored);
        fs::remove(workFile.string() + "-shm", ignored);
        fs::copy_file(templateFile, workFile, fs::copy_options::overwrite_existing);
    }
    ~CandidateDatabase() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

// Built on the first call, which both benchmarks make before their timed loop; the folder is
// removed at process exit.
CandidateDatabase& candidateDatabase() {
    static CandidateDatabase shared;
    return shared;
}

VandrelCoreParts partsFor(const fs::path& databaseFile) {
    VandrelCoreParts parts;
    parts.databasePath = databaseFile;
    return parts;
}

void BM_VerifyExistingLocalFiles(benchmark::State& state) {
    CandidateDatabase& db = candidateDatabase();
    for (auto _ : state) {
        state.PauseTiming();
        db.freshCopy();
        auto core = std::make_unique<VandrelCore>(partsFor(db.workFile));
        state.ResumeTiming();
        core->verifyExistingLocalFiles();
        state.PauseTiming();
        // Destroyed while the timer is paused, so that closing is not measured and the next
        // freshCopy finds the database unused.
        core.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_VerifyExistingLocalFiles)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same writes as the pass makes, in one transaction, without looking at the disk.
void BM_SameRowUpdatesInOneTransaction(benchmark::State& state) {
    CandidateDatabase& db = candidateDatabase();
    for (auto _ : state) {
        state.PauseTiming();
        db.freshCopy();
        auto store = std::make_unique<SQLiteStore>(db.workFile);
        // Loaded before the timer resumes, so the measured part is the transaction alone.
        const std::vector<LocalFileCandidate> candidates = store->loadLocalFileCandidates();
        state.ResumeTiming();
        store->inImmediateTransaction([&](SQLiteStore::Tx& tx) {
            int index = 0;
            for (const LocalFileCandidate& candidate : candidates) {
                // Same position rule as in the constructor, so each row gets the update that fits
                // its file: 999 is the size written for slot 0, 1000 the one for slot 1.
                const int slot = index++ % 20;
                if (slot == 0) {
                    store->markLocalFileConflict(tx, candidate.fileID, 999, 1.0, std::nullopt, true);
                } else if (slot == 1) {
                    store->markFileVerifiedByExistingCopy(tx, candidate.fileID, candidate.expectedRev, 1000, 1.0,
                                                          candidate.expectedHash, "/a", "/a", "reason");
                } else {
                    // The bulk of the work: 90,000 of the 100,000 rows, those without a file on
                    // the disk, come through here.
                    store->revokeLocalVerification(tx, candidate.fileID);
                }
            }
        });
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SameRowUpdatesInOneTransaction)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
