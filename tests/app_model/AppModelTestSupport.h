#pragma once
// A model over the real engine on the test's temporary database (behind a
// ScriptedCoreGateway), user defaults in memory, a manual clock and fake continuous timers. Tasks run on the event
// loop of the binary's QCoreApplication; settle() lets every started task finish.
#include <QCoreApplication>
#include <QEventLoop>
#include <QTest>
#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "EngineTestSupport.h"
#include "FakeTimerSource.h"
#include "ScriptedCoreGateway.h"
#include "app_model/AppModel.h"
#include "model/DiagnosticsLog.h"

namespace vandrel::test {

// A queue row: the job `id` of `track` in `state` with files chosen and verified.
inline QueueSnapshot queueJob(std::string id, TransferState state, MediaTrack track = MediaTrack::video,
                              std::int64_t selected = 2, std::int64_t verified = 0) {
    QueueSnapshot s;
    s.id = std::move(id);
    s.state = state;
    s.mediaTrack = track;
    s.selectedFiles = selected;
    s.verifiedFiles = verified;
    return s;
}

// Steps recorded from any thread (the install's download and launch run on workers).
class RecordedSteps {
public:
    void record(std::string step) {
        std::lock_guard lock(mutex_);
        steps_.push_back(std::move(step));
    }
    std::vector<std::string> steps() const {
        std::lock_guard lock(mutex_);
        return steps_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        steps_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> steps_;
};

// The tracks a model started, in order, as "started:<track>": recorded on the GUI thread
// when a track joins activeTransferTracks (the synchronous step of a start).
class TrackStarts {
public:
    explicit TrackStarts(AppModel& model) {
        QObject::connect(&model, &AppModel::activeTransferTracksChanged, &context_, [this, &model] {
            for (MediaTrack track : model.activeTransferTracks())
                if (active_.count(track) == 0) calls_.push_back("started:" + std::string(rawValue(track)));
            active_ = model.activeTransferTracks();
        });
    }
    const std::vector<std::string>& calls() const { return calls_; }

private:
    QObject context_;  // the connection ends with this recorder
    AppModel::Tracks active_;
    std::vector<std::string> calls_;
};

class AppModelTest : public VandrelCoreTest {
protected:
    // Tasks of models already destroyed resume here (their worker calls have finished) and
    // free themselves.
    void TearDown() override {
        for (int round = 0; round < 20; ++round) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }

    // The model as the program builds it: `arguments` after the program name; the engine
    // is built unless `launchMode`.
    std::unique_ptr<AppModel> makeModel(std::vector<std::string> arguments = {}, bool launchMode = false) {
        return std::make_unique<AppModel>(environment(std::move(arguments)), launchMode);
    }
    AppModelEnvironment environment(std::vector<std::string> arguments = {}) {
        AppModelEnvironment env;
        env.defaults = defaults_;
        env.clock = clock_;
        env.timers = timers_;
        env.arguments = {"vandrel"};
        env.arguments.insert(env.arguments.end(), arguments.begin(), arguments.end());
        env.openEngine = [this] {
            gateway_ = std::make_shared<ScriptedCoreGateway>(std::shared_ptr<VandrelCore>(makeCore()));
            return gateway_;
        };
        env.updateSigningPublicKeyBase64 = std::optional<std::string>();
        return env;
    }

    // environment() with an engine that asks `volumes` (a double around volumes_) instead.
    AppModelEnvironment environmentOver(platform::VolumeInfo& volumes, std::vector<std::string> arguments = {}) {
        AppModelEnvironment env = environment(std::move(arguments));
        env.openEngine = [this, &volumes] {
            auto p = parts();
            p.volumes = &volumes;
            gateway_ = std::make_shared<ScriptedCoreGateway>(std::make_shared<VandrelCore>(p));
            return gateway_;
        };
        return env;
    }

    // Runs the event loop until every worker call has finished and its task has resumed.
    static void settle(AppModel& model) {
        for (int round = 0; round < 20; ++round) {
            model.pools().engineCalls().waitForDone();
            model.pools().sourceSaves().waitForDone();
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }
    // Runs the start-up check to its end with every task it started settled; the activity
    // titles it showed, in order.
    static std::vector<std::string> runCheck(AppModel& model) {
        std::vector<std::string> titles;
        QObject::connect(&model, &AppModel::activityTitleChanged, &model,
                         [&] { titles.push_back(model.activityTitle()); });
        QCoro::waitFor(model.bootstrap());
        settle(model);
        QObject::disconnect(&model, &AppModel::activityTitleChanged, &model, nullptr);
        return titles;
    }
    // Runs the event loop until `done` holds; the bound only keeps a broken test from hanging.
    // For work on the long-work pool that cannot simply be waited for (a scan waits on the
    // GUI thread for each progress report; a gated call waits for the test).
    // Gives up only after 600,000 rounds (each sleeps at least 0.5 ms, so five minutes at the
    // least, however quick the machine): a bound for a broken test, not a pace the work must keep.
    static bool runUntil(AppModel& model, const std::function<bool()>& done) {
        for (int round = 0; round < 600000; ++round) {
            if (done()) {
                settle(model);
                return true;
            }
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        return done();
    }
    // Waits until a call of `operation` is held (the gateway holds it: hold(operation)), lets
    // it go and destroys the model before the task awaiting the call resumes; the event loop
    // then resumes it with the model gone. Resumption always comes from the event loop, so a
    // task that touches its model after an await without testing for it fails here (under
    // AddressSanitizer: a use after free).
    void destroyDuringHeldCall(std::unique_ptr<AppModel>& model, const std::string& operation) {
        // The bound only keeps a broken test from hanging (each round sleeps at least 0.5 ms).
        for (int round = 0; round < 600000 && gateway_->gated(operation) == 0; ++round) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        ASSERT_EQ(gateway_->gated(operation), 1) << operation << " was never called";
        gateway_->release(operation);
        model.reset();  // waits for the call to end; its task has not resumed yet
        for (int round = 0; round < 20; ++round) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }
    // settle() for commands whose work runs on the long-work pool as well.
    static void settleLongWork(AppModel& model) {
        for (int round = 0; round < 20; ++round) {
            model.pools().longWork().waitForDone();
            settle(model);
        }
    }
    // The dumps written so far (after the defaults writer has caught up).
    std::vector<DiagnosticsLog::Dump> dumps(AppModel& model) {
        model.defaultsWriter().flush();
        return DiagnosticsLog::dumps(*defaults_);
    }
    std::vector<std::pair<std::string, std::string>> dumpTexts(AppModel& model) {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& d : dumps(model)) out.emplace_back(d.context.value_or(""), d.message);
        return out;
    }

    std::shared_ptr<platform::MemoryKeyValueStore> defaults_ = std::make_shared<platform::MemoryKeyValueStore>();
    std::shared_ptr<ScriptedCoreGateway> gateway_;
    // The recurring tasks' timers; advancing them moves clock_ too.
    std::shared_ptr<FakeTimerSource> timers_ = std::make_shared<FakeTimerSource>(clock_);
};

}  // namespace vandrel::test
