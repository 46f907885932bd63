// The device status report: the shared catalog refreshed and applied, then this computer's
// status sent with the diagnostic counters and dumps.
//
// The status: appBuild from the build text; systemMajor and systemMinor from the kernel
// release (uname; the report's key names stay the server's); the scan phase and counts
// while a scan runs and has progress (indexing → discovering, hashing → matching,
// contentIndexing → content_indexing, repairingQueue and completed → done), else idle and
// 0; the seconds since localArchiveScanStartedAt (0 without it); both volume byte counts
// 0; the destination's file system label lower-cased and trimmed of spaces and tabs,
// "other" unless it is one of the five names; the queue's pending (neither skipped nor
// finished: verified with every selected file verified), active (downloading, verifying)
// and blocked jobs (the attention states); whether catalog sync is on.
#include <sys/utsname.h>

#include <QThreadPool>

#include <algorithm>
#include <charconv>

#include "app_model/AppModel.h"
#include "model/TextHelpers.h"

namespace vandrel {

namespace {

CatalogDeviceStatus::ScanPhase reportedScanPhase(LocalArchiveScanProgress::Phase phase) {
    using Phase = LocalArchiveScanProgress::Phase;
    using Scan = CatalogDeviceStatus::ScanPhase;
    switch (phase) {
    case Phase::indexing: return Scan::discovering;
    case Phase::hashing: return Scan::matching;
    case Phase::contentIndexing: return Scan::contentIndexing;
    case Phase::repairingQueue:
    case Phase::completed: return Scan::done;
    }
    return Scan::idle;
}

std::int64_t wholeNumberOr0(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

CatalogDeviceStatus::Filesystem reportedFilesystem(const std::string& label) {
    std::string name = text::trimmedSpacesAndTabs(label);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    // The names this system's mount table gives the file systems the report knows.
    if (name == "ntfs3" || name == "fuseblk") name = "ntfs";
    else if (name == "hfsplus") name = "hfs";
    return CatalogDeviceStatus::parseFilesystem(name).value_or(CatalogDeviceStatus::Filesystem::other);
}

bool isBlockedState(TransferState state) {
    return state == TransferState::failed_needs_attention || state == TransferState::waiting_for_disk ||
           state == TransferState::waiting_for_new_disk || state == TransferState::insufficient_space;
}

}  // namespace

std::int64_t AppModel::catalogAppBuild(std::string_view text) {
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-') || text.starts_with('+')) return 0;
    }
    return wholeNumberOr0(text);
}

std::array<std::int64_t, 3> AppModel::systemVersionOfRelease(std::string_view release) {
    std::array<std::int64_t, 3> parts = {0, 0, 0};
    for (auto& part : parts) {
        std::size_t digits = 0;
        while (digits < release.size() && release[digits] >= '0' && release[digits] <= '9') ++digits;
        part = wholeNumberOr0(release.substr(0, digits));
        if (digits == 0 || digits >= release.size() || release[digits] != '.') break;
        release.remove_prefix(digits + 1);
    }
    return parts;
}

std::string AppModel::runningKernelRelease() {
    struct utsname system {};
    return ::uname(&system) == 0 ? std::string(system.release) : std::string();
}

CatalogDeviceStatus AppModel::buildCatalogDeviceStatus() const {
    CatalogDeviceStatus status;
    status.appBuild = catalogAppBuild(appBuildString());
    const auto version = systemVersionOfRelease(runningKernelRelease());
    status.systemMajor = version[0];
    status.systemMinor = version[1];
    if (localArchiveScanProgress_ && localArchiveScanRunning_) {
        status.scanPhase = reportedScanPhase(localArchiveScanProgress_->phase);
        status.scanDoneFiles = std::max<std::int64_t>(localArchiveScanProgress_->contentIndexedFiles, 0);
        status.scanTotalFiles = std::max<std::int64_t>(localArchiveScanProgress_->contentIndexTotal, 0);
    }
    if (localArchiveScanStartedAt) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(clock_->now() - *localArchiveScanStartedAt);
        status.scanElapsedSeconds = std::max<std::int64_t>(elapsed.count(), 0);
    }
    status.volumeFilesystem = reportedFilesystem(destinationFilesystemLabel_);
    for (const auto& job : queue()) {
        const bool finished =
            job.state == TransferState::verified && job.selectedFiles > 0 && job.verifiedFiles == job.selectedFiles;
        if (job.state != TransferState::skipped_for_now && !finished) ++status.queuePending;
        if (job.state == TransferState::downloading || job.state == TransferState::verifying) ++status.queueActive;
        if (isBlockedState(job.state)) ++status.queueBlocked;
    }
    status.catalogEnabled = catalogSyncSettings_ && catalogSyncSettings_->enabled;
    return status;
}

void AppModel::applyCatalogStatusResult(const std::optional<SharedCatalog>& result) {
    if (result) {
        if (result->catalogName) setSharedCatalogName(result->catalogName);
        setCatalogFeatures(CatalogFeatures{result->features.diskFolderRename});
        if (result->features.diskFolderRename) loadDiskFolderRenamePlan();
    }
    setSharedCatalogVolumes(result ? result->volumes : std::vector<SharedCatalogVolume>{});
    launchEngineTask([](QPointer<AppModel> model, std::shared_ptr<CoreGateway> engine) -> QCoro::Task<> {
        if (!model) co_return;
        auto reload = model->reloadArchiveDiskCatalog(std::move(engine));
        co_await std::move(reload);
    });
    startMountedVolumeReconciliation();
}

QCoro::Task<> AppModel::reportCatalogDeviceStatus(QPointer<AppModel> model, std::shared_ptr<CoreGateway> engine) {
    if (!model) co_return;
    std::optional<SharedCatalog> result;
    try {
        auto fetch = onLongWork(model->pools(), [engine] { return engine->fetchSharedCatalog(); });
        result = co_await std::move(fetch);
    } catch (...) {
        result.reset();  // not shown, not recorded
    }
    if (model) model->applyCatalogStatusResult(result);
    std::optional<CatalogDeviceStatus> status;
    if (model) status = model->buildCatalogDeviceStatus();
    // A model gone meanwhile took its pools along: the report then goes out on Qt's own.
    QThreadPool& pool = model ? model->pools().longWork() : *QThreadPool::globalInstance();
    auto send = worker_detail::runOn(pool, [engine, status] { engine->sendCatalogDeviceReport(status); });
    co_await std::move(send);
}

}  // namespace vandrel
