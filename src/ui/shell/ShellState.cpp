/*
 * Holds the selected route and two sheet flags, and keeps the route in the model's user defaults.
 * The defaults are read once, in setModel(); after that `stored_` mirrors what was read or last
 * written here, and selectRoute() compares with it to avoid needless writes.
 */
#include "ui/shell/ShellState.h"

#include "app_model/AppModel.h"
#include "ui/shell/ScreenSources.h"

namespace vandrel {

namespace {

QString qt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

ShellState::ShellState(QObject* parent) : QObject(parent) {}

QObject* ShellState::model() const { return modelObject_; }

void ShellState::setModel(QObject* model) {
    if (model == modelObject_) return;
    modelObject_ = model;
    model_ = qobject_cast<AppModel*>(model);
    stored_ = model_ ? model_->defaults().string(std::string(kVandrelRouteKey)) : std::nullopt;
    const auto route = stored_ ? vandrelRouteFromRaw(*stored_) : std::nullopt;
    // An unknown stored text shows the default route but stays in `stored_` and is not overwritten
    // here.
    route_ = route.value_or(kDefaultVandrelRoute);
    emit modelChanged();
    emit routeChanged();
}

QString ShellState::route() const { return qt(rawValue(route_)); }

QStringList ShellState::routes() const {
    QStringList list;
    // This list and selectRouteAt() follow kVandrelRoutes, while routeIndex() casts the enum, so
    // both orders have to agree.
    for (VandrelRoute route : kVandrelRoutes) list << qt(rawValue(route));
    return list;
}

// The qualifier is needed: inside the class the plain name finds this member, not the free
// function.
QString ShellState::screenSource() const { return vandrel::screenSource(route_); }
QString ShellState::signInSource() const { return signInScreenSource(); }
QString ShellState::driveWizardSource() const { return vandrel::driveWizardSource(); }

void ShellState::selectRoute(const QString& route) {
    const auto chosen = vandrelRouteFromRaw(route.toStdString());
    if (!chosen) return;
    const std::string raw(rawValue(*chosen));
    // Comes before the comparison with route_: choosing the default route while nothing is stored
    // writes it, though the shown route and its signal stay unchanged.
    if (model_ && stored_ != raw) {
        model_->defaultsWriter().set(std::string(kVandrelRouteKey), raw);
        stored_ = raw;
    }
    if (*chosen == route_) return;
    route_ = *chosen;
    emit routeChanged();
}

void ShellState::selectRouteAt(int index) {
    if (index >= 0 && index < static_cast<int>(kVandrelRoutes.size())) selectRoute(qt(rawValue(kVandrelRoutes[index])));
}

void ShellState::setDriveWizard(bool shown) {
    if (shown == driveWizard_) return;
    driveWizard_ = shown;
    emit driveWizardChanged();
}

void ShellState::setAttentionSheet(bool shown) {
    if (shown == attentionSheet_) return;
    attentionSheet_ = shown;
    emit attentionSheetChanged();
}

}  // namespace vandrel
