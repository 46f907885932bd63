// The JSON forms the screens read: each populated record gives exactly its field names with
// their values (times as seconds since 2001, enumerations as raw values, nested records in
// their own forms); a record with its optionals absent leaves those keys out.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/ArchiveVolume.h"
#include "model/CapacityForecast.h"
#include "model/CatalogRecords.h"
#include "model/CatalogSyncRecords.h"
#include "model/InventoryRecords.h"
#include "model/MediaTrack.h"
#include "model/Performance.h"
#include "model/QueueRecords.h"
#include "model/TimeRemainingEstimate.h"
#include "model/UpdateRecords.h"

namespace vandrel {
namespace {

// One record's JSON next to the text it should match. The record is converted when the case is
// built, so later changes to it have no effect on the case.
struct FaceCase {
    std::string name;
    json actual;
    std::string expected;  // JSON text
};

// Parsing the expected text makes its spacing and line breaks irrelevant, while an extra, missing
// or renamed key still fails. Numbers compare by value, so a rate written as 2 matches 2.0. On
// failure the case name and the real JSON are printed, since a whole list of records runs through
// this one check.
void expectFaces(const std::vector<FaceCase>& cases) {
    for (const auto& c : cases) EXPECT_EQ(c.actual, json::parse(c.expected)) << c.name << ": " << c.actual.dump();
}

// A whole number of seconds, which the expected texts write as 700000000. It is counted from 2001,
// so a form that counted from 1970 would give a very different number.
const SystemTime kAt = fromSecondsSince2001(700'000'000);
// The half second shows that times keep their fraction, and it tells this time apart from kAt
// where a record holds both.
const SystemTime kLater = fromSecondsSince2001(700'000'030.5);

TEST(RecordFaces, QueueRecords) {
    // The values are given by position, so they depend on the order in which the fields are
    // declared. Reordering fields of the same type would still compile but put values under the
    // wrong keys. The size of 100 and durable bytes of 60, and the two different paths, make such
    // a swap visible.
    QueueFileSnapshot file{"f1", "p1", "2024/a.mov", 100, true, "duplicate", "verified", 60, true,
                           "/media/a/2024/a.mov", true, "inPlace", "/media/a/old/a.mov"};
    // Empty braces leave an optional field without a value, and its key must then vanish: here the
    // reason, local path, local status and duplicate path. Plain fields are still written when
    // they are false or 0, as with durableBytes and isCurrent.
    QueueFileSnapshot bareFile{"f2", "p1", "b.mov", 5, false, {}, "pending", 0, false, {}, false, {}, {}};
    // All seven numbers differ, so two counters or byte totals that changed places would show up.
    // Only startedAt goes through the time conversion.
    ProjectPreflightProgress preflight{"j1", "Свадьба", "a.mov", 2, 1, 4, kAt, 400, 150, 100, 77};
    ProjectPreflightProgress barePreflight = preflight;
    // The copy keeps all other values, so the expected text may differ from the full one by the
    // single missing key.
    barePreflight.currentFile.reset();
    // The kind is left at its default. The suggestion's own JSON is pasted into the expected text
    // below, so this test checks that the fill nests it under the right key in its own form, not
    // what that form contains.
    CapacitySuggestion suggestion;
    suggestion.projectIDs = {"p1", "p2"};
    suggestion.projectTitles = {"Один", "Два"};
    suggestion.totalBytes = 30;
    suggestion.freeBytesAfter = 70;
    PendingCapacityFill fill{MediaTrack::photo, suggestion, "Большой проект"};
    // Uses the other track and no blocked title. The suggestion is not optional and stays in the
    // output.
    PendingCapacityFill bareFill{MediaTrack::video, suggestion, {}};
    expectFaces({
        {"file", json(file),
         R"({"id":"f1","projectID":"p1","displayPath":"2024/a.mov","size":100,"included":true,
             "exclusionReason":"duplicate","verificationState":"verified","durableBytes":60,"isCurrent":true,
             "localPath":"/media/a/2024/a.mov","localFileExists":true,"localStatus":"inPlace",
             "duplicateOfPath":"/media/a/old/a.mov"})"},
        {"file without optionals", json(bareFile),
         R"({"id":"f2","projectID":"p1","displayPath":"b.mov","size":5,"included":false,
             "verificationState":"pending","durableBytes":0,"isCurrent":false,"localFileExists":false})"},
        {"preflight", json(preflight),
         R"({"jobID":"j1","projectName":"Свадьба","currentFile":"a.mov","examinedFiles":2,"matchedFiles":1,
             "totalFiles":4,"startedAt":700000000,"totalBytes":400,"examinedBytes":150,"currentFileBytes":100,
             "meterAtFileStart":77})"},
        {"preflight without a current file", json(barePreflight),
         R"({"jobID":"j1","projectName":"Свадьба","examinedFiles":2,"matchedFiles":1,"totalFiles":4,
             "startedAt":700000000,"totalBytes":400,"examinedBytes":150,"currentFileBytes":100,
             "meterAtFileStart":77})"},
        {"capacity fill", json(fill),
         R"({"track":"photo","suggestion":)" + json(suggestion).dump() + R"(,"blockedTitle":"Большой проект"})"},
        {"capacity fill without a blocked title", json(bareFill),
         R"({"track":"video","suggestion":)" + json(suggestion).dump() + "}"},
        {"unplayable file", json(SourceUnplayableFile{"Свадьба", "/a.mov", "2026-01-02 03:04:05"}),
         R"({"projectName":"Свадьба","path":"/a.mov","at":"2026-01-02 03:04:05"})"},
        {"realized throughput", json(RealizedThroughput{30, 12, 4096}), R"({"minutes":30,"files":12,"bytes":4096})"},
    });
}

TEST(RecordFaces, Performance) {
    PerformanceSnapshot snapshot;
    snapshot.mediaTrack = MediaTrack::photo;
    // The six rates, and the six buffer and memory sizes further down, run from 1.5 to 12 without
    // a repeat. Long names that differ by one word are easy to cross when mapping fields to keys,
    // and a crossed pair would show here.
    snapshot.currentNetworkBytesPerSecond = 1.5;
    snapshot.average30SecondNetworkBytesPerSecond = 2;
    snapshot.average30MinuteNetworkBytesPerSecond = 3;
    snapshot.currentDurableWriteBytesPerSecond = 4;
    snapshot.average30SecondDurableWriteBytesPerSecond = 5;
    snapshot.average30MinuteDurableWriteBytesPerSecond = 6;
    // The two flags are set differently so that they cannot be confused. The point's id, which is
    // its start time in seconds, is not written: the expected point has just its five stored
    // fields.
    snapshot.points = {PerformancePoint{kAt, 10, 20, true, false}};
    snapshot.bottleneck = PerformanceBottleneck::hashVerificationConcurrent;
    snapshot.bufferBytes = 7;
    snapshot.bufferCapacity = 8;
    snapshot.streamTailBytes = 9;
    snapshot.ramReservedBytes = 10;
    snapshot.ramBudgetBytes = 11;
    snapshot.ramPeakReservedBytes = 12;
    snapshot.pipelinePhase = "hashing";
    snapshot.pendingHashVerification = true;
    // The network sample gets the earlier time and the durable sample the later one, so the two
    // sample keys cannot trade places unnoticed.
    snapshot.lastNetworkSampleAt = kAt;
    snapshot.lastDurableWriteSampleAt = kLater;
    snapshot.updatedAt = kLater;
    // An untouched snapshot is written as video and idle, with zero rates and an empty points
    // list. Only the phase and the two sample times may be left out, so a reader can count on the
    // remaining keys.
    PerformanceSnapshot bare;
    // This key is written even in the bare record, so it needs a known time for the expected text
    // to match.
    bare.updatedAt = kAt;
    expectFaces({
        {"snapshot", json(snapshot),
         R"({"mediaTrack":"photo","currentNetworkBytesPerSecond":1.5,"average30SecondNetworkBytesPerSecond":2,
             "average30MinuteNetworkBytesPerSecond":3,"currentDurableWriteBytesPerSecond":4,
             "average30SecondDurableWriteBytesPerSecond":5,"average30MinuteDurableWriteBytesPerSecond":6,
             "points":[{"bucketStart":700000000,"networkBytesPerSecond":10,"durableWriteBytesPerSecond":20,
                        "hashVerificationActive":true,"retryActive":false}],
             "bottleneck":"hashVerificationConcurrent","bufferBytes":7,"bufferCapacity":8,"streamTailBytes":9,
             "ramReservedBytes":10,"ramBudgetBytes":11,"ramPeakReservedBytes":12,"pipelinePhase":"hashing",
             "pendingHashVerification":true,"lastNetworkSampleAt":700000000,"lastDurableWriteSampleAt":700000030.5,
             "updatedAt":700000030.5})"},
        {"snapshot without optionals", json(bare),
         R"({"mediaTrack":"video","currentNetworkBytesPerSecond":0,"average30SecondNetworkBytesPerSecond":0,
             "average30MinuteNetworkBytesPerSecond":0,"currentDurableWriteBytesPerSecond":0,
             "average30SecondDurableWriteBytesPerSecond":0,"average30MinuteDurableWriteBytesPerSecond":0,
             "points":[],"bottleneck":"idle","bufferBytes":0,"bufferCapacity":0,"streamTailBytes":0,
             "ramReservedBytes":0,"ramBudgetBytes":0,"ramPeakReservedBytes":0,"pendingHashVerification":false,
             "updatedAt":700000000})"},
    });
}

TEST(RecordFaces, Destinations) {
    // The profile, forecast and eta are built only to be nested. Their own JSON is spliced into
    // the expected texts, so a change in their forms does not break these cases, while a wrong key
    // or a missing nested record does.
    DestinationProfile profile;
    profile.id = "profile-2";
    profile.mediaTrack = MediaTrack::video;
    profile.displayName = "Видео 2";
    CapacityForecast forecast;
    forecast.fittingProjectIDs = {"p1"};
    forecast.fittingBytes = 10;
    StableETAEstimate eta;
    eta.status = StableETAEstimate::Status::ready;
    eta.seconds = 90;
    eta.rateBytesPerSecond = 1000;
    eta.basisMinutes = 3;
    eta.calculatedAt = 1'800'000'000;
    // The projected free space is 400 although 500 free minus 50 reserved would be 450. The JSON
    // must carry the stored number and not work it out again. The three project counts 3, 1 and 2
    // differ as well, so a swap among them fails.
    TrackQueueOverview overview{MediaTrack::photo, "profile-1", "Фото", "/media/photo", "UUID-P",
                                DestinationHealth::connected, 500, 50, 400, 3, 1, 2, 100, "Свадьба", 12.5,
                                eta, forecast};
    // Only the profile id and name are filled in. Free and projected bytes disappear when unknown,
    // while reserved bytes stay as 0. The eta is written even in its default state, but an absent
    // forecast leaves no key, so readers must treat these two differently.
    TrackQueueOverview bareOverview;
    bareOverview.destinationProfileID = "profile-1";
    bareOverview.destinationName = "Фото";
    // The old and new volumes, and the migrated and blocked jobs, are pairs of the same type side
    // by side. They get different values, and the job lists different lengths, so that a reversed
    // pair is caught.
    ArchiveVolumeReplacementResult replacement{MediaTrack::video, "OLD", "NEW", "scan-9", {"j1", "j2"}, {"j3"}, 40, 2};
    // The spliced forms come from the same converters that the outer records should use, so both
    // sides of each comparison stay in step.
    expectFaces({
        {"overview", json(overview),
         R"({"mediaTrack":"photo","destinationProfileID":"profile-1","destinationName":"Фото",
             "destinationPath":"/media/photo","volumeUUID":"UUID-P","health":"connected","freeBytes":500,
             "reservedBytes":50,"projectedFreeBytes":400,"totalProjects":3,"readyProjects":1,"remainingProjects":2,
             "remainingBytes":100,"currentProject":"Свадьба","speedBytesPerSecond":12.5,
             "eta":)" + json(eta).dump() + R"(,"capacityForecast":)" + json(forecast).dump() + "}"},
        {"overview without optionals", json(bareOverview),
         R"({"mediaTrack":"video","destinationProfileID":"profile-1","destinationName":"Фото",
             "health":"notConfigured","reservedBytes":0,"totalProjects":0,"readyProjects":0,"remainingProjects":0,
             "remainingBytes":0,"eta":)" + json(StableETAEstimate{}).dump() + "}"},
        {"retarget", json(PendingDestinationRetarget{MediaTrack::video, "OLD", profile}),
         R"({"mediaTrack":"video","oldVolumeUUID":"OLD","newProfile":)" + json(profile).dump() + "}"},
        {"replacement", json(replacement),
         R"({"mediaTrack":"video","oldVolumeUUID":"OLD","newVolumeUUID":"NEW","verifiedScanID":"scan-9",
             "migratedJobIDs":["j1","j2"],"blockedJobIDs":["j3"],"verifiedOnNewVolumeFiles":40,"redownloadFiles":2})"},
    });
}

TEST(RecordFaces, ArchiveDisks) {
    // The sticker text has a space and a leading zero, and must come out unchanged as text, not as
    // a number.
    ArchiveVolumeSnapshot volume{"UUID-1", "Archive", "07 photo", "/media/archive", "exfat", 2, 10, 1000, 8, kAt};
    // The two empty braces are the sticker and the last scan time. A volume that has not been
    // scanned lacks the time key, while its counts are still written as 0.
    ArchiveVolumeSnapshot bareVolume{"UUID-1", "Archive", {}, "/media/archive", "exfat", 0, 0, 0, 0, {}};
    ProjectArchiveLocation location{"p1", MediaTrack::photo, "UUID-1", "Archive", "07", 5, 500, kLater};
    // Without a verification time the key is left out, yet the verified counts appear as 0. A
    // reader should test for the key and not expect a null or zero time.
    ProjectArchiveLocation bareLocation{"p1", MediaTrack::video, "UUID-1", "Archive", {}, 0, 0, {}};
    QueueVolumeBinding binding{MediaTrack::video, "UUID-1", "/media/archive/Video", "Archive", "07", 3, 1, 2};
    // Here the volume's display name and sticker are the optional fields. The root path and volume
    // identifier are present in both forms.
    QueueVolumeBinding bareBinding{MediaTrack::photo, "UUID-2", "/media/b", {}, {}, 0, 0, 0};
    // The counters are numbered 1 to 8 in declaration order, so a wrong number in the output
    // points straight at the field that was mixed up. The phase must appear as its text, not as an
    // enumeration number.
    LocalArchiveScanProgress scan{LocalArchiveScanProgress::Phase::contentIndexing, "/media/a/x.mov", 1, 2, 3, 4, 5, 6, 7, 8};
    // Two levels of nesting: a group holds copies, and each copy maps another folder's path to a
    // count of files. In JSON the map becomes an object with the paths as keys. The second copy
    // has an empty map, which must still be written as an empty object, because it is not an
    // optional field.
    DuplicateFolderGroup group{"Свадьба", {DuplicateFolderCopy{"/a/Свадьба", 2, 20, 2, 1, {{"/b/Свадьба", 1}}},
                                           DuplicateFolderCopy{"/b/Свадьба", 1, 10, 0, 0, {}}}};
    // Several small records are built in place below. In the revalidation summary the counts 10,
    // 1, 2, 3 and 4 all differ, and the withheld volumes form a list even with a single entry.
    expectFaces({
        {"volume", json(volume),
         R"({"volumeUUID":"UUID-1","displayName":"Archive","stickerNumber":"07 photo","mountPath":"/media/archive",
             "filesystem":"exfat","roots":2,"presentFiles":10,"presentBytes":1000,"matchedCloudFiles":8,
             "lastScanCompletedAt":700000000})"},
        {"volume without optionals", json(bareVolume),
         R"({"volumeUUID":"UUID-1","displayName":"Archive","mountPath":"/media/archive","filesystem":"exfat",
             "roots":0,"presentFiles":0,"presentBytes":0,"matchedCloudFiles":0})"},
        {"project location", json(location),
         R"({"projectID":"p1","mediaTrack":"photo","volumeUUID":"UUID-1","volumeDisplayName":"Archive",
             "stickerNumber":"07","verifiedFiles":5,"verifiedBytes":500,"verifiedAt":700000030.5})"},
        {"project location without optionals", json(bareLocation),
         R"({"projectID":"p1","mediaTrack":"video","volumeUUID":"UUID-1","volumeDisplayName":"Archive",
             "verifiedFiles":0,"verifiedBytes":0})"},
        {"binding", json(binding),
         R"({"mediaTrack":"video","volumeUUID":"UUID-1","rootPath":"/media/archive/Video",
             "volumeDisplayName":"Archive","stickerNumber":"07","totalJobs":3,"notStartedJobs":1,"waitingJobs":2})"},
        {"binding without optionals", json(bareBinding),
         R"({"mediaTrack":"photo","volumeUUID":"UUID-2","rootPath":"/media/b","totalJobs":0,"notStartedJobs":0,
             "waitingJobs":0})"},
        {"scan progress", json(scan),
         R"({"phase":"contentIndexing","currentPath":"/media/a/x.mov","discoveredFiles":1,"discoveredBytes":2,
             "hashedFiles":3,"matchedCloudFiles":4,"processedCloudFiles":5,"totalCloudFiles":6,
             "contentIndexedFiles":7,"contentIndexTotal":8})"},
        {"revalidation", json(LocalArchiveRevalidationSummary{10, 1, 2, 3, 4, {"UUID-1"}}),
         R"({"checkedFiles":10,"missingFiles":1,"changedFiles":2,"offlineVolumeFiles":3,"withheldFiles":4,
             "withheldVolumeUUIDs":["UUID-1"]})"},
        {"project rename", json(ProjectRename{"Старое", "Новое", 3, "2026-01-02 03:04:05", "/media/a/Старое"}),
         R"({"oldName":"Старое","newName":"Новое","movedFiles":3,"detectedAt":"2026-01-02 03:04:05",
             "folderOnDisk":"/media/a/Старое"})"},
        {"folder rename step", json(DiskFolderRenameStep{"UUID-1", "Archive", "/a/Old", "/a/New", 4, 40, {"p1", "p2"}}),
         R"({"volumeUUID":"UUID-1","volumeName":"Archive","fromPath":"/a/Old","toPath":"/a/New","files":4,
             "totalBytes":40,"projectIDs":["p1","p2"]})"},
        {"duplicate group", json(group),
         R"({"name":"Свадьба","copies":[
               {"path":"/a/Свадьба","fileCount":2,"totalBytes":20,"hashedFiles":2,"coveredByOthers":1,
                "coveredByCopy":{"/b/Свадьба":1}},
               {"path":"/b/Свадьба","fileCount":1,"totalBytes":10,"hashedFiles":0,"coveredByOthers":0,
                "coveredByCopy":{}}]})"},
    });
}

TEST(RecordFaces, CatalogAndInventory) {
    // The modification time is a plain number and goes out exactly as stored, quarter second
    // included. It is not shifted to 2001 as the record times elsewhere are, so a reader must not
    // treat the two alike.
    ArchiveCatalogEntry file{"UUID-1", "/media/a", "2024/a.mov", "a.mov", ArchiveCatalogEntry::Kind::file, 1, 100,
                             1'700'000'000.25, "/media/a/2024/a.mov", "abc"};
    // The last three braces leave out the modification time, absolute path and content hash. The
    // folder still has a file count and total bytes, so both kinds of entry share one layout and
    // the kind field tells them apart.
    ArchiveCatalogEntry folder{"UUID-1", "/media/a", "2024", "2024", ArchiveCatalogEntry::Kind::folder, 3, 300, {}, {}, {}};
    // The completed sources and the warning count are both 1, so the key names matter here as much
    // as the numbers. The phase is free text, unlike the enumerated phase of the archive scan.
    InventoryProgress inventory{"Облако: список", "Проекты", 1, 2, 30, 10, kAt, 1};
    // The remote entry's form is the catalog server's own: it reads back as the same entry.
    for (const RemoteTreeEntry& entry : {RemoteTreeEntry{"folder", "2024", 3, 300, "2026-01-02T03:04:05Z"},
                                         RemoteTreeEntry{"file", "a.mov", 1, 100, {}}})
        EXPECT_EQ(json(entry).get<RemoteTreeEntry>(), entry);
    // Times that a record keeps as text, such as verifiedAt and createdAt, pass through untouched,
    // even when one holds just a date. They are not turned into seconds. The history event and
    // error code are plain text as well. In the forms without optionals, the device, reason,
    // volume and error keys are gone, while the enabled flag is still written when false.
    expectFaces({
        {"catalog root", json(ArchiveCatalogRoot{"UUID-1", "/media/a", 4, 400}),
         R"({"volumeUUID":"UUID-1","rootPath":"/media/a","fileCount":4,"totalBytes":400})"},
        {"catalog file", json(file),
         R"({"volumeUUID":"UUID-1","rootPath":"/media/a","relativePath":"2024/a.mov","name":"a.mov","kind":"file",
             "fileCount":1,"totalBytes":100,"modificationTime":1700000000.25,"absolutePath":"/media/a/2024/a.mov",
             "contentHash":"abc"})"},
        {"catalog folder without optionals", json(folder),
         R"({"volumeUUID":"UUID-1","rootPath":"/media/a","relativePath":"2024","name":"2024","kind":"folder",
             "fileCount":3,"totalBytes":300})"},
        {"remote entry", json(RemoteTreeEntry{"folder", "2024", 3, 300, "2026-01-02T03:04:05Z"}),
         R"({"kind":"folder","name":"2024","fileCount":3,"totalBytes":300,"verifiedAt":"2026-01-02T03:04:05Z"})"},
        {"remote entry without a time", json(RemoteTreeEntry{"file", "a.mov", 1, 100, {}}),
         R"({"kind":"file","name":"a.mov","fileCount":1,"totalBytes":100})"},
        {"sync settings", json(CatalogSyncSettings{true, "https://catalog.example", "device-1", "revoked"}),
         R"({"enabled":true,"serverURL":"https://catalog.example","deviceID":"device-1","disabledReason":"revoked"})"},
        {"sync settings without optionals", json(CatalogSyncSettings{false, "", {}, {}}),
         R"({"enabled":false,"serverURL":""})"},
        {"sync history", json(CatalogSyncHistoryEntry{7, "retry_scheduled", "UUID-1", 12, "timeout", "2026-01-02 03:04:05"}),
         R"({"id":7,"event":"retry_scheduled","volumeUUID":"UUID-1","records":12,"errorCode":"timeout",
             "createdAt":"2026-01-02 03:04:05"})"},
        {"sync history without optionals", json(CatalogSyncHistoryEntry{8, "acknowledged", {}, 3, {}, "2026-01-02"}),
         R"({"id":8,"event":"acknowledged","records":3,"createdAt":"2026-01-02"})"},
        {"inventory progress", json(inventory),
         R"({"phase":"Облако: список","currentSource":"Проекты","completedSources":1,"totalSources":2,
             "discoveredFiles":30,"currentSourceFiles":10,"updatedAt":700000000,"warningCount":1})"},
    });
}

}  // namespace
}  // namespace vandrel
