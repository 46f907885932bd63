/*
 * Turns the model's catalog state into one SignInView and forwards the screen's commands to the
 * model. The watched signals, a change of model and the model's destruction all lead to
 * recompute(), which rebuilds the view from fresh inputs and announces it if it differs. Without a
 * model the inputs other than the server host keep their defaults.
 */
#include "ui/screens/CatalogSignInPresenter.h"

#include "app_model/AppModel.h"
#include "model/CatalogServerAddress.h"

namespace vandrel {

namespace {

constexpr void (AppModel::*kSignInSignals[])() = {
    &AppModel::catalogServerUnavailableChanged,
    &AppModel::catalogAuthorizationChanged,
    &AppModel::catalogSyncMessageChanged,
    &AppModel::catalogSyncBusyChanged,
};

}  // namespace

CatalogSignInPresenter::CatalogSignInPresenter(QObject* parent) : QObject(parent) { recompute(); }

QObject* CatalogSignInPresenter::model() const { return model_; }

// An object of another type casts to null, which detaches the current model.
void CatalogSignInPresenter::setModel(QObject* model) {
    auto* appModel = qobject_cast<AppModel*>(model);
    if (model_ == appModel) return;
    // Otherwise the previous model's signals would go on triggering recompute().
    if (model_) disconnect(model_, nullptr, this, nullptr);
    model_ = appModel;
    if (model_) {
        for (auto signal : kSignInSignals) connect(model_, signal, this, &CatalogSignInPresenter::recompute);
        // QPointer is already null when destroyed is emitted, so this recompute() does not read
        // the dying model.
        connect(model_, &QObject::destroyed, this, &CatalogSignInPresenter::recompute);
    }
    emit modelChanged();
    recompute();
}

void CatalogSignInPresenter::recompute() {
    SignInInputs in;
    in.serverHost = catalogServerHost();
    if (model_) {
        in.serverUnavailable = model_->catalogServerUnavailable();
        in.waiting = model_->catalogAuthorization().has_value();
        in.message = model_->catalogSyncMessage();
        in.busy = model_->catalogSyncBusy();
        in.appVersion = model_->appVersionString();
        in.appBuild = model_->appBuildString();
    }
    SignInView next = signInView(in);
    if (next == view_) return;
    view_ = std::move(next);
    emit changed();
}

void CatalogSignInPresenter::connectDevice() {
    if (model_) model_->connectCatalogDevice();
}

void CatalogSignInPresenter::poll() {
    if (model_) model_->pollCatalogAuthorization();
}

void CatalogSignInPresenter::reopenApprovalPage() {
    if (model_) model_->reopenCatalogApprovalPage();
}

void CatalogSignInPresenter::bypass() {
    if (model_) model_->setCatalogGateBypassed(true);
}

}  // namespace vandrel
