#pragma once
// ShellPresenter: what the shell shows around its screens, and its start-up task.
//
// Gate and banner (recomputed on every change of the five model fields they read; the
// catalog counts as enabled when catalogSyncSettings is present and enabled):
//   gate:   not bootstrapping, catalog not enabled, not bypassed, never paired;
//   banner: not bootstrapping, catalog not enabled, paired before or bypassed.
// They never hold at once; after start-up with the catalog not enabled exactly one holds.
// connectCatalog() (the banner's "Подключить", enabled while catalogSyncBusy is false)
// sets catalogGateBypassed to false and then calls connectCatalogDevice.
//
// The start-up task: layoutShown() (the working layout came into a window) attaches to the
// model's SystemEventForwarder and starts, as a ModelTask: the host's readyForStartUp;
// startServiceAccess; when isBootstrapping and not bootstrapStarted, bootstrapStarted ←
// true, the host's beforeStartUpCheck, bootstrap (awaited); startQueueMonitor; with an
// engine a separate task that awaits reloadProjectArchiveLocations; the host's
// startUpTaskFinished. layoutHidden() (or the presenter's end) detaches and cancels the
// task: the steps after the one awaited are skipped; a claimed check runs to its end. A
// second layoutShown() while shown changes nothing.
// GUI thread only.
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include <QCoro/QCoroTask>

#include "app_model/ModelTask.h"
#include "ui/shell/ShellHost.h"

namespace vandrel {

class AppModel;
class SystemEventForwarder;

// The inputs of the two rules.
struct CatalogGateInputs {
    bool isBootstrapping = false;
    bool catalogEnabled = false;
    bool gateBypassed = false;
    bool everPaired = false;
};
bool shouldShowCatalogGate(const CatalogGateInputs& in);
bool shouldShowCatalogBanner(const CatalogGateInputs& in);

class ShellPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(vandrel::ShellHost* host READ host WRITE setHost NOTIFY hostChanged)
    Q_PROPERTY(bool showGate READ showGate NOTIFY showGateChanged)
    Q_PROPERTY(bool showBanner READ showBanner NOTIFY showBannerChanged)
    Q_PROPERTY(bool connectEnabled READ connectEnabled NOTIFY connectEnabledChanged)
    Q_PROPERTY(bool layoutActive READ layoutActive NOTIFY layoutActiveChanged)

public:
    explicit ShellPresenter(QObject* parent = nullptr);
    ~ShellPresenter() override;

    QObject* model() const;
    void setModel(QObject* model);
    ShellHost* host() const { return host_; }
    void setHost(ShellHost* host);

    bool showGate() const { return showGate_; }
    bool showBanner() const { return showBanner_; }
    bool connectEnabled() const { return connectEnabled_; }
    bool layoutActive() const { return layoutActive_; }

    Q_INVOKABLE void connectCatalog();
    Q_INVOKABLE void layoutShown();
    Q_INVOKABLE void layoutHidden();

signals:
    void modelChanged();
    void hostChanged();
    void showGateChanged();
    void showBannerChanged();
    void connectEnabledChanged();
    void layoutActiveChanged();
    // The start-up task reached its end (every step run); not emitted when cancelled.
    void startUpTaskFinished();

private:
    void recompute();
    QCoro::Task<> runStartUpTask(std::stop_token stop);

    QPointer<AppModel> model_;
    QPointer<QObject> modelObject_;
    QPointer<ShellHost> host_;
    QPointer<SystemEventForwarder> attachedTo_;
    std::optional<ModelTask> startUp_;
    bool showGate_ = false;
    bool showBanner_ = false;
    bool connectEnabled_ = true;
    bool layoutActive_ = false;
};

}  // namespace vandrel
