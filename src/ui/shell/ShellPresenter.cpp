// The shell's presenter (see ShellPresenter.h).
#include "ui/shell/ShellPresenter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app_model/AppModel.h"
#include "ui/shell/VandrelRoute.h"

namespace vandrel {

namespace {

QString qt(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

std::string elapsedClockText(Duration elapsed) {
    const long long total = std::max<long long>(0, std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
    char text[32];
    if (total < 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
    }
    return text;
}

std::string activityElapsedLine(Duration sinceActivity, Duration sincePhase) {
    std::string line = "Прошло " + elapsedClockText(sinceActivity);
    if (std::chrono::duration_cast<std::chrono::seconds>(sinceActivity) >
        std::chrono::duration_cast<std::chrono::seconds>(sincePhase))
        line += ", этап " + elapsedClockText(sincePhase);
    return line;
}

ShellPresenter::ShellPresenter(QObject* parent) : QObject(parent) {
    route_ = qt(std::string(rawValue(kDefaultVandrelRoute)));
}

QObject* ShellPresenter::model() const { return modelObject_; }

void ShellPresenter::setModel(QObject* model) {
    if (model == modelObject_) return;
    if (model_) disconnect(model_, nullptr, this, nullptr);
    modelObject_ = model;
    model_ = qobject_cast<AppModel*>(model);
    if (model_) {
        for (auto signal : {&AppModel::activityTitleChanged, &AppModel::activityDetailChanged,
                            &AppModel::activityProgressChanged, &AppModel::activityNeedsAttentionChanged,
                            &AppModel::activityStartedAtChanged, &AppModel::activityPhaseStartedAtChanged,
                            &AppModel::errorMessageChanged, &AppModel::recoveryChanged})
            connect(model_, signal, this, &ShellPresenter::refresh);
        const auto stored = model_->defaults().string(std::string(kVandrelRouteKey));
        const auto route = stored ? vandrelRouteFromRaw(*stored) : std::nullopt;
        route_ = qt(std::string(rawValue(route.value_or(kDefaultVandrelRoute))));
    }
    refresh();
    emit modelChanged();
    emit routeChanged();
}

QStringList ShellPresenter::routes() const {
    QStringList list;
    for (VandrelRoute route : kVandrelRoutes) list << qt(std::string(rawValue(route)));
    return list;
}

int ShellPresenter::routeIndex() const { return static_cast<int>(routes().indexOf(route_)); }

void ShellPresenter::selectRouteAt(int index) {
    const QStringList all = routes();
    if (index >= 0 && index < all.size()) selectRoute(all[index]);
}

void ShellPresenter::selectRoute(const QString& route) {
    const auto chosen = vandrelRouteFromRaw(route.toStdString());
    if (!chosen || route == route_) return;
    route_ = route;
    if (model_) model_->defaultsWriter().set(std::string(kVandrelRouteKey), std::string(rawValue(*chosen)));
    emit routeChanged();
}

QString ShellPresenter::currentElapsedLine() const {
    const SystemTime now = model_->clock().now();
    return qt(activityElapsedLine(now - model_->activityStartedAt(), now - model_->activityPhaseStartedAt()));
}

void ShellPresenter::tick() {
    if (!model_) return;
    const QString line = currentElapsedLine();
    if (line == elapsedLine_) return;
    elapsedLine_ = line;
    emit changed();
}

void ShellPresenter::refresh() {
    if (!model_) {
        activityTitle_ = activityDetail_ = elapsedLine_ = errorMessage_ = recoveryMessage_ = QString();
        progressKnown_ = needsAttention_ = false;
        progress_ = 0;
        emit changed();
        return;
    }
    activityTitle_ = qt(model_->activityTitle());
    activityDetail_ = qt(model_->activityDetail());
    progressKnown_ = model_->activityProgress().has_value();
    const double progress = model_->activityProgress().value_or(0.0);
    progress_ = std::isfinite(progress) ? std::clamp(progress, 0.0, 1.0) : 0.0;
    needsAttention_ = model_->activityNeedsAttention();
    errorMessage_ = qt(model_->errorMessage().value_or(""));
    recoveryMessage_ = qt(model_->recovery().message);
    elapsedLine_ = currentElapsedLine();
    emit changed();
}

}  // namespace vandrel
