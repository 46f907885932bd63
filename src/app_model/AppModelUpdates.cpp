// The update-check commands: the feed URL, one check, the six-hour loop, and the program's
// version, build and signing-key test they rest on.
#include <chrono>
#include <variant>

#include "update/UpdateService.h"
#include "app_model/AppModel.h"
#include "model/CatalogServerAddress.h"
#include "model/DiagnosticsLog.h"
#include "support/Codec.h"
#include "support/Numbers.h"

namespace vandrel {

using namespace std::chrono_literals;

namespace {
constexpr Duration kUpdateCheckPeriod = 21'600s;
constexpr const char* kUnusableFeedURL = "Укажите HTTPS URL небольшого update manifest.";

// White space and line breaks from both ends.
std::string trimmedFeedText(std::string_view text) {
    constexpr std::string_view kSpace = " \t\n\r\v\f";
    const auto first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(kSpace) - first + 1));
}
}  // namespace

std::string AppModel::appVersionString() const { return appVersion_.empty() ? "0.15.26" : appVersion_; }

std::string AppModel::appBuildString() const { return appBuild_.empty() ? "79" : appBuild_; }

bool AppModel::updateSigningPublicKey() const {
    if (!updateSigningKey_) return false;
    const auto key = base64Decode(*updateSigningKey_);
    return key && key->size() == 32;
}

void AppModel::applyUpdateFeedURL() {
    // An installation owns the update state until it ends: a check would hide it.
    if (updateInstallRunning()) return;
    std::string feedURL = trimmedFeedText(updateFeedURL());
    if (feedURL.empty() || !urlParts(feedURL)) {
        setUpdateState(update_check::Failed{kUnusableFeedURL});
        return;
    }
    defaultsWriter_->set("updateFeedURL", feedURL);
    setUpdateState(update_check::Checking{});
    checkForUpdates(std::move(feedURL));  // fire-and-forget
}

QCoro::Task<> AppModel::checkForUpdates(std::string feedURL) {
    QPointer<AppModel> self(this);
    const std::string version = appVersionString();
    const std::optional<std::int64_t> build = numbers::parseInt(appBuildString());
    std::optional<UpdateCheckState> result;
    std::string failure;
    try {
        auto check = onLongWork(*pools_, [service = updateService, feedURL = std::move(feedURL), version, build] {
            return service->checkForUpdate(feedURL, version, build);
        });
        result = co_await std::move(check);
    } catch (...) {
        failure = errorDescription(std::current_exception());
    }
    if (!self) co_return;
    // An installation started meanwhile owns the state; the answer is dropped.
    if (updateInstallRunning()) co_return;
    if (result) {
        setUpdateState(std::move(*result));
        co_return;
    }
    defaultsWriter_->enqueue([at = clock_->now()](platform::KeyValueStore& store) {
        DiagnosticsLog::record(DiagnosticCode::updateDownloadFailed, at, store);
    });
    setUpdateState(update_check::Failed{std::move(failure)});
}

QCoro::Task<> AppModel::runUpdateCheckLoop(QPointer<AppModel> model, std::stop_token stop) {
    for (;;) {
        auto period = sleepOnePeriod(model, kUpdateCheckPeriod, stop);
        if (!co_await std::move(period)) co_return;
        // An offer shown is never replaced by a later check of the loop.
        if (model->updateSigningPublicKey() && !std::holds_alternative<update_check::Available>(model->updateState()))
            model->applyUpdateFeedURL();
    }
}

}  // namespace vandrel
