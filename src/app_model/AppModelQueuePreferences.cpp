// The queue's preferences on the settings screen: the download bandwidth limit shared by
// every stream, and keeping the computer awake during transfers. (Automatic resumption is
// one of the persisted toggles of AppModelPreferences.cpp.)
#include <algorithm>
#include <charconv>

#include "app_model/AppModel.h"
#include "app_model/UserLocale.h"

namespace vandrel {

namespace {
constexpr double kLargestLimitMbps = 10000;

// The whole text as a decimal number in the C locale: nothing before or after it.
std::optional<double> parseWholeNumber(const std::string& text) {
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || stop != end) return std::nullopt;
    return value;
}

QCoro::Task<> applyBandwidthLimit(QPointer<AppModel> model, std::shared_ptr<CoreGateway> engine,
                                  std::optional<double> limit) {
    std::optional<std::string> failure;
    try {
        auto apply = onWorker(model->pools(), [engine, limit] {
            engine->setBandwidthLimit(limit);
            engine->saveBandwidthLimit(limit);
        });
        co_await std::move(apply);
    } catch (...) {
        failure = errorDescription(std::current_exception());
    }
    if (!model) co_return;
    if (failure) model->setErrorMessage("Лимит скорости не сохранён: " + *failure);
    else model->setConfiguredBandwidthMbps(limit);
}

QCoro::Task<> switchPreventSleep(QPointer<AppModel> model, std::shared_ptr<CoreGateway> engine, bool enabled) {
    auto call = onWorker(model->pools(), [engine, enabled] { engine->setPreventSleep(enabled); });
    co_await std::move(call);
}
}  // namespace

void AppModel::applyBandwidthChoice() {
    if (!core) return;
    std::optional<double> limit;
    if (bandwidthChoice() == "custom") {
        std::string text = customBandwidthMbps();
        std::replace(text.begin(), text.end(), ',', '.');
        limit = parseWholeNumber(text);
        if (!limit || !(*limit > 0) || *limit > kLargestLimitMbps) {
            setErrorMessage("Введите скорость больше 0 и не выше 10000 Mbps.");
            return;
        }
    } else if (bandwidthChoice() != "unlimited") {
        limit = parseWholeNumber(bandwidthChoice());
    }
    applyBandwidthLimit(QPointer<AppModel>(this), core, limit);  // fire-and-forget
}

std::string AppModel::bandwidthDescription() const {
    const std::optional<double>& mbps = configuredBandwidthMbps();
    if (!mbps) return "Без ограничения";
    return "Ограничено до " + userLocaleNumber(*mbps) + " Mbps (" + userLocaleNumber(*mbps * 0.125) + ") MB/s";
}

void AppModel::setPreventSleep(bool enabled) {
    setPreventSleepValue(enabled);
    if (core) switchPreventSleep(QPointer<AppModel>(this), core, enabled);
}

}  // namespace vandrel
