#pragma once
// The queue display's tests: a model over the real engine with queue jobs seeded into its
// database, a runner for awaited model operations that gives back their failure text, and
// the gateway operations called since a mark.
#include <QCoro/QCoroTask>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "AppModelTestSupport.h"
#include "StoreTestSupport.h"

namespace vandrel::test {

class QueueDisplayTest : public AppModelTest {
protected:
    // A job of `files` files named <job>-f0001…, the first `verified` of them verified.
    void seedJobWithFiles(const std::string& jobID, int files, int verified = 0, const std::string& track = "video",
                          const std::string& state = "queued", long long position = 1) {
        RawConnection db(databaseFile());
        const std::string destination = "destination:" + track;
        if (db.rows("SELECT 1 FROM destinations WHERE id='" + destination + "';").empty())
            seedDestinationRow(db, destination, "VOLUME-" + track, "/media/u/VOLUME-" + track + "/RAW");
        std::vector<SeedFile> seeds;
        for (int i = 1; i <= files; ++i)
            seeds.push_back({.id = fileID(jobID, i), .verificationState = i <= verified ? "verified" : "discovered"});
        db.exec("BEGIN;");  // one commit: the database syncs every commit
        seedQueueJob(db, {.id = jobID, .projectID = "project-" + jobID, .mediaTrack = track, .state = state,
                          .queuePosition = position, .destinationID = destination},
                     seeds);
        db.exec("COMMIT;");
    }
    static std::string fileID(const std::string& jobID, int index) {
        char number[8];
        std::snprintf(number, sizeof number, "%04d", index);
        return jobID + "-f" + number;
    }
    void exec(const std::string& sql) {
        RawConnection db(databaseFile());
        db.exec(sql);
    }

    // Runs an awaited operation to its end: nothing, or the failure's text. (The failure is
    // caught inside a coroutine: QCoro::waitFor never returns from a task that throws.)
    static std::optional<std::string> run(QCoro::Task<> task) {
        auto caught = [](QCoro::Task<> inner) -> QCoro::Task<std::optional<std::string>> {
            try {
                co_await std::move(inner);
            } catch (const std::exception& e) {
                co_return std::string(e.what());
            }
            co_return std::nullopt;
        };
        return QCoro::waitFor(caught(std::move(task)));
    }

    // The gateway operations called since the last mark (marks the end).
    std::vector<std::string> callsSinceMark() {
        const auto all = gateway_->calls();
        std::vector<std::string> out(all.begin() + std::ptrdiff_t(std::min(mark_, all.size())), all.end());
        mark_ = all.size();
        return out;
    }
    // The same without the stamp readings.
    std::vector<std::string> readsSinceMark() {
        auto calls = callsSinceMark();
        std::erase(calls, std::string("displayStamp"));
        return calls;
    }
    static bool called(const std::vector<std::string>& calls, const std::string& call) {
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }
    static long count(const std::vector<std::string>& calls, const std::string& call) {
        return std::count(calls.begin(), calls.end(), call);
    }

    std::size_t mark_ = 0;
};

}  // namespace vandrel::test
