// The download acceptance end to end against the standalone fake cloud server, onto a
// simulated archive disk in a folder of a local disk, against the same bytes fetched with
// curl, synchronised with sync and hashed with sha256sum in the same run.
//
//   vandrel_acceptance_bench [--work=DIR] [--rounds=N] [--dual-only] [SIZE_MiB...]
//
// Then the live dual-volume acceptance: a 64 MiB photo and a 64 MiB video fixture at once,
// each onto its own simulated volume (two folders of the same local disk), against curl
// --parallel of both, sync and sha256sum of both in the same run; the table also says
// whether both tracks were seen downloading at once (probe maximum 2). --dual-only skips
// the single-file sizes.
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
#include "acceptance/LiveDualVolumeAcceptance.h"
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

// One curl --parallel of both files, sync, sha256sum of both: seconds.
double dualBaselineRound(const std::vector<RemoteFileIdentity>& files, const std::string& url, const fs::path& work) {
    std::vector<std::string> arguments{"--parallel", "--parallel-immediate", "-sS"};
    std::vector<std::string> targets;
    for (const RemoteFileIdentity& file : files) {
        if (!targets.empty()) arguments.push_back("--next");
        targets.push_back((work / ("curl-" + std::to_string(targets.size()) + ".bin")).string());
        fs::remove(targets.back());
        arguments.insert(arguments.end(), {"--fail", "-o", targets.back(), "--data-binary", "", "-H", "Content-Type:", "-H",
                                           std::string("Authorization: Bearer ") + kToken, "-H",
                                           "Dropbox-API-Arg: {\"path\":\"" + file.id + "\"}", url + "/2/files/download"});
    }
    runTool("/usr/bin/sync", {});
    const auto start = std::chrono::steady_clock::now();
    runTool("/usr/bin/curl", arguments);
    runTool("/usr/bin/sync", {});
    runTool("/usr/bin/sha256sum", targets);
    const double seconds = secondsSince(start);
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (static_cast<std::int64_t>(fs::file_size(targets[i])) != files[i].size)
            throw std::runtime_error("curl delivered a file of another size");
        fs::remove(targets[i]);
    }
    return seconds;
}

// The live dual-volume acceptance of `photo` and `video`, each on its own simulated volume,
// against dualBaselineRound; prints the last report and one table row.
void dualVolumeSection(const RemoteFileIdentity& photo, const RemoteFileIdentity& video, const std::string& url,
                       const fs::path& work, int rounds) {
    platform::SimulatedVolumes volumes;
    DualVolumeDestinations destinations;
    for (const MediaTrack track : kAllMediaTracks) {
        const std::string name(rawValue(track));
        volumes.add({std::string(kVolumeUUID) + "-" + name, work / ("dual-" + name), name, "ext4", false, std::nullopt, {}});
        const fs::path folder = work / ("dual-" + name) / "Test";
        fs::create_directories(folder);
        DestinationIdentity identity = DestinationCoordinator(volumes).makeIdentity(folder, false).identity;
        identity.safetyReserveBytes = 0;
        destinations.emplace(track, identity);
    }
    LiveDualVolumeParts parts;
    parts.client.endpoints = DropboxEndpoints::allAt(url);
    parts.volumes = &volumes;
    parts.profileURL = work / "dual-profile" / "dual-volume.sqlite3";

    std::vector<double> ours, theirs;
    int overlapped = 0;
    DualVolumeAcceptanceReport report;
    for (int round = 0; round < rounds; ++round) {
        theirs.push_back(dualBaselineRound({photo, video}, url, work));
        // Each round downloads afresh (the run folders are reused; an earlier final would be set aside).
        for (const auto& [track, identity] : destinations) fs::remove_all(fs::path(identity.destinationPath) / ".vandrel-acceptance");
        runTool("/usr/bin/sync", {});
        const auto start = std::chrono::steady_clock::now();
        report = runLiveDualVolumeAcceptance(photo.path, video.path, 512 * kMiB, kToken, destinations, true, parts);
        ours.push_back(secondsSince(start));
        if (report.concurrentDistinctVolumeWorkersObserved) ++overlapped;
    }
    std::printf("%s\n", jsonutil::sortedCompactUnescapedSlashes(json(report)).c_str());
    std::printf("dual_volume_MiB acceptance_s curl_parallel_sync_sha256sum_s ratio_percent rounds_with_probe_maximum_2\n");
    const double acceptance = median(ours);
    const double baseline = median(theirs);
    std::printf("%lld+%lld %.3f %.3f %.1f %d/%d\n", static_cast<long long>(photo.size / kMiB),
                static_cast<long long>(video.size / kMiB), acceptance, baseline, 100.0 * baseline / acceptance, overlapped,
                rounds);
    std::printf("spread: acceptance %.3f-%.3f s, baseline %.3f-%.3f s\n", *std::min_element(ours.begin(), ours.end()),
                *std::max_element(ours.begin(), ours.end()), *std::min_element(theirs.begin(), theirs.end()),
                *std::max_element(theirs.begin(), theirs.end()));
}

}  // namespace

int main(int argc, char** argv) {
    fs::path work = "/var/tmp/vandrel-acceptance-bench";
    int rounds = 3;
    std::vector<std::int64_t> sizes;
    bool dualOnly = false;
    for (int i = 1; i < argc; ++i) {
        std::string value;
        if (readOption(argv[i], "--work", value)) {
            work = value;
        } else if (readOption(argv[i], "--rounds", value)) {
            rounds = std::max(1, std::atoi(value.c_str()));
        } else if (std::string(argv[i]) == "--dual-only") {
            dualOnly = true;
        } else {
            sizes.push_back(std::atoll(argv[i]) * kMiB);
        }
    }
    if (sizes.empty() && !dualOnly) sizes = {64 * kMiB, 512 * kMiB};
    if (dualOnly) sizes.clear();
#ifndef VANDREL_FAKE_CLOUD_PATH
    std::fprintf(stderr, "built without the fake cloud server\n");
    return 1;
#else
    try {
        std::vector<std::string> paths;
        for (const std::int64_t size : sizes) paths.push_back("/Bench/acceptance-" + std::to_string(size / kMiB) + ".wav");
        std::vector<std::int64_t> allSizes = sizes;
        allSizes.insert(allSizes.end(), {64 * kMiB, 64 * kMiB});
        paths.insert(paths.end(), {"/Bench/dual-photo.CR3", "/Bench/dual-video.wav"});
        FakeCloudProcess cloud(VANDREL_FAKE_CLOUD_PATH, allSizes, paths);
        const RemoteFileIdentity dualPhoto = cloud.files[sizes.size()];
        const RemoteFileIdentity dualVideo = cloud.files[sizes.size() + 1];
        cloud.files.resize(sizes.size());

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

        if (!table.empty())
            std::printf("size_MiB acceptance_s curl_sync_sha256sum_s ratio_percent peak_rss_growth_first_MiB "
                        "peak_rss_growth_later_MiB allowance_MiB\n");
        for (const Row& row : table) {
            std::printf("%lld %.3f %.3f %.1f %.1f %.1f %lld\n", static_cast<long long>(row.mebibytes), row.acceptance,
                        row.baseline, 100.0 * row.baseline / row.acceptance, row.firstGrowthMiB, row.laterGrowthMiB,
                        static_cast<long long>(kAllowanceMiB));
        }
        for (const fs::path& entry : kept) std::printf("run folder left: %s\n", entry.c_str());
        dualVolumeSection(dualPhoto, dualVideo, cloud.url, work, rounds);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vandrel_acceptance_bench: %s\n", error.what());
        return 1;
    }
#endif
}
