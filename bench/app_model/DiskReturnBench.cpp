// An archive disk coming back: from the mount of a real ext4 volume on a loop device to the
// view model running the track that waited for it, against a baseline in the same run that
// only watches the mount table. Needs root (a loop device and mount(8)).
//   baseline  a second MountWatcher on the same table: mount command started → its callback
//   model     the shell's forwarder (the real MountWatcher) → handleVolumeMounted → the
//             mount task (its own 0.5 s wait, requeue, reattach check, recovery, light
//             revalidation, queue refresh, disk notices) → the continuation starts the
//             track: mount command started → the track in activeTransferTracks
// The engine is real (its database holds one queued video job on the disk, the track armed
// to resume); only its queue run returns at once, so every repetition starts from the same
// state. Each repetition unmounts the disk, waits until the model has seen it go, then
// mounts it again. Reported: medians and spreads of both, the model's time above the
// baseline less the 0.5 s wait (goal: at most 1 s), and the watcher's steady cost: the
// process's CPU time over an idle period with a watcher against the same period without
// one (goal: at most 1 % of one core); /proc/loadavg.
// Usage: vandrel_disk_return_bench [repetitions] [idle seconds]
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ModelBenchSupport.h"
#include "app_model/SystemEventForwarder.h"
#include "destinations/DestinationCoordinator.h"
#include "engine/EngineTestSupport.h"
#include "platform/MountWatcher.h"
#include "store/StoreTestSupport.h"
#include "support/FakeCloudServer.h"
#include "support/FakeNetworkPathMonitor.h"
#include "support/LoopVolume.h"

using namespace vandrel;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

namespace {

using modelbench::loadavg;
using modelbench::percentile;

// The engine's gateway whose queue runs return at once (the job stays queued).
class StillQueueGateway : public CoreGateway {
public:
    using CoreGateway::CoreGateway;
    void runQueue(bool, MediaTrack, const CancelToken&) override {}
};

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The process's CPU seconds over `seconds` of an idle GUI thread.
double idleCpu(int seconds) {
    const double before = cpuSeconds();
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    return cpuSeconds() - before;
}

double millisecondsBetween(Steady::time_point from, Steady::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Runs the GUI thread until `done` holds or `limit` passes; whether it held.
template <class F>
bool pumpUntil(F done, std::chrono::milliseconds limit) {
    const auto end = Steady::now() + limit;
    while (!done()) {
        if (Steady::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int repetitions = argc > 1 ? std::atoi(argv[1]) : 20;
    const int idleSeconds = argc > 2 ? std::atoi(argv[2]) : 10;
    const char* tmp = std::getenv("TMPDIR");
    const fs::path folder = fs::path(tmp && *tmp ? tmp : "/tmp") / "vandrel-disk-return-bench";
    fs::remove_all(folder);
    fs::create_directories(folder);

    std::string reason;
    auto loop = test::LoopVolume::create(folder / "disk", {}, reason);
    if (!loop) {
        std::fprintf(stderr, "skipped: %s\n", reason.c_str());
        fs::remove_all(folder);
        return 0;
    }
    const fs::path mountPoint = loop->mountPoint();

    // The watcher's steady cost: the same idle period without and with a watcher.
    const double without = idleCpu(idleSeconds);
    double with = 0;
    {
        platform::MountWatcher idle({[](const platform::MountEvent&) {}, [](const platform::MountEvent&) {}},
                                    platform::VolumeInfo::system());
        with = idleCpu(idleSeconds);
    }

    // The engine: one queued video job on the disk, the track armed to resume.
    test::FakeCloudServer cloud;
    const std::string clip = "/Shoot/CLIP_0001.MOV";
    cloud.addGeneratedFile(clip, 4 * 1'048'576, 42);
    const fs::path database = folder / "vandrel.sqlite3";
    DestinationProfile profile = DestinationProfile::makeDefault(MediaTrack::video);
    {
        SQLiteStore store(database);
        store.migrate();
        fs::create_directories(mountPoint / "RAW VIDEO");
        profile.identity =
            DestinationCoordinator(platform::VolumeInfo::system()).makeIdentity(mountPoint / "RAW VIDEO", false, 0).identity;
        store.saveDestinationProfile(profile);
        test::RawConnection db(database);
        test::JobSeed job;
        job.id = "job-video";
        job.projectID = "project-video";
        job.volumeSnapshot = profile.identity->volumeUUID;
        job.rootSnapshot = profile.identity->destinationPath;
        test::seedQueueJob(db, job, {test::SeedFile{cloud.fileID(clip), 4 * 1'048'576}});
        test::authoriseQueue(store, db);
        store.saveTrackSettings(MediaTrack::video, true, true, false);
    }
    const std::string disk = profile.identity->volumeUUID;
    VandrelCoreParts parts = modelbench::fakeCloudParts(database, cloud.baseURL());
    parts.networkMonitor = std::make_shared<test::FakeNetworkPathMonitor>(platform::NetworkPathStatus::satisfied);
    parts.volumes = &platform::VolumeInfo::system();
    auto gateway = std::make_shared<StillQueueGateway>(std::make_shared<VandrelCore>(std::move(parts)));
    gateway->core()->startUp();
    gateway->core()->setManagerQueueAuthorized(true);

    std::vector<double> baseline;
    std::vector<double> model;
    {
        AppModel appModel(modelbench::environmentOver(gateway), false);
        appModel.setDropboxConnected(true);
        appModel.setManagerQueueAuthorized(true);
        appModel.setDestinationProfiles({{MediaTrack::video, profile}});
        SystemEventForwarder forwarder(appModel, [](auto, auto) { return std::unique_ptr<platform::SleepWakeMonitor>(); });
        forwarder.attach();  // as a shown window does
        std::atomic<Steady::rep> seenAt{0};
        platform::MountWatcher plain({[&](const platform::MountEvent& event) {
                                          if (event.volumeUUID == disk) seenAt = Steady::now().time_since_epoch().count();
                                      },
                                      [](const platform::MountEvent&) {}},
                                     platform::VolumeInfo::system());
        std::optional<Steady::time_point> activeAt;
        QObject::connect(&appModel, &AppModel::activeTransferTracksChanged, &appModel, [&] {
            if (!activeAt && appModel.activeTransferTracks().count(MediaTrack::video)) activeAt = Steady::now();
        });
        for (int run = 0; run < repetitions; ++run) {
            loop->unmount();
            if (!pumpUntil([&] { return appModel.mountedVolumeUUIDs().count(disk) == 0 &&
                                        appModel.activeTransferTracks().empty(); },
                           30s)) {
                std::fprintf(stderr, "run %d: the unmount was not seen\n", run);
                return 2;
            }
            pumpUntil([] { return false; }, 300ms);  // the unmount's task ends
            seenAt = 0;
            activeAt.reset();
            const Steady::time_point started = Steady::now();
            loop->mountAt(mountPoint);
            if (!pumpUntil([&] { return activeAt.has_value(); }, 30s)) {
                std::fprintf(stderr, "run %d: the track did not start (%s)\n", run, appModel.activityTitle().c_str());
                return 2;
            }
            pumpUntil([&] { return seenAt.load() != 0; }, 5s);
            baseline.push_back(millisecondsBetween(started, Steady::time_point(Steady::duration(seenAt.load()))));
            model.push_back(millisecondsBetween(started, *activeAt));
        }
        appModel.queueMonitorTask.reset();
        appModel.pools().longWork().waitForDone();
        appModel.pools().engineCalls().waitForDone();
    }

    const double baseMedian = percentile(baseline, 0.5);
    const double modelMedian = percentile(model, 0.5);
    std::printf("disk return, %d repetitions (mount command started → …), ms\n", repetitions);
    std::printf("  baseline (mount table watched)  median %8.1f  p10 %8.1f  p90 %8.1f  max %8.1f\n", baseMedian,
                percentile(baseline, 0.1), percentile(baseline, 0.9), percentile(baseline, 1.0));
    std::printf("  model (track running again)     median %8.1f  p10 %8.1f  p90 %8.1f  max %8.1f\n", modelMedian,
                percentile(model, 0.1), percentile(model, 0.9), percentile(model, 1.0));
    std::printf("  model above baseline, less the 0.5 s wait: %.1f ms (goal ≤ 1000)\n",
                modelMedian - baseMedian - 500.0);
    std::printf("watcher steady cost over %d s idle: %.4f s CPU without, %.4f s with → %.3f %% of one core (goal ≤ 1 %%)\n",
                idleSeconds, without, with, 100.0 * std::max(0.0, with - without) / idleSeconds);
    std::printf("loadavg: %s\n", loadavg().c_str());
    loop.reset();
    fs::remove_all(folder);
    return 0;
}
