/*
 * Fills a SQLite store with a repeatable synthetic queue and hands out the path of the finished
 * file. benchDatabase is the entry: it looks for a usable file from an earlier run, calls build
 * when there is none, then brings the schema, indexes and time-dependent rows up to date. The id
 * and state functions are pure functions of a number, so separate loops can name the same job or
 * file without looking it up. readyForQueuePlan is a further step for callers that need a queue
 * plan, and it changes the store it is given, so it belongs on a copy of the shared file.
 */
#pragma once
// The queue benchmarks' database: a synthetic queue of 2,000 jobs (1,000 projects on two
// tracks) and 1,000,000 files (500 per job; fewer on request), built once and kept in
// $TMPDIR/vandrel-bench for later runs.
//
// The queue is a queue in mid-run: a third of the files verified, two jobs downloading with
// live telemetry, batches between two files, jobs waiting for their disk, failed and
// skipped jobs, staged verifications, 100,000 history rows (what start-up maintenance
// keeps), half a million speed samples and ten minutes of throughput (estimates ready).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "model/AcceptanceRecords.h"
#include "store/SQLiteStore.h"

namespace vandrel::queuebench {

namespace fs = std::filesystem;

inline constexpr int kProjects = 1000;
// Exactly two jobs per project: jobID and build both derive the project as job / 2 and the track
// from the parity, even for photo and odd for video.
inline constexpr int kJobs = 2 * kProjects;
inline constexpr int kFilesPerJob = 500;  // 1,000,000 files in all
inline constexpr int kHistoryRows = 100'000;
inline constexpr int kSpeedSamples = 500'000;
// Stored in the finished database and compared before reuse. Change it whenever build or a
// constant above would produce different rows, otherwise a file kept from an earlier run still
// matches and is used as it is.
inline constexpr const char* kLayoutVersion = "v1";

// Keeps the low 32 bits only and pads them to eight digits, so larger values wrap instead of
// lengthening the id.
inline std::string hex32(std::uint64_t value) {
    char buffer[17];
    std::snprintf(buffer, sizeof buffer, "%08llx", static_cast<unsigned long long>(value & 0xffffffffULL));
    return buffer;
}

// File ids in no particular order, as cloud ids are.
inline std::string fileID(std::int64_t index) {
    // The multiplied half scatters neighbouring indexes, the plain half keeps ids distinct for
    // every index below 2^32. Index 1 gives id:9e3779b100000001 and index 2 gives
    // id:3c6ef36200000002.
    return "id:" + hex32(static_cast<std::uint64_t>(index) * 2654435761ULL) + hex32(static_cast<std::uint64_t>(index));
}

inline std::string jobID(int job) {
    // Job 6 is job:photo:project-3 and job 7 is job:video:project-3.
    const int project = job / 2;
    return std::string(job % 2 ? "job:video:" : "job:photo:") + "project-" + std::to_string(project);
}

// The first matching rule wins, so the order decides overlaps: job 452 fits both the 89 and the 41
// rule and becomes failed_needs_attention. "queued_batch" is a marker for build, which stores it
// as "queued" with a start time.
inline const char* jobState(int job) {
    if (job == 10 || job == 11) return "downloading";
    if (job % 97 == 5) return "waiting_for_disk";
    if (job % 89 == 7) return "failed_needs_attention";
    if (job % 83 == 3) return "skipped_for_now";
    if (job % 41 == 1) return "queued_batch";  // started and updated just now
    if (job < 400) return "verified";
    return "queued";
}

// Expects a file without these rows, since the ids are fixed, and filesPerJob of at least 1, since
// the history loop divides by it. Everything goes into one transaction, so an interrupted build
// leaves no half-filled queue behind. Parent rows are inserted before the rows that refer to them.
inline void build(const fs::path& file, int filesPerJob = kFilesPerJob) {
    SQLiteStore store(file);
    store.migrate();
    store.inImmediateTransaction([&](SQLiteStore::Tx& tx) {
        tx.execute(
            "INSERT INTO destinations(id,volume_uuid,expected_mount_point,security_bookmark,filesystem,"
            "safety_reserve_bytes,last_seen_at,destination_path) VALUES"
            "('destination:video','VOL-V','/media/bench/V',X'','exfat',0,datetime('now'),'/media/bench/V/RAW VIDEO'),"
            "('destination:photo','VOL-P','/media/bench/P',X'','exfat',0,datetime('now'),'/media/bench/P/RAW PHOTOS');");
        Statement project = tx.prepare(
            "INSERT INTO projects(id,event_date,title,mapping_status,media_profile_id,created_at,updated_at) "
            "VALUES(?1,?2,?3,'discovered','default',datetime('now'),datetime('now'));");
        Statement source = tx.prepare(
            "INSERT INTO sources(id,project_id,root_kind,canonical_path,display_path) VALUES(?1,?2,'shared',?3,?3);");
        for (int p = 0; p < kProjects; ++p) {
            const std::string id = "project-" + std::to_string(p);
            char date[32];
            // The day stays within 1 to 28, so each combination is a real date. Project 13 gives
            // 2018-02-14T10:00:00Z, of which the title takes the first ten characters.
            std::snprintf(date, sizeof date, "20%02d-%02d-%02dT10:00:00Z", 15 + p % 10, 1 + p % 12, 1 + p % 28);
            project.reset();
            project.bindText(1, id).bindText(2, std::string(date)).bindText(3, std::string(date).substr(0, 10) + " Съёмка " + id);
            project.run();
            source.reset();
            source.bindText(1, "source:" + id).bindText(2, id).bindText(3, "/Clients/Shoots/" + id);
            source.run();
        }
        Statement job = tx.prepare(
            "INSERT INTO jobs(id,project_id,destination_id,queue_position,priority,state,started_at,updated_at,"
            "media_track,destination_profile_id,destination_root_snapshot,retry_after) "
            "VALUES(?1,?2,?3,?4,0,?5,?6,?7,?8,?3,?9,NULL);");
        // Parameters are shared between columns: ?1 is both the id and the dropbox_id, and ?4 is
        // the display path, the local path and, in lower case, the canonical path.
        Statement fileRow = tx.prepare(
            "INSERT INTO files(id,project_id,source_id,dropbox_id,canonical_path,display_path,rev,content_hash,size,"
            "local_relative_path,included,verification_state,media_track,verified_at) "
            "VALUES(?1,?2,?3,?1,lower(?4),?4,'015f0a1b2c3d4e5f',?5,?6,?4,?7,?8,?9,?10);");
        Statement jobFile = tx.prepare(
            "INSERT INTO job_files(job_id,file_id,included,queue_order,created_at,media_track) "
            "VALUES(?1,?2,?3,?4,datetime('now'),?5);");
        Statement telemetry = tx.prepare(
            "INSERT INTO transfer_telemetry(file_id,durable_bytes,inflight_bytes,last_byte_at,rolling_bps,retry_count,"
            "last_error,updated_at) VALUES(?1,?2,?3,?4,?5,0,?6,datetime('now'));");
        Statement chunk = tx.prepare(
            "INSERT INTO chunks(file_id,chunk_index,offset,length,state,bytes_written,retries,partial_path,updated_at) "
            "VALUES(?1,0,0,?2,'queued',?2,0,?3,datetime('now'));");
        const std::string hash(64, 'e');
        // Runs on across jobs and is never reset, so file f of job j has index j * filesPerJob +
        // f. The history rows below rely on this formula.
        std::int64_t index = 0;
        for (int j = 0; j < kJobs; ++j) {
            const int p = j / 2;
            const std::string projectID = "project-" + std::to_string(p);
            const bool photo = j % 2 == 0;
            const std::string track = photo ? "photo" : "video";
            std::string state = jobState(j);
            const bool batch = state == "queued_batch";
            if (batch) state = "queued";
            // A batch job differs from a plain queued one only by its start and update times, so
            // this must be worked out from batch after state has been rewritten.
            const bool started = state != "queued" || batch;
            job.reset();
            // The year 9999 stands in for "just now": the file is reused by later runs, where a
            // real timestamp would have grown old.
            job.bindText(1, jobID(j))
                .bindText(2, projectID)
                .bindText(3, "destination:" + track)
                .bindInt(4, j)
                .bindText(5, state)
                .bindText(6, started ? std::optional<std::string>("2026-01-01 00:00:00") : std::nullopt)
                .bindText(7, batch || state == "downloading" ? std::string("9999-12-31 00:00:00")
                                                             : std::string("2026-01-01 00:00:00"))
                .bindText(8, track)
                .bindText(9, photo ? "/media/bench/P/RAW PHOTOS" : "/media/bench/V/RAW VIDEO");
            job.run();
            for (int f = 0; f < filesPerJob; ++f, ++index) {
                const std::string id = fileID(index);
                // In a started job the first quarter is done, files 0 to 124 of 500; in a verified
                // job every file is.
                const bool verified = state == "verified" || (f < filesPerJob / 4 && started);
                // Every fiftieth file is left out, which makes 10 of 500.
                const bool included = f % 50 != 49;
                const std::string display = "/Clients/Shoots/" + projectID + (photo ? "/RAW/IMG_" : "/Video/C") +
                                            std::to_string(1000 + f) + (photo ? ".CR3" : ".MP4");
                fileRow.reset();
                fileRow.bindText(1, id)
                    .bindText(2, projectID)
                    .bindText(3, "source:" + projectID)
                    .bindText(4, display)
                    .bindText(5, hash)
                    .bindInt(6, photo ? 40'000'000 + f : 2'000'000'000 + f)
                    .bindBool(7, included)
                    .bindText(8, verified ? "verified" : "discovered")
                    .bindText(9, track)
                    .bindText(10, verified ? std::optional<std::string>("2026-01-01 00:00:00") : std::nullopt);
                fileRow.run();
                jobFile.reset();
                jobFile.bindText(1, jobID(j)).bindText(2, id).bindBool(3, included).bindInt(4, f + 1).bindText(5, track);
                jobFile.run();
                // Partly written files of started jobs.
                if (started && !verified && f < filesPerJob / 4 + 20) {
                    // The 20 files after the verified quarter, 125 to 144 of 500, each have 64 MiB
                    // written. Only downloading and batch jobs also get bytes in flight, a last
                    // byte time and a speed; the others stay at zero or null.
                    const bool live = state == "downloading" || batch;
                    telemetry.reset();
                    telemetry.bindText(1, id)
                        .bindInt(2, 67'108'864)
                        .bindInt(3, live ? 1'048'576 : 0)
                        .bindText(4, live ? std::optional<std::string>("9999-12-31 00:00:00") : std::nullopt)
                        .bindDouble(5, live ? std::optional<double>(95e6) : std::nullopt)
                        .bindText(6, state == "failed_needs_attention" ? std::optional<std::string>("timeout") : std::nullopt);
                    telemetry.run();
                    chunk.reset();
                    chunk.bindText(1, id).bindInt(2, 67'108'864).bindText(3, "/media/bench/" + id + ".partial");
                    chunk.run();
                }
                if (started && !verified && f == filesPerJob / 4) {
                    // The first unfinished file becomes the current one. The update has to wait
                    // until here because the job row is written before its files exist. Chunk 0 is
                    // already recorded above, hence current_chunk 1.
                    tx.execute("UPDATE jobs SET current_file_id='" + id + "',current_chunk=1 WHERE id='" + jobID(j) + "';");
                }
            }
        }
        // The start time separates batch jobs from those that merely wait, as both are stored as
        // "queued". BETWEEN includes both ends: with 500 files it takes queue_order 200 to 210,
        // eleven files per job, beyond the partly written ones.
        tx.execute(
            "INSERT INTO pending_verifications(file_id,job_id,media_track,volume_uuid,partial_path,final_path,state,"
            "staged_at,updated_at) SELECT jf.file_id,jf.job_id,jf.media_track,'VOL','/p','/f','pending',datetime('now'),"
            "datetime('now') FROM job_files jf JOIN jobs j ON j.id=jf.job_id WHERE j.state IN('downloading','queued') "
            "AND j.started_at IS NOT NULL AND jf.queue_order BETWEEN " + std::to_string(filesPerJob * 2 / 5) + " AND " +
            std::to_string(filesPerJob * 2 / 5 + 10) + ";");
        Statement history = tx.prepare(
            "INSERT INTO job_history(job_id,file_id,event,timestamp,bytes,retries,reason) "
            "VALUES(?1,?2,?3,datetime('now'),?4,0,?5);");
        for (int h = 0; h < kHistoryRows; ++h) {
            // 7919 shares no factor with 2000, so the rows visit every job once before repeating,
            // 50 rows per job in all. The largest product, 99,999 * 7919, still fits a 32-bit int;
            // many more rows would need a wider type.
            const int j = (h * 7919) % kJobs;
            // Because of the step above, h divisible by 10 always lands on a job divisible by 10.
            // Those 200 photo jobs have only failures in their history, and the other jobs have
            // none.
            const bool failure = h % 10 == 0;
            history.reset();
            history.bindText(1, jobID(j))
                .bindText(2, fileID(static_cast<std::int64_t>(j) * filesPerJob + h % filesPerJob))
                .bindText(3, failure ? "retry_backoff" : "verified")
                .bindInt(4, 67'108'864)
                .bindText(5, failure ? std::optional<std::string>("HTTP 503") : std::nullopt);
            history.run();
        }
        // One sample per second, dealt out to the jobs in turn, 250 for each. The offsets run from
        // 500,060 seconds ago for the first sample to 61 seconds ago for the last.
        Statement speed = tx.prepare(
            "INSERT INTO speed_samples(job_id,bucket_start,average_bps,peak_bps,sample_count) "
            "VALUES(?1,datetime('now',?2),?3,?3,1);");
        for (int s = 0; s < kSpeedSamples; ++s) {
            speed.reset();
            speed.bindText(1, jobID(s % kJobs))
                .bindText(2, "-" + std::to_string(kSpeedSamples - s + 60) + " seconds")
                .bindDouble(3, 90e6);
            speed.run();
        }
        // Written last and committed with the rows, so its presence proves a complete build. The
        // inner quotes make the value a JSON string, and the probe in benchDatabase compares them
        // too.
        tx.execute("INSERT INTO app_settings VALUES('bench_layout','\"" + std::string(kLayoutVersion) +
                   "\"',datetime('now'));");
    });
}

// The durable throughput of the last ten minutes, relative to now, so that estimates are ready.
inline void refreshThroughput(SQLiteStore& store) {
    store.inImmediateTransaction([](SQLiteStore::Tx& tx) {
        // Clearing first makes the function repeatable and drops buckets whose times have aged
        // since an earlier run.
        tx.execute("DELETE FROM throughput_buckets; DELETE FROM track_throughput_buckets;");
        // Start times are aligned to 30 seconds and n starts at 1, so the bucket still in progress
        // is left out. At second 1000 the buckets start at 960 down to 420. Each holds 2.7 GB over
        // 30 active seconds, or 90 MB/s, the rate of the speed samples.
        tx.execute(
            "WITH RECURSIVE b(n) AS (SELECT 1 UNION ALL SELECT n+1 FROM b WHERE n<19) "
            "INSERT INTO throughput_buckets(bucket_start,durable_bytes,active_seconds,updated_at) "
            "SELECT (CAST(strftime('%s','now') AS INTEGER)/30-n)*30,2700000000,30,datetime('now') FROM b;");
        // Copies the rows just inserted, for the video track only; photo has no track buckets
        // afterwards.
        tx.execute(
            "INSERT INTO track_throughput_buckets(media_track,bucket_start,durable_bytes,active_seconds,updated_at) "
            "SELECT 'video',bucket_start,durable_bytes,active_seconds,updated_at FROM throughput_buckets;");
    });
}

// Readies a migrated copy for the queue plan, as a manager would have it: destination profiles
// of both tracks, a completed inventory, a passed acceptance report and a stored preview.
inline void readyForQueuePlan(SQLiteStore& store) {
    // The profiles are replaced, but the two history rows are added again on each call. Both carry
    // the same time, so only their insertion order puts the start before the completion.
    store.execute(
        "INSERT OR REPLACE INTO destination_profiles(id,media_track,display_name,volume_uuid,expected_mount_point,"
        "destination_path,security_bookmark,filesystem,enabled,last_seen_at,updated_at) VALUES"
        "('destination:video','video','Video archive','VOL-V','/media/bench/V','/media/bench/V/RAW VIDEO',X'',"
        "'exfat',1,datetime('now'),datetime('now')),"
        "('destination:photo','photo','Photo archive','VOL-P','/media/bench/P','/media/bench/P/RAW PHOTOS',X'',"
        "'exfat',1,datetime('now'),datetime('now'));"
        "INSERT INTO job_history(job_id,event,timestamp,reason) VALUES"
        "('application','inventory_started',datetime('now'),'bench'),"
        "('application','inventory_completed',datetime('now'),'bench');");
    AcceptanceReport report;
    report.generatedAt = "2026-05-01T10:00:00Z";
    report.appVersion = "bench";
    report.result = AcceptanceReport::kPassed;
    store.saveAcceptanceReport(report);
    (void)store.prepareQueuePreview(/*store=*/true);
    // Moves the write-ahead log into the main file and empties it, because callers copy the main
    // file alone.
    store.execute("PRAGMA wal_checkpoint(TRUNCATE);");
}

// The database with `filesPerJob` files per job (500: 1,000,000 files), built on first use.
inline fs::path benchDatabase(int filesPerJob = kFilesPerJob) {
    // Remembers finished paths per size for this process, so the refresh below happens once per
    // size. The map has no lock: call this from one thread at a time.
    static std::map<int, fs::path> built;
    if (const auto found = built.find(filesPerJob); found != built.end()) return found->second;
    const fs::path file = [filesPerJob] {
        const char* tmp = std::getenv("TMPDIR");
        const fs::path folder = fs::path(tmp && *tmp ? tmp : "/tmp") / "vandrel-bench";
        fs::create_directories(folder);
        // The default size is named 1M, others by their total: 50 files per job gives 100000. The
        // product is widened first so that it cannot overflow an int.
        const std::string files = filesPerJob == kFilesPerJob ? std::string("1M")
                                                              : std::to_string(static_cast<long long>(filesPerJob) * kJobs);
        const fs::path path = folder / ("queue-2000-jobs-" + files + "-files.sqlite3");
        bool ready = false;
        if (fs::exists(path)) {
            try {
                // A file that cannot be read or lacks the table throws and counts as not ready,
                // which leads to a rebuild instead of an error. The probe is closed at the end of
                // this block, before the file may be removed.
                SQLiteStore probe(path);
                ready = probe.queryInt("SELECT count(*) FROM app_settings WHERE key='bench_layout' AND value_json='\"" +
                                       std::string(kLayoutVersion) + "\"';") == 1;
            } catch (const std::exception&) {
                ready = false;
            }
        }
        if (!ready) {
            // The side files must go too, since a leftover log belongs to the old database and not
            // to the one about to be built.
            for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(path.string() + suffix);
            build(path, filesPerJob);
        }
        SQLiteStore store(path);
        // Runs for reused files as well: the layout version vouches for the rows, not for the
        // current schema.
        store.migrate();
        store.ensureQueueReadIndexes();
        refreshThroughput(store);
        store.execute("DELETE FROM eta_cache;");
        return path;
    }();
    // Reached only on success, so after an exception the next call tries again.
    built.emplace(filesPerJob, file);
    return file;
}

}  // namespace vandrel::queuebench
