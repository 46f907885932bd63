/*
 * Builds and tears down the interface's view model and generates the accessors of its fields from
 * one macro table. A write goes through a generated setter, which compares the value with the
 * stored one, swaps it in, emits the signal and hands over to afterWrite, where some fields are
 * persisted, reported or passed on to a dependent list. Writes from QML first pass a FromQml
 * conversion that can refuse them. Per-job file rows take a separate path that keeps a map of rows
 * and a map of list models in step. The constructor fills fields directly and opens the engine
 * last; the destructor requests stops before it waits for workers.
 */
#include "app_model/AppModel.h"

#include <unistd.h>

#include <concepts>

#include "update/UpdateFeedAddress.h"
#include "update/UpdateInstaller.h"
#include "app_model/LaunchValueSwitches.h"
#include "cloud/PublicAppKeyStore.h"
#include "platform/AppInfo.h"

namespace vandrel {

namespace {

// Equality that looks inside containers (std::map and std::vector declare == for every
// element type, whether the elements have one or not).
template <class T>
struct Comparable : std::bool_constant<std::equality_comparable<T>> {};
template <class T>
struct Comparable<std::optional<T>> : Comparable<T> {};
template <class T>
struct Comparable<std::vector<T>> : Comparable<T> {};
// The check recurses, so a map of vectors of rows is comparable only if the row type itself has
// ==. A container without a specialisation here is judged by its own declared ==.
template <class K, class V>
struct Comparable<std::map<K, V>> : std::bool_constant<Comparable<K>::value && Comparable<V>::value> {};

template <class T>
bool sameValue(const T& a, const T& b) {
    // The branch is chosen at compile time: for a type without equality, a == b is never
    // instantiated and so cannot break the build.
    if constexpr (Comparable<T>::value) {
        return a == b;
    } else {
        return false;  // no equality: every write counts as a change
    }
}

// QML writes: the face read back into the core type; nullopt refuses the write.
template <class T>
struct FromQml;
template <>
struct FromQml<bool> {
    static std::optional<bool> read(bool v) { return v; }
};
template <>
struct FromQml<std::string> {
    static std::optional<std::string> read(const QString& v) { return v.toStdString(); }
};
// The result has two layers: an empty outer optional refuses the write, while an empty inner one
// is a valid value that clears the field.
template <>
struct FromQml<std::optional<std::string>> {
    static std::optional<std::optional<std::string>> read(const QVariant& v) {
        // The typed empty optional matters: it becomes an engaged outer value holding nothing. A
        // plain std::nullopt here would mean a refusal, and QML could no longer clear the field.
        if (v.isNull() || !v.isValid()) return std::optional<std::string>();
        return std::optional<std::string>(v.toString().toStdString());
    }
};
// Parse is the enum's own raw-text parser, given as a template argument. Text it does not
// recognise comes back as nullopt, so the write is dropped and the field keeps its value.
template <class E, auto Parse>
struct EnumFromQml {
    static std::optional<E> read(const QString& v) { return Parse(v.toStdString()); }
};
template <>
struct FromQml<MediaTrack> : EnumFromQml<MediaTrack, &mediaTrackFromRaw> {};
template <>
struct FromQml<QueueTrackFilter> : EnumFromQml<QueueTrackFilter, &queueTrackFilterFromRaw> {};
template <>
struct FromQml<OAuthRedirectMode> : EnumFromQml<OAuthRedirectMode, &oauthRedirectModeFromRawValue> {};
template <>
struct FromQml<ClientReservationDurationPreset>
    : EnumFromQml<ClientReservationDurationPreset, &durationPresetFromRaw> {};
// Three outcomes: a null or invalid variant clears the field, known text sets it, and unknown text
// is refused rather than treated as a clear.
template <class E, auto Parse>
struct OptionalEnumFromQml {
    static std::optional<std::optional<E>> read(const QVariant& v) {
        if (v.isNull() || !v.isValid()) return std::optional<E>();
        if (auto parsed = Parse(v.toString().toStdString())) return std::optional<E>(*parsed);
        return std::nullopt;
    }
};
template <>
struct FromQml<std::optional<SidebarSection>> : OptionalEnumFromQml<SidebarSection, &sidebarSectionFromRaw> {};
template <>
struct FromQml<std::optional<DriveIntent>> : OptionalEnumFromQml<DriveIntent, &driveIntentFromRaw> {};

std::shared_ptr<CoreGateway> openProgramEngine() {
    return std::make_shared<CoreGateway>(std::make_shared<VandrelCore>());
}

// Only UpdateFeedConfigError falls back to the built-in address; another exception would pass
// through to the caller.
std::string defaultUpdateFeedURL() {
    try {
        return updateFeedURL();
    } catch (const UpdateFeedConfigError&) {
        return std::string(kBuiltInUpdateFeedURL);
    }
}

}  // namespace

// ---- Setters and faces, one per table row ---------------------------------------------------
// An equal value keeps the stored one: a reader told of no change may still hold
// references into it (the catalog screen keeps pointers to the disk records).
#define VANDREL_SETTER_BODY(Type, Face, name, Setter, initial)      \
    void AppModel::Setter(Type value) {                             \
        if (sameValue(value, name##_)) {                            \
            afterWrite<Field::name>(value);                         \
            return;                                                 \
        }                                                           \
        Type old = std::exchange(name##_, std::move(value));        \
        emit name##Changed();                                       \
        afterWrite<Field::name>(old);                               \
    }                                                               \
    Face AppModel::name##Qml() const { return toQml(name##_); }

// A refused value never reaches the setter, so neither the signal nor the observer runs. An
// accepted one takes the same path as a write from C++.
#define VANDREL_WRITABLE_BODY(Type, Face, name, Setter, initial) \
    VANDREL_SETTER_BODY(Type, Face, name, Setter, initial)       \
    void AppModel::Setter##Qml(const Face& value) {              \
        if (auto read = FromQml<Type>::read(value)) Setter(std::move(*read)); \
    }

// The list model takes over the rows and its assign decides whether the signal is emitted. The
// previous rows are not kept, so afterWrite gets an empty vector: an observer added for a list
// field must not read its argument as the old value.
#define VANDREL_LIST_BODY(Row, name, Setter)                               \
    void AppModel::Setter(std::vector<Row> value) {                        \
        if (name##Model_->assign(std::move(value), listContext<Row>()))     \
            emit name##Changed();                                          \
        afterWrite<Field::name>(std::vector<Row>());                       \
    }

#define VANDREL_NO_BODY(...)

// Runs after the member has changed, so branches read the new value from the field and the
// previous one from the parameter. On an equal write the parameter is the equal value just passed
// in, so old and new compare the same.
template <AppModel::Field F, class T>
void AppModel::afterWrite(const T& old) {
    if constexpr (F == Field::selectedArchiveTrack) {
        defaultsWriter_->set("selectedArchiveTrack", std::string(rawValue(selectedArchiveTrack_)));
    } else if constexpr (F == Field::catalogGateBypassed) {
        defaultsWriter_->set("catalogGateBypassed", catalogGateBypassed_);
    } else if constexpr (F == Field::catalogEverPaired) {
        defaultsWriter_->set("catalogEverPaired", catalogEverPaired_);
    } else if constexpr (F == Field::serviceAccessEnabled) {
        defaultsWriter_->set("serviceAccessEnabled", serviceAccessEnabled_);
    } else if constexpr (F == Field::errorMessage) {
        observeErrorMessage();
    } else if constexpr (F == Field::inventoryErrorMessage) {
        observeEventOnly(inventoryErrorMessage_, "inventory_error");
    } else if constexpr (F == Field::sourceFoldersErrorMessage) {
        observeEventOnly(sourceFoldersErrorMessage_, "sources_error");
    } else if constexpr (F == Field::localArchiveScanError) {
        observeLocalArchiveScanError(old);
    } else if constexpr (F == Field::queueFiles) {
        // A whole new map can drop jobs as well as change them, so each list model handed out is
        // synced; one whose job has gone becomes empty.
        for (const auto& entry : queueFilesModels_) syncQueueFilesModel(entry.first);
    } else if constexpr (F == Field::queuePreparationError) {
        // Clearing the error leaves no dump; writing the same text again does leave another,
        // because observers also run on equal writes.
        if (queuePreparationError_) recordDump(*queuePreparationError_, "queuePreparationError");
    } else if constexpr (F == Field::projectPreflight) {
        // The rows' status word names the job in the preflight: shown rows follow at once.
        const auto jobOf = [](const auto& p) { return p ? std::optional<std::string>(p->jobID) : std::nullopt; };
        // Only a change of job matters: from job A to job B, or to no preflight, the rows are
        // assigned again with a fresh context, while new figures for the same job A leave the list
        // alone. The rows are copied because assign consumes its vector.
        if (jobOf(old) != jobOf(projectPreflight_) &&
            queueModel_->assign(std::vector<QueueSnapshot>(queue()), listContext<QueueSnapshot>()))
            emit queueChanged();
    } else {
        (void)old;
    }
}

// The four macros must keep the order used by the header's expansions (published, writable, list,
// plain), or declarations and definitions would no longer match.
VANDREL_APP_MODEL_TABLES(VANDREL_SETTER_BODY, VANDREL_WRITABLE_BODY, VANDREL_LIST_BODY, VANDREL_NO_BODY)

void AppModel::setQueueFilesOf(const std::string& jobID, std::vector<QueueFileSnapshot> files) {
    const auto found = queueFiles_.find(jobID);
    // A missing entry is not the same as an empty one: the first empty list for a job is still
    // stored and announced.
    if (found != queueFiles_.end() && found->second == files) return;
    queueFiles_[jobID] = std::move(files);
    // The list model is synced before the signal, so a slot that reacts to it finds the rows
    // already up to date.
    syncQueueFilesModel(jobID);
    emit queueFilesChanged();
}

QAbstractListModel* AppModel::queueFilesModel(const QString& jobID) {
    const std::string id = jobID.toStdString();
    // The lookup inserts an empty slot for a new job. The reference stays valid because std::map
    // does not move its elements.
    auto& slot = queueFilesModels_[id];
    if (!slot) {
        // The parent ties the list's lifetime to this object and keeps the QML engine from taking
        // ownership of what an invokable method returns.
        slot = new RecordListModel<QueueFileSnapshot>(this);
        // Must follow the assignment to the slot: the sync looks the model up in the map and
        // returns early while the pointer is null.
        syncQueueFilesModel(id);
    }
    return slot;
}

// Only looks up and never inserts, so callers may run it while iterating over queueFilesModels_. A
// job without loaded rows gets an empty list, not its stale rows.
void AppModel::syncQueueFilesModel(const std::string& jobID) {
    const auto model = queueFilesModels_.find(jobID);
    if (model == queueFilesModels_.end() || !model->second) return;
    const auto rows = queueFiles_.find(jobID);
    model->second->assign(rows == queueFiles_.end() ? std::vector<QueueFileSnapshot>() : rows->second, clock_->now());
}

// ---- Construction ---------------------------------------------------------------------------

AppModel::AppModel(AppModelEnvironment environment, bool launchMode, QObject* parent)
    : QObject(parent),
      defaults_(environment.defaults ? environment.defaults : platform::FileKeyValueStore::standard()),
      clock_(environment.clock ? environment.clock : Clock::system()),
      timers_(environment.timers ? environment.timers : std::make_shared<ContinuousTimerSource>()),
      workspace_(environment.workspace ? environment.workspace : std::make_shared<XdgOpenWorkspace>()),
      volumes_(environment.volumes),
      defaultsWriter_(std::make_unique<DefaultsWriter>(*defaults_)),
      pools_(std::make_unique<WorkerPools>()),
      constructedAt_(clock_->now()) {
    const auto& arguments = environment.arguments;
    // Initial values that read something, in the initialiser's order.
    dropboxAccountLabel_ = defaults_->string("dropboxAccountLabel");
    dropboxAppKey_ = DropboxPublicAppKeyStore::storedAppKey(*defaults_).value_or("");
    selectedArchiveTrack_ = storedSelectedArchiveTrack(*defaults_);
    catalogGateBypassed_ = defaults_->flag("catalogGateBypassed").value_or(false);
    catalogEverPaired_ = defaults_->flag("catalogEverPaired").value_or(false);
    reservationAccessStartedAt_ = constructedAt_;
    // Two calendar months after construction, or the construction time itself when retainUntil
    // gives no date.
    reservationCustomRetainUntil_ =
        retainUntil(ClientReservationDurationPreset::twoMonths, constructedAt_).value_or(constructedAt_);
    physicalAcceptance_ = notStartedPhysicalAcceptance();
    // The argument of value_or is evaluated even when an address is stored, so the default is
    // worked out on every construction. That it absorbs a configuration error keeps such an error
    // from ending the constructor.
    updateFeedURL_ = defaults_->string("updateFeedURL").value_or(defaultUpdateFeedURL());
    activityStartedAt_ = activityPhaseStartedAt_ = constructedAt_;
    queueSmokeMode = hasSwitch(arguments, "--queue-smoke");
    sourcesPreviewMode = hasSwitch(arguments, "--sources-preview");
    dropboxLoginPreviewMode = hasSwitch(arguments, "--dropbox-login-preview");
    retentionPreviewMode = hasSwitch(arguments, "--retention-preview");
    dualAcceptancePreviewMode = hasSwitch(arguments, "--dual-acceptance-preview");
    dualAcceptanceUserMode = hasSwitch(arguments, "--dual-acceptance-user");
    dualAcceptanceCredentials = std::make_shared<DualVolumeAcceptanceCredentialProvider>();
    oauth = std::make_shared<OAuthCoordinator>();
    // A provisional coordinator, so that one exists in launch modes and after an engine failure
    // too; it is replaced once the engine has opened.
    destinationCoordinator = std::make_shared<DestinationCoordinator>();
    {
        UpdateService::Configuration configuration;
        try {
            configuration = UpdateService::defaultConfiguration();
        } catch (const std::exception&) {
            // Only the host is filled in here; the signing key and size limits are set below on
            // both paths.
            configuration.allowedHost = "updates.quorvex.com";  // the built-in feed's host
        }
        const auto& info = platform::AppInfo::current();
        updateSigningKey_ = environment.updateSigningPublicKeyBase64 ? *environment.updateSigningPublicKeyBase64
                                                                     : info.updateSigningPublicKeyBase64;
        appVersion_ = environment.appVersion.value_or(info.version);
        appBuild_ = environment.appBuild.value_or(info.build);
        configuration.signingPublicKeyBase64 = updateSigningKey_;
        configuration.maximumManifestBytes = 262'144;
        // 2,147,483,648 bytes is 2 GiB, one more than a signed 32-bit integer can hold; the
        // manifest limit above, 262,144 bytes, is 256 KiB.
        configuration.maximumPackageBytes = 2'147'483'648;
        updateService = std::make_shared<UpdateService>(HttpSession::shared(), std::move(configuration));
    }
    fetchPublicAppKey_ = environment.fetchPublicAppKey ? environment.fetchPublicAppKey : [] {
        return DropboxPublicAppKeyStore::fetchPublicAppKey(*HttpSession::shared());
    };
    saveLocationChooser_ = environment.saveLocationChooser;
    // The default captures the shared service rather than the model, so the function keeps the
    // service alive by itself.
    downloadUpdatePackage_ = environment.downloadUpdatePackage
                                 ? environment.downloadUpdatePackage
                                 : [service = updateService](const UpdateCandidate& candidate) {
                                       return service->downloadPackage(candidate);
                                   };
    launchUpdateHelper_ = environment.launchUpdateHelper
                              ? environment.launchUpdateHelper
                              : [](const std::filesystem::path& package, const UpdateCandidate& candidate) {
                                    launchUpdateHelper(package, candidate.version, candidate.sha256,
                                                       runningProgramFolder());
                                };
    quitForUpdate_ = environment.quitForUpdate ? environment.quitForUpdate : [this] {
        // _exit runs no destructors, so the writer's final emptying of its queue would not happen;
        // without this flush, preferences still queued would be lost.
        defaultsWriter_->flush();
        ::_exit(0);
    };
    folderPicker_ = environment.folderPicker;
    browser_ = environment.browser ? environment.browser : std::make_shared<XdgBrowserOpener>();
    notifications_ = environment.notifications ? environment.notifications : std::make_shared<NoNotificationCenter>();
    // Service access is on until a stored value says otherwise, unlike the catalog flags above,
    // which start as false.
    serviceAccessEnabled_ = defaults_->flag("serviceAccessEnabled").value_or(true);
    serviceAccessRecent_ = loadRecentServiceAccessAnswers(*defaults_);

    // Runs before the launchMode test, so the switches choose the section and wizard fields
    // whether or not an engine is opened afterwards.
    applyLaunchModes(arguments);

    // Both returns below leave core empty, so hasEngine() is false for the model's whole
    // construction in a launch mode.
    if (launchMode) {
        if (queueSmokeMode) {
            loadQueueSmokePreview();
            return;
        }
        isBootstrapping_ = false;
        activityTitle_ = "Изолированный acceptance profile";
        activityDetail_ = "Live Queue SQLite не открывается.";
        return;
    }
    try {
        core = environment.openEngine ? environment.openEngine() : openProgramEngine();
        // Folder panels judge volumes as the engine does.
        destinationCoordinator = std::make_shared<DestinationCoordinator>(core->core()->volumes());
    } catch (...) {
        // The exception may come from building the coordinator, after core was already assigned.
        // Dropping it keeps hasEngine() from reporting an engine whose start failed.
        core.reset();
        setErrorMessage(errorDescription(std::current_exception()));
        setIsBootstrapping(false);
        return;
    }
    // The screens read through the engine as soon as the window shows, before the start-up
    // check runs: its schema is brought up to date where the engine opens (a new database
    // has no tables yet; an older one lacks the newest columns). The check's own migration
    // then finds nothing to do; a failure here is left to it, which migrates again and
    // reports the failure through its abort path.
    try {
        core->prepareDatabase();
    } catch (...) {
        // Reported by the start-up check.
    }
}

AppModel::~AppModel() {
    // The cancellations here are only requests; the waiting happens at pools_.reset(). A stop
    // requested after that point could not shorten a long worker call, and the destructor would
    // sit through it.
    if (updateInstallTask_) updateInstallTask_->cancel();
    trackRunStop_.request_stop();
    diskWorkStop_.request_stop();
    // Loops stop first: a sleeping one wakes from the event loop, finds the model gone and ends.
    for (OptionalTask* task : {&recurringTransientRetryTask, &recurringCatalogUploadTask, &recurringUpdateCheckTask,
                               &localArchiveRevalidationTask, &sourceRecomputeTask, &queueMonitorTask,
                               &localArchiveScanTask, &localArchiveQuickCheckTask, &dropboxAndDiskCheckTask})
        if (*task) (*task)->cancel();
    // Running worker calls finish first (their results reach tasks that see the model gone);
    // the defaults writer then empties its queue.
    pools_.reset();
    // The writer was built over *defaults_, which is declared before it and therefore still exists
    // while the queue empties.
    defaultsWriter_.reset();
}

// Writes the members directly, so no signal is emitted. The tests run in sequence and the last
// match wins: --queue-smoke together with --retention-preview ends on the retention section.
void AppModel::applyLaunchModes(const std::vector<std::string>& arguments) {
    // --overview-smoke has an effect only together with --queue-smoke.
    if (queueSmokeMode) selection_ = hasSwitch(arguments, "--overview-smoke") ? SidebarSection::overview : SidebarSection::queue;
    if (sourcesPreviewMode) selection_ = SidebarSection::sources;
    if (dropboxLoginPreviewMode) selection_ = SidebarSection::sources;
    if (retentionPreviewMode) selection_ = SidebarSection::retention;
    if (dualAcceptancePreviewMode) {
        selection_ = SidebarSection::sources;
        showDualVolumeAcceptanceWizard_ = true;
    }
    if (dualAcceptanceUserMode) {
        selection_ = SidebarSection::sources;
        showDualVolumeAcceptanceWizard_ = true;
        dualAcceptancePhotoPath_ = switchValue(arguments, "--dual-acceptance-photo-path").value_or("");
        dualAcceptanceVideoPath_ = switchValue(arguments, "--dual-acceptance-video-path").value_or("");
        // A missing switch and text that parseSignedDecimal rejects both end as no estimate, so a
        // bad number does not stop the launch.
        const auto bytes = [&](std::string_view name) -> std::optional<std::int64_t> {
            const auto value = switchValue(arguments, name);
            return value ? parseSignedDecimal(*value) : std::nullopt;
        };
        dualAcceptancePhotoEstimatedBytes_ = bytes("--dual-acceptance-photo-bytes");
        dualAcceptanceVideoEstimatedBytes_ = bytes("--dual-acceptance-video-bytes");
        // Without the switch the blocked list keeps the value it already had, while the two path
        // fields above are overwritten with empty text.
        if (auto uuids = switchValue(arguments, "--dual-acceptance-blocked-volume-uuids"))
            dualAcceptanceBlockedVolumeUUIDs = parseVolumeUUIDList(*uuids);
        dualAcceptanceProtectedVolumeMessage_ = switchValue(arguments, "--dual-acceptance-protected-message");
    }
}

PhysicalAcceptanceStatus AppModel::notStartedPhysicalAcceptance() {
    // Made once, on the first call; each caller gets a copy, so changing one model's status does
    // not alter the starting value of the next.
    static const PhysicalAcceptanceStatus notStarted = PhysicalAcceptanceStatus::initial();
    return notStarted;
}

PerformanceSnapshot AppModel::initialVideoPerformance(SystemTime now) {
    // Fields not set below keep their defaults. The time comes from the caller, so the snapshot
    // can share the construction timestamp.
    PerformanceSnapshot snapshot;
    snapshot.mediaTrack = MediaTrack::video;
    snapshot.bottleneck = PerformanceBottleneck::idle;
    snapshot.updatedAt = now;
    return snapshot;
}

}  // namespace vandrel
