// The start-up check on a full queue while the GUI thread stays responsive.
//
// Database: the queue benchmarks' 2,000 jobs and 1,000,000 files, readied for the queue plan
// (both tracks' destinations, a queue the manager confirmed), its destinations on simulated volumes in
// a temporary folder; a stored cloud token against the fake cloud over loopback; the network
// reported unavailable, so that nothing resumes meanwhile. Every run works on a fresh copy.
// Runs, in one process, `rounds` times each (first argument, default 3):
//   direct     the check's gateway calls in its order on this thread, no event loop
//   bootstrap  AppModel::bootstrap to the hand-over to the readiness evaluation, with a 4 ms
//              probe timer on the GUI thread
//   idle       the same probe timer for as long, nothing else running
// Reported: wall time of each run (bootstrap against direct: ratio and difference), the
// probe's lateness p50/p99/max in each of bootstrap and idle, and the time of each call of
// the direct run (median over the rounds).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QCoro/QCoroTask>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "../store/QueueBenchDatabase.h"
#include "ModelBenchSupport.h"
#include "app_model/AppModel.h"
#include "platform/LaunchAtLogin.h"
#include "platform/SecretStore.h"
#include "platform/SimulatedVolumes.h"
#include "support/FakeCloudServer.h"
#include "support/FakeNetworkPathMonitor.h"

using namespace vandrel;
namespace fs = std::filesystem;

namespace {

using modelbench::percentile;
using modelbench::StallProbe;

// Takes its own copy, so the callers' vectors keep their round order for the later minimum and
// maximum.
double median(std::vector<double> values) { return percentile(std::move(values), 0.5); }

// Keeps one prepared engine at a time. Both measured runs begin with freshEngine, so the repairs
// and estimates one run writes to the database cannot shorten the next run's work.
class Bench {
public:
    Bench() : source_(queuebench::benchDatabase()) {
        // A TMPDIR that is set but empty counts as unset and falls back to /tmp.
        const char* tmp = std::getenv("TMPDIR");
        folder_ = fs::path(tmp && *tmp ? tmp : "/tmp") / "vandrel-bootstrap-bench";
        // The folder name is the same for every start, so whatever an interrupted run left behind
        // is cleared first.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    // This body runs before the members are destroyed, so the last engine still exists while its
    // database file is unlinked. Linux allows that for open files.
    ~Bench() { fs::remove_all(folder_); }

    // A fresh copy of the database, readied, with its disks mounted in the bench's folder.
    std::shared_ptr<CoreGateway> freshEngine() {
        // The old engine holds a raw pointer to the volumes and works on the database file, so it
        // has to go before either is replaced. This drops only the bench's own reference: a caller
        // must not keep an earlier engine across this call.
        gateway_.reset();
        volumes_ = std::make_unique<platform::SimulatedVolumes>();
        const fs::path database = folder_ / "vandrel.sqlite3";
        // The -wal and -shm files belong to the previous copy. SQLite would pair them with the new
        // main file if they stayed. The main file has to go as well, because copy_file fails on an
        // existing target.
        for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(database.string() + suffix);
        fs::copy_file(source_, database);
        {
            // The store lives only in this block, so setup is finished with the file before the
            // engine is built on it.
            SQLiteStore store(database);
            store.migrate();
            // Has to come before the loop: the updates there only change destination rows that
            // already exist.
            queuebench::readyForQueuePlan(store);
            for (const auto& [uuid, letter, folder] : {std::tuple{"VOL-V", "V", "RAW VIDEO"},
                                                       std::tuple{"VOL-P", "P", "RAW PHOTOS"}}) {
                const fs::path mount = folder_ / "media" / letter;
                fs::create_directories(mount / folder);
                volumes_->add({uuid, mount, "", "exfat", false, std::nullopt, {{"Medium Type", "Solid State"}}});
                // Holds the assignments, the condition and the closing semicolon, so the same text
                // can complete both UPDATE statements. For V it sets the mount to <folder>/media/V
                // and the path to <folder>/media/V/RAW VIDEO where volume_uuid is VOL-V.
                const std::string set = "expected_mount_point='" + mount.string() + "',destination_path='" +
                                        (mount / folder).string() + "' WHERE volume_uuid='" + uuid + "';";
                store.execute("UPDATE destination_profiles SET " + set + "UPDATE destinations SET " + set);
            }
            queuebench::refreshThroughput(store);
            // The manager confirmed the queue: the check's repairs run.
            store.execute("INSERT INTO audit_log(timestamp,actor,event_type,entity_type,details_json) VALUES("
                          "datetime('now'),'manager','queue_preview_confirmed','queue',"
                          "json_object('autoStart',false,'cloudMutation',false));");
            // Moves the write-ahead log into the main file and empties it, so the timed run does
            // not start with the setup's writes still pending.
            store.execute("PRAGMA wal_checkpoint(TRUNCATE);");
        }
        VandrelCoreParts parts = modelbench::fakeCloudParts(database, cloud_.baseURL());
        parts.networkMonitor = std::make_shared<test::FakeNetworkPathMonitor>(platform::NetworkPathStatus::unsatisfied);
        // A borrowed pointer: volumes_ has to outlive the engine.
        parts.volumes = volumes_.get();
        gateway_ = std::make_shared<CoreGateway>(std::make_shared<VandrelCore>(std::move(parts)));
        return gateway_;
    }

    // The check's calls in its order, each timed (by name, in order of first call); the total
    // in seconds.
    using StepTimes = std::vector<std::pair<std::string, std::vector<double>>>;
    double direct(StepTimes& steps) {
        // The reference stays valid because gateway_ also owns the engine. Preparing the copy
        // happens before the total starts and is not counted.
        CoreGateway& g = *freshEngine();
        QElapsedTimer total;
        total.start();
        const auto time = [&](const std::string& name, const std::function<void()>& call) {
            QElapsedTimer one;
            one.start();
            call();
            // A linear search instead of a map keeps the steps in the order of their first call,
            // which is the order of the final report. Later rounds append to the same entry.
            auto it = std::find_if(steps.begin(), steps.end(), [&](const auto& s) { return s.first == name; });
            if (it == steps.end()) it = steps.insert(steps.end(), {name, {}});
            // Nanoseconds to milliseconds: 2,500,000 ns is stored as 2.5.
            it->second.push_back(double(one.nsecsElapsed()) / 1e6);
        };
        time("startUp", [&] { g.startUp(); });
        time("registerConfiguredArchiveVolumes", [&] { g.registerConfiguredArchiveVolumes(); });
        time("loadDropboxToken", [&] { g.loadDropboxToken(); });
        time("refreshDropboxToken", [&] { g.refreshDropboxToken(false); });
        time("restoreDropboxCredentialFailures", [&] { g.restoreDropboxCredentialFailures(); });
        time("loadSourceConfiguration", [&] { g.loadSourceConfiguration(); });
        time("loadDestinationYearGrouping", [&] { g.loadDestinationYearGrouping(); });
        time("loadRetentionFolderSelection", [&] { g.loadRetentionFolderSelection(); });
        // Declared outside the step because the size search below depends on it. The rows
        // themselves are freed inside the timed call.
        std::size_t inventoryRows = 0;
        time("loadInventoryRows", [&] { inventoryRows = g.loadInventoryRows().size(); });
        time("loadAcceptanceReport", [&] { g.loadAcceptanceReport(); });
        time("loadPhysicalAcceptanceStatus", [&] { g.loadPhysicalAcceptanceStatus(); });
        // With an empty inventory the step is skipped and gets no sample for this round. The
        // arguments are 8 MiB and 256 MiB in bytes.
        if (inventoryRows > 0)
            time("findFileDisplayPathBySize", [&] { g.findFileDisplayPathBySize(8'388'608, 256 * 1'048'576LL); });
        time("loadDestination", [&] {
            // Only the resolving is guarded: its failure is ignored and the time spent still
            // counts. An exception from loadDestination itself leaves the run.
            if (auto identity = g.loadDestination()) try {
                    g.resolveDestination(*identity);
                } catch (...) {
                }
        });
        time("loadDestinationProfiles", [&] { g.loadDestinationProfiles(); });
        time("loadArchiveVolumes", [&] { g.loadArchiveVolumes(); });
        time("loadArchiveTopLevelFolders", [&] { g.loadArchiveTopLevelFolders(2000); });
        time("loadCatalogSyncSettings", [&] { g.loadCatalogSyncSettings(); });
        time("loadCatalogAccountLabel", [&] {
            // A failed label lookup is an accepted outcome here, so the remaining calls still run
            // and the step keeps its time.
            try {
                g.loadCatalogAccountLabel();
            } catch (...) {
            }
        });
        time("loadCatalogSyncHistory", [&] { g.loadCatalogSyncHistory(100); });
        time("trackOverviews", [&] { g.trackOverviews(); });
        // One figure for both tracks together, unlike the two refresh steps below, which carry the
        // track in their name.
        time("loadTrackJobsByVolume", [&] {
            for (MediaTrack track : {MediaTrack::photo, MediaTrack::video}) g.loadTrackJobsByVolume(track);
        });
        time("loadReplacedVolumeUUIDs", [&] { g.loadReplacedVolumeUUIDs(); });
        for (MediaTrack track : {MediaTrack::photo, MediaTrack::video}) {
            const auto profile = g.loadDestinationProfile(track);
            // A track without a profile or a chosen destination has no volume to refresh, so both
            // of its steps are left out.
            if (!profile || !profile->identity) continue;
            const std::string name(rawValue(track));
            time("refreshJobsAfterReconciliation " + name,
                 [&] { g.refreshJobsAfterReconciliation(profile->identity->volumeUUID); });
            time("refreshAutomaticQueueOrder " + name, [&] { g.refreshAutomaticQueueOrder(track); });
        }
        // The estimates are written after the snapshots are loaded, and both count as one step.
        // The reload after repairs repeats the same pair.
        time("loadQueueSnapshots", [&] {
            g.loadQueueSnapshots();
            g.persistPendingETAEstimates();
        });
        time("loadQueueAggregateSummary", [&] { g.loadQueueAggregateSummary(); });
        time("loadQueuePreview", [&] { g.loadQueuePreview(); });
        time("loadUnqueuedBacklog", [&] {
            for (MediaTrack track : {MediaTrack::photo, MediaTrack::video}) g.loadUnqueuedBacklog(track);
        });
        // Kept outside the step because it decides below whether the repairs run. The engine is
        // told the answer before they start.
        bool authorized = false;
        time("isQueueStartAuthorized", [&] {
            authorized = g.isQueueStartAuthorized();
            g.setManagerQueueAuthorized(authorized);
        });
        time("loadInventoryConfigurationStale", [&] { g.loadInventoryConfigurationStale(); });
        time("loadBandwidthLimit", [&] { g.loadBandwidthLimit(); });
        // Six short reads share one figure: two general ones and two for each of the two tracks.
        time("switches and track settings", [&] {
            g.autoResume();
            platform::isLaunchAtLoginEnabled();
            for (MediaTrack track : {MediaTrack::photo, MediaTrack::video}) {
                g.continuousQueueEnabled(track);
                g.loadTrackSettings(track);
            }
        });
        if (authorized) {
            // Adds up what every repair reports. If all return 0 the queue is not loaded again; a
            // single 3 among zeros is enough to trigger the reload.
            std::int64_t repaired = 0;
            time("repairs", [&] {
                repaired += g.releaseMissingDropboxFiles();
                for (MediaTrack track : {MediaTrack::photo, MediaTrack::video}) {
                    repaired += g.requeueInterruptedJobs(track);
                    repaired += g.retargetTrackQueueToProfile(track);
                    repaired += g.verifyFilesAlreadyOnDestination(track);
                }
                repaired += g.requeueCompletedJobsWithNewFiles();
            });
            if (repaired > 0)
                time("queue reload after repairs", [&] {
                    g.loadQueueSnapshots();
                    g.persistPendingETAEstimates();
                });
        }
        time("forgetReplacedVolumes", [&] { g.forgetReplacedVolumes(); });
        time("mountedVolumeUUIDs", [&] { g.mountedVolumeUUIDs(); });
        // Also covers the small work between the steps, such as loading each track's profile, so
        // it is slightly more than the sum of the steps.
        return double(total.nsecsElapsed()) / 1e9;
    }

    // The model's check with the probe running; its time in seconds.
    double bootstrap(std::vector<double>& lateness) {
        auto engine = freshEngine();
        auto model = std::make_unique<AppModel>(modelbench::environmentOver(engine), false);
        // Started after the engine and model are built, so their construction does not show up as
        // lateness.
        StallProbe probe;
        QElapsedTimer total;
        total.start();
        // Spins an event loop until the check completes, which lets the probe's timer fire on this
        // thread in the meantime.
        QCoro::waitFor(model->bootstrap());
        const double seconds = double(total.nsecsElapsed()) / 1e9;
        lateness.insert(lateness.end(), probe.lateness().begin(), probe.lateness().end());
        // A failed check is only reported on stderr; its time still enters the results, so look
        // there before trusting the figures.
        if (model->errorMessage()) std::fprintf(stderr, "check failed: %s\n", model->errorMessage()->c_str());
        model.reset();
        // Delivers events still queued after the model is gone, so they do not spill into the idle
        // measurement that follows.
        for (int round = 0; round < 20; ++round) QCoreApplication::processEvents();
        return seconds;
    }

    // The probe alone on an idle loop for `seconds`.
    static void idle(double seconds, std::vector<double>& lateness) {
        StallProbe probe;
        QElapsedTimer total;
        // The time is checked between passes of the event loop, so the run can end a little after
        // the requested length.
        total.start();
        while (double(total.nsecsElapsed()) / 1e9 < seconds) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        lateness.insert(lateness.end(), probe.lateness().begin(), probe.lateness().end());
    }

private:
    fs::path source_;
    fs::path folder_;
    // One server for all rounds; each new engine is given the same address.
    test::FakeCloudServer cloud_;
    std::unique_ptr<platform::SimulatedVolumes> volumes_;
    // Declared last so that it is destroyed first, while the volumes and the cloud server it uses
    // still exist.
    std::shared_ptr<CoreGateway> gateway_;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    // The launch-at-login read looks at the desktop's autostart folder: a temporary one.
    const fs::path config = fs::temp_directory_path() / "vandrel-bootstrap-bench-config";
    // Set before any engine or model exists, so both kinds of run read the temporary folder
    // instead of the user's settings.
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    // Text that is not a number reads as 0 and is raised to 1, as are 0 and negative values.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    Bench bench;
    Bench::StepTimes steps;
    std::vector<double> directTimes, bootstrapTimes, checkLateness, idleLateness;
    for (int round = 0; round < rounds; ++round) {
        directTimes.push_back(bench.direct(steps));
        bootstrapTimes.push_back(bench.bootstrap(checkLateness));
        // Idles for as long as this round's bootstrap took, so both lateness samples cover about
        // the same time.
        Bench::idle(bootstrapTimes.back(), idleLateness);
        std::printf("round %d: direct %.3f s, bootstrap %.3f s\n", round + 1, directTimes.back(), bootstrapTimes.back());
        std::fflush(stdout);
    }
    const double d = median(directTimes), b = median(bootstrapTimes);
    std::printf("\ncheck (median of %d): direct %.3f s [%.3f..%.3f], bootstrap %.3f s [%.3f..%.3f]\n", rounds, d,
                *std::min_element(directTimes.begin(), directTimes.end()),
                *std::max_element(directTimes.begin(), directTimes.end()), b,
                *std::min_element(bootstrapTimes.begin(), bootstrapTimes.end()),
                *std::max_element(bootstrapTimes.begin(), bootstrapTimes.end()));
    // The limit is only printed and does not change the exit status. A direct median of 2.000 s
    // gives 1.2 x 2.000 + 0.05 = 2.450 s.
    std::printf("bootstrap / direct = %.3f, bootstrap - direct = %+.0f ms (limit: 1.2 x direct + 50 ms = %.3f s)\n", b / d,
                (b - d) * 1000, 1.2 * d + 0.05);
    std::printf("GUI probe lateness, ms   p50 / p99 / max\n");
    // The ticks of all rounds are pooled, so these are percentiles over every tick and not medians
    // of per-round values.
    std::printf("  bootstrap             %.2f / %.2f / %.2f  (%zu ticks)\n", percentile(checkLateness, 0.5),
                percentile(checkLateness, 0.99), percentile(checkLateness, 1.0), checkLateness.size());
    std::printf("  idle                  %.2f / %.2f / %.2f  (%zu ticks)\n", percentile(idleLateness, 0.5),
                percentile(idleLateness, 0.99), percentile(idleLateness, 1.0), idleLateness.size());
    std::printf("\ndirect run, each call (median ms):\n");
    // A conditional step has samples only from the rounds in which it ran, and its median covers
    // just those.
    for (const auto& [name, times] : steps) std::printf("  %-36s %9.1f\n", name.c_str(), median(times));
    fs::remove_all(config);
    return 0;
}
