/*
 * Decides whether the catalog gate or banner surrounds the screens, and runs the start-up steps
 * while the working layout is shown. Model signals lead to recompute(), which feeds the two pure
 * rules and signals only the flags that changed. layoutShown() and layoutHidden() form a pair: the
 * first attaches to the system events and launches the coroutine, the second detaches and requests
 * its stop. The coroutine looks at that request only between awaited steps, through a token and
 * guarded pointers, so it may outlive the presenter.
 */
#include "ui/shell/ShellPresenter.h"

#include <utility>

#include "app_model/AppModel.h"
#include "app_model/SystemEventForwarder.h"

namespace vandrel {

bool shouldShowCatalogGate(const CatalogGateInputs& in) {
    if (in.isBootstrapping || in.catalogEnabled || in.gateBypassed) return false;
    return !in.everPaired;
}

// The counterpart of the gate. For a catalog that is off and never paired, with start-up over,
// gateBypassed = false gives the gate, and true gives the banner instead.
bool shouldShowCatalogBanner(const CatalogGateInputs& in) {
    if (in.isBootstrapping || in.catalogEnabled) return false;
    return in.everPaired || in.gateBypassed;
}

ShellPresenter::ShellPresenter(QObject* parent) : QObject(parent) {}

ShellPresenter::~ShellPresenter() { layoutHidden(); }

QObject* ShellPresenter::model() const { return modelObject_; }

void ShellPresenter::setModel(QObject* model) {
    if (model == modelObject_) return;
    // Must come before the switch: the running task and the attached forwarder belong to the old
    // model. The layout counts as hidden afterwards, so layoutShown() has to be called again for
    // the new model.
    layoutHidden();
    if (model_) disconnect(model_, nullptr, this, nullptr);
    modelObject_ = model;
    model_ = qobject_cast<AppModel*>(model);
    if (model_) {
        for (auto signal : {&AppModel::isBootstrappingChanged, &AppModel::catalogSyncSettingsChanged,
                            &AppModel::catalogGateBypassedChanged, &AppModel::catalogEverPairedChanged,
                            &AppModel::catalogSyncBusyChanged})
            connect(model_, signal, this, &ShellPresenter::recompute);
    }
    recompute();
    emit modelChanged();
}

void ShellPresenter::setHost(ShellHost* host) {
    if (host == host_) return;
    host_ = host;
    emit hostChanged();
}

void ShellPresenter::recompute() {
    CatalogGateInputs in;
    if (model_) {
        const auto& settings = model_->catalogSyncSettings();
        in = {model_->isBootstrapping(), settings && settings->enabled, model_->catalogGateBypassed(),
              model_->catalogEverPaired()};
    }
    const bool gate = model_ && shouldShowCatalogGate(in);
    const bool banner = model_ && shouldShowCatalogBanner(in);
    // Without a model the button stays enabled, matching the field's initial value;
    // connectCatalog() then returns early.
    const bool connect = !model_ || !model_->catalogSyncBusy();
    if (std::exchange(showGate_, gate) != gate) emit showGateChanged();
    if (std::exchange(showBanner_, banner) != banner) emit showBannerChanged();
    if (std::exchange(connectEnabled_, connect) != connect) emit connectEnabledChanged();
}

void ShellPresenter::connectCatalog() {
    if (!model_ || !connectEnabled_) return;
    // For a catalog never paired, clearing the bypass turns the banner into the gate.
    model_->setCatalogGateBypassed(false);
    model_->connectCatalogDevice();
}

void ShellPresenter::layoutShown() {
    if (layoutActive_ || !model_) return;
    layoutActive_ = true;
    // Remembered so that layoutHidden() detaches the very forwarder attached here, even if the
    // model's pointer differs by then.
    attachedTo_ = model_->systemEvents;
    if (attachedTo_) attachedTo_->attach();
    startUp_.emplace();
    runStartUpTask(startUp_->stopToken());  // fire-and-forget; it stops at the token
    emit layoutActiveChanged();
}

void ShellPresenter::layoutHidden() {
    if (!layoutActive_) return;
    layoutActive_ = false;
    startUp_.reset();  // cancels
    if (attachedTo_) attachedTo_->detach();
    attachedTo_ = nullptr;
    emit layoutActiveChanged();
}

QCoro::Task<> ShellPresenter::runStartUpTask(std::stop_token stop) {
    // Members are read only here, before the first suspension. After it the presenter, model or
    // host may be gone, so the rest works through these guarded locals.
    QPointer<ShellPresenter> self(this);
    QPointer<AppModel> model(model_);
    QPointer<ShellHost> host(host_);
    if (host) {
        auto ready = host->readyForStartUp();
        co_await std::move(ready);
        if (!model || stop.stop_requested()) co_return;
    }
    model->startServiceAccess();
    if (model->isBootstrapping() && !model->bootstrapStarted) {
        // Claimed before the next await, so another start-up task that runs meanwhile finds the
        // flag set and skips the check.
        model->bootstrapStarted = true;
        if (host) {
            auto waiting = host->beforeStartUpCheck();
            co_await std::move(waiting);
        }
        // Once claimed the check runs, also when the layout went meanwhile.
        if (!model) co_return;
        auto check = model->bootstrap();
        co_await std::move(check);
    }
    if (!model || stop.stop_requested()) co_return;
    model->startQueueMonitor();
    if (auto engine = model->core) {
        // Model and engine are passed as parameters because those are copied into the coroutine's
        // frame; captures would die with the temporary lambda at its first suspension. The task is
        // not awaited, so the finish below may be announced before the reload ends.
        [](QPointer<AppModel> model, std::shared_ptr<CoreGateway> engine) -> QCoro::Task<> {
            if (!model) co_return;
            auto reload = model->reloadProjectArchiveLocations(std::move(engine));
            co_await std::move(reload);
        }(model, std::move(engine));
    }
    if (host) host->startUpTaskFinished();
    if (self) emit self->startUpTaskFinished();
}

}  // namespace vandrel
