/*
 * Turns the model's pending questions and error into flags and texts for QML, and turns the user's
 * answers back into model calls. Data flows one way: a model signal runs recompute(), which
 * rereads all the fields and emits one shared signal. An answer never touches the shown flags
 * here; it changes the model, and the dialog closes when the model's own change signal brings
 * recompute() round again. Each accept method acts first and then goes through its close method.
 */
#include "ui/shell/ShellDialogsPresenter.h"

#include "app_model/AppModel.h"
#include "model/DisplayTexts.h"
#include "ui/shell/ShellDialogTexts.h"

namespace vandrel {

namespace {

QString qt(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

ShellDialogsPresenter::ShellDialogsPresenter(QObject* parent) : QObject(parent) {}

QObject* ShellDialogsPresenter::model() const { return modelObject_; }

// The object is kept as given next to the cast, so model() returns what was set even when it is no
// AppModel; the presenter then behaves as if it had no model. The old model's connections are
// dropped first, or its signals would go on triggering recomputes.
void ShellDialogsPresenter::setModel(QObject* model) {
    if (model == modelObject_) return;
    if (model_) disconnect(model_, nullptr, this, nullptr);
    modelObject_ = model;
    model_ = qobject_cast<AppModel*>(model);
    if (model_) {
        for (auto signal :
             {&AppModel::errorMessageChanged, &AppModel::pendingPlaybackTrackChanged,
              &AppModel::showContinuousQueueConfirmationChanged, &AppModel::retargetTrackChanged,
              &AppModel::showRetargetConfirmationChanged, &AppModel::destinationProfilesChanged,
              &AppModel::volumePendingForgetChanged, &AppModel::queuePreparationChanged,
              &AppModel::showQueueCommitConfirmationChanged})
            connect(model_, signal, this, &ShellDialogsPresenter::recompute);
    }
    // Recomputed before modelChanged goes out, so a handler of that signal already reads the new
    // model's values.
    recompute();
    emit modelChanged();
}

void ShellDialogsPresenter::setSectionsLayout(bool sections) {
    if (sections == sectionsLayout_) return;
    sectionsLayout_ = sections;
    // Only the alert's text depends on the layout, but the full recompute also emits `changed`,
    // which is the notify signal of sectionsLayout itself.
    recompute();
}

void ShellDialogsPresenter::recompute() {
    if (!model_) {
        // Only the flags are reset; the texts keep their last values, which no shown dialog
        // displays.
        alertShown_ = startShown_ = moveShown_ = retireShown_ = commitShown_ = false;
        emit changed();
        return;
    }
    const AppModel& m = *model_;
    // Presence decides, not content. The texts below are built for hidden dialogs too, so a flag
    // and its text change under the same signal.
    alertShown_ = m.errorMessage().has_value();
    alertMessage_ = qt(sectionsLayout_ ? sectionsLayoutText(m.errorMessage().value_or(""))
                                       : m.errorMessage().value_or(""));
    startShown_ = m.showContinuousQueueConfirmation();
    startTitle_ = qt(startConfirmationTitle(m.pendingPlaybackTrack()));
    moveShown_ = m.showRetargetConfirmation();
    const auto& profiles = m.destinationProfiles();
    // A track without a profile is an ordinary case: the lookup misses, nullopt is passed on, and
    // the title names «текущий диск».
    const auto target = profiles.find(m.retargetTrack());
    moveTitle_ = qt(moveConfirmationTitle(target == profiles.end() ? std::nullopt
                                                                  : std::optional<DestinationProfile>(target->second)));
    retireShown_ = m.volumePendingForget().has_value();
    retireTitle_ = qt(retireConfirmationTitle(m.volumePendingForget()));
    retireMessage_ = qt(retireConfirmationMessage(m.volumePendingForget()));
    commitShown_ = m.showQueueCommitConfirmation();
    commitTitle_ = qt(commitConfirmationTitle(m.queuePreparation()));
    commitMessage_ = qt(commitConfirmationMessage(m.queuePreparation()));
    emit changed();
}

QString ShellDialogsPresenter::alertTitle() { return kErrorAlertTitle; }
QString ShellDialogsPresenter::alertButton() { return kErrorAlertButton; }
QString ShellDialogsPresenter::cancelButton() { return kCancelButton; }
QString ShellDialogsPresenter::startButton() { return kStartConfirmationButton; }
QString ShellDialogsPresenter::startMessage() { return kStartConfirmationMessage; }
QString ShellDialogsPresenter::moveButton() { return kMoveConfirmationButton; }
QString ShellDialogsPresenter::moveMessage() { return kMoveConfirmationMessage; }
QString ShellDialogsPresenter::retireButton() { return kRetireConfirmationButton; }
QString ShellDialogsPresenter::commitButton() { return kCommitConfirmationButton; }

void ShellDialogsPresenter::closeAlert() {
    if (model_ && model_->errorMessage()) model_->setErrorMessage(std::nullopt);
}

void ShellDialogsPresenter::acceptStart() {
    // The flag is checked again at the press, so a second press after the dialog has closed does
    // not start the queue twice.
    if (!model_ || !model_->showContinuousQueueConfirmation()) return;
    model_->continueQueue(model_->pendingPlaybackTrack());
    // closeStart rereads the flag, so nothing is set again if the call above has already cleared
    // it.
    closeStart();
}

void ShellDialogsPresenter::closeStart() {
    if (model_ && model_->showContinuousQueueConfirmation()) model_->setShowContinuousQueueConfirmation(false);
}

void ShellDialogsPresenter::acceptMove() {
    if (!model_ || !model_->showRetargetConfirmation()) return;
    // The track is read from the model here rather than remembered from the time the title was
    // built.
    model_->moveNotStartedProjects(model_->retargetTrack());
    closeMove();
}

void ShellDialogsPresenter::closeMove() {
    if (model_ && model_->showRetargetConfirmation()) model_->setShowRetargetConfirmation(false);
}

void ShellDialogsPresenter::acceptRetire() {
    if (!model_) return;
    // The pending disk itself serves as the flag. `volume` is a copy, so it stays valid during the
    // call even if the model clears its pending disk meanwhile.
    if (const auto volume = model_->volumePendingForget()) model_->forgetArchiveDisk(*volume);
    closeRetire();
}

void ShellDialogsPresenter::closeRetire() {
    if (model_ && model_->volumePendingForget()) model_->setVolumePendingForget(std::nullopt);
}

void ShellDialogsPresenter::acceptCommit() {
    if (!model_ || !model_->showQueueCommitConfirmation()) return;
    model_->commitQueue();
    closeCommit();
}

void ShellDialogsPresenter::closeCommit() {
    if (model_ && model_->showQueueCommitConfirmation()) model_->setShowQueueCommitConfirmation(false);
}

}  // namespace vandrel
