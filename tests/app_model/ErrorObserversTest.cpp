// The error observers and the event log: which writes leave an application event row, a
// failure dump, both or nothing; redaction; the scan-error repeat rule; a locked database.
#include <QSignalSpy>

#include "AppModelTestSupport.h"
#include "store/StoreError.h"

namespace vandrel::test {
namespace {

using Texts = std::vector<std::pair<std::string, std::string>>;

Texts eventRows(const AppModelTest&, const std::filesystem::path& database) {
    Texts out;
    for (const auto& r : queryRows(database,
                                   "SELECT event, COALESCE(reason,'NULL') || ' ' || details_json FROM job_history "
                                   "WHERE job_id='application' ORDER BY id"))
        out.emplace_back(r[0].value_or(""), r[1].value_or(""));
    return out;
}

TEST_F(AppModelTest, ErrorWritesLeaveEventsAndDumps) {
    const std::string d = " {\"containsSecrets\":false}";
    const struct {
        const char* what;
        bool engine;
        std::function<void(AppModel&)> writes;
        Texts events;
        Texts dumps;
    } cases[] = {
        {"same error twice", true,
         [](AppModel& m) {
             m.setErrorMessage("Диск отключён");
             m.setErrorMessage("Диск отключён");
         },
         {{"error", "Диск отключён" + d}, {"error", "Диск отключён" + d}},
         {{"errorMessage", "Диск отключён"}, {"errorMessage", "Диск отключён"}}},
        {"absent everywhere", true,
         [](AppModel& m) {
             m.setErrorMessage(std::nullopt);
             m.setInventoryErrorMessage(std::nullopt);
             m.setSourceFoldersErrorMessage(std::nullopt);
             m.setLocalArchiveScanError(std::nullopt);
             m.setQueuePreparationError(std::nullopt);
         },
         {}, {}},
        {"inventory and sources: events only", true,
         [](AppModel& m) {
             m.setInventoryErrorMessage("inv");
             m.setSourceFoldersErrorMessage("src");
         },
         {{"inventory_error", "inv" + d}, {"sources_error", "src" + d}}, {}},
        {"preparation: dump only", true, [](AppModel& m) { m.setQueuePreparationError("prep"); }, {},
         {{"queuePreparationError", "prep"}}},
        {"scan error: dump only", true, [](AppModel& m) { m.setLocalArchiveScanError("scan"); }, {},
         {{"localArchiveScanError", "scan"}}},
        {"without engine: error dumps only", false, [](AppModel& m) { m.setErrorMessage("нет движка"); }, {},
         {{"errorMessage", "нет движка"}}},
        {"without engine: inventory and sources nothing", false,
         [](AppModel& m) {
             m.setInventoryErrorMessage("inv");
             m.setSourceFoldersErrorMessage("src");
         },
         {}, {}},
        {"a binding write runs the observer", true,
         [](AppModel& m) { m.setProperty("errorMessage", QString("из QML")); },
         {{"error", "из QML" + d}}, {{"errorMessage", "из QML"}}},
        {"secrets are redacted in the row", true,
         [](AppModel& m) { m.setErrorMessage("401: Authorization: Bearer sl.u.AbCdEf0123456789xyzTOKEN"); },
         {{"error", "401: Authorization: Bearer «скрыто»" + d}},
         {{"errorMessage", "401: Authorization: Bearer «скрыто»"}}},
    };
    for (const auto& c : cases) {
        RawConnection(databaseFile()).exec("DELETE FROM job_history;");
        defaults_ = std::make_shared<platform::MemoryKeyValueStore>();
        auto model = c.engine ? makeModel() : makeModel({"--ui-smoke"}, true);
        c.writes(*model);
        settle(*model);
        // Events of several tasks reach the store in the order it takes them.
        auto rows = eventRows(*this, databaseFile());
        auto expected = c.events;
        std::sort(rows.begin(), rows.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(rows, expected) << c.what;
        EXPECT_EQ(dumpTexts(*model), c.dumps) << c.what;
    }
}

TEST_F(AppModelTest, AbsentReasonIsStoredAsNull) {
    auto model = makeModel();
    model->recordApplicationEvent("application_started", std::nullopt);
    settle(*model);
    EXPECT_EQ(eventRows(*this, databaseFile()), (Texts{{"application_started", "NULL {\"containsSecrets\":false}"}}));
}

// The scan error is dumped when new or changed, and again for the same text only an hour
// (on the continuous clock) after its last dump.
TEST_F(AppModelTest, ScanErrorRepeatRule) {
    auto model = makeModel({"--ui-smoke"}, true);
    const struct {
        std::chrono::seconds advance;
        std::optional<std::string> text;
        bool dumped;
    } steps[] = {
        {std::chrono::seconds(0), "A", true},      {std::chrono::seconds(10), "A", false},
        {std::chrono::seconds(3500), "A", false},  {std::chrono::seconds(89), "A", false},
        {std::chrono::seconds(1), "A", true},      {std::chrono::seconds(1), "B", true},
        {std::chrono::seconds(1), "A", true},      {std::chrono::seconds(1), std::nullopt, false},
        {std::chrono::seconds(1), "A", true},
    };
    std::size_t expected = 0;
    int step = 0;
    for (const auto& s : steps) {
        clock_->advance(s.advance);
        model->setLocalArchiveScanError(s.text);
        if (s.dumped) ++expected;
        EXPECT_EQ(dumps(*model).size(), expected) << "step " << step;
        ++step;
    }
}

// A database locked past the busy time-out loses the event without a word; the next one is
// written.
TEST_F(AppModelTest, LockedDatabaseDropsTheEventSilently) {
    auto model = makeModel();
    gateway_->core()->store().setBusyTimeoutForTesting(20);
    {
        RawConnection holder(databaseFile());
        holder.exec("BEGIN IMMEDIATE;");
        model->recordApplicationEvent("lost", "while locked");
        settle(*model);
        holder.exec("ROLLBACK;");
    }
    model->recordApplicationEvent("kept", "after");
    settle(*model);
    EXPECT_EQ(eventRows(*this, databaseFile()), (Texts{{"kept", "after {\"containsSecrets\":false}"}}));
    EXPECT_EQ(model->errorMessage(), std::nullopt);
}

// A worker's error reaches the awaiting coroutine as itself.
TEST_F(AppModelTest, WorkerErrorsKeepTheirTypeAndText) {
    auto model = makeModel({"--ui-smoke"}, true);
    auto task = [&]() -> QCoro::Task<std::string> {
        try {
            auto call = onWorker(model->pools(), []() -> int { throw StoreError::execute("disk I/O error"); });
            co_await std::move(call);
        } catch (const StoreError& e) {
            co_return std::string("StoreError: ") + e.what();
        } catch (const std::exception& e) {
            co_return std::string("other: ") + e.what();
        }
        co_return std::string("no error");
    };
    const std::string seen = QCoro::waitFor(task());
    EXPECT_EQ(seen, std::string("StoreError: ") + StoreError::execute("disk I/O error").what());
}

}  // namespace
}  // namespace vandrel::test
