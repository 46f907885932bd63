// Storage upkeep: the guard of the automatic compaction, its activity line, and the settings
// screen's three commands with their result lines.
#include "AppModelTestSupport.h"
#include "store/StoreError.h"

namespace vandrel::test {
namespace {

// Checks how the model frees disk space: it scripts the storage answers of a fake gateway, gives
// one command, then compares the recorded calls with the texts the user sees. The automatic path
// is compactDatabase(), awaited as a task, which reports through the activity line. The settings
// commands return nothing and report through databaseCompactMessage(), so settle() has to run
// before their results are read. Most tests loop over a table with a new model per row, and the
// exact call lists hold only if each model starts with an empty call log.
class MaintenanceTest : public AppModelTest {
protected:
    // The storage operations the gateway saw, in order.
    std::vector<std::string> storageCalls() const {
        // Calls with an argument are recorded as "name:argument", so removeBackups is matched by
        // prefix and both "removeBackups:expired" and "removeBackups:all" are kept. Other gateway
        // calls are dropped, which lets the tests compare whole lists.
        std::vector<std::string> out;
        for (const auto& call : gateway_->calls())
            if (call.rfind("compactDatabase", 0) == 0 || call.rfind("removeBackups", 0) == 0 ||
                call == "storageReport" || call == "purgeInventoryStaging")
                out.push_back(call);
        return out;
    }
    // The answers are, in order: bytes freed by compaction (none when it freed nothing), bytes of
    // expired backups, bytes of all backups, and the purge's pair of rows and bytes. They must be
    // in place before the command under test is given.
    std::unique_ptr<AppModel> modelWith(ScriptedCoreGateway::StorageAnswers answers) {
        auto model = makeModel();
        gateway_->scriptStorage(answers);
        return model;
    }
};

// The id is built from the state, so several jobs in one queue get different ids as long as their
// states differ.
QueueSnapshot jobIn(TransferState state) { return queueJob("job:" + std::string(rawValue(state)), state); }

// The guard is checked twice per row: as the answer of canRunStorageMaintenance() and as what
// compactDatabase() really does. A blocked run must make no storage call at all, so expired
// backups stay and no report is loaded.
TEST_F(MaintenanceTest, AutomaticCompactionRunsOnlyWhenNothingWorks) {
    const struct {
        const char* what;
        std::function<void(AppModel&)> set;
        bool runs;
    } cases[] = {
        {"idle", [](AppModel&) {}, true},
        {"inventory", [](AppModel& m) { m.setInventoryRunning(true); }, false},
        {"full scan", [](AppModel& m) { m.setLocalArchiveScanRunning(true); }, false},
        {"quick check", [](AppModel& m) { m.setLocalArchiveQuickCheckRunning(true); }, false},
        {"queue preparation", [](AppModel& m) { m.setQueuePreparing(true); }, false},
        {"a job downloading", [](AppModel& m) { m.setQueue({jobIn(TransferState::downloading)}); }, false},
        {"a job verifying", [](AppModel& m) { m.setQueue({jobIn(TransferState::verifying)}); }, false},
        {"a job pause_requested", [](AppModel& m) { m.setQueue({jobIn(TransferState::pause_requested)}); }, false},
        {"waiting jobs do not block",
         [](AppModel& m) {
             // Three states share one queue here, so the row fails if even one of them counts as
             // work.
             m.setQueue({jobIn(TransferState::waiting_for_disk), jobIn(TransferState::retry_backoff),
                         jobIn(TransferState::queued)});
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The 1500 freed bytes matter: a run that frees nothing leaves the activity title alone,
        // and the idle row could then not be told from a blocked one by its title.
        auto model = modelWith({1500, 0, 0, {0, 0}});
        c.set(*model);
        EXPECT_EQ(model->canRunStorageMaintenance(), c.runs);
        QCoro::waitFor(model->compactDatabase());
        settle(*model);
        const std::vector<std::string> all{"compactDatabase", "removeBackups:expired", "storageReport"};
        EXPECT_EQ(storageCalls(), c.runs ? all : std::vector<std::string>{});
        EXPECT_EQ(model->storageReport().has_value(), c.runs);
        EXPECT_EQ(model->activityTitle(), c.runs ? "База программы сжата" : "Запуск программы…");
    }
}

// The detail line shows one sum, compaction plus expired backups, in decimal units with a comma.
// 1500 bytes give 2 КБ, and 1'000'000'000 + 234'567'898 = 1'234'567'898 bytes give 1,23 ГБ. A sum
// of zero writes no activity.
TEST_F(MaintenanceTest, AutomaticCompactionReportsFreedSpaceOnTheComputerOnly) {
    const struct {
        const char* what;
        std::optional<std::int64_t> compacted;
        bool compactionFails;
        std::int64_t expired;
        std::optional<std::string> detail;  // none: the activity is left as it was
    } cases[] = {
        {"nothing freed", std::nullopt, false, 0, std::nullopt},
        {"compaction only", 1500, false, 0, "На диске компьютера освобождено 2 КБ. Архивных дисков это не касается."},
        {"expired backups only", std::nullopt, false, 2'000'000,
         "На диске компьютера освобождено 2 МБ. Архивных дисков это не касается."},
        {"failed compaction counts nothing", 99, true, 12'345'678,
         "На диске компьютера освобождено 12,3 МБ. Архивных дисков это не касается."},
        {"both", 1'000'000'000, false, 234'567'898,
         "На диске компьютера освобождено 1,23 ГБ. Архивных дисков это не касается."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto model = modelWith({c.compacted, c.expired, 0, {0, 0}});
        // A compaction that throws does not end the run: the expired backups are still removed and
        // counted, the report is still refreshed, and errorMessage() stays empty.
        if (c.compactionFails)
            gateway_->fail("compactDatabase", std::make_exception_ptr(StoreError(StoreError::Kind::execute, "busy")));
        QCoro::waitFor(model->compactDatabase());
        settle(*model);
        EXPECT_EQ(model->activityTitle(), c.detail ? "База программы сжата" : "Запуск программы…");
        if (c.detail) {
            EXPECT_EQ(model->activityDetail(), *c.detail);
            EXPECT_EQ(model->activityProgress(), 1.0);
            EXPECT_FALSE(model->activityNeedsAttention());
        }
        EXPECT_TRUE(model->storageReport().has_value());  // refreshed in every case
        EXPECT_EQ(model->errorMessage(), std::nullopt);
        EXPECT_EQ(model->databaseCompactMessage(), std::nullopt);  // never written here
    }
}

TEST_F(MaintenanceTest, SettingsCommandsAndTheirResultLines) {
    // One error object serves both the scripted failure and the expected message, so the two texts
    // cannot drift apart.
    const StoreError purgeError = StoreError::execute("database is locked");
    const struct {
        const char* what;
        std::function<void(AppModel&)> command;
        ScriptedCoreGateway::StorageAnswers answers;
        bool purgeFails;
        bool scanRunning;
        std::string message;
        std::vector<std::string> calls;
    } cases[] = {
        {"no copies", [](AppModel& m) { m.removeDatabaseBackups(); }, {std::nullopt, 0, 0, {0, 0}}, false, false,
         "Копий нет.", {"removeBackups:all", "storageReport"}},
        {"copies removed", [](AppModel& m) { m.removeDatabaseBackups(); }, {std::nullopt, 0, 12'345'678, {0, 0}},
         false, false, "Копии удалены. Освобождено 12,3 МБ.", {"removeBackups:all", "storageReport"}},
        {"rows removed, file not smaller", [](AppModel& m) { m.compactDatabaseNow(); }, {std::nullopt, 0, 0, {7, 0}},
         false, false, "Убирать нечего — база уже компактна.", {"purgeInventoryStaging", "storageReport"}},
        {"purged", [](AppModel& m) { m.compactDatabaseNow(); }, {std::nullopt, 0, 0, {1234, 1'234'567'898}}, false,
         false, "Убрано строк: 1234. Освобождено 1,23 ГБ.", {"purgeInventoryStaging", "storageReport"}},
        {"purge fails", [](AppModel& m) { m.compactDatabaseNow(); }, {std::nullopt, 0, 0, {0, 0}}, true, false,
         "Не удалось: " + std::string(purgeError.what()), {"purgeInventoryStaging"}},
        {"during a full scan", [](AppModel& m) { m.compactDatabaseNow(); }, {std::nullopt, 0, 0, {1, 1}}, false, true,
         "Сначала дождитесь окончания сканирования.", {}},
    };
    // compactDatabaseNow() purges inventory staging rows and does not call compactDatabase. Its
    // line depends on the bytes freed: 7 rows with 0 bytes read as nothing to remove, while 1234
    // rows with 1'234'567'898 bytes name both numbers.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto model = modelWith(c.answers);
        // Set before the command, because the scan guard answers at once with its own message and
        // lets no storage call through.
        model->setLocalArchiveScanRunning(c.scanRunning);
        if (c.purgeFails) gateway_->fail("purgeInventoryStaging", std::make_exception_ptr(purgeError));
        c.command(*model);
        settle(*model);
        EXPECT_EQ(model->databaseCompactMessage(), c.message);
        EXPECT_EQ(storageCalls(), c.calls);
        // The report is loaded only as the second call, after a removal or purge that succeeded.
        // One call means the purge failed, none means the guard refused.
        EXPECT_EQ(model->storageReport().has_value(), c.calls.size() == 2);  // a failed purge keeps the old report
        EXPECT_EQ(model->errorMessage(), std::nullopt);
    }
}

// A model destroyed while the automatic compaction runs: the compaction ends when the
// engine's call returns, and the backups are not touched.
TEST_F(MaintenanceTest, AModelGoneDuringTheCompactionEndsIt) {
    auto model = modelWith({1500, 0, 0, {0, 0}});
    // The call log is read through this local handle once the model is destroyed, so the check
    // does not depend on what the fixture does with its own member.
    auto gateway = gateway_;
    gateway->hold("compactDatabase");
    model->compactDatabase();  // fire-and-forget
    destroyDuringHeldCall(model, "compactDatabase");
    std::vector<std::string> storage;
    for (const auto& call : gateway->calls())
        if (call.rfind("compactDatabase", 0) == 0 || call.rfind("removeBackups", 0) == 0) storage.push_back(call);
    // The scripted 1500 bytes would normally lead on to removeBackups:expired; its absence shows
    // that the rest of the task did not run after the model was gone.
    EXPECT_EQ(storage, std::vector<std::string>{"compactDatabase"});
}

TEST_F(MaintenanceTest, WithoutAnEngineOnlyCompactNowAnswers) {
    auto model = makeModel({"--ui-smoke"}, true);
    QCoro::waitFor(model->compactDatabase());
    // These two commands have no result line to show without an engine: both the message and the
    // report must stay unset, not become empty values.
    model->refreshStorageReport();
    model->removeDatabaseBackups();
    settle(*model);
    EXPECT_EQ(model->databaseCompactMessage(), std::nullopt);
    EXPECT_EQ(model->storageReport(), std::nullopt);
    // Unlike the commands above, this one always leaves an answer for the user. The text is the
    // same as the one given during a full scan, although the test started none.
    model->compactDatabaseNow();
    EXPECT_EQ(model->databaseCompactMessage(), "Сначала дождитесь окончания сканирования.");
}

}  // namespace
}  // namespace vandrel::test
