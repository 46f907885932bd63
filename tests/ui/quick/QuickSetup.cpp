// The widgets and screens under Qt Quick Test, offscreen: the modules Vandrel.Design and
// Vandrel.Screens from the binary's resources and a `driver` that seeds a scripted model and
// reads back what the interface did to it.
#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

#include <memory>

#include "ArchiveFixtures.h"
#include "ArchivePanelsFixtures.h"
#include "QueueFixtures.h"
#include "ui/screens/ArchiveScreenPresenter.h"
#include "ui/screens/SettingsSystemPresenter.h"
#include "DriveWizardFixtures.h"
#include "DisksFixtures.h"
#include "ScriptedAppModel.h"
#include "SettingsFixtures.h"
#include "SettingsSystemFixtures.h"
#include "CatalogFixtures.h"

Q_IMPORT_QML_PLUGIN(Vandrel_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Vandrel_ScreensPlugin)

namespace vandrel::test {

// What the QML tests do to the model: fresh model, flags by name, the activity, task handles.
class ScriptedModelDriver : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* model READ model NOTIFY modelChanged)

public:
    QObject* model() const { return model_.get(); }

    Q_INVOKABLE void reset() {
        model_ = std::make_unique<ScriptedAppModel>();
        emit modelChanged();
    }
    // One of the eleven busy flags by its property name.
    Q_INVOKABLE void setFlag(const QString& name, bool value) {
        for (const auto& [flag, setter] : kBusyFlags) {
            if (name == flag) return (model_.get()->*setter)(value);
        }
        qFatal("no busy flag named %s", qPrintable(name));
    }
    Q_INVOKABLE void setActivity(const QString& title, const QString& detail, const QVariant& progress) {
        model_->AppModel::setActivity(title.toStdString(), detail.toStdString(),
                                      progress.isNull() ? std::nullopt : std::optional<double>(progress.toDouble()),
                                      false);
        model_->clearCalls();
    }
    Q_INVOKABLE void seedTasks() { model_->seedTasks(); }
    // A named archive screen state (ArchiveFixtures.h) on a fresh model; the calls log starts.
    Q_INVOKABLE void seedArchive(const QString& state) {
        reset();
        if (!seedArchiveState(*model_, state.toStdString())) qFatal("no archive state named %s", qPrintable(state));
    }
    // The volumes mounted now, by UUID.
    Q_INVOKABLE void setMountedVolumes(const QStringList& uuids) {
        AppModel::Texts mounted;
        for (const QString& uuid : uuids) mounted.insert(uuid.toStdString());
        model_->setMountedVolumeUUIDs(mounted);
    }
    // The settings screen's system cards: "+"-joined pieces (SettingsSystemFixtures.h) on a
    // fresh model; the calls log starts.
    Q_INVOKABLE void seedSettingsSystem(const QString& state) {
        reset();
        if (!seedSettingsSystemState(*model_, state.toStdString())) qFatal("no settings piece in %s", qPrintable(state));
    }
    // How many settings card presenters `root` holds (a screen's whole object tree).
    Q_INVOKABLE int settingsSystemPresenters(QObject* root) const {
        return root ? int(root->findChildren<SettingsSystemPresenter*>().size()) : 0;
    }
    // The queue screen's seeded state (QueueFixtures.h) on a fresh model; the calls log starts.
    Q_INVOKABLE void seedQueue() {
        reset();
        seedQueueScreen(*model_);
    }
    // `loaded` files of the job published with their total, as a page load does.
    Q_INVOKABLE void publishQueueFiles(const QString& jobID, int loaded, int total) {
        vandrel::test::publishQueueFiles(*model_, jobID.toStdString(), loaded, total);
    }
    Q_INVOKABLE void setQueueMonitorError(const QString& text) {
        model_->setQueueMonitorError(text.isEmpty() ? std::nullopt : std::optional<std::string>(text.toStdString()));
    }
    // `core` present (the queue screen's drops need it).
    Q_INVOKABLE void giveEngineToken() { model_->giveEngineToken(); }
    // A named disks screen state (DisksFixtures.h) on a fresh model whose volumes are
    // simulated in a temporary folder; the openers' writes are logged from now on.
    Q_INVOKABLE void seedDisks(const QString& state) {
        auto dir = std::make_unique<QTemporaryDir>();
        const std::filesystem::path root = dir->path().toStdString();
        model_ = std::make_unique<ScriptedAppModel>(std::make_shared<ManualClock>(), disksVolumes(root));
        disksDir_ = std::move(dir);
        emit modelChanged();
        if (!seedDisksState(*model_, state.toStdString(), root)) qFatal("no disks state named %s", qPrintable(state));
        model_->recordDiskWrites();
    }
    // The disk's sticker draft ("" for none).
    Q_INVOKABLE QString stickerDraft(const QString& volumeUUID) const {
        const auto& drafts = model_->archiveVolumeStickerDrafts();
        const auto it = drafts.find(volumeUUID.toStdString());
        return it == drafts.end() ? QString() : QString::fromStdString(it->second);
    }
    // Adds an entry to the calls log (what a stand-in of the shell saw).
    Q_INVOKABLE void note(const QString& call) { model_->note(call.toStdString()); }
    // "inventory", "scan" or "quickCheck".
    Q_INVOKABLE bool taskCancelled(const QString& task) const {
        if (task == "inventory") return ScriptedAppModel::cancelled(model_->inventoryTask);
        if (task == "scan") return ScriptedAppModel::cancelled(model_->localArchiveScanTask);
        return ScriptedAppModel::cancelled(model_->localArchiveQuickCheckTask);
    }
    Q_INVOKABLE QStringList calls() const { return model_->callList(); }
    // The settings screen: named values (SettingsFixtures.h) written into the current model.
    Q_INVOKABLE void seedSettings(const QVariantMap& state) { seedSettingsState(*model_, state); }
    Q_INVOKABLE void clearCalls() { model_->clearCalls(); }
    // The catalog screens: one named step of CatalogFixtures.h; the gate flag read back.
    Q_INVOKABLE void catalog(const QString& step, const QVariant& value) {
        if (!applyCatalogStep(*model_, step.toStdString(), value)) qFatal("no catalog step %s", qPrintable(step));
    }
    Q_INVOKABLE bool gateBypassed() const { return model_->catalogGateBypassed(); }

    // ---- The archive screen's panels ----
    // A named panels state (ArchivePanelsFixtures.h) on a fresh model; the calls log starts.
    Q_INVOKABLE void seedArchivePanels(const QString& state) {
        reset();
        if (!seedArchivePanelsState(*model_, state.toStdString())) {
            qFatal("no archive panels state named %s", qPrintable(state));
        }
    }
    // The hash read meter every archive presenter reads from now on (a negative rate: none).
    Q_INVOKABLE void setHashMeter(double total, double rate) {
        const HashReadMeterSnapshot snapshot{static_cast<std::int64_t>(total),
                                             rate < 0 ? std::nullopt : std::optional<double>(rate)};
        ArchiveScreenPresenter::setHashMeterSource([snapshot] { return snapshot; });
    }
    Q_INVOKABLE void clearPreflight() { model_->setProjectPreflight(std::nullopt); }
    // The queue summary's capacity warning: null for none.
    Q_INVOKABLE void setCapacityWarning(const QVariant& text) {
        QueueAggregateSummary aggregate = model_->queueAggregate().value_or(QueueAggregateSummary{});
        aggregate.capacityWarning =
            text.isNull() ? std::nullopt : std::optional<std::string>(text.toString().toStdString());
        model_->setQueueAggregate(aggregate);
    }
    Q_INVOKABLE void useSharedHashMeter() { ArchiveScreenPresenter::setHashMeterSource({}); }
    Q_INVOKABLE void advanceClock(double seconds) {
        model_->manualClock().advance(std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds)));
    }

signals:
    void modelChanged();

private:
    std::unique_ptr<QTemporaryDir> disksDir_;
    std::unique_ptr<ScriptedAppModel> model_ = std::make_unique<ScriptedAppModel>();
};

class QuickSetup : public QObject {
    Q_OBJECT

public slots:
    void qmlEngineAvailable(QQmlEngine* engine) {
        engine->addImportPath("qrc:/");
        engine->rootContext()->setContextProperty("driver", &driver_);
        engine->rootContext()->setContextProperty("wizardDriver", &wizardDriver_);
    }

private:
    ScriptedModelDriver driver_;
    DriveWizardDriver wizardDriver_{[this] { return static_cast<ScriptedAppModel*>(driver_.model()); }};
};

}  // namespace vandrel::test

QUICK_TEST_MAIN_WITH_SETUP(vandrel_ui_quick_tests, vandrel::test::QuickSetup)

#include "QuickSetup.moc"
