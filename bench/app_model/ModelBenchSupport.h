#pragma once
// What the view model's benchmarks share: the GUI-thread probe, percentiles, the machine's
// load line, a model over a given engine and the cloud token of the fake cloud.
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app_model/AppModel.h"
#include "cloud/DropboxOAuthToken.h"
#include "platform/KeyValueStore.h"
#include "platform/SecretStore.h"

namespace vandrel::modelbench {

inline constexpr int kProbeMs = 4;

inline double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * double(values.size())))];
}

inline std::string loadavg() {
    std::ifstream in("/proc/loadavg");
    std::string line;
    std::getline(in, line);
    return line;
}

// A 4 ms timer's lateness on the GUI thread, in milliseconds, while it lives.
class StallProbe {
public:
    StallProbe() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(kProbeMs);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const double elapsed = double(clock_.nsecsElapsed()) / 1e6;
            const double late = std::max(0.0, elapsed - kProbeMs);
            if (late > worst_) {
                worst_ = late;
                worstEndedAt_ = double(since_.nsecsElapsed()) / 1e9;
            }
            lateness_.push_back(late);
            clock_.restart();
        });
        clock_.start();
        since_.start();
        timer_.start();
    }
    const std::vector<double>& lateness() const { return lateness_; }
    // Seconds from the probe's start to the end of its longest wait.
    double worstEndedAt() const { return worstEndedAt_; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    QElapsedTimer since_;
    std::vector<double> lateness_;
    double worst_ = 0;
    double worstEndedAt_ = 0;
};

// The model's environment over `gateway`: defaults in memory, no update key.
inline AppModelEnvironment environmentOver(std::shared_ptr<CoreGateway> gateway) {
    AppModelEnvironment env;
    env.defaults = std::make_shared<platform::MemoryKeyValueStore>();
    env.arguments = {"vandrel"};
    env.openEngine = [gateway] { return gateway; };
    env.updateSigningPublicKeyBase64 = std::optional<std::string>();
    return env;
}

// An engine's parts on `database` with the cloud at `cloudOrigin` and a keychain in memory
// holding a token the fake cloud accepts, valid for a day (network monitor and volumes are
// the caller's).
inline VandrelCoreParts fakeCloudParts(const std::filesystem::path& database, const std::string& cloudOrigin) {
    DropboxOAuthToken token;
    token.appKey = "fakeappkey1";
    token.accessToken = "fake-access-token";
    token.refreshToken = "refresh";
    token.expiresAt = Clock::system()->now() + std::chrono::hours(24);
    auto keychain = std::make_shared<KeychainTokenStore>(
        KeychainTokenStore::Options{std::make_shared<platform::MemorySecretStore>()});
    keychain->storeDropboxToken(token.encodeBytes(), keychain::kTokenAccount);
    VandrelCoreParts parts;
    parts.databasePath = database;
    parts.endpoints = DropboxEndpoints::allAt(cloudOrigin);
    parts.keychain = std::move(keychain);
    return parts;
}

}  // namespace vandrel::modelbench
