#pragma once
// Named states of the archive screen's panels below the stage card, seeded into a scripted
// model on top of the archive states of ArchiveFixtures.h (the video disk "Архив 07"):
//   panelsProject        a video download receiving data, with rates, the whole queue and the
//                        video track's performance
//   panelsPhotoProject   a photo download while the model's performance is the video track's
//   panelsPreflight      a preflight of a video project, started 3 s ago, nothing active
//   panelsPreflightPhoto a preflight of a photo project while the video track is selected
//   panelsBoth           an active video download and a preflight at once
//   panelsCapacity       six queued projects that do not all fit: the forecast (a further
//                        disk, two fitting), the fill suggestion, the capacity warning
//   panelsLongFill       a fill suggestion of 200 titles and 500-character exclusion reasons
//   panelsCheck          a prepared plan and a quick check, no queue
// The pending capacity fill's writes are logged from the end of the seeding on.
#include <string>
#include <string_view>

#include "ArchiveFixtures.h"

namespace vandrel::test {

inline bool isArchivePanelsState(std::string_view state) {
    return state == "panelsProject" || state == "panelsPhotoProject" || state == "panelsPreflight" ||
           state == "panelsPreflightPhoto" || state == "panelsBoth" || state == "panelsCapacity" ||
           state == "panelsLongFill" || state == "panelsCheck";
}

inline ProjectPreflightProgress archivePreflight(const ScriptedAppModel& m, std::string jobID, std::string name) {
    ProjectPreflightProgress pf;
    pf.jobID = std::move(jobID);
    pf.projectName = std::move(name);
    pf.currentFile = "/media/Архив 07/Видеоархив/2026/Свадьба/A001_C003.mov";
    pf.totalFiles = 1'200;
    pf.examinedFiles = 300;
    pf.matchedFiles = 280;
    pf.startedAt = m.manualClock().now() - std::chrono::seconds(3);
    pf.totalBytes = 600'000'000'000;
    pf.examinedBytes = 150'000'000'000;
    return pf;
}

// False for an unknown name.
inline bool seedArchivePanelsState(ScriptedAppModel& m, std::string_view state) {
    if (!isArchivePanelsState(state)) return false;
    const SystemTime now = m.manualClock().now();
    const bool download = state == "panelsProject" || state == "panelsBoth" || state == "panelsPhotoProject";
    seedArchiveState(m, download ? "running" : state == "panelsCheck" ? "recheck" : "ready");
    if (download) {
        const MediaTrack track = state == "panelsPhotoProject" ? MediaTrack::photo : MediaTrack::video;
        auto active = archiveJob("1", TransferState::downloading, track);
        active.currentFile = "Свадьба Ивановых/A001_C003.mov";
        active.lastByteAt = now - std::chrono::seconds(1);
        active.bytesCompleted = 12'000'000'000;
        active.verifiedFiles = 3;
        m.setQueue({active, archiveJob("2", TransferState::queued, track)});
        if (track == MediaTrack::photo) m.setSelectedArchiveTrack(MediaTrack::photo);
        m.setRealizedThroughput({{track, {{10, 4, 62'914'560'000}, {30, 9, 150'000'000'000}, {60, 14, 301'989'888'000}}}});
        PerformanceSnapshot performance;
        performance.mediaTrack = MediaTrack::video;
        performance.currentDurableWriteBytesPerSecond = 95.5 * 1'048'576;
        performance.bottleneck = PerformanceBottleneck::network;
        m.setVideoPerformance(performance);
        QueueAggregateSummary aggregate;
        aggregate.remainingBytes = 84'000'000'000;
        aggregate.totalProjects = 2;
        m.setQueueAggregate(aggregate);
    }
    if (state == "panelsPreflight" || state == "panelsBoth") m.setProjectPreflight(archivePreflight(m, "1", "Свадьба"));
    if (state == "panelsPreflightPhoto") m.setProjectPreflight(archivePreflight(m, "photo-9", "Фотосессия в парке"));
    if (state == "panelsCapacity" || state == "panelsLongFill") {
        std::vector<QueueSnapshot> queue;
        for (int i = 1; i <= 6; ++i) queue.push_back(archiveJob(std::to_string(i), TransferState::queued));
        queue[0].verifiedFiles = 5;
        m.setQueue(queue);
        QueueAggregateSummary aggregate;
        aggregate.totalProjects = 6;
        aggregate.readyProjects = 0;
        aggregate.verifiedFiles = 5;
        aggregate.remainingFiles = 67;
        aggregate.remainingBytes = 288'000'000'000;
        aggregate.projectedFreeBytes = -96'000'000'000;
        aggregate.capacityWarning = "Видеоархиву не хватает 96 ГБ: подключите следующий диск заранее.";
        m.setQueueAggregate(aggregate);
        CapacityForecast forecast;
        forecast.fittingProjectIDs = {"1", "2"};
        forecast.fittingBytes = 96'000'000'000;
        forecast.firstBlockedProjectID = "project-3";
        forecast.firstBlockedProjectTitle = "Съёмка 3";
        forecast.firstBlockedShortfallBytes = 20'000'000'000;
        forecast.additionalDiskCountEstimate = 1;
        forecast.additionalCapacityBytes = 192'000'000'000;
        forecast.capacityETASeconds = 5'400;
        m.setCapacityForecasts({{MediaTrack::video, forecast}});
        CapacitySuggestion suggestion;
        suggestion.kind = CapacitySuggestionKind::fillDenser;
        suggestion.projectIDs = {"project-5", "project-6"};
        suggestion.projectTitles = {"Съёмка 5", "Съёмка 6"};
        suggestion.totalBytes = 28'000'000'000;
        if (state == "panelsLongFill") {
            suggestion.projectIDs.clear();
            suggestion.projectTitles.clear();
            for (int i = 0; i < 200; ++i) {
                suggestion.projectIDs.push_back("project-x" + std::to_string(i));
                suggestion.projectTitles.push_back("Длинное название съёмки " + std::to_string(i));
            }
        }
        m.setCapacityFillSuggestions({{MediaTrack::video, suggestion}});
    }
    if (state == "panelsCheck" || state == "panelsLongFill") {
        QueuePreparationSummary preparation;
        preparation.eligibleFiles = 1'234;
        preparation.eligibleBytes = 456'000'000'000;
        preparation.excludedFiles = 17;
        const std::string longTail(480, 'x');
        preparation.exclusionReasons = {{"Source not found: " + longTail, 7},
                                        {"Excluded by folder rule: " + longTail, 7},
                                        {"Пропущено менеджером " + std::string(250, 'y') + " " + longTail, 2},
                                        {"Unknown extension .xyz", 1}};
        m.setQueuePreparation(preparation);
        m.setLocalArchiveLastQuickCheck(LocalArchiveQuickCheckSummary{2'000, 1'950, 50});
    }
    m.recordCapacityFill();
    return true;
}

}  // namespace vandrel::test
