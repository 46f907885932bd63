// The persisted Boolean preferences (automatic resume, launch at login, year folders) and
// the fetch of a missing public cloud app key.
#include "app_model/AppModel.h"
#include "cloud/PublicAppKeyStore.h"
#include "model/ArchivePaths.h"
#include "model/TextHelpers.h"
#include "platform/LaunchAtLogin.h"

namespace vandrel {

namespace {
using Persist = std::function<void(CoreGateway&, bool)>;

// Runs persist(engine, newValue) on a worker; on failure puts the old value back and shows
// `prefix` + the error. (Coroutines here are free functions taking everything by value: a
// lambda's captures would not outlive its first suspension.)
QCoro::Task<> persistToggle(AppModel::ToggleFlag flag, std::string prefix, Persist persist,
                            std::shared_ptr<CoreGateway> engine, bool newValue, bool oldValue,
                            QPointer<AppModel> model) {
    std::optional<std::string> failure;
    try {
        auto call = onWorker(model->pools(), [engine, newValue, persist] { persist(*engine, newValue); });
        co_await std::move(call);
    } catch (...) {
        failure = errorDescription(std::current_exception());
    }
    if (!model || !failure) co_return;
    (model.data()->*flag.set)(oldValue);
    model->setErrorMessage(prefix + *failure);
}

AppModel::ToggleBody persistingBody(AppModel::ToggleFlag flag, std::string prefix, Persist persist) {
    return [=](std::shared_ptr<CoreGateway> engine, bool newValue, bool oldValue, QPointer<AppModel> model) {
        return persistToggle(flag, prefix, persist, std::move(engine), newValue, oldValue, std::move(model));
    };
}

// Registers or removes the autostart entry on a worker and publishes what the desktop now
// has; on failure puts the old value back and shows the error.
QCoro::Task<> registerLaunchAtLogin(std::shared_ptr<CoreGateway>, bool newValue, bool oldValue,
                                    QPointer<AppModel> model) {
    std::optional<bool> registered;
    std::string failure;
    try {
        auto call = onWorker(model->pools(), [newValue] {
            platform::setLaunchAtLogin(newValue);
            return platform::isLaunchAtLoginEnabled();
        });
        registered = co_await std::move(call);
    } catch (...) {
        failure = errorDescription(std::current_exception());
    }
    if (!model) co_return;
    if (registered) {
        model->setLaunchAtLogin(*registered);
        co_return;
    }
    model->setLaunchAtLogin(oldValue);
    model->setErrorMessage("Не удалось изменить запуск при входе: " + failure);
}

QCoro::Task<> fetchAppKey(QPointer<AppModel> model, std::function<std::optional<std::string>()> fetch) {
    auto call = onWorker(model->pools(), std::move(fetch));
    const std::optional<std::string> key = co_await std::move(call);
    if (!key || !model || !text::trimmedSpacesAndTabs(model->dropboxAppKey()).empty()) co_return;
    model->setDropboxAppKey(*key);  // a key typed while the fetch ran stays
    model->defaultsWriter().enqueue(
        [key = *key](platform::KeyValueStore& store) { DropboxPublicAppKeyStore::storeAppKey(key, store); });
}
}  // namespace

void AppModel::applyPersistedToggle(bool newValue, ToggleFlag flag, ToggleBody body) {
    if (!core) return;
    const bool oldValue = (this->*flag.get)();
    (this->*flag.set)(newValue);
    body(core, newValue, oldValue, QPointer<AppModel>(this));  // fire-and-forget; it frees itself
}

void AppModel::setAutoResume(bool enabled) {
    const ToggleFlag flag{&AppModel::autoResume, &AppModel::setAutoResumeValue};
    applyPersistedToggle(enabled, flag,
                         persistingBody(flag, "Не удалось сохранить автопродолжение: ",
                                        [](CoreGateway& engine, bool value) { engine.setAutoResume(value); }));
}

void AppModel::setYearGroupingEnabled(bool enabled) {
    const ToggleFlag flag{&AppModel::yearGroupingEnabled, &AppModel::setYearGroupingEnabledValue};
    applyPersistedToggle(enabled, flag,
                         persistingBody(flag, "Не удалось сохранить настройку папок года: ",
                                        [](CoreGateway& engine, bool value) {
                                            engine.saveDestinationYearGrouping(value);
                                            setArchiveYearGroupingEnabled(value);  // only after the save
                                        }));
}

void AppModel::setLaunchAtLoginEnabled(bool enabled) {
    applyPersistedToggle(enabled, {&AppModel::launchAtLogin, &AppModel::setLaunchAtLogin}, &registerLaunchAtLogin);
}

void AppModel::fetchMissingPublicAppKey() {
    if (!text::trimmedSpacesAndTabs(dropboxAppKey()).empty()) return;
    fetchAppKey(QPointer<AppModel>(this), fetchPublicAppKey_);  // fire-and-forget
}

}  // namespace vandrel
