// The queue-smoke sample: the queue screens filled with two demo projects, three files of the
// first, a busy video pipeline and the queue's totals, for the isolated queue UI smoke.
#include "app_model/AppModel.h"

namespace vandrel {

namespace {
// The rate is fixed, so callers pass seconds that agree with it: remaining bytes divided by
// 21'400'000.
StableETAEstimate readyEstimate(std::int64_t seconds, SystemTime now) {
    StableETAEstimate estimate;
    estimate.status = StableETAEstimate::Status::ready;
    estimate.seconds = seconds;
    estimate.rateBytesPerSecond = 21'400'000;
    estimate.basisMinutes = 7;
    estimate.calculatedAt = secondsSince1970(now);
    return estimate;
}

// Both rows feed sampleTotals, whose sums are written out by hand; a changed size or file count
// here has to be carried over there.
std::vector<QueueSnapshot> sampleRows(SystemTime now) {
    QueueSnapshot first;
    first.id = "job:queue-preview";
    first.projectID = "queue-preview";
    first.projectName = "Demo Project Alpha";
    first.eventDate = now;
    first.state = TransferState::downloading;
    // Names the same path as the file marked current in sampleFiles.
    first.currentFile = "/Demo Project Alpha/C002.MOV";
    first.currentChunk = 384;
    first.bytesCompleted = 1'006'632'960;
    first.bytesTotal = 14'104'094'723;
    first.speedBytesPerSecond = 21'400'000;
    // 14'104'094'723 - 1'006'632'960 leaves 13'097'461'763 bytes, which at 21'400'000 per second
    // take about 612 s.
    first.etaSeconds = 612;
    first.etaEstimate = readyEstimate(612, now);
    first.lastActivityAt = now;
    first.lastByteAt = now;
    // Equals the durable bytes of the first project's files: 602'172'092 verified plus 335'827'908
    // of the active one.
    first.durableBytesCompleted = 938'000'000;
    first.lastVerifiedAt = now;
    first.selectedFiles = 18;
    first.verifiedFiles = 1;
    first.mediaTrack = MediaTrack::video;

    QueueSnapshot second;
    second.id = "job:queued-preview";
    second.projectID = "queued-preview";
    second.projectName = "Demo Project Beta";
    second.eventDate = now;
    // A waiting row: current file, speed and remaining time keep their defaults, while the
    // verified bytes show earlier progress.
    second.state = TransferState::queued;
    second.bytesCompleted = 134'359'852;
    second.bytesTotal = 363'781'631'743;
    second.lastActivityAt = now;
    second.durableBytesCompleted = 134'359'852;
    second.lastVerifiedAt = now;
    second.selectedFiles = 470;
    second.verifiedFiles = 1;
    second.mediaTrack = MediaTrack::video;
    return {first, second};
}

// Three of the first project's 18 selected files, one each for finished, active and not yet
// started, so their sizes do not add up to the row's total.
std::vector<QueueFileSnapshot> sampleFiles() {
    auto file = [](std::string id, std::string path, std::int64_t size, std::string state, std::int64_t durable,
                   bool current) {
        QueueFileSnapshot f;
        f.id = std::move(id);
        f.projectID = "queue-preview";
        f.displayPath = std::move(path);
        f.size = size;
        f.included = true;
        f.verificationState = std::move(state);
        f.durableBytes = durable;
        f.isCurrent = current;
        return f;
    };
    // Only the finished file gets a local path and status; its durable bytes equal its size.
    auto verified = file("id:verified", "/Demo Project Alpha/C001.MOV", 602'172'092, "verified", 602'172'092, false);
    verified.localPath = "Preview Disk/Video Archive/Demo Project Alpha/C001.MOV";
    verified.localFileExists = true;
    verified.localStatus = "already_present_verified";
    return {verified,
            file("id:active", "/Demo Project Alpha/C002.MOV", 4'294'967'296, "downloading", 335'827'908, true),
            file("id:future", "/Demo Project Alpha/C003.MOV", 3'421'155'840, "discovered", 0, false)};
}

PerformanceSnapshot samplePerformance(SystemTime now) {
    PerformanceSnapshot p;
    p.mediaTrack = MediaTrack::video;
    p.currentNetworkBytesPerSecond = 42'600'000;
    p.average30SecondNetworkBytesPerSecond = 39'800'000;
    p.average30MinuteNetworkBytesPerSecond = 38'900'000;
    p.currentDurableWriteBytesPerSecond = 38'900'000;
    p.average30SecondDurableWriteBytesPerSecond = 37'500'000;
    p.average30MinuteDurableWriteBytesPerSecond = 36'800'000;
    for (int i = 0; i < 60; ++i) {
        // A sawtooth from -4 to 4 that repeats every nine points, giving the graph some movement
        // while staying the same on every run.
        const int w = (i % 9) - 4;
        PerformancePoint point;
        // Points lie 10 s apart, oldest first: i = 0 is 590 s before now and i = 59 is now itself.
        point.bucketStart = now + std::chrono::seconds((i - 59) * 10);
        // With w between -4 and 4 this runs from 37'600'000 to 44'400'000, so the floor at zero is
        // not reached with these constants.
        point.networkBytesPerSecond = std::max(0.0, 41'000'000.0 + 850'000.0 * w);
        // Each step is 612'000 here, so the disk curve follows the network curve with a smaller
        // swing, from 35'552'000 to 40'448'000.
        point.durableWriteBytesPerSecond = std::max(0.0, 38'000'000.0 + 0.72 * 850'000.0 * w);
        // Eight points, from 170 s to 100 s before now; the two retry points below lie at 370 s
        // and 360 s before now.
        point.hashVerificationActive = i >= 42 && i <= 49;
        point.retryActive = i == 22 || i == 23;
        p.points.push_back(point);
    }
    p.bottleneck = PerformanceBottleneck::hashVerificationConcurrent;
    p.bufferBytes = 90'177'536;
    p.bufferCapacity = 536'870'912;
    p.streamTailBytes = 3'145'728;
    // The reservation equals the buffer capacity and is half of the budget on the next line.
    p.ramReservedBytes = 536'870'912;
    p.ramBudgetBytes = 1'073'741'824;
    p.ramPeakReservedBytes = 536'870'912;
    p.pipelinePhase = "network_buffer_and_disk_writer";
    p.pendingHashVerification = true;
    p.lastNetworkSampleAt = now;
    p.lastDurableWriteSampleAt = now;
    p.updatedAt = now;
    return p;
}

QueueAggregateSummary sampleTotals(SystemTime now) {
    QueueAggregateSummary s;
    s.totalProjects = 2;
    s.readyProjects = 0;
    s.remainingProjects = 2;
    // 18 + 470 files from the two rows; one verified in each leaves 486.
    s.totalFiles = 488;
    s.verifiedFiles = 2;
    s.remainingFiles = 486;
    // The sum of both rows' bytesTotal. The verified bytes are C001.MOV's 602'172'092 plus the
    // second row's 134'359'852, and the remainder is the difference.
    s.selectedBytes = 377'885'726'466;
    s.verifiedBytes = 736'531'944;
    s.remainingBytes = 377'149'194'522;
    s.potentialDuplicateFiles = 3;
    s.potentialDuplicateBytes = 1'245'000'000;
    s.excludedFiles = 24;
    s.overlapDeduplicatedFiles = 17;
    s.overlapDeduplicatedBytes = 9'800'000'000;
    s.freeBytes = 9'800'000'000'000;
    s.safetyReserveBytes = 250'000'000'000;
    // Free bytes less the remaining bytes; the safety reserve is not subtracted.
    s.projectedFreeBytes = 9'422'850'805'478;
    // 377'149'194'522 remaining bytes at 21'400'000 per second, rounded to 17'624 s.
    s.activeQueueETA = readyEstimate(17'624, now);
    return s;
}
}  // namespace

void AppModel::loadQueueSmokePreview() {
    // Read once, so rows, graph points and totals all carry the same instant.
    const SystemTime now = clock_->now();
    setQueue(sampleRows(now));
    // Edits a copy and hands it to the setter, which keeps the entries of other jobs; the
    // continuous-queue map below is treated likewise.
    auto files = queueFiles_;
    // The key must equal the first row's id, and the expanded set below uses it too.
    files["job:queue-preview"] = sampleFiles();
    setQueueFiles(std::move(files));
    setExpandedQueueJobs({"job:queue-preview"});
    setManagerQueueAuthorized(true);
    setTransferCommandInFlight(true);
    setActiveTransferTracks({MediaTrack::video});
    auto continuous = continuousQueueByTrack_;
    continuous[MediaTrack::video] = true;
    setContinuousQueueByTrack(std::move(continuous));
    setVideoPerformance(samplePerformance(now));
    setQueueLastRefreshedAt(now);
    setQueueAggregate(sampleTotals(now));
    setActivityTitle("Изолированный Queue UI smoke");
    setActivityDetail("Live Queue SQLite не открывается.");
    // Comes last, after the sample values have been set.
    setIsBootstrapping(false);
}

}  // namespace vandrel
