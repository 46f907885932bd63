// Legacy databases built at an older schema version, filled with representative rows,
// then migrated to the current version: the data repairs must leave exactly these rows.
#include <string>

#include <gtest/gtest.h>

#include "StoreTestSupport.h"
#include "store/SQLiteStore.h"

namespace vandrel {
namespace {

using test::row;
using test::Rows;
using test::StoreTest;

// Two distinct 64-character hashes shared by the version 16 scenarios: A, C, E, F and G use this
// one for the old file and its successor, B, D and H use the other. Because the hashes repeat
// within one database, each scenario needs its own file name, or its candidates would mix with
// those of another job.
const std::string kRepairHashA(64, 'a');
const std::string kRepairHashB(64, 'b');

// ---- Version 3: state names, reservations, verified-job repair, telemetry, job files,
// ---- media tracks and the first destination profiles ---------------------------------

constexpr const char* kVersion3Rows = R"sql(
INSERT INTO projects(id,title,mapping_status,media_profile_id,created_at,updated_at) VALUES
  ('p1','Свадьба','ok','video-raw-only','2024-01-01 00:00:00','2024-01-01 00:00:00'),
  ('p2','Concert','ok','video-raw-only','2024-01-01 00:00:00','2024-01-01 00:00:00');
INSERT INTO sources(id,project_id,root_kind,canonical_path,display_path) VALUES
  ('s1','p1','root','/p1','/P1'),('s2','p2','root','/p2','/P2');
INSERT INTO files(id,project_id,source_id,dropbox_id,canonical_path,display_path,rev,content_hash,size,
  local_relative_path,included,exclusion_reason,verification_state) VALUES
  ('f1','p1','s1','f1','/p1/b.mov','/P1/b.mov','r1','h1',100,'b.mov',1,NULL,'verified'),
  ('f2','p1','s1','f2','/p1/a.jpg','/P1/a.JPG','r2','h2',200,'a.JPG',1,NULL,'discovered'),
  ('f3','p1','s1','f3','/p1/c.xml','/P1/c.xml','r3','h3',5,'c.xml',0,'профиль','discovered'),
  ('f4','p2','s2','f4','/p2/x.mov','/P2/x.mov','r4','h4',400,'x.mov',1,NULL,'verified');
INSERT INTO destinations(id,volume_uuid,expected_mount_point,security_bookmark,filesystem,
  safety_reserve_bytes,last_seen_at,destination_path) VALUES
  ('d-old','VOL-A','/Volumes/A',X'01','apfs',100,'2024-01-01 00:00:00','/Volumes/A/Archive'),
  ('d-older','VOL-B','/Volumes/B',X'02','exfat',200,'2023-01-01 00:00:00',NULL);
INSERT INTO jobs(id,project_id,destination_id,queue_position,priority,state,current_file_id,
  current_chunk,recovery_decision,completed_at,updated_at) VALUES
  ('j-wait','p1','d-old',1,0,'waitingForDisk',NULL,NULL,NULL,NULL,'2024-01-02 00:00:00'),
  ('j-net','p2','d-old',2,0,'waitingForNetwork',NULL,NULL,NULL,NULL,'2024-01-02 00:00:00'),
  ('j-retry','p2','d-older',3,0,'retryBackoff',NULL,NULL,NULL,NULL,'2024-01-02 00:00:00'),
  ('j-failed','p1','d-older',4,0,'failedNeedsAttention','f2',1,'hash_mismatch',NULL,'2024-01-02 00:00:00'),
  ('j-p1-done','p1','d-old',5,0,'verified','f2',4,'ok','2024-01-03 00:00:00','2024-01-03 00:00:00'),
  ('j-p2-done','p2','d-old',6,0,'verified','f4',3,'ok','2024-01-03 00:00:00','2024-01-03 00:00:00');
INSERT INTO chunks(file_id,chunk_index,offset,length,state,bytes_written,retries,partial_path,updated_at) VALUES
  ('f1',0,1048576,1048576,'queued',1048576,0,'/Volumes/A/b.mov.partial','2024-02-01 10:00:00'),
  ('f1',1,2097152,1048576,'queued',2097152,2,'/Volumes/A/b.mov.partial','2024-02-01 10:05:00'),
  ('f1',2,3000000,902848,'downloading',3000000,5,'/Volumes/A/b.mov.partial','2024-02-01 10:10:00'),
  ('f2',0,0,0,'queued',0,0,'/Volumes/A/a.JPG.partial','2024-03-01 00:00:00'),
  ('f2',1,500,500,'downloading',500,1,'/Volumes/A/a.JPG.partial','2024-03-02 00:00:00');
INSERT INTO reservations(id,project_id,manual_status,kept_for_now,client_finished,cleanup_approved,updated_at)
VALUES('manual-reservation:1','p1','active',0,0,0,'2024-04-01 12:00:00');
INSERT INTO app_settings(key,value_json,updated_at) VALUES
  ('continuous_queue_enabled','{"enabled":true}','2024-01-01 00:00:00');
)sql";

// Runs the whole chain of upgrades from version 3, so the expected rows are the sum of several
// repairs, not of one step. f3 shows this: it first enters the job snapshots and is removed again
// later. A new migration that touches these tables can change the expectations here even when the
// older repairs stay the same.
TEST_F(StoreTest, Version3DatabaseIsRepairedOnTheWayToTheCurrentVersion) {
    auto store = openStore(3);
    // The chunk rows supply the telemetry figures. For f1 the durable total covers the queued
    // chunks, 2097152 bytes, and leaves out the 3000000 of the chunk still downloading;
    // last_byte_at is 10:05 from the last queued chunk, while updated_at is 10:10 over all three.
    // retry_count is the highest value, 5, not the sum, 7. f2 has a queued chunk but no durable
    // bytes, so its last_byte_at stays NULL.
    store->execute(kVersion3Rows);
    // Remaining bytes add up the included, unverified files of the job's project: p1 gives 200 (f2
    // only, as f1 is verified and f3 excluded), p2 gives 0. A job marked verified is checked
    // against the same files, so j-p1-done goes back to the queue while j-p2-done stays verified
    // and loses just its current file and chunk. d-older has no destination_path, so its root
    // snapshot falls back to the mount point /Volumes/B.
    store->migrate();

    // Job states, the verified-job repair and the destination snapshots.
    EXPECT_EQ(rows("SELECT id,state,current_file_id,current_chunk,recovery_decision,completed_at,"
                   "media_track,destination_id,destination_profile_id,destination_volume_uuid_snapshot,"
                   "destination_mount_snapshot,destination_root_snapshot,destination_filesystem_snapshot,"
                   "destination_safety_reserve_snapshot,hex(destination_security_bookmark_snapshot),"
                   "temporary_overhead_snapshot,expected_remaining_bytes,size_snapshot_at IS NOT NULL "
                   "FROM jobs ORDER BY queue_position;"),
              (Rows{
                  row({"j-wait", "waiting_for_disk", "NULL", "NULL", "NULL", "NULL", "video", "d-old",
                       "destination:video", "VOL-A", "/Volumes/A", "/Volumes/A/Archive", "apfs", "100", "01",
                       "134217728", "200", "1"}),
                  row({"j-net", "waiting_for_network", "NULL", "NULL", "NULL", "NULL", "video", "d-old",
                       "destination:video", "VOL-A", "/Volumes/A", "/Volumes/A/Archive", "apfs", "100", "01",
                       "134217728", "0", "1"}),
                  row({"j-retry", "retry_backoff", "NULL", "NULL", "NULL", "NULL", "video", "d-older",
                       "destination:video", "VOL-B", "/Volumes/B", "/Volumes/B", "exfat", "200", "02",
                       "134217728", "0", "1"}),
                  row({"j-failed", "failed_needs_attention", "f2", "1", "hash_mismatch", "NULL", "video",
                       "d-older", "destination:video", "VOL-B", "/Volumes/B", "/Volumes/B", "exfat", "200", "02",
                       "134217728", "200", "1"}),
                  row({"j-p1-done", "queued", "NULL", "NULL", "repaired_partial_project_status", "NULL", "video",
                       "d-old", "destination:video", "VOL-A", "/Volumes/A", "/Volumes/A/Archive", "apfs", "100",
                       "01", "134217728", "200", "1"}),
                  row({"j-p2-done", "verified", "NULL", "NULL", "ok", "2024-01-03 00:00:00", "video", "d-old",
                       "destination:video", "VOL-A", "/Volumes/A", "/Volumes/A/Archive", "apfs", "100", "01",
                       "134217728", "0", "1"}),
              }))
        << test::describe(rows("SELECT * FROM jobs;"));
    // The new timestamp is taken while the migration runs and has no fixed value to compare with,
    // so the check is that the repaired job no longer carries its old one. The count is 1 only if
    // the row still exists and was stamped again.
    EXPECT_EQ(value("SELECT count(*) FROM jobs WHERE id='j-p1-done' AND updated_at!='2024-01-03 00:00:00';"), "1");

    // Reservations: created_at from updated_at.
    EXPECT_EQ(rows("SELECT id,created_at,project_label FROM reservations;"),
              (Rows{row({"manual-reservation:1", "2024-04-01 12:00:00", "NULL"})}));

    // Telemetry backfilled from the chunk checkpoints.
    EXPECT_EQ(rows("SELECT file_id,durable_bytes,inflight_bytes,last_byte_at,rolling_bps,retry_count,retry_at,"
                   "last_error,updated_at,buffer_bytes,stream_tail_bytes FROM transfer_telemetry ORDER BY file_id;"),
              (Rows{
                  row({"f1", "2097152", "0", "2024-02-01 10:05:00", "NULL", "5", "NULL", "NULL",
                       "2024-02-01 10:10:00", "0", "0"}),
                  row({"f2", "0", "0", "NULL", "NULL", "1", "NULL", "NULL", "2024-03-02 00:00:00", "0", "0"}),
              }));

    // Job files: every file of the job's project in display-path order; the excluded
    // companion file (c.xml) left the snapshots again with version 23.
    Rows jobFiles;
    // The jobs are listed in alphabetical order because the query below sorts by job_id. A job
    // added to the fixture has to be placed here by its id, not by its queue position.
    for (const char* job : {"j-failed", "j-net", "j-p1-done", "j-p2-done", "j-retry", "j-wait"}) {
        // These three jobs belong to p2, whose single file is f4. The comparison goes through
        // std::string because job is a plain char pointer, and == on two pointers would compare
        // addresses instead of text.
        if (std::string(job) == "j-net" || std::string(job) == "j-p2-done" || std::string(job) == "j-retry") {
            jobFiles.push_back(row({job, "f4", "1", "1", "migrated_confirmed_queue_snapshot", "video"}));
        } else {
            // For p1, f2 comes before f1 because the order follows the display path: /P1/a.JPG
            // sorts ahead of /P1/b.mov. The numbers 1 and 2 have no gap since the removed c.xml
            // sorted last. The track is set per file, so a photo can sit in a job whose own track
            // is video.
            jobFiles.push_back(row({job, "f2", "1", "1", "migrated_confirmed_queue_snapshot", "photo"}));
            jobFiles.push_back(row({job, "f1", "1", "2", "migrated_confirmed_queue_snapshot", "video"}));
        }
    }
    // Nine rows are expected: one for each of the three p2 jobs and two for each of the three p1
    // jobs. Already verified files such as f1 and f4 are part of the snapshot too; verification
    // affects the remaining bytes, not the membership.
    EXPECT_EQ(rows("SELECT job_id,file_id,included,queue_order,snapshot_reason,media_track FROM job_files "
                   "ORDER BY job_id,queue_order;"),
              jobFiles);
    // f2 becomes a photo through its upper-case .JPG extension, and the other extensions here fall
    // to video, XML included. local_status starts as needs_download even for the verified f1 and
    // f4. The old reason of f3, which named the profile, is replaced by the service-file reason
    // from the later companion-file repair.
    EXPECT_EQ(rows("SELECT id,media_track,local_status,exclusion_reason FROM files ORDER BY id;"),
              (Rows{
                  row({"f1", "video", "needs_download", "NULL"}),
                  row({"f2", "photo", "needs_download", "NULL"}),
                  row({"f3", "video", "needs_download", "Служебный файл: XML"}),
                  row({"f4", "video", "needs_download", "NULL"}),
              }));

    // The most recently seen destination became the video profile and "destination:video".
    EXPECT_EQ(rows("SELECT id,media_track,display_name,volume_uuid,expected_mount_point,destination_path,"
                   "iif(security_bookmark IS NULL,NULL,hex(security_bookmark)),filesystem,safety_reserve_bytes,temp_overhead_bytes,"
                   "early_warning_hours,enabled,last_seen_at FROM destination_profiles ORDER BY id;"),
              (Rows{
                  row({"destination:photo", "photo", "Photo archive", "NULL", "NULL", "NULL", "NULL", "NULL", "0",
                       "134217728", "48", "0", "NULL"}),
                  row({"destination:video", "video", "Video archive", "VOL-A", "/Volumes/A", "/Volumes/A/Archive",
                       "01", "apfs", "100", "134217728", "48", "1", "2024-01-01 00:00:00"}),
              }));
    // The two legacy rows stay as they were, since jobs still refer to them by destination_id, and
    // a copy of d-old is added under the id "destination:video". Here hex() can be used directly
    // because every row has a bookmark; SQLite's hex(NULL) returns an empty string, which is why
    // the profile query above wraps it in iif.
    EXPECT_EQ(rows("SELECT id,volume_uuid,expected_mount_point,hex(security_bookmark),filesystem,"
                   "safety_reserve_bytes,last_seen_at,destination_path FROM destinations ORDER BY id;"),
              (Rows{
                  row({"d-old", "VOL-A", "/Volumes/A", "01", "apfs", "100", "2024-01-01 00:00:00",
                       "/Volumes/A/Archive"}),
                  row({"d-older", "VOL-B", "/Volumes/B", "02", "exfat", "200", "2023-01-01 00:00:00", "NULL"}),
                  row({"destination:video", "VOL-A", "/Volumes/A", "01", "apfs", "100", "2024-01-01 00:00:00",
                       "/Volumes/A/Archive"}),
              }));

    // The legacy continuous-queue setting carried over to the video track only.
    EXPECT_EQ(rows("SELECT media_track,continuous_enabled,auto_resume_enabled,paused FROM track_settings "
                   "ORDER BY media_track;"),
              (Rows{row({"photo", "0", "0", "0"}), row({"video", "1", "0", "0"})}));
    // The migration also has to leave the throughput_state row with id 1 in place, although the
    // version 3 fixture inserts nothing into that table.
    EXPECT_EQ(value("SELECT count(*) FROM throughput_state WHERE id=1;"), "1");
}

// ---- Version 9: media tracks and snapshots over an existing "destination:video" -------

constexpr const char* kVersion9Rows = R"sql(
INSERT INTO projects(id,title,mapping_status,media_profile_id,created_at,updated_at)
VALUES('p','P','ok','video-raw-only','t','t');
INSERT INTO sources(id,project_id,root_kind,canonical_path,display_path) VALUES('s','p','root','/p','/P');
INSERT INTO files(id,project_id,source_id,dropbox_id,canonical_path,display_path,rev,content_hash,size,
  local_relative_path,included,verification_state) VALUES
  ('clip','p','s','clip','/p/clip.mov','/P/clip.MOV','r','h',1000,'clip.MOV',1,'discovered'),
  ('jpg','p','s','jpg','/p/img_1.jpg','/P/IMG_1.JPG','r','h',10,'IMG_1.JPG',1,'verified'),
  ('cr3','p','s','cr3','/p/raw.cr3','/P/raw.CR3','r','h',20,'raw.CR3',1,'discovered'),
  ('heic','p','s','heic','/p/pic.heic','/P/pic.HeIc','r','h',30,'pic.HeIc',1,'discovered'),
  ('tiff','p','s','tiff','/p/x.tiff','/P/x.tiff','r','h',40,'x.tiff',1,'discovered'),
  ('fake','p','s','fake','/p/doc.jpg.mov','/P/doc.jpg.mov','r','h',50,'doc.jpg.mov',1,'discovered'),
  ('bak','p','s','bak','/p/y.tif.bak','/P/y.tif.bak','r','h',60,'y.tif.bak',1,'discovered');
INSERT INTO destinations(id,volume_uuid,expected_mount_point,security_bookmark,filesystem,
  safety_reserve_bytes,last_seen_at,destination_path) VALUES
  ('destination:video','VOL-V','/Volumes/V',X'0A','apfs',0,'2024-05-01 00:00:00',NULL),
  ('legacy','VOL-L','/Volumes/L',X'0B','hfs',50,'2024-06-01 00:00:00','/Volumes/L/Arch'),
  ('unseen','VOL-U','/Volumes/U',X'0C','hfs',0,NULL,NULL);
INSERT INTO jobs(id,project_id,destination_id,queue_position,priority,state,updated_at) VALUES
  ('j1','p','legacy',1,0,'queued','t'),
  ('j2','p','destination:video',2,0,'queued','t');
INSERT INTO job_files(job_id,file_id,included,queue_order,snapshot_reason,created_at) VALUES
  ('j1','clip',1,1,'confirmed','t'),
  ('j1','jpg',1,2,'confirmed','t'),
  ('j1','cr3',0,3,'excluded','t'),
  ('j1','heic',1,4,'confirmed','t');
INSERT INTO app_settings(key,value_json,updated_at) VALUES
  ('continuous_queue_enabled','{"enabled":false}','t'),
  ('auto_resume_enabled','{"enabled":1}','t');
)sql";

// Starts at a version where job_files already exists, so the snapshots come from the fixture and
// are not rebuilt from the project. j2 shows it: it has no job_files rows and ends with 0
// remaining bytes, although the project holds several unverified files.
TEST_F(StoreTest, Version9DatabaseGetsMediaTracksAndDestinationSnapshots) {
    auto store = openStore(9);
    store->execute(kVersion9Rows);
    store->migrate();

    // The track follows the last extension alone, without regard to case: pic.HeIc is a photo,
    // while doc.jpg.mov and y.tif.bak are video even though an image extension appears inside the
    // name. Video is also the fallback for an extension such as .bak.
    EXPECT_EQ(rows("SELECT id,media_track FROM files ORDER BY id;"),
              (Rows{row({"bak", "video"}), row({"clip", "video"}), row({"cr3", "photo"}), row({"fake", "video"}),
                    row({"heic", "photo"}), row({"jpg", "photo"}), row({"tiff", "photo"})}));
    // Existing job rows take the track of their file, the excluded cr3 row as well. Its included
    // flag must stay 0: the repair adds the track and may not bring back a file that was left out
    // of the job. In the next check j1 therefore has 1000 + 30 = 1030 bytes left, without cr3
    // (excluded) and jpg (verified).
    EXPECT_EQ(rows("SELECT file_id,included,media_track FROM job_files WHERE job_id='j1' ORDER BY queue_order;"),
              (Rows{row({"clip", "1", "video"}), row({"jpg", "1", "photo"}), row({"cr3", "0", "photo"}),
                    row({"heic", "1", "photo"})}));

    // Each job keeps its own destination and takes its snapshots from it; the remaining
    // bytes count the job's included files that are not verified (clip + heic).
    EXPECT_EQ(rows("SELECT id,destination_id,destination_profile_id,destination_volume_uuid_snapshot,"
                   "destination_root_snapshot,hex(destination_security_bookmark_snapshot),"
                   "destination_safety_reserve_snapshot,expected_remaining_bytes FROM jobs ORDER BY id;"),
              (Rows{
                  row({"j1", "legacy", "destination:video", "VOL-L", "/Volumes/L/Arch", "0B", "50", "1030"}),
                  row({"j2", "destination:video", "destination:video", "VOL-V", "/Volumes/V", "0A", "0", "0"}),
              }));

    // The video profile copies the most recently seen row; the existing
    // "destination:video" row is kept as it was.
    EXPECT_EQ(rows("SELECT id,volume_uuid,destination_path,enabled,last_seen_at FROM destination_profiles "
                   "ORDER BY id;"),
              (Rows{row({"destination:photo", "NULL", "NULL", "0", "NULL"}),
                    row({"destination:video", "VOL-L", "/Volumes/L/Arch", "1", "2024-06-01 00:00:00"})}));
    // After this upgrade the profile and the destination that share the id "destination:video" can
    // point to different volumes: the profile holds VOL-L, seen in June, and the destination still
    // holds VOL-V, seen in May. Overwriting the destination would redirect j2, which refers to it.
    // The row never seen, with a NULL last_seen_at, must not win the choice of the latest one.
    EXPECT_EQ(rows("SELECT id,volume_uuid,destination_path FROM destinations ORDER BY id;"),
              (Rows{row({"destination:video", "VOL-V", "NULL"}), row({"legacy", "VOL-L", "/Volumes/L/Arch"}),
                    row({"unseen", "VOL-U", "NULL"})}));

    // Both legacy switches go to the video track, and the photo track starts with everything off.
    // The fixture writes one value as a JSON boolean and the other as the number 1, so the
    // conversion has to accept both forms: false becomes 0 and 1 becomes 1.
    EXPECT_EQ(rows("SELECT media_track,continuous_enabled,auto_resume_enabled,paused FROM track_settings "
                   "ORDER BY media_track;"),
              (Rows{row({"photo", "0", "0", "0"}), row({"video", "0", "1", "0"})}));
}

// ---- Version 16: the exact-content successor rebind -----------------------------------

// Shared rows: one project and source, a destination, three inventory sessions (the
// newest completed one is the reference listing; the in-progress one is ignored).
const std::string kRebindBase = R"sql(
INSERT INTO projects(id,title,mapping_status,media_profile_id,created_at,updated_at)
VALUES('p','P','ok','video-raw-only','t','t');
INSERT INTO sources(id,project_id,root_kind,canonical_path,display_path) VALUES
  ('s','p','root','/p','/P'),('s-other','p','root','/q','/Q');
INSERT INTO destinations(id,volume_uuid,expected_mount_point,security_bookmark,filesystem,safety_reserve_bytes)
VALUES('destination:video','V','/Volumes/V',X'00','apfs',0);
)sql";

// One failed job of the old file `old`, its file rows, and the successor's `files` row.
std::string failedJob(const std::string& job, const std::string& oldFile, const std::string& name,
                      const std::string& hash, const std::string& decision) {
    // The file id doubles as the Dropbox id. decision is pasted in as raw SQL, so callers pass
    // either a quoted literal or NULL, while the other arguments are quoted here. The values are
    // chosen to make changes visible: chunk 3, a retry time and a pause time must be cleared by a
    // rebind, and queue order 7 must pass to the successor. The successor itself is added
    // separately by successorFile().
    return "INSERT INTO files(id,project_id,source_id,dropbox_id,canonical_path,display_path,rev,content_hash,"
           "size,local_relative_path,included,verification_state) VALUES('" +
           oldFile + "','p','s','" + oldFile + "','/p/" + name + "','/P/" + name + "','rev-old','" + hash +
           "',1000,'" + name + "',1,'failed_needs_attention');"
           "INSERT INTO jobs(id,project_id,destination_id,queue_position,priority,state,current_file_id,"
           "current_chunk,recovery_decision,retry_after,paused_at,completed_at,updated_at) VALUES('" +
           job + "','p','destination:video',1,0,'failed_needs_attention','" + oldFile + "',3," + decision +
           ",'2024-01-01 00:00:00','2024-01-01 00:00:00',NULL,'t');"
           "INSERT INTO job_files(job_id,file_id,included,queue_order,snapshot_reason,created_at,media_track) "
           "VALUES('" + job + "','" + oldFile + "',1,7,'confirmed','t','video');";
}

std::string successorFile(const std::string& id, const std::string& path, const std::string& hash,
                          const std::string& state = "discovered") {
    // The size of 1000 equals that of the old file from failedJob(), and the caller passes the
    // same hash, so the two rows describe identical content under a new id and revision.
    // media_track is not listed and takes the column default. With the state "verified" the row
    // stands for a successor whose content is already in place.
    return "INSERT INTO files(id,project_id,source_id,dropbox_id,canonical_path,display_path,rev,content_hash,"
           "size,local_relative_path,included,verification_state) VALUES('" +
           id + "','p','s','" + id + "','" + path + "','" + path + "','rev-new','" + hash + "',1000,'x',1,'" +
           state + "');";
}

std::string staged(const std::string& session, const std::string& key, const std::string& dropboxId,
                   const std::string& path, const std::string& hash, const std::string& source = "s",
                   const std::string& track = "NULL") {
    // Adds one entry to the remote listing of a session; it creates no files row, which scenario G
    // depends on. Like decision above, track is raw SQL and needs its own quotes, for example
    // "'photo'". Entries of the same session are given different keys, even when two of them carry
    // the same Dropbox id, as in scenario H.
    return "INSERT INTO inventory_staging_files(session_id,identity_key,project_id,project_title,source_id,"
           "source_label,source_root,dropbox_id,canonical_path,display_path,rev,content_hash,size,relative_path,"
           "media_track,included) VALUES('" +
           session + "','" + key + "','p','P','" + source + "','S','/P','" + dropboxId + "','" + path + "','" +
           path + "','rev-new','" + hash + "',1000,'" + path + "'," + track + ",1);";
}

std::string sessions(const std::string& newestState) {
    // started_at is the same everywhere, so updated_at alone gives the order. The running session
    // is the latest by date, which means that picking by date without looking at the state would
    // choose the wrong listing. Passing anything but "completed" leaves "older" as the only
    // completed session.
    return "INSERT INTO inventory_ingest_sessions(id,configuration_fingerprint,state,started_at,updated_at) VALUES"
           "('older','fp','completed','t','2024-01-01 00:00:00'),"
           "('newest','fp','" + newestState + "','t','2024-02-01 00:00:00'),"
           "('running','fp','in_progress','t','2024-03-01 00:00:00');";
}

// All scenarios share one database and one migration, and only A and D are meant to be rebound. A
// rebind needs a conflict failure, an old file gone from the reference listing, and exactly one
// successor with the same content and name, in the same source and a compatible track, with a
// files row and not excluded from the job. Each of the other scenarios breaks one of these
// conditions.
TEST_F(StoreTest, Version16DatabaseRebindsExactContentSuccessors) {
    auto store = openStore(16);
    // Scenario A also holds two decoys. The entry id:zzz in the running session has the right name
    // and hash and would make the match ambiguous if unfinished sessions counted. id:done-a is a
    // verified member of the job, so the job has finished files and still must not be closed while
    // the successor is unverified.
    std::string fixture = kRebindBase + sessions("completed");
    // A: conflict in the recovery decision, one successor with the same name in another
    //    folder (name compared without ASCII case), its old file listed only in an older
    //    session. It has durable bytes and live telemetry.
    fixture += failedJob("job-a", "id:old-a", "A001.MOV", kRepairHashA, "'revision_conflict'") +
               successorFile("id:new-a", "/P/renamed/a001.mov", kRepairHashA) +
               staged("newest", "a", "id:new-a", "/P/renamed/a001.mov", kRepairHashA) +
               staged("older", "a-old", "id:old-a", "/P/A001.MOV", kRepairHashA) +
               staged("running", "a-other", "id:zzz", "/P/A001.MOV", kRepairHashA) +
               successorFile("id:done-a", "/P/done.mov", kRepairHashB, "verified") +
               "INSERT INTO job_files(job_id,file_id,included,queue_order,created_at) "
               "VALUES('job-a','id:done-a',1,1,'t');" +
               "INSERT INTO transfer_telemetry(file_id,durable_bytes,inflight_bytes,last_byte_at,rolling_bps,"
               "retry_count,retry_at,last_error,updated_at,buffer_bytes,buffer_capacity,pipeline_phase,network_bps,"
               "durable_write_bps) VALUES('id:old-a',600,50,'2024-01-01 00:00:00',1.5,2,'2024-01-02 00:00:00',"
               "'conflict','t',10,64,'streaming',2.0,3.0);";
    // B: two identical successors: ambiguous, left alone.
    fixture += failedJob("job-b", "id:old-b", "B001.MOV", kRepairHashB, "'Конфликт ревизии: conflict'") +
               successorFile("id:new-b1", "/P/B001.MOV", kRepairHashB) + successorFile("id:new-b2", "/P/x/b001.mov", kRepairHashB) +
               staged("newest", "b1", "id:new-b1", "/P/B001.MOV", kRepairHashB) +
               staged("newest", "b2", "id:new-b2", "/P/x/b001.mov", kRepairHashB);
    // C: the old file is still in the newest listing.
    fixture += failedJob("job-c", "id:old-c", "C001.MOV", kRepairHashA, "'revision_conflict'") +
               successorFile("id:new-c", "/P/c/C001.MOV", kRepairHashA) +
               staged("newest", "c-old", "id:old-c", "/P/C001.MOV", kRepairHashA) +
               staged("newest", "c-new", "id:new-c", "/P/c/C001.MOV", kRepairHashA);
    // D: conflict only in the newest failure history row; the successor is already
    //    verified, so the job completes.
    fixture += failedJob("job-d", "id:old-d", "D001.MOV", kRepairHashB, "'verification_failed'") +
               successorFile("id:new-d", "/P/D001.mov", kRepairHashB, "verified") +
               staged("newest", "d", "id:new-d", "/P/D001.mov", kRepairHashB) +
               "INSERT INTO job_history(job_id,event,timestamp,reason) VALUES"
               "('job-d','failed_needs_attention','t','first try'),"
               "('job-d','failed_needs_attention','t','Revision CONFLICT detected');";
    // E: conflict only in an older history row: not a conflict failure.
    fixture += failedJob("job-e", "id:old-e", "E001.MOV", kRepairHashA, "NULL") +
               successorFile("id:new-e", "/P/e/E001.MOV", kRepairHashA) +
               staged("newest", "e", "id:new-e", "/P/e/E001.MOV", kRepairHashA) +
               "INSERT INTO job_history(job_id,event,timestamp,reason) VALUES"
               "('job-e','failed_needs_attention','t','revision conflict'),"
               "('job-e','failed_needs_attention','t','disk full');";
    // F: the manager excluded the successor from the job.
    fixture += failedJob("job-f", "id:old-f", "F001.MOV", kRepairHashA, "'conflict'") +
               successorFile("id:new-f", "/P/f/F001.MOV", kRepairHashA) +
               staged("newest", "f", "id:new-f", "/P/f/F001.MOV", kRepairHashA) +
               "INSERT INTO job_files(job_id,file_id,included,queue_order,created_at) "
               "VALUES('job-f','id:new-f',0,9,'t');";
    // G: the successor has no files row yet. H: the only candidate is in another source
    //    or another track.
    fixture += failedJob("job-g", "id:old-g", "G001.MOV", kRepairHashA, "'conflict'") +
               staged("newest", "g", "id:new-g", "/P/g/G001.MOV", kRepairHashA);
    // Two listing entries for the same successor, each with one mismatch: the first lies in the
    // source s-other, the second is in the right source but marked as photo while the job's file
    // is video. The files row exists, so a missing row cannot be the reason for the refusal. A
    // NULL track in the listing is no obstacle, as A and D show.
    fixture += failedJob("job-h", "id:old-h", "H001.MOV", kRepairHashB, "'conflict'") +
               successorFile("id:new-h", "/P/h/H001.MOV", kRepairHashB) +
               staged("newest", "h", "id:new-h", "/P/h/H001.MOV", kRepairHashB, "s-other") +
               staged("newest", "h2", "id:new-h", "/P/h2/H001.MOV", kRepairHashB, "s", "'photo'");
    // The rows have to be in place before migrate(), because the rebind is part of the upgrade and
    // works on what it finds there.
    store->execute(fixture);
    store->migrate();

    // A rebound job takes its state from its files. job-a still has to fetch its successor, so it
    // is queued with 1000 bytes left; the successor of job-d is verified, so that job is completed
    // with 0 left. completed_at is tested for presence because its value is the time of the run.
    // For the untouched jobs expected_remaining_bytes stays NULL, since the fixture does not set
    // it.
    EXPECT_EQ(rows("SELECT id,state,current_file_id,current_chunk,recovery_decision,retry_after,paused_at,"
                   "completed_at IS NOT NULL,expected_remaining_bytes FROM jobs ORDER BY id;"),
              (Rows{
                  row({"job-a", "queued", "NULL", "NULL", "exact_content_remote_successor_reconciled", "NULL", "NULL",
                       "0", "1000"}),
                  row({"job-b", "failed_needs_attention", "id:old-b", "3", "Конфликт ревизии: conflict",
                       "2024-01-01 00:00:00", "2024-01-01 00:00:00", "0", "NULL"}),
                  row({"job-c", "failed_needs_attention", "id:old-c", "3", "revision_conflict",
                       "2024-01-01 00:00:00", "2024-01-01 00:00:00", "0", "NULL"}),
                  row({"job-d", "verified", "NULL", "NULL", "exact_content_remote_successor_reconciled", "NULL", "NULL",
                       "1", "0"}),
                  row({"job-e", "failed_needs_attention", "id:old-e", "3", "NULL", "2024-01-01 00:00:00",
                       "2024-01-01 00:00:00", "0", "NULL"}),
                  row({"job-f", "failed_needs_attention", "id:old-f", "3", "conflict", "2024-01-01 00:00:00",
                       "2024-01-01 00:00:00", "0", "NULL"}),
                  row({"job-g", "failed_needs_attention", "id:old-g", "3", "conflict", "2024-01-01 00:00:00",
                       "2024-01-01 00:00:00", "0", "NULL"}),
                  row({"job-h", "failed_needs_attention", "id:old-h", "3", "conflict", "2024-01-01 00:00:00",
                       "2024-01-01 00:00:00", "0", "NULL"}),
              }))
        << test::describe(rows("SELECT * FROM jobs ORDER BY id;"));

    // The old file keeps its row with included=0, so the job still shows what it was replaced by,
    // and the successor takes over queue position 7 instead of moving to the end. The unrelated
    // id:done-a row keeps its order and its empty reason.
    EXPECT_EQ(rows("SELECT job_id,file_id,included,queue_order,snapshot_reason,media_track FROM job_files "
                   "WHERE job_id IN('job-a','job-d') ORDER BY job_id,file_id;"),
              (Rows{
                  row({"job-a", "id:done-a", "1", "1", "NULL", "video"}),
                  row({"job-a", "id:new-a", "1", "7", "exact_content_remote_successor", "video"}),
                  row({"job-a", "id:old-a", "0", "7", "superseded_by_exact_content_remote_successor", "video"}),
                  row({"job-d", "id:new-d", "1", "7", "exact_content_remote_successor", "video"}),
                  row({"job-d", "id:old-d", "0", "7", "superseded_by_exact_content_remote_successor", "video"}),
              }));
    // AND binds tighter than OR, so this counts excluded rows other than id:new-f, plus rows whose
    // reason is no longer 'confirmed'. The id:new-f row has a NULL reason; comparing NULL with !=
    // yields NULL in SQL, so the row is not counted and needs no exception in the second part.
    EXPECT_EQ(value("SELECT count(*) FROM job_files WHERE job_id NOT IN('job-a','job-d') AND "
                    "(included=0 AND file_id NOT IN('id:new-f') OR snapshot_reason!='confirmed');"),
              "0");

    // id:old-b serves as the control: its job was ambiguous, so the file must remain included and
    // failed. For the two replaced files, duplicate_of_path holds the display path of the
    // successor, spelled as in its own row.
    EXPECT_EQ(rows("SELECT id,included,exclusion_reason,verification_state,local_status,duplicate_of_path FROM files "
                   "WHERE id IN('id:old-a','id:old-b','id:old-d') ORDER BY id;"),
              (Rows{
                  row({"id:old-a", "0", "Replaced by exact-content Dropbox successor", "superseded_exact_content",
                       "superseded_exact_content", "/P/renamed/a001.mov"}),
                  row({"id:old-b", "1", "NULL", "failed_needs_attention", "needs_download", "NULL"}),
                  row({"id:old-d", "0", "Replaced by exact-content Dropbox successor", "superseded_exact_content",
                       "superseded_exact_content", "/P/D001.mov"}),
              }));

    // What was durably written and how often it was retried remains as a record: 600 bytes, 2
    // retries, the last byte time and the buffer capacity. Live values are reset, since no
    // transfer is running after the rebind: in-flight and buffered bytes go to 0, rates, retry
    // time and error to NULL. The query has no filter, so it also proves that no telemetry row was
    // created for a successor.
    EXPECT_EQ(rows("SELECT file_id,durable_bytes,inflight_bytes,last_byte_at,rolling_bps,retry_count,retry_at,"
                   "last_error,buffer_bytes,buffer_capacity,pipeline_phase,network_bps,durable_write_bps,"
                   "updated_at!='t' FROM transfer_telemetry;"),
              (Rows{row({"id:old-a", "600", "0", "2024-01-01 00:00:00", "NULL", "2", "NULL", "NULL", "0", "64",
                         "remote_identity_exact_content_rebound", "NULL", "NULL", "1"})}));

    // This is an SQL expression, not the finished text: the pieces between the quotes are joined
    // with the columns old, new and hash of the derived table r in the query below. The comparison
    // is made on text, so the order of the JSON keys and the 0/1 form of the flags count as part
    // of the expected result.
    const std::string details =
        "'{\"oldFileID\":\"'||r.old||'\",\"oldDropboxID\":\"'||r.old||'\",\"oldRev\":\"rev-old\",\"newFileID\":\"'||"
        "r.new||'\",\"newDropboxID\":\"'||r.new||'\",\"newRev\":\"rev-new\",\"size\":1000,\"contentHash\":\"'||"
        "r.hash||'\",\"exactContentIdentity\":1,\"ambiguous\":0,\"queueReset\":0,\"localBytesDeleted\":0,"
        "\"cloudMutation\":0}'";
    // The derived table r lists the expected old file, successor and hash for each rebound job,
    // and the fifth column is 1 when the stored JSON matches exactly. If it shows 0, the audit
    // rows printed on failure give the actual text.
    EXPECT_EQ(rows("SELECT a.actor,a.event_type,a.entity_type,a.entity_id,a.details_json=" + details +
                   " FROM audit_log a JOIN (SELECT 'job-a' AS job,'id:old-a' AS old,'id:new-a' AS new,'" + kRepairHashA +
                   "' AS hash UNION ALL SELECT 'job-d','id:old-d','id:new-d','" + kRepairHashB +
                   "') r ON r.job=a.entity_id ORDER BY a.entity_id;"),
              (Rows{row({"system", "remote_identity_exact_content_rebound", "job", "job-a", "1"}),
                    row({"system", "remote_identity_exact_content_rebound", "job", "job-d", "1"})}))
        << test::describe(rows("SELECT * FROM audit_log;"));
    // The join above drops audit rows of other jobs without a trace, so the total is needed to
    // prove that none were written for the six jobs left alone.
    EXPECT_EQ(value("SELECT count(*) FROM audit_log;"), "2");

    // The bytes come from the old file's telemetry: 600 for job-a, and 0 for job-d, which has no
    // telemetry row. Retries are 0 even though job-a's telemetry counts 2. The JSON is stored in
    // the reason column and details_json stays NULL. The filter on the event is needed because the
    // fixture already gave job-d and job-e history rows of their own.
    EXPECT_EQ(rows("SELECT job_id,file_id,event,bytes,duration_seconds,retries,reason,details_json FROM job_history "
                   "WHERE event='remote_identity_exact_content_rebound' ORDER BY job_id;"),
              (Rows{
                  row({"job-a", "id:old-a", "remote_identity_exact_content_rebound", "600", "NULL", "0",
                       ("{\"oldDropboxID\":\"id:old-a\",\"newDropboxID\":\"id:new-a\",\"oldRev\":\"rev-old\","
                        "\"newRev\":\"rev-new\",\"contentHash\":\"" + kRepairHashA + "\",\"queueReset\":0,\"cloudMutation\":0}")
                           .c_str(),
                       "NULL"}),
                  row({"job-d", "id:old-d", "remote_identity_exact_content_rebound", "0", "NULL", "0",
                       ("{\"oldDropboxID\":\"id:old-d\",\"newDropboxID\":\"id:new-d\",\"oldRev\":\"rev-old\","
                        "\"newRev\":\"rev-new\",\"contentHash\":\"" + kRepairHashB + "\",\"queueReset\":0,\"cloudMutation\":0}")
                           .c_str(),
                       "NULL"}),
              }));

    // The fixture stores no settings, so this summary must be the only row. Its job count of 2
    // covers A and D, and the zeros record that the queue was not reset and that neither local nor
    // cloud data was removed or changed.
    EXPECT_EQ(rows("SELECT key,value_json FROM app_settings;"),
              (Rows{row({"last_exact_content_remote_successor_reconciliation",
                         "{\"jobs\":2,\"queueReset\":0,\"localBytesDeleted\":0,\"cloudMutation\":0}"})}));
    // Temporary tables belong to the connection that created them, so the question goes to the
    // store itself. A table left behind would live on as long as the store is open.
    EXPECT_EQ(store->queryInt("SELECT count(*) FROM sqlite_temp_schema;"), 0);
}

// The job and its successor have the same shape as scenario A and would be rebound if a completed
// listing existed. Without one there is no proof that the old file is gone, so the repair must not
// act on the unfinished sessions, even though the successor is listed in one of them.
TEST_F(StoreTest, Version16DatabaseWithoutCompletedInventoryRebindsNothing) {
    auto store = openStore(16);
    // sessions() inserts "older" as completed in any case, so it is deleted at the end of the
    // batch, after its insert. Both remaining sessions are in progress.
    store->execute(kRebindBase + sessions("in_progress") +
                   failedJob("job-a", "id:old-a", "A001.MOV", kRepairHashA, "'revision_conflict'") +
                   successorFile("id:new-a", "/P/b/A001.MOV", kRepairHashA) +
                   staged("newest", "a", "id:new-a", "/P/b/A001.MOV", kRepairHashA) +
                   "DELETE FROM inventory_ingest_sessions WHERE id='older';");
    store->migrate();
    // A query without WHERE is enough here, as the fixture creates a single job.
    EXPECT_EQ(value("SELECT state FROM jobs;"), "failed_needs_attention");
    EXPECT_EQ(value("SELECT count(*) FROM audit_log;"), "0");
    EXPECT_EQ(value("SELECT count(*) FROM job_history;"), "0");
    // With no reference listing not even a summary is stored, so a count of zero rebound jobs must
    // not show up as a setting.
    EXPECT_EQ(value("SELECT count(*) FROM app_settings;"), "0");
    // The one row is the job's link to its old file; a second one would mean that the successor
    // had been attached.
    EXPECT_EQ(value("SELECT count(*) FROM job_files;"), "1");
}

// ---- Version 22: camera companion and system files -------------------------------------

TEST_F(StoreTest, Version22DatabaseMarksCompanionAndSystemFiles) {
    // One file before and after the upgrade. included is written to both the file and its
    // job_files row, and the upgrade must not change it on the file. The paths and reasons are
    // pasted into SQL without escaping, so they may not contain an apostrophe.
    struct Case {
        const char* path;
        int included;
        const char* reasonBefore;  // "NULL" for none
        const char* reasonAfter;
    };
    // The position in this table decides the id: the first case becomes f1, the second f2, and the
    // code below refers to f2 by name, so new cases belong after it. The last extension decides,
    // so clip.mov.xml is a service file and x.lock.mov is not, and a dot at the start of any
    // folder or file name makes it a system file. The last two cases match the patterns but are
    // included, so they keep their reason.
    const Case cases[] = {
        {"/P/clip.mov.xml", 0, "Исключено профилем", "Служебный файл: XML"},
        {"/P/CLIP.THM", 0, "NULL", "Служебный файл: THM"},
        {"/P/a.cpi", 0, "x", "Служебный файл: CPI"},
        {"/P/a.MODD", 0, "x", "Служебный файл: MODD"},
        {"/P/a.moff", 0, "x", "Служебный файл: MOFF"},
        {"/P/Имя.SEC", 0, "x", "Служебный файл: SEC"},
        {"/P/a.idx", 0, "x", "Служебный файл: IDX"},
        {"/P/a.ppn", 0, "x", "Служебный файл: PPN"},
        {"/P/a.bim", 0, "x", "Служебный файл: BIM"},
        {"/P/a.bnp", 0, "x", "Служебный файл: BNP"},
        {"/P/a.glob", 0, "x", "Служебный файл: GLOB"},
        {"/P/a.tmp", 0, "x", "Служебный файл: TMP"},
        {"/P/a.temp", 0, "x", "Служебный файл: TEMP"},
        {"/P/file.part", 0, "x", "Служебный файл: PART"},
        {"/P/file.partial", 0, "x", "Служебный файл: PARTIAL"},
        {"/P/x.crdownload", 0, "x", "Служебный файл: CRDOWNLOAD"},
        {"/P/x.download", 0, "x", "Служебный файл: DOWNLOAD"},
        {"/P/x.lock", 0, "x", "Служебный файл: LOCK"},
        {"/P/.hidden/clip.mov", 0, "x", "Служебный файл: система"},
        {"/P/._clip.mov", 0, "x", "Служебный файл: система"},
        {"/P/sub/.DS_Store", 0, "x", "Служебный файл: система"},
        {"/P/Thumbs.db", 0, "x", "Служебный файл: система"},
        {"/P/desktop.INI", 0, "x", "Служебный файл: система"},
        {"/P/notes.txt", 0, "manual", "manual"},
        {"/P/x.lock.mov", 0, "NULL", "NULL"},
        {"/P/keep.xml", 1, "NULL", "NULL"},
        {"/P/.DS_Store", 1, "chosen", "chosen"},
    };

    auto store = openStore(22);
    std::string fixture = kRebindBase +
                          "INSERT INTO jobs(id,project_id,destination_id,queue_position,priority,state,updated_at) "
                          "VALUES('job','p','destination:video',1,0,'queued','t');";
    // The index gives both the id and the queue order, counting from 1, so the job lists its files
    // in the order of the table.
    int index = 0;
    for (const auto& c : cases) {
        const std::string id = "f" + std::to_string(++index);
        // Turns the marker text "NULL" into a real SQL NULL and puts quotes around anything else.
        // A case therefore cannot stand for a reason that literally reads NULL.
        const std::string reason = std::string(c.reasonBefore) == "NULL" ? "NULL" : "'" + std::string(c.reasonBefore) + "'";
        // SQLite's built-in lower() folds ASCII letters only, so /P/Имя.SEC is stored as
        // /p/Имя.sec with its Cyrillic capital unchanged.
        fixture += "INSERT INTO files(id,project_id,source_id,dropbox_id,canonical_path,display_path,rev,"
                   "content_hash,size,local_relative_path,included,exclusion_reason,verification_state) VALUES('" +
                   id + "','p','s','" + id + "',lower('" + c.path + "'),'" + c.path + "','r','h',1,'x'," +
                   std::to_string(c.included) + "," + reason + ",'discovered');"
                   "INSERT INTO job_files(job_id,file_id,included,queue_order,created_at,media_track) VALUES('job','" +
                   id + "'," + std::to_string(c.included) + "," + std::to_string(index) + ",'t','video');";
    }
    // A job file row that is included although its file is excluded stays.
    fixture += "UPDATE job_files SET included=1 WHERE file_id='f2';";
    // The job_files row of f2 now says included=1 while its file says 0, so the cleanup has to
    // look at both flags before it removes a row.
    store->execute(fixture);
    store->migrate();

    Rows expectedFiles;
    Rows expectedJobFiles;
    // Starting the count again gives each case the same id it had when the rows were written; the
    // two loops must number the cases in the same way.
    index = 0;
    for (const auto& c : cases) {
        const std::string id = "f" + std::to_string(++index);
        expectedFiles.push_back(row({c.path, std::to_string(c.included).c_str(), c.reasonAfter}));
        // rfind with position 0 can match only at the start of the string, so this tests for the
        // prefix. It holds for the reasons with an extension and for the system-file reason alike.
        const bool service = std::string(c.reasonAfter).rfind("Служебный файл", 0) == 0;
        // A row leaves the job only when its file is an excluded service file and the row itself
        // is excluded too. Of the 27 cases, 22 go and 5 remain: f2 through its own flag, notes.txt
        // and x.lock.mov as ordinary excluded files, and the two included files at the end.
        if (c.included == 1 || !service || id == "f2") expectedJobFiles.push_back(row({c.path}));
    }
    // The ids are sorted by their number, because as text f10 would come before f2 and the rows
    // would no longer line up with the table.
    EXPECT_EQ(rows("SELECT display_path,included,exclusion_reason FROM files ORDER BY CAST(substr(id,2) AS INTEGER);"),
              expectedFiles);
    // queue_order was set from the index, so the remaining rows come back in table order even with
    // gaps. The join returns the path instead of the id, which makes a mismatch readable in the
    // failure output.
    EXPECT_EQ(rows("SELECT f.display_path FROM job_files jf JOIN files f ON f.id=jf.file_id "
                   "ORDER BY jf.queue_order;"),
              expectedJobFiles);
}

}  // namespace
}  // namespace vandrel
