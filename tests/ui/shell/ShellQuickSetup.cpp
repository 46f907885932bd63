// The shell under Qt Quick Test, offscreen: the modules Vandrel.Shell and Vandrel.Screens
// from the binary's resources and a `driver` that seeds a scripted model, reads back the
// calls the shell made on it and plays the system's disk events.
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

#include <memory>

#include "ArchivePanelsFixtures.h"
#include "ScriptedAppModel.h"
#include "app_model/SystemEventForwarder.h"
#include "sidebar/SidebarModelDriver.h"

// In a static build nothing else refers to the plugin classes, so the imports keep them linked and
// registered. The macro has to stand outside the namespace.
Q_IMPORT_QML_PLUGIN(Vandrel_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Vandrel_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Vandrel_ScreensPlugin)

namespace vandrel::test {

// The bridge between the QML tests and the C++ fixtures: its methods change or read one scripted
// model. A reset replaces that model as a whole, so the QML side has to take the new object from
// modelChanged.
class ShellDriver : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* model READ model NOTIFY modelChanged)

public:
    // Resetting here means there is a model before QML first reads the property.
    ShellDriver() { reset(); }

    // The driver keeps ownership. The pointer is good until the next reset, which destroys the
    // object.
    QObject* model() const { return model_.get(); }

    // A fresh model after start-up: never paired, not bypassed, the catalog not set up
    // (the gate shows) unless `paired`; no route stored.
    Q_INVOKABLE void reset(bool paired = true) {
        // The old forwarder was built on the old model's delivery, so it goes before that model is
        // replaced.
        forwarder_.reset();
        model_ = std::make_unique<ScriptedAppModel>();
        model_->setCatalogEverPaired(paired);
        forwarder_ = std::make_unique<SystemEventForwarder>(model_->mountDelivery());
        model_->systemEvents = forwarder_.get();
        // Sent last, so that a listener finds a model that already has its forwarder.
        emit modelChanged();
    }
    Q_INVOKABLE void storeRoute(const QString& route) { model_->defaults().set("vandrelRoute", route.toStdString()); }
    Q_INVOKABLE QString storedRoute() const {
        // The route is saved through the writer, so a pending save has to land before the read. An
        // empty result can mean either no stored route or an empty one.
        model_->defaultsWriter().flush();
        return QString::fromStdString(model_->defaults().string("vandrelRoute").value_or(""));
    }
    Q_INVOKABLE void setBootstrapping(bool on) { model_->setIsBootstrapping(on); }
    Q_INVOKABLE void holdBootstrap() { model_->holdBootstrap(); }
    Q_INVOKABLE void releaseBootstrap() { model_->releaseBootstrap(); }
    Q_INVOKABLE void setEverPaired(bool on) { model_->setCatalogEverPaired(on); }
    Q_INVOKABLE void setCatalogEnabled(bool on) {
        // The settings are built anew, so a call puts the other fields back to their defaults.
        CatalogSyncSettings settings;
        settings.enabled = on;
        model_->setCatalogSyncSettings(settings);
    }
    Q_INVOKABLE void setSyncBusy(bool on) { model_->setCatalogSyncBusy(on); }
    Q_INVOKABLE void setSyncMessage(const QString& text) { model_->setCatalogSyncMessage(text.toStdString()); }
    Q_INVOKABLE void setError(const QString& text) { model_->setErrorMessage(text.toStdString()); }
    Q_INVOKABLE bool hasError() const { return model_->errorMessage().has_value(); }
    // QML numbers are doubles, and an int parameter could not hold the size of a large disk. Whole
    // numbers stay exact up to 2^53, and the casts drop a fraction.
    Q_INVOKABLE void setPendingForget(const QString& uuid, const QString& name, double files, double bytes) {
        ArchiveVolumeSnapshot disk;
        disk.volumeUUID = uuid.toStdString();
        disk.displayName = name.toStdString();
        disk.presentFiles = static_cast<std::int64_t>(files);
        disk.presentBytes = static_cast<std::int64_t>(bytes);
        model_->setVolumePendingForget(disk);
    }
    Q_INVOKABLE bool forgetPending() const { return model_->volumePendingForget().has_value(); }
    Q_INVOKABLE void setPreparedProjects(double projects) {
        QueuePreparationSummary preparation;
        preparation.eligibleProjects = static_cast<std::int64_t>(projects);
        model_->setQueuePreparation(preparation);
    }
    // The archive screen's panels in a named state (ArchivePanelsFixtures.h): the fill offer.
    Q_INVOKABLE void seedArchivePanels(const QString& state) {
        // An unknown state name ends the run at once; otherwise a misspelt name would leave the
        // test checking unseeded panels.
        if (!seedArchivePanelsState(*model_, state.toStdString())) qFatal("no panels state %s", qPrintable(state));
    }
    // The update state (see scriptUpdateState).
    Q_INVOKABLE void setUpdate(const QVariantMap& update) { scriptUpdateState(*model_, update); }
    // Enters at the forwarder and not at the model, so a mount played while no layout is attached
    // is held, as behind the gate.
    Q_INVOKABLE void mount(const QString& mountPoint) { forwarder_->volumeMounted(mountPoint.toStdString()); }
    Q_INVOKABLE void unmount() { forwarder_->volumeUnmounted(); }
    Q_INVOKABLE int attached() const { return forwarder_->attachedCount(); }
    Q_INVOKABLE QStringList calls() const {
        // A copy taken at the moment of the call: calls made later do not appear in a list QML
        // already has.
        QStringList out;
        for (const auto& call : model_->calls()) out.push_back(QString::fromStdString(call));
        return out;
    }
    Q_INVOKABLE void clearCalls() { model_->clearCalls(); }

signals:
    void modelChanged();

private:
    std::unique_ptr<ScriptedAppModel> model_;
    std::unique_ptr<SystemEventForwarder> forwarder_;
};

class ShellQuickSetup : public QObject {
    Q_OBJECT

public slots:
    // Qt Quick Test finds this slot by its name, so renaming it or taking it out of the slots
    // would silently leave `driver` undefined.
    void qmlEngineAvailable(QQmlEngine* engine) {
        // The modules are in the binary's resources, and this path lets the engine resolve their
        // imports there.
        engine->addImportPath("qrc:/");
        engine->rootContext()->setContextProperty("driver", &driver_);
    }

private:
    // A context property does not take ownership, so the driver lives here, as long as the setup
    // object.
    ShellDriver driver_;
};

}  // namespace vandrel::test

// The macro supplies main. The .moc file is included after it because the Q_OBJECT classes are
// defined in a .cpp file.
QUICK_TEST_MAIN_WITH_SETUP(vandrel_ui_shell_quick_tests, vandrel::test::ShellQuickSetup)

#include "ShellQuickSetup.moc"
