// The sync loop for 20 volumes in a child process, against a catalog server that drops
// connections, answers 5xx, drips, stalls, sends oversized bodies and malformed JSON, and a
// child killed with SIGKILL at random moments and started again (no rotation due). In the
// end the server holds every volume's current projects, every outbox row is acknowledged,
// no retry came before its back-off, sync is still on and the database is sound.
#include "CatalogServiceTestSupport.h"
#include "StoreTestSupport.h"

#include "support/KillTestSupport.h"
#include "support/TempDir.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <random>

namespace vandrel {
namespace {

using test::ChildProcess;
using test::FakeCatalogDevice;
using test::FakeCatalogServer;
using test::Rows;
using R = CatalogAPIRoute;
using Fault = FakeCatalogServer::Fault;
using namespace std::chrono_literals;

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t found = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++found;
    return found;
}

double epochSeconds(std::chrono::system_clock::time_point t) {
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

class CatalogSyncReliabilityTest : public test::CatalogServiceTest {
protected:
    void SetUp() override {
        CatalogServiceTest::SetUp();
        // The longest lifetimes a client accepts: no rotation falls due while the test runs
        // (the finishing child moves its clock on by a few hours at most).
        device->setLifetimes({86400, 7 * 86400, 600});
        test::copyMigratedDatabase(databaseFile());
        store = std::make_unique<SQLiteStore>(databaseFile());
        store->migrate();
        db = std::make_unique<test::RawConnection>(databaseFile());
        const auto credential = pair();
        std::ofstream(credentialFile()) << json(credential).dump();
        store->enableCatalogSync(fake->baseURL(), FakeCatalogDevice::kDeviceID);
    }
    std::filesystem::path databaseFile() const { return dir.path() / "vandrel.sqlite3"; }
    std::filesystem::path credentialFile() const { return dir.path() / "credential.json"; }
    Rows rows(std::string_view sql) const { return test::queryRows(databaseFile(), sql); }

    std::unique_ptr<ChildProcess> startChild(const char* offsetSeconds, const char* mode) {
        return std::make_unique<ChildProcess>(
            std::vector<std::string>{VANDREL_CATALOG_SYNC_CHILD, databaseFile().string(), fake->caFile().string(),
                                     credentialFile().string(), offsetSeconds, mode},
            dir.path() / "child.log");
    }

    // A fault of one of the kinds the server plays, picked by `random`.
    static Fault randomFault(std::mt19937& random) {
        Fault fault;
        switch (std::uniform_int_distribution<int>(0, 6)(random)) {
        case 0: fault.kind = Fault::Kind::dropBeforeAnswer; break;
        case 1: fault.kind = Fault::Kind::dropDuringAnswer; break;
        case 2: fault.kind = Fault::Kind::serverError; break;
        case 3:
            fault.kind = Fault::Kind::slowDrip;
            fault.interval = 20ms;
            fault.duration = 1500ms;
            break;
        case 4:
            fault.kind = Fault::Kind::stall;
            fault.duration = 2000ms;
            break;
        case 5:
            fault.kind = Fault::Kind::oversizedBody;
            fault.bytes = kCatalogDefaultResponseLimit + 1;
            fault.declareLength = std::uniform_int_distribution<int>(0, 1)(random) == 1;
            break;
        default: fault.kind = Fault::Kind::malformedJSON; break;
        }
        return fault;
    }

    test::TempDir dir;
    std::unique_ptr<SQLiteStore> store;
    std::unique_ptr<test::RawConnection> db;
};

TEST_F(CatalogSyncReliabilityTest, KilledAtRandomAgainstABadServerEveryVolumeEndsSynced) {
    for (int i = 1; i <= 20; ++i) {
        const std::string uuid = (i < 10 ? "VOL-0" : "VOL-") + std::to_string(i);
        test::seedVolume(*db, uuid, std::nullopt, "Disk " + uuid);
        for (int folder = 0; folder <= i % 3; ++folder)
            test::seedArchiveFile(*db, uuid, "/r/" + uuid, "Shoot " + std::to_string(i) + "-" +
                                                              std::to_string(folder) + "/a.jpg", 100 + i);
    }

    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("random seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const auto deltaRequests = [&] {
        std::size_t count = 0;
        for (const auto& request : fake->requests())
            count += request.route == R::delta ? 1 : 0;
        return count;
    };
    // Waits (at most 120 s) until `ready` holds or the child has ended.
    const auto waitUntil = [](ChildProcess& child, const std::function<bool()>& ready) {
        const auto deadline = std::chrono::steady_clock::now() + 120s;
        while (!ready() && std::chrono::steady_clock::now() < deadline) {
            if (child.wait(10ms))
                return false;
        }
        return true;
    };
    // The "ready" lines the children wrote so far (no log before the first one).
    const auto readyLines = [&] {
        const auto log = dir.path() / "child.log";
        return std::filesystem::exists(log) ? count(test::readFile(log), "ready\n") : 0;
    };
    int kills = 0;
    for (int round = 0; round < 12; ++round) {
        // The first send of all is dropped, so that the back-off below is seen at work.
        if (round == 0) {
            Fault drop;
            drop.kind = Fault::Kind::dropBeforeAnswer;
            fake->injectFault(R::delta, drop);
        }
        for (int n = std::uniform_int_distribution<int>(0, 2)(random); n > 0; --n)
            fake->injectFault(R::delta, randomFault(random));
        const auto readyBefore = readyLines();
        const auto sentBefore = deltaRequests();
        auto child = startChild("0", "loop");
        // Killed at a random moment once it works (a sanitised build on a busy machine takes
        // a while to start), the first one only after its first send; it sends about one
        // item every 30 ms.
        const bool working = waitUntil(*child, [&] {
            return round == 0 ? deltaRequests() > sentBefore
                              : readyLines() > readyBefore;
        });
        if (!working || child->wait(std::chrono::milliseconds(std::uniform_int_distribution<int>(100, 1500)(random))))
            continue; // it ended by itself: its log tells why
        child->kill();
        ASSERT_TRUE(child->wait(30s));
        ++kills;
    }
    const auto killPhaseEnd = std::chrono::system_clock::now();
    RecordProperty("kills", kills);

    // Undisturbed at last (faults still queued are met too), an hour later: claims a
    // killed sender left behind have passed their lease, every back-off has run out.
    auto finisher = startChild("3700", "finish");
    const auto status = finisher->wait(300s);
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << test::readFile(dir.path() / "child.log");

    // The server holds every volume's current projects.
    std::map<std::string, json> expected;
    for (const auto& manifest : store->buildCatalogManifests())
        expected[manifest.volumeUUID] = json(manifest).at("projects");
    EXPECT_EQ(expected.size(), 20u);
    EXPECT_EQ(device->volumeProjects(), expected);
    // Acknowledged, each volume at least once (a volume is queued again on its new base
    // version after its first acknowledgement).
    EXPECT_EQ(rows("SELECT state,count(DISTINCT volume_uuid) FROM catalog_sync_outbox GROUP BY state;"),
              (Rows{{"acked", "20"}}));
    const auto settings = store->loadCatalogSyncSettings();
    EXPECT_TRUE(settings.enabled) << settings.disabledReason.value_or("");
    EXPECT_EQ(test::integrityCheck(databaseFile()), "ok");

    // Back-off: while the clock was the real one, each retry was due 5 s doubling (at most
    // 3600 s) after the failed send (counted from its claim, kept in whole seconds), and the
    // server saw that item next no earlier.
    const Rows retries = rows("SELECT idempotency_key,json_extract(details_json,'$.attempt'),"
                              "(julianday(json_extract(details_json,'$.nextAttemptAt'))-2440587.5)*86400.0,"
                              "(julianday(created_at)-2440587.5)*86400.0 "
                              "FROM catalog_sync_history WHERE event='retry_scheduled' ORDER BY id;");
    std::map<std::string, std::vector<double>> sent; // key -> arrival times, in order
    for (const auto& request : fake->requests()) {
        if (request.route == R::delta && request.receivedAt < killPhaseEnd)
            sent[request.headers.at("idempotency-key")].push_back(epochSeconds(request.receivedAt));
    }
    int checked = 0;
    for (const auto& retry : retries) {
        const std::string key = *retry[0];
        const int attempt = std::stoi(*retry[1]);
        const double next = std::stod(*retry[2]);
        const double recorded = std::stod(*retry[3]) + 1.0; // kept in whole seconds
        if (recorded > epochSeconds(killPhaseEnd))
            continue; // the finishing child's clock runs ahead
        const auto& times = sent[key];
        // The failed send: the last one before the retry was recorded.
        const auto after = std::upper_bound(times.begin(), times.end(), recorded);
        ASSERT_NE(after, times.begin()) << key;
        const double failed = *std::prev(after);
        ++checked;
        const double delay = std::min(5.0 * std::ldexp(1.0, attempt - 1), 3600.0);
        EXPECT_GE(next - failed, delay - 1.5) << key << " attempt " << attempt;
        EXPECT_LE(next - failed, delay + 0.5) << key << " attempt " << attempt;
        if (after != times.end())
            EXPECT_GE(*after, next - 0.05) << key << " sent " << (next - *after) << " s before its retry was due";
    }
    EXPECT_GT(checked, 0) << "no transport failure met while the children were killed";
    EXPECT_EQ(rows("SELECT count(*) FROM catalog_sync_outbox WHERE attempts>12;"), Rows{{"0"}});
}

} // namespace
} // namespace vandrel
