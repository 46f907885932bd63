#pragma once
// What the view model is built from: the stores, clocks, engine factory and desktop services
// it calls. Empty parts get the program's own (AppModel's constructor fills them).
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_model/NotificationCenter.h"
#include "app_model/SaveLocationChooser.h"
#include "app_model/TimerSource.h"
#include "app_model/Workspace.h"
#include "cloud/BrowserOpener.h"
#include "destinations/FolderPicker.h"
#include "model/UpdateRecords.h"
#include "platform/KeyValueStore.h"
#include "platform/VolumeInfo.h"
#include "support/Clock.h"

namespace vandrel {

class CoreGateway;

// What the model is built from. Empty parts get the program's own.
struct AppModelEnvironment {
    std::shared_ptr<platform::KeyValueStore> defaults;  // default: FileKeyValueStore::standard()
    std::shared_ptr<Clock> clock;                       // default: Clock::system()
    // The one-shot timers the recurring tasks sleep on (default: ContinuousTimerSource).
    std::shared_ptr<TimerSource> timers;
    std::vector<std::string> arguments;                 // the process arguments, argv[0] included
    // Builds the engine and its gateway; throws when the engine cannot be built (default: a
    // VandrelCore on the program database behind a CoreGateway).
    std::function<std::shared_ptr<CoreGateway>()> openEngine;
    // The update-signing key of the program (default: AppInfo's).
    std::optional<std::optional<std::string>> updateSigningPublicKeyBase64;
    // The running version and build (default: AppInfo's).
    std::optional<std::string> appVersion;
    std::optional<std::string> appBuild;
    // Asks the company catalog server for the public cloud app key; blocking, never throws
    // (default: DropboxPublicAppKeyStore::fetchPublicAppKey with the shared HTTP session).
    std::function<std::optional<std::string>()> fetchPublicAppKey;
    // The desktop's file manager and opener (default: XdgOpenWorkspace; the program passes
    // its FreedesktopWorkspace).
    std::shared_ptr<Workspace> workspace;
    // The save dialog of exports (default: none; the window injects the platform's dialog,
    // and without one an export is as if cancelled).
    std::shared_ptr<SaveLocationChooser> saveLocationChooser;
    // The last three steps of an update installation (defaults: UpdateService::
    // downloadPackage of the model's service; launchUpdateHelper with the running program
    // folder; flushing the defaults writer and _exit(0), the "Выход" path). Download and
    // launch are called on a worker, quit on the GUI thread.
    std::function<std::filesystem::path(const UpdateCandidate&)> downloadUpdatePackage;
    std::function<void(const std::filesystem::path& package, const UpdateCandidate& candidate)> launchUpdateHelper;
    std::function<void()> quitForUpdate;
    // The folder panel of destination choices (default: none; the window injects the
    // platform's, and without one a choice is as if cancelled).
    std::shared_ptr<FolderPicker> folderPicker;
    // Opens the catalog's approval page of a device pairing (default: XdgBrowserOpener).
    std::shared_ptr<BrowserOpener> browser;
    // The desktop's notifications (default: none; the window injects the freedesktop one).
    std::shared_ptr<NotificationCenter> notifications;
    // The volumes the disks screen reads itself (default: none, meaning the engine's, else the
    // running system's; tests pass simulated ones).
    std::shared_ptr<platform::VolumeInfo> volumes;
};

}  // namespace vandrel
