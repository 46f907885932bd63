/*
 * Supplies the sidebar with its route list, project counts, status rows, update section and
 * version line. Each group of model signals leads to one refresh method, which recomputes its
 * values and emits its own signal only when something differs. The refresh methods also accept a
 * missing model and then fall back to zero or empty inputs, so setting, clearing and losing the
 * model share one path.
 */
#include "ui/shell/SidebarPresenter.h"

#include <QVariantMap>

#include <tuple>
#include <utility>

#include "app_model/AppModel.h"
#include "ui/shell/ChangedValue.h"
#include "ui/shell/AttentionStates.h"

namespace vandrel {

SidebarPresenter::SidebarPresenter(QObject* parent) : QObject(parent) {}

QObject* SidebarPresenter::model() const { return model_.data(); }

// An object that is no AppModel casts to null and so clears the model.
void SidebarPresenter::setModel(QObject* model) { setAppModel(qobject_cast<AppModel*>(model)); }

void SidebarPresenter::setAppModel(AppModel* model) {
    if (model_ == model) return;
    if (model_) disconnect(model_, nullptr, this, nullptr);
    model_ = model;
    if (model_) {
        connect(model_, &AppModel::queueChanged, this, &SidebarPresenter::refreshCounts);
        for (auto signal : {&AppModel::catalogSyncSettingsChanged, &AppModel::sharedCatalogNameChanged,
                            &AppModel::catalogAccountLabelChanged, &AppModel::dropboxConnectedChanged,
                            &AppModel::dropboxAccountLabelChanged})
            connect(model_, signal, this, &SidebarPresenter::refreshStatus);
        connect(model_, &AppModel::updateStateChanged, this, &SidebarPresenter::refreshUpdate);
        // Qt clears guarded pointers before it emits destroyed, so these refreshes already see no
        // model and reset the values. With `this` as context, the disconnect above removes this
        // connection too.
        connect(model_, &QObject::destroyed, this, [this] {
            refreshCounts();
            refreshStatus();
            refreshUpdate();
        });
        // Read once per model; no signal refreshes the version line later.
        versionLine_ = QString::fromStdString("Версия " + model_->appVersionString() + " · сборка " +
                                              model_->appBuildString());
    } else {
        versionLine_.clear();
    }
    // Goes out before the refreshes, so the counts, rows and update section follow with their own
    // signals.
    emit modelChanged();
    refreshCounts();
    refreshStatus();
    refreshUpdate();
}

QVariantList SidebarPresenter::routes() {
    QVariantList out;
    for (VandrelRoute route : kVandrelRoutes) {
        out.push_back(QVariantMap{{"title", toQml(route)}, {"symbol", toQml(routeSymbol(route))}});
    }
    return out;
}

QString SidebarPresenter::queueBadge() const {
    // Zero gives an empty text instead of "0"; the digits are not grouped, so 1200 reads "1200".
    return remainingCount_ > 0 ? QString::number(remainingCount_) : QString();
}

QString SidebarPresenter::attentionText() const {
    return attentionCount_ > 0 ? QStringLiteral("Требует внимания · ") + QString::number(attentionCount_) : QString();
}

QString SidebarPresenter::updateKind() const { return toQml(update_.kind); }

void SidebarPresenter::refreshCounts() {
    std::int64_t remaining = 0, attention = 0;
    if (model_) {
        remaining = remainingProjectCount(model_->queue());
        attention = attentionProjectCount(model_->queue());
    }
    // The single | is deliberate: || would stop at the first difference and leave the attention
    // count stale. With remaining going from 3 to 2 and attention from 1 to 0, both are stored and
    // one signal is sent.
    const bool changed = assignChanged(remainingCount_, remaining) | assignChanged(attentionCount_, attention);
    if (changed) emit countsChanged();
}

void SidebarPresenter::refreshStatus() {
    // A named empty value, so that the reference below has something to bind to without a model.
    const std::optional<CatalogSyncSettings> noSettings;
    const auto& settings = model_ ? model_->catalogSyncSettings() : noSettings;
    const auto label = [&](const std::optional<std::string>& (AppModel::*field)() const) {
        // data() is needed because QPointer offers no ->* operator for the getter passed in.
        return model_ ? (model_.data()->*field)() : std::optional<std::string>();
    };
    // As with the counts, | makes all three rows update before the one signal.
    const bool changed =
        assignChanged(catalog_, catalogStatusRow(settings, label(&AppModel::sharedCatalogName))) |
        assignChanged(account_, accountStatusRow(settings, label(&AppModel::catalogAccountLabel))) |
        assignChanged(cloud_, cloudStatusRow(model_ && model_->dropboxConnected(), label(&AppModel::dropboxAccountLabel)));
    if (changed) emit statusChanged();
}

void SidebarPresenter::refreshUpdate() {
    // Without a model the section returns to its default-constructed value.
    if (assignChanged(update_, model_ ? sidebarUpdateSection(model_->updateState()) : SidebarUpdateSection{}))
        emit updateChanged();
}

void SidebarPresenter::installUpdate() {
    // In any state other than Available, get_if yields null and the press does nothing.
    if (!model_) return;
    // A copy: the call moves the state on, which frees the candidate the state held.
    if (const auto* available = std::get_if<update_check::Available>(&model_->updateState()))
        model_->installUpdate(UpdateCandidate(available->candidate));
}

}  // namespace vandrel
