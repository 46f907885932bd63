// The download acceptance end to end against the standalone fake cloud server, onto a
// simulated archive disk in a folder of a local disk, against the same bytes fetched with
// curl, synchronised with sync and hashed with sha256sum in the same run.
//
//   vandrel_acceptance_bench [--work=DIR] [--rounds=N] [SIZE_MiB...]
//
// Sizes default to 64 and 512 MiB (generated content), 3 rounds each; the work folder
// (default /var/tmp/vandrel-acceptance-bench, emptied at the start) keeps one run folder per
// size for review. Prints each size's last report as one JSON line, then a table: median
// seconds of the acceptance and of the baseline, the acceptance's throughput as a percentage
// of the baseline's, and the largest growth of this process's peak resident memory during
// an acceptance run (in its first round, which also starts the cloud client and the hashing
// pool, and in the later rounds) next to its allowance (two 4 MiB ranges + 16 MiB).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "../transfer/DownloadBenchSupport.h"
#include "acceptance/DownloadAcceptance.h"
#include "destinations/DestinationCoordinator.h"
#include "platform/SimulatedVolumes.h"
#include "support/Json.h"

namespace fs = std::filesystem;
using namespace vandrel;
using namespace vandrel::benchsupport;

namespace {

constexpr std::int64_t kMiB = 1'048'576;
constexpr std::int64_t kAllowanceMiB = 2 * 4 + 16;
constexpr const char* kVolumeUUID = "BENCH-ACCEPTANCE";

std::set<fs::path> entriesOf(const fs::path& folder) {
    std::set<fs::path> out;
    if (fs::exists(folder))
        for (const auto& entry : fs::directory_iterator(folder)) out.insert(entry.path());
    return out;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// curl of the file's bytes, sync, sha256sum: seconds.
double baselineRound(const RemoteFileIdentity& file, const std::string& url, const fs::path& work) {
    const fs::path target = work / "curl.bin";
    fs::remove(target);
    runTool("/usr/bin/sync", {});
    const auto start = std::chrono::steady_clock::now();
    runTool("/usr/bin/curl", {"-sS", "--fail", "-o", target.string(), "--data-binary", "", "-H", "Content-Type:", "-H",
                              std::string("Authorization: Bearer ") + kToken, "-H",
                              "Dropbox-API-Arg: {\"path\":\"" + file.id + "\"}", url + "/2/files/download"});
    runTool("/usr/bin/sync", {});
    runTool("/usr/bin/sha256sum", {target.string()});
    const double seconds = secondsSince(start);
    if (static_cast<std::int64_t>(fs::file_size(target)) != file.size)
        throw std::runtime_error("curl delivered a file of another size");
    fs::remove(target);
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path work = "/var/tmp/vandrel-acceptance-bench";
    int rounds = 3;
    std::vector<std::int64_t> sizes;
    for (int i = 1; i < argc; ++i) {
        std::string value;
        if (readOption(argv[i], "--work", value)) {
            work = value;
        } else if (readOption(argv[i], "--rounds", value)) {
            rounds = std::max(1, std::atoi(value.c_str()));
        } else {
            sizes.push_back(std::atoll(argv[i]) * kMiB);
        }
    }
    if (sizes.empty()) sizes = {64 * kMiB, 512 * kMiB};
#ifndef VANDREL_FAKE_CLOUD_PATH
    std::fprintf(stderr, "built without the fake cloud server\n");
    return 1;
#else
    try {
        std::vector<std::string> paths;
        for (const std::int64_t size : sizes) paths.push_back("/Bench/acceptance-" + std::to_string(size / kMiB) + ".wav");
        FakeCloudProcess cloud(VANDREL_FAKE_CLOUD_PATH, sizes, paths);

        fs::remove_all(work);
        fs::create_directories(work);
        platform::SimulatedVolumes volumes;
        volumes.add({kVolumeUUID, work / "volume", "Bench", "ext4", false, std::nullopt, {}});
        const fs::path folder = work / "volume" / "RAW VIDEO";
        fs::create_directories(folder);
        DestinationCoordinator coordinator(volumes);
        DestinationIdentity identity = coordinator.makeIdentity(folder, false).identity;
        identity.safetyReserveBytes = 0;
        const fs::path acceptanceFolder = folder / ".vandrel-acceptance";

        struct Row {
            std::int64_t mebibytes;
            double acceptance;
            double baseline;
            double firstGrowthMiB;
            double laterGrowthMiB;
        };
        std::vector<Row> table;
        std::vector<fs::path> kept;
        for (const RemoteFileIdentity& file : cloud.files) {
            PendingTransfer transfer;
            transfer.jobID = "acceptance";
            transfer.file = file;
            transfer.destination = identity;
            DownloadAcceptanceParts parts;
            parts.client.endpoints = DropboxEndpoints::allAt(cloud.url);

            std::vector<double> ours, theirs;
            double firstGrowthMiB = 0;  // the process's first run also starts the client and the hashing pool
            double laterGrowthMiB = 0;
            AcceptanceReport report;
            for (int round = 0; round < rounds; ++round) {
                theirs.push_back(baselineRound(file, cloud.url, work));

                runTool("/usr/bin/sync", {});
                const std::set<fs::path> before = entriesOf(acceptanceFolder);
                const std::int64_t residentBefore = statusKiB("VmRSS:");
                const bool peakReset = resetPeakResident();
                const auto start = std::chrono::steady_clock::now();
                report = runDownloadAcceptance(transfer, kToken, coordinator, nullptr, std::nullopt, parts);
                ours.push_back(secondsSince(start));
                if (peakReset) {
                    const double growth = (statusKiB("VmHWM:") - residentBefore) / 1024.0;
                    double& kept = round == 0 ? firstGrowthMiB : laterGrowthMiB;
                    kept = std::max(kept, growth);
                }
                // One run folder per size stays for review: the last round's.
                for (const fs::path& entry : entriesOf(acceptanceFolder)) {
                    if (before.count(entry)) continue;
                    if (round + 1 < rounds) {
                        fs::remove_all(entry);
                    } else {
                        kept.push_back(entry);
                    }
                }
            }
            std::printf("%s\n", jsonutil::sortedCompactUnescapedSlashes(json(report)).c_str());
            table.push_back({file.size / kMiB, median(ours), median(theirs), firstGrowthMiB, laterGrowthMiB});
        }

        std::printf("size_MiB acceptance_s curl_sync_sha256sum_s ratio_percent peak_rss_growth_first_MiB "
                    "peak_rss_growth_later_MiB allowance_MiB\n");
        for (const Row& row : table) {
            std::printf("%lld %.3f %.3f %.1f %.1f %.1f %lld\n", static_cast<long long>(row.mebibytes), row.acceptance,
                        row.baseline, 100.0 * row.baseline / row.acceptance, row.firstGrowthMiB, row.laterGrowthMiB,
                        static_cast<long long>(kAllowanceMiB));
        }
        for (const fs::path& entry : kept) std::printf("run folder left: %s\n", entry.c_str());
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vandrel_acceptance_bench: %s\n", error.what());
        return 1;
    }
#endif
}
