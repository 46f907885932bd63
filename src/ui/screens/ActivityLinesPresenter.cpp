// The activity lines (see ActivityLinesPresenter.h).
#include "ui/screens/ActivityLinesPresenter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app_model/AppModel.h"

namespace vandrel {

namespace {

QString qt(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

std::string elapsedClockText(Duration elapsed) {
    // The cast cuts towards zero, so 75.9 seconds read as 1:15, and the clock goes from 59:59 to
    // 1:00:00 at 3600 seconds.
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
    // Compared in whole seconds, as displayed: 65.9 and 65.2 seconds are equal and show no phase,
    // while 125 and 40 seconds give "Прошло 2:05, этап 0:40".
    if (std::chrono::duration_cast<std::chrono::seconds>(sinceActivity) >
        std::chrono::duration_cast<std::chrono::seconds>(sincePhase))
        line += ", этап " + elapsedClockText(sincePhase);
    return line;
}

ActivityLinesPresenter::ActivityLinesPresenter(QObject* parent) : QObject(parent) {}

QObject* ActivityLinesPresenter::model() const { return modelObject_; }

void ActivityLinesPresenter::setModel(QObject* model) {
    if (model == modelObject_) return;
    // Drops every connection from the old model to this object, so it can no longer trigger a
    // refresh.
    if (model_) disconnect(model_, nullptr, this, nullptr);
    modelObject_ = model;
    // Null for an object of another type, while modelObject_ still returns that object to QML.
    model_ = qobject_cast<AppModel*>(model);
    if (model_) {
        for (auto signal : {&AppModel::activityTitleChanged, &AppModel::activityDetailChanged,
                            &AppModel::activityProgressChanged, &AppModel::activityNeedsAttentionChanged,
                            &AppModel::activityStartedAtChanged, &AppModel::activityPhaseStartedAtChanged,
                            &AppModel::errorMessageChanged, &AppModel::recoveryChanged})
            connect(model_, signal, this, &ActivityLinesPresenter::refresh);
    }
    // Runs before modelChanged so that its listeners already read the new model's values.
    refresh();
    emit modelChanged();
}

QString ActivityLinesPresenter::currentElapsedLine() const {
    // Needs a model; both callers check first. One reading of the clock serves both durations, so
    // they cannot drift apart.
    const SystemTime now = model_->clock().now();
    return qt(activityElapsedLine(now - model_->activityStartedAt(), now - model_->activityPhaseStartedAt()));
}

void ActivityLinesPresenter::tick() {
    if (!model_) return;
    const QString line = currentElapsedLine();
    // Ticks within the same displayed second emit nothing and cause no needless binding updates.
    if (line == elapsedLine_) return;
    elapsedLine_ = line;
    emit changed();
}

void ActivityLinesPresenter::refresh() {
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
    // std::clamp would pass NaN through, so a non-finite value becomes 0; that includes infinity,
    // which does not become 1.
    progress_ = std::isfinite(progress) ? std::clamp(progress, 0.0, 1.0) : 0.0;
    needsAttention_ = model_->activityNeedsAttention();
    errorMessage_ = qt(model_->errorMessage().value_or(""));
    recoveryMessage_ = qt(model_->recovery().message);
    elapsedLine_ = currentElapsedLine();
    emit changed();
}

}  // namespace vandrel
