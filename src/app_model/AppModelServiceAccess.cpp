// The service-access loop: once a minute, while the user allows it, the catalog server's
// pending probe requests are answered with status snapshots, three at most, one at a time.
// It only reads (through the snapshot) and talks to the server; it shows nothing.
#include "app_model/AppModel.h"
#include "app_model/ContinuousSleep.h"
#include "catalog/CatalogUpdateFlag.h"
#include "model/CatalogServerAddress.h"

namespace vandrel {

namespace {

using namespace std::chrono_literals;

// The wait starts when a pass has ended, so this is the gap between passes and not a fixed beat: a
// pass of 20 s puts 80 s between two starts.
constexpr Duration kServiceAccessPeriod = 60s;
constexpr std::size_t kProbesPerPass = 3;

}  // namespace

void AppModel::startServiceAccess() {
    if (serviceAccessTask || !core) return;
    ModelTask task;
    const std::stop_token stop = task.stopToken();
    // Stored before the loop is called, because a QCoro coroutine runs at once up to its first
    // suspension and a filled serviceAccessTask is what keeps a second loop from starting. The
    // token is taken earlier, as task is moved from here.
    serviceAccessTask.emplace(std::move(task));
    runServiceAccessLoop(QPointer<AppModel>(this), stop);
}

QCoro::Task<> AppModel::runServiceAccessLoop(QPointer<AppModel> model, std::stop_token stop) {
    while (!stop.stop_requested() && model) {
        auto pass = model->answerServiceProbes();
        co_await std::move(pass);
        // The model may have been destroyed while the pass was suspended; model is then null and
        // timers() could not be called.
        if (!model) co_return;
        auto sleep = continuousSleep(model->timers(), kServiceAccessPeriod, stop);
        co_await std::move(sleep);
    }
}

// An empty result does not end the pass: answerServiceProbes then uses the engine's own service
// calls in place of the catalog ones.
std::optional<CatalogSyncSettings> AppModel::makeServiceAccessCatalogService() const {
    if (!catalogSyncSettings_ || !catalogSyncSettings_->enabled) return std::nullopt;
    if (isUpdateInstalling()) return std::nullopt;
    try {
        requireTrustedCatalogServerURL(catalogSyncSettings_->serverURL);
    } catch (...) {
        return std::nullopt;
    }
    return catalogSyncSettings_;
}

QCoro::Task<> AppModel::answerServiceProbes() {
    if (!serviceAccessEnabled_ || !core) co_return;
    QPointer<AppModel> self(this);
    const std::shared_ptr<CoreGateway> engine = core;
    // Settled once per pass, so the fetch and the uploads take the same route even if the settings
    // change in between.
    const std::optional<CatalogSyncSettings> service = makeServiceAccessCatalogService();

    std::optional<std::vector<CatalogProbeRequest>> requests;
    try {
        auto fetch = onLongWork(*pools_, [engine, service] {
            return service ? engine->fetchProbeRequests(*service) : engine->fetchServiceProbeRequests();
        });
        requests = co_await std::move(fetch);
    } catch (...) {
        co_return;  // the next pass fetches again
    }
    if (!self || !requests) co_return;

    std::vector<CatalogProbeRequest> chosen;
    for (const auto& request : *requests) {
        if (chosen.size() == kProbesPerPass) break;
        // Skipped ids take no slot: of five requests with the first two skipped, the third, fourth
        // and fifth are chosen.
        if (!skippedProbeRequests_.count(request.requestId)) chosen.push_back(request);
    }
    for (const auto& request : chosen) {
        const std::vector<std::string> sections = knownProbeSections(request);
        auto build = buildServiceStatusSnapshot(sections);
        const json snapshot = co_await std::move(build);
        if (!self) co_return;
        const std::optional<std::string> answer = encodeProbeAnswer(snapshot);
        if (!answer) {
            recordApplicationEvent("service_probe_skipped", "request=" + request.requestId + " answer not encodable");
            // Remembered so that later passes do not build it again. Only a new id joins the order
            // list, which keeps set and list in step; beyond the limit the oldest id is forgotten
            // and may be tried again.
            if (skippedProbeRequests_.insert(request.requestId).second) {
                skippedProbeOrder_.push_back(request.requestId);
                if (skippedProbeOrder_.size() > kRememberedSkippedProbes) {
                    skippedProbeRequests_.erase(skippedProbeOrder_.front());
                    skippedProbeOrder_.pop_front();
                }
            }
            continue;
        }
        bool accepted = false;
        try {
            auto upload = onLongWork(*pools_, [engine, service, id = request.requestId, body = *answer] {
                return service ? engine->uploadProbeResult(*service, id, body) : engine->answerServiceProbe(id, body);
            });
            accepted = co_await std::move(upload);
        } catch (...) {
            accepted = false;
        }
        if (!self) co_return;
        if (service)
            recordApplicationEvent("service_probe_answered", "request=" + request.requestId +
                                                                 " accepted=" + (accepted ? "true" : "false"));
        // A failed upload is recorded too, with accepted false. Its id is not put among the
        // skipped ones, so a later pass may choose it again.
        recordServiceAccessAnswer(ServiceAccessAnswerRecord{request.requestId, clock_->now(), sections, accepted});
    }
}

// Puts the new record first and drops an older one with the same id: A added to [B, A] gives [A,
// B]. The resize then cuts from the old end.
void AppModel::recordServiceAccessAnswer(ServiceAccessAnswerRecord record) {
    std::vector<ServiceAccessAnswerRecord> list{record};
    for (const auto& old : serviceAccessRecent_)
        if (old.id != record.id) list.push_back(old);
    if (list.size() > kServiceAccessRecentAnswersKept) list.resize(kServiceAccessRecentAnswersKept);
    setServiceAccessRecent(list);
    defaultsWriter_->enqueue(
        [list](platform::KeyValueStore& store) { saveRecentServiceAccessAnswers(list, store); });
}

}  // namespace vandrel
