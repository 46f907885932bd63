// The disk scan kill test's child: a full scan (content matching on) of the folder standing
// in for volume VOL-K. It prints every progress phase as it is reported ("phase indexing",
// "phase hashing", ...) and "completed" at the end, each line flushed.
//
// Arguments: --database PATH --volume FOLDER [--hold-in PHASE --hold-after N]. With a hold,
// the N-th progress report of PHASE prints "holding" and stops the whole process (SIGSTOP)
// right there, its other threads wherever they are, for the test to kill it: the point of
// the kill is set by the scan's own work, not by how quickly the machine runs it.
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>

#include "platform/FileAttributes.h"
#include "platform/SimulatedVolumes.h"
#include "reconcile/LocalArchiveCatalogService.h"

using namespace vandrel;

int main(int argc, char** argv) {
    std::string database;
    std::string folder;
    std::string holdPhase;
    int holdAfter = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--database") database = argv[i + 1];
        else if (key == "--volume") folder = argv[i + 1];
        else if (key == "--hold-in") holdPhase = argv[i + 1];
        else if (key == "--hold-after") holdAfter = std::stoi(argv[i + 1]);
        else {
            std::fprintf(stderr, "unknown argument %s\n", key.c_str());
            return 2;
        }
    }
    try {
        platform::SimulatedVolumes volumes;
        volumes.add({"VOL-K", folder, "", "ext4", false, std::nullopt, {}});
        SQLiteStore store(database);
        store.migrate();
        DestinationIdentity identity;
        identity.volumeUUID = "VOL-K";
        identity.expectedMountPoint = folder;
        identity.destinationPath = folder + "/RAW VIDEO";
        identity.filesystem = "ext4";
        LocalArchiveCatalogService catalog(store, platform::FileAttributeReader::system(), volumes, {}, {});
        std::string last;
        int holdReports = 0;
        catalog.scanArchiveVolume(folder, identity, std::nullopt, true, [&](const LocalArchiveScanProgress& p) {
            const std::string phase(rawValue(p.phase));
            if (phase != last) {
                last = phase;
                std::printf("phase %s\n", phase.c_str());
                std::fflush(stdout);
            }
            if (phase == holdPhase && ++holdReports == holdAfter) {
                std::printf("holding\n");
                std::fflush(stdout);
                std::raise(SIGSTOP);
            }
        });
        std::printf("completed\n");
        std::fflush(stdout);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "failed: %s\n", error.what());
        return 1;
    }
}
