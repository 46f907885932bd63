// A checkpointed download killed with SIGKILL at random moments and started again each time
// must end with the right bytes, must never show a final file that was not verified, must
// never fetch a byte below a durable checkpoint twice, and must leave a sound database.
#include <gtest/gtest.h>

#include "TransferChildSupport.h"

namespace vandrel::test {
namespace {

using namespace std::chrono_literals;

TEST(RangeTransferKillTest, KilledAtRandomMomentsTheDownloadResumesAndEndsVerified) {
    constexpr std::int64_t kMiB = 1'048'576;
    FakeCloudServer server;
    TempDir dir;
    const std::int64_t size = 40 * kMiB + 321;
    const std::int64_t chunk = kMiB;
    const std::filesystem::path root = dir / "Archive";
    const ChildDownload d = addChildDownload(server, root, "/Съёмки/2024-05-01 Свадьба/A001.mov", size, 11);
    const std::filesystem::path database = dir / "vandrel.sqlite3";
    {
        SQLiteStore store(database);
        store.migrate();
        seedTransferFile(store, d.file);
    }
    const auto argv = transferChildArguments(server, database, root, d.file, {"--chunk", numbers::formatInt(chunk)});

    KillOutcome outcome;
    killAtRandomMomentsUntilDone(server, argv, database, d, KillSchedule{6, 60s, 120s}, outcome);
    if (HasFatalFailure()) return;

    RecordProperty("kills", outcome.kills);
    RecordProperty("bytesFetched", std::to_string(outcome.bytesFetched));
    // Each kill loses at most the one range that was in flight.
    EXPECT_LE(outcome.bytesFetched, size + outcome.kills * chunk);
}

}  // namespace
}  // namespace vandrel::test
