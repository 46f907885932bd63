#pragma once
// The track runs' tests: a model over the real engine with queue jobs seeded into its
// database, the engine's run replaced by a script (what a run leaves in the store), and a
// notification center that records what it was asked to show.
#include <mutex>
#include <string>
#include <vector>

#include "QueueDisplayTestSupport.h"
#include "app_model/NotificationCenter.h"

namespace vandrel::test {

class RecordingNotificationCenter final : public NotificationCenter {
public:
    void setStatus(Authorization status, bool grants = true) {
        std::lock_guard lock(mutex_);
        status_ = status;
        grants_ = grants;
    }
    std::vector<NotificationRequest> posted() const {
        std::lock_guard lock(mutex_);
        return posted_;
    }
    int authorizationRequests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

    Authorization authorizationStatus() override {
        std::lock_guard lock(mutex_);
        return status_;
    }
    bool requestAuthorization() override {
        std::lock_guard lock(mutex_);
        ++requests_;
        return grants_;
    }
    void post(const NotificationRequest& request) override {
        std::lock_guard lock(mutex_);
        posted_.push_back(request);
    }

private:
    mutable std::mutex mutex_;
    Authorization status_ = Authorization::authorized;
    bool grants_ = true;
    int requests_ = 0;
    std::vector<NotificationRequest> posted_;
};

class TrackRunTest : public QueueDisplayTest {
protected:
    // The model with the recording center; the engine's runs do nothing unless scripted.
    std::unique_ptr<AppModel> makeRunModel() {
        AppModelEnvironment env = environment();
        env.notifications = center_;
        auto model = std::make_unique<AppModel>(std::move(env), false);
        gateway_->scriptRunQueue([](bool, MediaTrack) {});
        return model;
    }
    // Lets the started runs and every task after them finish.
    static void finishRuns(AppModel& model) { settleLongWork(model); }

    std::string jobState(const std::string& job) {
        return value("SELECT state FROM jobs WHERE id='" + job + "';").value_or("");
    }
    std::vector<std::string> postedIdentifiers() const {
        std::vector<std::string> out;
        for (const auto& request : center_->posted()) out.push_back(request.identifier);
        return out;
    }

    std::shared_ptr<RecordingNotificationCenter> center_ = std::make_shared<RecordingNotificationCenter>();
};

}  // namespace vandrel::test
