/*
 * Builds everything the sources screen shows from the model's current values and passes the
 * screen's button presses back to the model. A signal from kStateSignals leads to refresh(), which
 * has stateOf() work out a complete new State, compares it with the stored one, stores it and
 * emits progressChanged, changed, both or neither. Commands never write state_; a new choice
 * becomes visible only when the model reports its change and refresh() runs again. The folder tree
 * takes a separate path through connectFolderTree() and updateFolderTree(), started here by the
 * constructor and by setAppModel().
 */
#include "ui/sections/SourcesViewPresenter.h"

#include "app_model/AppModel.h"
#include "cloud/DropboxEndpoints.h"
#include "cloud/OAuthCoordinator.h"
#include "ui/sections/SectionPresenterSupport.h"
#include "ui/sections/SourcesViewDerivations.h"

#include <QVariantMap>
#include <algorithm>
#include <tuple>

namespace vandrel {

namespace {

// Keeps the order of the names, because the flags from formatBoxesOn() are matched to them by
// position.
QStringList qmlList(const std::vector<std::string>& names) {
    QStringList out;
    for (const std::string& name : names)
        out << QString::fromStdString(name);
    return out;
}

// The loop variable is a plain bool on purpose: with auto it would be the proxy object of
// std::vector<bool>, not a value to store in a QVariant.
QVariantList flags(const std::vector<bool>& on) {
    QVariantList out;
    for (bool flag : on)
        out << flag;
    return out;
}

// Holds pointers to string literals only, so the table below can be constexpr; stateOf() converts
// them with fromUtf8, since the texts are not ASCII.
struct StepText {
    const char* title;
    const char* detail;
    const char* icon;
};

// Indexed with the same i as the array from inventoryStepRows(), so the order and the count of
// three must agree with it. Swapping two entries here would put one step's mark and badge beside
// another step's text.
constexpr StepText kSteps[3] = {
    {"1 · Каталог Dropbox (облако)",
     "Читаем список файлов в выбранных папках Dropbox: путь, размер и контрольную сумму. Сами файлы не "
     "скачиваются, "
     "Dropbox не изменяется.",
     "shippingbox.fill"},
    {"2 · Каталог HDD (локальный архив)",
     "Сверяем папки верхнего уровня на архивном диске с тем, что нашли в Dropbox. Полное сканирование диска "
     "запускается отдельно: «Настройки» → «Обслуживание каталога и дисков».",
     "externaldrive.fill"},
    {"3 · Предварительный просмотр очереди",
     "Считаем, что нового появилось: только новые и ещё не проверенные файлы. Текущая очередь не меняется, "
     "пока вы "
     "отдельно не подтвердите результат.",
     "list.bullet.clipboard.fill"},
};

// The switch has no default, so a compiler that checks enum switches can report a state added
// later without a name.
QString formatChangeName(FormatChangeState state) {
    switch (state) {
    case FormatChangeState::refreshNeeded:
        return QStringLiteral("refreshNeeded");
    case FormatChangeState::refreshing:
        return QStringLiteral("refreshing");
    case FormatChangeState::upToDate:
        return QStringLiteral("upToDate");
    }
    // Reached only by a value outside the enumerators; it gives the function a result on every
    // path.
    return QStringLiteral("upToDate");
}

// The change signals of every model field the state reads.
constexpr void (AppModel::*kStateSignals[])() = {
    &AppModel::queueChanged,
    &AppModel::inventoryChanged,
    &AppModel::inventoryRunningChanged,
    &AppModel::inventoryProgressChanged,
    &AppModel::inventoryConfigurationStaleChanged,
    &AppModel::inventoryErrorMessageChanged,
    &AppModel::queuePreparationChanged,
    &AppModel::queuePreparingChanged,
    &AppModel::queuePreparationErrorChanged,
    &AppModel::queueCommittingChanged,
    &AppModel::showQueueCommitConfirmationChanged,
    &AppModel::acceptanceReportChanged,
    &AppModel::physicalAcceptanceChanged,
    &AppModel::dropboxConnectedChanged,
    &AppModel::oauthRedirectModeChanged,
    &AppModel::destinationProfilesChanged,
    &AppModel::sourceConfigurationChanged,
};

} // namespace

// folderSink_ is bound to *folderRows_, so folderRows_ must stay declared before it in the class:
// members are initialized in declaration order, not in the order written here.
SourcesViewPresenter::SourcesViewPresenter(QObject* parent)
    : QObject(parent),
      folderRows_(std::make_unique<RecordListModel<FolderTreeItem>>()),
      folderSink_(*folderRows_),
      folderTree_(sourceFolderTreeRules()) {
    // No model is set yet, so this fills state_ with the values of an empty model, such as a
    // blocked refresh and the fixed step texts. QML can therefore read every property before a
    // model arrives.
    refresh();
    updateFolderTree();
}

SourcesViewPresenter::~SourcesViewPresenter() = default;

// Defined here because converting AppModel* to QObject* needs the complete class, which the header
// only declares. The result is null once the model has been destroyed, as QPointer clears itself.
QObject* SourcesViewPresenter::model() const {
    return model_.data();
}

// The cast gives null for an object of another type, so such an object has the same effect as
// passing no model.
void SourcesViewPresenter::setModel(QObject* model) {
    setAppModel(qobject_cast<AppModel*>(model));
}

// Goes on only if followModel() returns true; otherwise nothing is signalled or worked out again.
// A null model is a valid argument and leads to the empty state.
void SourcesViewPresenter::setAppModel(AppModel* model) {
    if (!followModel(model_, model, this, kStateSignals, &SourcesViewPresenter::refresh))
        return;
    if (model_)
        connectFolderTree();
    // Emitted before refresh(), so a handler of modelChanged still reads the values worked out for
    // the former model; the new ones are announced by the signals of refresh().
    emit modelChanged();
    refresh();
    // Must come before the update, so that the rows for the new model are not worked out against
    // what the list kept from the former one.
    folderTree_.forget();
    updateFolderTree();
}

QString SourcesViewPresenter::appConsoleAddress() {
    return qmlText(kDropboxAppConsoleURL);
}

// Follows the order of allOAuthRedirectModes(), the list in which stateOf() looks up
// redirectModeIndex, so that index points at the right entry here.
QStringList SourcesViewPresenter::redirectModes() {
    QStringList out;
    for (OAuthRedirectMode mode : allOAuthRedirectModes())
        out << qmlText(rawValue(mode));
    return out;
}

// The "raw" value is what chooseMediaProfile() takes back and parses; the label is for display
// only.
QVariantList SourcesViewPresenter::mediaProfiles() {
    using P = SourceConfiguration::MediaProfile;
    const std::pair<P, const char*> profiles[] = {
        {P::videoRaw, "Video RAW"}, {P::photoRaw, "Photo RAW"}, {P::photoVideo, "Photo + Video"}};
    QVariantList out;
    for (const auto& [profile, label] : profiles)
        out << QVariantMap{{"raw", qmlText(rawValue(profile))}, {"label", QString::fromUtf8(label)}};
    return out;
}

// The same list serves the boxes, their flags in stateOf() and selectAllVideoFormats(); changing
// the source in one place alone would shift flags against names.
QStringList SourcesViewPresenter::videoFormats() {
    return qmlList(SourceConfiguration::defaultVideoExtensions());
}

QStringList SourcesViewPresenter::photoFormats() {
    return qmlList(SourceConfiguration::knownPhotoExtensions());
}

// Reads the model and changes nothing, neither the model nor the presenter. Each access to m is
// guarded by present, so null yields the state of an empty model. Values needed several times are
// read once at the top, which keeps the cards consistent with each other.
SourcesViewPresenter::State SourcesViewPresenter::stateOf(const AppModel* m) const {
    const bool present = m != nullptr;
    const SourceConfiguration configuration = present ? m->sourceConfiguration() : SourceConfiguration{};
    const std::optional<InventoryProgress> progress = present ? m->inventoryProgress() : std::nullopt;
    const std::optional<QueuePreparationSummary> plan = present ? m->queuePreparation() : std::nullopt;
    const bool running = present && m->inventoryRunning();
    const bool stale = present && m->inventoryConfigurationStale();
    // A missing model counts as an empty inventory; with stale false as well, the format-change
    // card stays hidden.
    const bool inventoryEmpty = !present || m->inventory().empty();
    const bool connected = present && m->dropboxConnected();
    const bool committing = present && m->queueCommitting();

    State s;
    const auto steps = inventoryStepRows(progress, running);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        // The spoken name holds only what the row displays. A finished step has a badge but no
        // shown detail and no live line, so the first one reads "1 · Каталог Dropbox (облако).
        // Готово".
        QStringList spoken{QString::fromUtf8(kSteps[i].title)};
        if (!steps[i].badge.empty())
            spoken << QString::fromStdString(steps[i].badge);
        if (steps[i].detailShown)
            spoken << QString::fromUtf8(kSteps[i].detail);
        if (!steps[i].liveDetail.empty())
            spoken << QString::fromStdString(steps[i].liveDetail);
        s.stepRows << QVariantMap{{"accessibleName", spoken.join(QStringLiteral(". "))},
                                  {"title", QString::fromUtf8(kSteps[i].title)},
                                  {"detail", QString::fromUtf8(kSteps[i].detail)},
                                  {"icon", QString::fromUtf8(kSteps[i].icon)},
                                  {"mark", QString::fromStdString(steps[i].mark)},
                                  {"badge", QString::fromStdString(steps[i].badge)},
                                  {"detailShown", steps[i].detailShown},
                                  {"liveDetail", QString::fromStdString(steps[i].liveDetail)},
                                  {"opacity", steps[i].opacity}};
    }
    // Whether the card shows depends on a message being present, not on its text: an empty message
    // still shows the card.
    const std::optional<std::string> attention = present ? m->videoAttentionMessage() : std::nullopt;
    s.stoppedTransferShown = attention.has_value();
    s.stoppedTransferMessage = attention ? QString::fromStdString(*attention) : QString();
    s.formatChangeShown = formatChangeCardShown(stale, inventoryEmpty);
    // The vandrel:: prefix is required here and in the similar calls below: inside the class, the
    // bare name finds the getter of the same name, which takes no arguments.
    s.formatChangeState = formatChangeName(vandrel::formatChangeState(stale, running));
    s.refreshingText = QString::fromStdString(vandrel::refreshingText(progress));
    s.upToDateTitle = QString::fromStdString(vandrel::upToDateTitle(plan.has_value()));
    // Stays empty without a report, and since the preview needs exactly "passed", a missing report
    // keeps it disabled.
    std::optional<std::string> acceptance;
    if (present && m->acceptanceReport())
        acceptance = m->acceptanceReport()->result;
    s.queuePreparing = present && m->queuePreparing();
    s.previewAllowed =
        present && queuePreviewAllowed(s.queuePreparing, acceptance, m->physicalAcceptance().phase);
    // s starts fresh on each call, so an error the model has cleared falls back to "" without
    // being reset here.
    if (present && m->queuePreparationError())
        s.queuePreparationError = QString::fromStdString(*m->queuePreparationError());
    s.connected = connected;
    const OAuthRedirectMode mode = present ? m->oauthRedirectMode() : OAuthRedirectMode::loopback;
    s.redirectMode = qmlText(rawValue(mode));
    s.redirectModeIndex =
        static_cast<int>(std::ranges::find(allOAuthRedirectModes(), mode) - allOAuthRedirectModes().begin());
    s.redirectLine = QStringLiteral("Redirect URI: ") + qmlText(redirectURI(mode));
    s.mediaProfile = qmlText(rawValue(configuration.mediaProfile));
    s.videoFormatsShown = vandrel::videoFormatsShown(configuration.mediaProfile);
    s.photoFormatsShown = vandrel::photoFormatsShown(configuration.mediaProfile);
    // Gives one flag per known name, in list order: for known names a, b, c and a stored list
    // holding only c, the flags are false, false, true. A stored extension outside the known list
    // gets no flag.
    s.videoFormatsOn =
        flags(formatBoxesOn(SourceConfiguration::defaultVideoExtensions(), configuration.videoExtensions));
    s.photoFormatsOn =
        flags(formatBoxesOn(SourceConfiguration::knownPhotoExtensions(), configuration.photoExtensions));
    s.exclusionTermsText =
        QString::fromStdString(vandrel::exclusionTermsText(configuration.excludedPathTerms));
    // This local variable hides the member function refresh() for the rest of the method.
    RefreshInputs refresh;
    refresh.dropboxConnected = connected;
    // One track with a destination is enough.
    refresh.anyDestination =
        present && (m->trackHasDestination(MediaTrack::photo) || m->trackHasDestination(MediaTrack::video));
    refresh.inventoryRunning = running;
    refresh.foldersSelected = !configuration.selectedFolderPaths.empty();
    s.refreshBlocked = catalogRefreshBlocked(refresh);
    s.refreshTitle = running ? QStringLiteral("Обновляем каталог…") : QStringLiteral("Обновить каталог");
    s.hasProgress = progress.has_value();
    s.barValue = progress ? inventoryBarValue(*progress) : 0.0;
    // Without progress the footer is "" even when the inventory has content; progressFooter()
    // alone would answer "outcome" in that case.
    s.progressFooter =
        progress ? QString::fromStdString(vandrel::progressFooter(running, inventoryEmpty)) : QString();
    s.outcomeText = QString::fromStdString(progressOutcomeText(plan.has_value()));
    s.hasPlan = plan.has_value();
    // Without a plan the texts stay empty and commitEnabled stays false, which
    // requestQueueCommit() relies on.
    if (plan) {
        s.foundText = QString::fromStdString(queuePreviewFoundText(*plan));
        s.eligibleText = QString::fromStdString(queuePreviewEligibleText(*plan));
        s.excludedText = QString::fromStdString(queuePreviewExcludedText(*plan));
        s.commitEnabled = queueCommitEnabled(committing, *plan);
        s.commitDialogTitle = QString::fromStdString(queueCommitTitle(*plan));
    }
    s.commitButtonTitle = committing ? QStringLiteral("Сохраняем будущую очередь…")
                                     : QStringLiteral("Проверить и применить будущую очередь");
    s.commitConfirmationShown = present && m->showQueueCommitConfirmation();
    if (present && m->inventoryErrorMessage())
        s.inventoryErrorMessage = QString::fromStdString(*m->inventoryErrorMessage());
    return s;
}

// Works out the whole state each time, whichever signal arrived, then decides separately for the
// two groups whether anything differs. Signals that change no shown value therefore cause no QML
// updates.
void SourcesViewPresenter::refresh() {
    const std::int64_t started = steadyClockNanoseconds();
    State next = stateOf(model_.data());
    // Measures stateOf() alone; the comparison and the work of the signal handlers are left out.
    lastPublishNanoseconds_ = steadyClockNanoseconds() - started;
    // These fields must be exactly the properties that the header ties to progressChanged. A field
    // missing here would be announced by changed instead, and bindings waiting for progressChanged
    // would keep the old value.
    const auto progressOf = [](const State& s) {
        return std::tie(s.stepRows, s.hasProgress, s.barValue, s.progressFooter, s.outcomeText, s.refreshingText);
    };
    const bool progressDiffers = progressOf(next) != progressOf(state_);
    // A copy of the new state with the progress group put back to the old values, so any
    // difference left belongs to changed. If only barValue moves from 0.25 to 0.5, rest equals
    // state_ and progressChanged is emitted alone.
    State rest = next;
    std::tie(rest.stepRows, rest.hasProgress, rest.barValue, rest.progressFooter, rest.outcomeText, rest.refreshingText) =
        progressOf(state_);
    const bool restDiffers = !(rest == state_);
    // Stored after both comparisons, which need the old state, and before either signal, so a
    // handler that reads values of the other group already gets the new ones.
    state_ = std::move(next);
    if (progressDiffers) emit progressChanged();
    if (restDiffers) emit changed();
}

void SourcesViewPresenter::chooseMediaProfile(const QString& raw) {
    const auto profile = mediaProfileFromRaw(raw.toStdString());
    if (!model_ || !profile)
        return;
    model_->chooseMediaProfile(*profile);
}

void SourcesViewPresenter::setVideoFormat(const QString& name, bool on) {
    if (model_)
        model_->setVideoExtensions(name.toStdString(), on);
}

void SourcesViewPresenter::setPhotoFormat(const QString& name, bool on) {
    if (model_)
        model_->setPhotoExtensions(name.toStdString(), on);
}

// Replaces the stored list instead of adding to it, so a stored extension that has no box is
// dropped too.
void SourcesViewPresenter::selectAllVideoFormats() {
    if (!model_)
        return;
    model_->editSourceConfiguration([](SourceConfiguration& configuration) {
        configuration.videoExtensions = SourceConfiguration::defaultVideoExtensions();
    });
}

void SourcesViewPresenter::clearVideoFormats() {
    if (model_)
        model_->editSourceConfiguration(
            [](SourceConfiguration& configuration) { configuration.videoExtensions.clear(); });
}

// Uses the list behind photoFormats(), so every photo box is on once the model has taken the edit.
void SourcesViewPresenter::selectAllPhotoFormats() {
    if (!model_)
        return;
    model_->editSourceConfiguration([](SourceConfiguration& configuration) {
        configuration.photoExtensions = SourceConfiguration::knownPhotoExtensions();
    });
}

void SourcesViewPresenter::clearPhotoFormats() {
    if (model_)
        model_->editSourceConfiguration(
            [](SourceConfiguration& configuration) { configuration.photoExtensions.clear(); });
}

// For example, " Temp, ,Old Files" is stored as "temp" and "old files", and the stored terms are
// then shown as "temp, old files".
void SourcesViewPresenter::editExclusionTerms(const QString& text) {
    if (!model_)
        return;
    std::vector<std::string> terms = parseExclusionTerms(text.toStdString());
    // The lambda refers to the local terms and moves them out, so it has to run before this method
    // returns, and only once.
    model_->editSourceConfiguration(
        [&](SourceConfiguration& configuration) { configuration.excludedPathTerms = std::move(terms); });
}

void SourcesViewPresenter::chooseRedirectMode(const QString& raw) {
    const auto mode = oauthRedirectModeFromRawValue(raw.toStdString());
    if (model_ && mode)
        model_->setOauthRedirectMode(*mode);
}

void SourcesViewPresenter::connectDropbox() {
    if (model_)
        model_->connectDropbox();
}

void SourcesViewPresenter::openAppConsole() {
    if (model_)
        model_->openWebPage(std::string(kDropboxAppConsoleURL));
}

void SourcesViewPresenter::startInventory() {
    if (model_)
        model_->startInventory();
}

void SourcesViewPresenter::stopInventory() {
    if (model_)
        model_->stopInventoryAnalysis();
}

void SourcesViewPresenter::prepareQueuePreview() {
    if (model_)
        model_->prepareQueuePreview();
}

// Fixed to the video track because the stopped-transfer card is filled from
// videoAttentionMessage() alone.
void SourcesViewPresenter::findReplacementForVideo() {
    if (model_)
        model_->findExactReplacementInDropbox(MediaTrack::video);
}

// Checks the last state worked out, so a call from QML is ignored without a plan, without an
// eligible project and file, or while a commit is running. Nothing is committed here; that takes
// confirmQueueCommit().
void SourcesViewPresenter::requestQueueCommit() {
    if (model_ && state_.commitEnabled)
        model_->setShowQueueCommitConfirmation(true);
}

void SourcesViewPresenter::confirmQueueCommit() {
    if (!model_)
        return;
    // Lowered before the commit starts, so the confirmation is no longer requested while
    // commitQueue() runs.
    model_->setShowQueueCommitConfirmation(false);
    model_->commitQueue();
}

// Leaves the plan as it is, so the confirmation can be requested again.
void SourcesViewPresenter::closeQueueCommitConfirmation() {
    if (model_)
        model_->setShowQueueCommitConfirmation(false);
}

} // namespace vandrel
