#pragma once
// The queue screen's seeded state on a scripted model: six video jobs and one photo job in
// queue order, "a" (downloading, on a connected disk and a replaced one), "b" (failed, its
// error shown), "c" (skipped), "d" (verified 5 of 5), "e" (queued, "Свадьба в саду"), "f"
// (verified 4 of 5, "Свадьба на даче") and the photo job "p"; the aggregate of the whole queue,
// the video track pinned. Files of a job are made page by page as the model would publish them.
#include <cstdint>
#include <string>
#include <vector>

#include "ScriptedAppModel.h"

namespace vandrel::test {

inline QueueSnapshot queueScreenJob(std::string id, std::string name, TransferState state,
                                    MediaTrack track = MediaTrack::video) {
    QueueSnapshot job;
    job.id = id;
    job.projectID = "project-" + id;
    job.projectName = std::move(name);
    job.state = state;
    job.mediaTrack = track;
    job.selectedFiles = 5;
    job.bytesTotal = 5'000'000'000;
    job.bytesCompleted = 1'250'000'000;
    return job;
}

inline ProjectArchiveLocation queueScreenLocation(std::string projectID, std::string uuid, std::string name) {
    ProjectArchiveLocation location;
    location.projectID = std::move(projectID);
    location.mediaTrack = MediaTrack::video;
    location.volumeUUID = std::move(uuid);
    location.volumeDisplayName = std::move(name);
    return location;
}

// Files `from` … `from + count − 1` of a job: every third verified on a disk that still
// holds it, the first unverified one current.
inline std::vector<QueueFileSnapshot> queueScreenFiles(const std::string& jobID, int from, int count) {
    std::vector<QueueFileSnapshot> files;
    for (int i = from; i < from + count; ++i) {
        QueueFileSnapshot file;
        file.id = jobID + "-file-" + std::to_string(i);
        file.projectID = "project-" + jobID;
        file.displayPath = "/Съёмки/" + jobID + "/clip_" + std::to_string(i) + ".mov";
        file.size = 1'000'000 + i;
        file.included = true;
        file.verificationState = i % 3 == 0 ? "verified" : "pending";
        file.isCurrent = i == 1;
        if (i % 3 == 0) {
            file.localPath = "/media/Архив 07/" + jobID + "/clip_" + std::to_string(i) + ".mov";
            file.localFileExists = true;
        }
        files.push_back(std::move(file));
    }
    return files;
}

// Publishes `loaded` files of the job with their total, as a finished page load does.
inline void publishQueueFiles(ScriptedAppModel& m, const std::string& jobID, int loaded, std::int64_t total) {
    auto files = m.queueFiles();
    files[jobID] = queueScreenFiles(jobID, 0, loaded);
    m.setQueueFiles(std::move(files));
    auto totals = m.queueFileTotals();
    totals[jobID] = total;
    m.setQueueFileTotals(std::move(totals));
}

inline void seedQueueScreen(ScriptedAppModel& m) {
    using TS = TransferState;
    std::vector<QueueSnapshot> queue{
        queueScreenJob("a", "Выпускной", TS::downloading),
        queueScreenJob("b", "Корпоратив", TS::failed_needs_attention),
        queueScreenJob("c", "Юбилей", TS::skipped_for_now),
        queueScreenJob("d", "Крестины", TS::verified),
        queueScreenJob("e", "Свадьба в саду", TS::queued),
        queueScreenJob("f", "Свадьба на даче", TS::verified),
        queueScreenJob("p", "Фотосессия", TS::queued, MediaTrack::photo),
    };
    queue[1].lastError = "Файл изменился в Dropbox во время загрузки";
    queue[3].verifiedFiles = 5;
    queue[3].bytesCompleted = queue[3].bytesTotal;
    queue[5].verifiedFiles = 4;
    m.setQueue(std::move(queue));

    ProjectArchiveLocation sticker = queueScreenLocation("project-a", "disk-7", "Архив 07");
    sticker.stickerNumber = "07";
    m.setProjectArchiveLocations({sticker, queueScreenLocation("project-a", "disk-3", "Архив 03"),
                                  queueScreenLocation("project-b", "disk-9", "Архив 09")});
    m.setMountedVolumeUUIDs({"disk-7", "disk-3"});
    m.setReplacedVolumeUUIDs({"disk-3"});

    QueueAggregateSummary aggregate;
    aggregate.remainingFiles = 12'345;
    aggregate.remainingBytes = 1'234'567'898;
    m.setQueueAggregate(aggregate);
    m.setQueueOrderPinned({{MediaTrack::video, true}, {MediaTrack::photo, false}});
    m.clearCalls();
}

}  // namespace vandrel::test
