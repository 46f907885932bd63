// Construction, the engine's state fields, its tasks, and the operations it forwards to the
// destination classes. Construction only creates objects and opens the database file.
#include "engine/VandrelCore.h"

#include "platform/FileOps.h"

namespace vandrel {

// The text is built from the members because the parameters have already been moved from. Members
// initialise in declaration order, so projectName_ and mountPoint_ must stay declared before
// description_.
DestinationSnapshotUnavailableError::DestinationSnapshotUnavailableError(std::string projectName,
                                                                         std::string volumeUUID,
                                                                         std::string mountPoint)
    : projectName_(std::move(projectName)),
      volumeUUID_(std::move(volumeUUID)),
      mountPoint_(std::move(mountPoint)),
      description_("Проект «" + projectName_ + "» привязан к диску " + mountPoint_ +
                   ", который сейчас не подключён. Подключите его — копирование продолжится само.") {}

// An absent value and a thrown error both become 0, so a caller cannot tell an unreadable file
// from an empty one.
std::int64_t fileSize(const std::filesystem::path& path) noexcept {
    try {
        return platform::regularFileSize(path).value_or(0);
    } catch (...) {
        return 0;
    }
}

namespace {

// Fills only the parts the caller left empty, so a test's own parts survive. The two hooks get the
// engine as an argument instead of capturing it, because no engine exists yet when this runs.
VandrelCoreParts withDefaults(VandrelCoreParts parts) {
    if (!parts.clock) parts.clock = Clock::system();
    if (!parts.session) parts.session = HttpSession::shared();
    if (!parts.keychain) parts.keychain = KeychainTokenStore::shared();
    if (!parts.networkMonitor) parts.networkMonitor = std::make_shared<platform::NetlinkNetworkPathMonitor>();
    if (!parts.volumes) parts.volumes = &platform::VolumeInfo::system();
    if (!parts.requeueInterruptedJobs) {
        parts.requeueInterruptedJobs = [](VandrelCore& core, MediaTrack track) { core.requeueInterruptedJobs(track); };
    }
    if (!parts.runQueue) {
        parts.runQueue = [](VandrelCore& core, MediaTrack track, bool continuous) {
            // The token comes from the engine's stop source, which is how the destructor ends a
            // run it is about to join. The hook takes the track first, runQueue the continuous
            // flag first.
            core.runQueue(continuous, track, CancelToken(core.shutdownToken()));
        };
    }
    return parts;
}

}  // namespace

// endpoints_ reads parts_, not the moved-from parameter, and relies on parts_ being declared
// first. If the body throws, for instance while opening the database, the destructor does not run;
// only the members already built are released.
VandrelCore::VandrelCore(VandrelCoreParts parts)
    : parts_(withDefaults(std::move(parts))),
      endpoints_(parts_.endpoints ? *parts_.endpoints : DropboxEndpoints::fromEnvironment()) {
    for (MediaTrack track : {MediaTrack::video, MediaTrack::photo}) {
        auto control = std::make_unique<TransferControl>(parts_.clock);
        // The latch is built on a reference to the control. The control lives on the heap, so
        // moving its unique_ptr into the map below leaves that reference valid.
        storedPauses_.emplace(track, std::make_unique<StoredPauseLatch>(*control));
        pauseSignals_.emplace(track, std::make_shared<PauseSignal>());
        transferControls_.emplace(track, std::move(control));
    }
    workerGate_ = std::make_unique<TrackWorkerGate>();
    diskScheduler_ = std::make_unique<VolumeIOScheduler>();
    store_ = std::make_shared<SQLiteStore>(parts_.databasePath, false);
    bandwidthLimiter_ = std::make_unique<GlobalBandwidthLimiter>(std::nullopt);
    // Must follow the creation of store_: earlier, the cache would be handed a null pointer.
    mediumCache_ = std::make_unique<StorageMediumCache>(store_, *parts_.volumes);
}

VandrelCore::~VandrelCore() {
    // No report reaches the engine once the monitor is cancelled; then the tasks end.
    parts_.networkMonitor->cancel();
    // The tasks are moved out so that they are joined without tasksMutex_. Joining under the lock
    // would deadlock with a task that is itself calling startTask. Setting stopping_ in the same
    // locked step means no task can be added after the swap.
    std::vector<Task> tasks;
    {
        std::lock_guard lock(tasksMutex_);
        stopping_ = true;
        tasks.swap(tasks_);
    }
    // Must come before the joins: a queue run started by the default hook watches this token, and
    // without the request the destructor would wait for the run to end by itself.
    shutdown_.request_stop();
    tasks.clear();  // joins
}

// Runs the body on a thread the engine owns. Once destruction has begun the body is dropped
// without notice.
void VandrelCore::startTask(std::function<void()> body) {
    std::lock_guard lock(tasksMutex_);
    if (stopping_) return;
    std::erase_if(tasks_, [](const Task& task) { return task.done->load(); });  // joins the finished ones
    // Shared by the thread and its Task entry, so the flag stays at one address when the vector
    // grows and moves its entries.
    auto done = std::make_shared<std::atomic<bool>>(false);
    tasks_.push_back(Task{std::jthread([body = std::move(body), done] {
                              try {
                                  body();
                              } catch (...) {
                                  // Work the engine starts by itself swallows its errors.
                              }
                              // Set after the catch, so a body that failed is also cleared away by
                              // a later startTask. As it is set last, a body that calls startTask
                              // still counts as running and never joins its own thread.
                              done->store(true);
                          }),
                          done});
}

// ---- Forwarded destination operations ----------------------------------------------------

StorageMedium VandrelCore::detectStorageMedium(const DestinationIdentity& identity) {
    return mediumCache_->detectStorageMedium(identity);
}

std::int64_t VandrelCore::releaseMissingDropboxFiles() noexcept {
    // Built anew for each call so that it uses the current read-only connection, which is null
    // before start-up and may be replaced later.
    return DestinationHousekeeping(store_, readStore(), *parts_.volumes).releaseMissingDropboxFiles();
}

std::int64_t VandrelCore::removeEmptyProjectFolders(MediaTrack track) {
    return DestinationHousekeeping(store_, readStore(), *parts_.volumes).removeEmptyProjectFolders(track);
}

std::int64_t VandrelCore::verifyFilesAlreadyOnDestination(MediaTrack track) noexcept {
    return DestinationHousekeeping(store_, readStore(), *parts_.volumes).verifyFilesAlreadyOnDestination(track);
}

ArchiveVolumeListing VandrelCore::loadArchiveVolumes() {
    return DestinationHousekeeping(store_, readStore(), *parts_.volumes).loadArchiveVolumes();
}

// ---- State --------------------------------------------------------------------------------

std::shared_ptr<SQLiteStore> VandrelCore::readStore() const {
    // The caller gets its own reference, so a connection replaced meanwhile stays open until that
    // caller lets go.
    std::lock_guard lock(mutex_);
    return readStore_;
}

std::shared_ptr<SQLiteStore> VandrelCore::displayStore() const {
    std::lock_guard lock(mutex_);
    return readStore_ ? readStore_ : store_;
}

// The constructor fills the map for video and photo; at() throws std::out_of_range for a track
// without an entry.
TransferControl& VandrelCore::transferControl(MediaTrack track) const { return *transferControls_.at(track); }

// Matches by address, so a control that belongs to no track gives null, which callers must handle.
StoredPauseLatch* VandrelCore::storedPauseLatchOf(const TransferControl& control) const {
    for (const auto& [track, latch] : storedPauses_) {
        if (&latch->control() == &control) return latch.get();
    }
    return nullptr;
}

bool VandrelCore::networkAvailable() const {
    std::lock_guard lock(mutex_);
    return networkAvailable_;
}
bool VandrelCore::autoResume() const {
    std::lock_guard lock(mutex_);
    return autoResume_;
}
bool VandrelCore::trackAutoResume(MediaTrack track) const {
    std::lock_guard lock(mutex_);
    auto it = trackAutoResume_.find(track);
    return it != trackAutoResume_.end() && it->second;
}
bool VandrelCore::continuousQueueEnabled(MediaTrack track) const {
    std::lock_guard lock(mutex_);
    auto it = continuousQueueEnabled_.find(track);
    return it != continuousQueueEnabled_.end() && it->second;
}
void VandrelCore::setContinuousQueueEnabled(MediaTrack track, bool enabled) {
    std::lock_guard lock(mutex_);
    continuousQueueEnabled_[track] = enabled;
}
bool VandrelCore::managerQueueAuthorized() const {
    std::lock_guard lock(mutex_);
    return managerQueueAuthorized_;
}
void VandrelCore::setManagerQueueAuthorized(bool authorized) {
    std::lock_guard lock(mutex_);
    managerQueueAuthorized_ = authorized;
}
bool VandrelCore::preventSleep() const {
    std::lock_guard lock(mutex_);
    return preventSleep_;
}
void VandrelCore::setPreventSleep(bool prevent) {
    std::lock_guard lock(mutex_);
    preventSleep_ = prevent;
}
std::optional<ProjectPreflightProgress> VandrelCore::projectPreflight() const {
    std::lock_guard lock(mutex_);
    return projectPreflight_;
}
void VandrelCore::setProjectPreflight(std::optional<ProjectPreflightProgress> progress) {
    std::lock_guard lock(mutex_);
    projectPreflight_ = std::move(progress);
}
// Checks and claims in one step: the first claim of photo inserts it and returns true, a second
// before releaseTransfer returns false, and video is unaffected. The claim lock is taken before
// mutex_; the opposite order elsewhere could deadlock.
bool VandrelCore::claimTransfer(MediaTrack track) {
    std::lock_guard claim(transferClaimMutex_);  // not while a recovery reconciles
    std::lock_guard lock(mutex_);
    return transferInProgress_.insert(track).second;
}
// Does not take the claim lock, so a runner can finish while a recovery holds it. Releasing a
// track that is not claimed changes nothing.
void VandrelCore::releaseTransfer(MediaTrack track) {
    std::lock_guard lock(mutex_);
    transferInProgress_.erase(track);
}
// A copy that may be out of date once returned; use claimTransfer to decide whether a run may
// start.
std::set<MediaTrack> VandrelCore::transferInProgress() const {
    std::lock_guard lock(mutex_);
    return transferInProgress_;
}
bool VandrelCore::isLocallyPreflighted(const std::string& jobID) const {
    std::lock_guard lock(mutex_);
    return locallyPreflightedJobIDs_.count(jobID) > 0;
}
void VandrelCore::markLocallyPreflighted(const std::string& jobID) {
    std::lock_guard lock(mutex_);
    locallyPreflightedJobIDs_.insert(jobID);
}
std::vector<std::pair<std::string, Duration>> VandrelCore::lastStartUpStepTimes() const {
    std::lock_guard lock(mutex_);
    return startUpStepTimes_;
}

}  // namespace vandrel
