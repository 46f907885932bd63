// The model's inventory run against the engine's inventory alone, on a generated cloud tree
// (default 100,000 files in 1,000 project folders) served by the fake cloud over loopback.
//   baseline  VandrelCore::refreshInventory through the gateway on the calling thread, its
//             reports counted and dropped
//   model     AppModel::startInventory with the queue monitor running, from the call to the
//             inventory-done stage (every report applied on the GUI thread)
// Each repetition starts both from an empty database, in alternating order. Reported: the
// median times and their ratio, the reports made and applied, a 4 ms probe timer's lateness
// on the GUI thread during the model's runs (p99 and max), and /proc/loadavg.
// Usage: vandrel_model_inventory_bench [files] [projects] [repetitions]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ModelBenchSupport.h"
#include "app_model/AppModel.h"
#include "platform/KeyValueStore.h"
#include "platform/SecretStore.h"
#include "platform/SimulatedVolumes.h"
#include "support/FakeCloudServer.h"
#include "support/FakeNetworkPathMonitor.h"

using namespace vandrel;
namespace fs = std::filesystem;

namespace {

using modelbench::loadavg;
using modelbench::percentile;

class Bench {
public:
    explicit Bench(std::int64_t files, std::int64_t projects) : cloud_(cloudOptions()) {
        cloud_.setGeneratedTree({"/Generated", files, projects});
        const char* tmp = std::getenv("TMPDIR");
        folder_ = fs::path(tmp && *tmp ? tmp : "/tmp") / "vandrel-model-inventory-bench";
        configuration_.setFolderSelected({"id:generated-root", "Generated", "/Generated", "/generated"}, true);
    }
    ~Bench() { fs::remove_all(folder_); }

    // Seconds; `reports` counts the engine's reports.
    double baseline(std::int64_t& reports) {
        auto gateway = freshEngine();
        std::atomic<std::int64_t> made{0};
        QElapsedTimer timer;
        timer.start();
        gateway->refreshInventory(configuration_, std::nullopt, [&](const InventoryProgress&) { ++made; }, {});
        reports = made;
        return double(timer.nsecsElapsed()) / 1e9;
    }

    // Seconds from startInventory to the inventory-done stage; `applied` counts the reports
    // the model published, `lateness` gains the probe's samples.
    double model(std::int64_t& applied, std::vector<double>& lateness) {
        auto gateway = freshEngine();
        AppModel model(modelbench::environmentOver(gateway), false);
        model.setDropboxConnected(true);
        model.setSourceConfiguration(configuration_);
        model.startQueueMonitor();
        applied = 0;
        double seconds = 0;
        QElapsedTimer timer;
        QEventLoop loop;
        QObject::connect(&model, &AppModel::inventoryProgressChanged, &loop, [&] {
            const auto& progress = model.inventoryProgress();
            if (!progress || seconds > 0) return;  // the plan's stages come after the inventory
            if (progress->phase == "Готово · Dropbox + HDD") {
                seconds = double(timer.nsecsElapsed()) / 1e9;
            } else if (progress->phase != "Dropbox · подготовка" || progress->totalSources > 0) {
                ++applied;
            }
        });
        QObject::connect(&model, &AppModel::inventoryRunningChanged, &loop, [&] {
            if (!model.inventoryRunning()) loop.quit();
        });
        {
            modelbench::StallProbe probe;
            timer.start();
            model.startInventory();
            loop.exec();
            lateness.insert(lateness.end(), probe.lateness().begin(), probe.lateness().end());
        }
        if (model.inventoryErrorMessage()) std::fprintf(stderr, "inventory failed: %s\n", model.inventoryErrorMessage()->c_str());
        model.queueMonitorTask.reset();
        model.pools().longWork().waitForDone();
        return seconds;
    }

private:
    static test::FakeCloudServer::Options cloudOptions() {
        test::FakeCloudServer::Options options;
        options.listPageSize = 2000;
        return options;
    }

    std::shared_ptr<CoreGateway> freshEngine() {
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        const fs::path database = folder_ / "vandrel.sqlite3";
        SQLiteStore(database).migrate();
        VandrelCoreParts parts = modelbench::fakeCloudParts(database, cloud_.baseURL());
        parts.networkMonitor = std::make_shared<test::FakeNetworkPathMonitor>(platform::NetworkPathStatus::satisfied);
        parts.volumes = &volumes_;
        return std::make_shared<CoreGateway>(std::make_shared<VandrelCore>(std::move(parts)));
    }

    test::FakeCloudServer cloud_;
    fs::path folder_;
    SourceConfiguration configuration_;
    platform::SimulatedVolumes volumes_;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const std::int64_t files = argc > 1 ? std::atoll(argv[1]) : 100'000;
    const std::int64_t projects = argc > 2 ? std::atoll(argv[2]) : 1'000;
    const int repetitions = argc > 3 ? std::atoi(argv[3]) : 3;
    std::printf("inventory run: %lld files in %lld projects, %d repetitions\nload before: %s\n",
                static_cast<long long>(files), static_cast<long long>(projects), repetitions, loadavg().c_str());
    Bench bench(files, projects);
    std::vector<double> baseline, model, lateness;
    std::int64_t made = 0, applied = 0;
    for (int i = 0; i < repetitions; ++i) {
        for (int order = 0; order < 2; ++order) {
            if ((order == 0) == (i % 2 == 0)) {
                baseline.push_back(bench.baseline(made));
                std::printf("  baseline %.3f s (%lld reports)\n", baseline.back(), static_cast<long long>(made));
            } else {
                model.push_back(bench.model(applied, lateness));
                std::printf("  model    %.3f s (%lld reports applied)\n", model.back(), static_cast<long long>(applied));
            }
        }
    }
    const double b = percentile(baseline, 0.5), m = percentile(model, 0.5);
    std::printf("median: baseline %.3f s, model %.3f s, ratio %.3f\n", b, m, b > 0 ? m / b : 0);
    std::printf("reports: made %lld, applied %lld\n", static_cast<long long>(made), static_cast<long long>(applied));
    std::printf("GUI probe lateness during the model's runs: p99 %.2f ms, max %.2f ms (%zu samples)\n",
                percentile(lateness, 0.99), percentile(lateness, 1.0), lateness.size());
    std::printf("load after: %s\n", loadavg().c_str());
    return 0;
}
