#pragma once
// What the archive screen shows for one media track, decided from plain values read off the
// model: the track's derived values, its stage, the stage header, the primary and secondary
// actions with the disabled reason, the notes per other disk the queue is bound to, the
// track's disk card, the notice of a failed check or plan, and the catalog reconciliation
// banner. Qt-free pure functions; nothing is cached. Texts are the screen's own (Russian),
// counts before a noun are grouped in the user's locale (formatGroupedCount) with the
// Russian plural, plain counts are digits, byte counts are formatByteCount (negatives 0).
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app_model/TrackQueuePhase.h"
#include "model/ArchiveVolume.h"
#include "model/CapacityForecast.h"
#include "model/MediaTrack.h"
#include "model/QueueRecords.h"
#include "store/QueuePlanRecords.h"
#include "support/Time.h"

namespace vandrel {

// The model's published values the screen reads for the selected track. Pointers and spans
// are views valid for the duration of a call; a null pointer is an absent entry.
struct ArchiveInputs {
    MediaTrack track = MediaTrack::video;
    SystemTime now{};
    bool dropboxConnected = false;
    const DestinationProfile* profile = nullptr;        // destinationProfiles[track]
    const TrackQueueOverview* overview = nullptr;       // trackQueueOverviews[track]
    std::span<const QueueSnapshot> queue;               // every track, in queue order
    std::optional<UnqueuedBacklog> candidates;          // queueCandidates[track]
    bool inventoryRunning = false;
    bool queuePreparing = false;
    bool localArchiveScanRunning = false;
    bool localArchiveQuickCheckRunning = false;
    bool queueCommitting = false;
    bool sourceFoldersEmpty = true;                     // sourceConfiguration.selectedFolders
    bool includeFileRequests = false;                   // sourceConfiguration.includeFileRequests
    bool hasQueuePreparation = false;                   // queuePreparation present
    std::span<const QueueVolumeBinding> bindings;       // queueVolumeBindings[track]
    const std::set<std::string>* mountedVolumeUUIDs = nullptr;
    std::span<const ArchiveVolumeSnapshot> archiveVolumes;
    bool hasProjectPreflight = false;
    std::optional<std::string> preflightCurrentFile;    // projectPreflight.currentFile
    std::string activityTitle;
    std::optional<std::string> videoAttentionMessage;   // the model's, for the video track
    TrackQueuePhase phase = TrackQueuePhase::idle;      // trackQueuePhase(track)
    bool managerQueueAuthorized = false;
    bool transferCommandInFlight = false;
    std::optional<std::string> pauseStatusMessage;
    std::optional<std::string> localArchiveScanError;
    std::optional<std::string> inventoryErrorMessage;
    std::optional<std::string> queuePreparationError;
    bool inventoryConfigurationStale = false;
    std::optional<std::string> catalogRestoreMessage;
};

// The stage of the selected track, in the order of its cases.
enum class ArchiveStage {
    connectDropbox,
    connectDisk,
    chooseFolders,
    needsCheck,
    newShoots,
    ready,
    running,
    pausing,
    paused,
    needsAttention,
    recheck,
    blocked,
};
std::string_view rawValue(ArchiveStage stage);

// The derived values of the selected track (views into the inputs).
struct ArchiveDerived {
    const DestinationIdentity* diskIdentity = nullptr;     // profile's identity, if any
    std::vector<const QueueSnapshot*> trackQueue;           // queue of the track, in order
    // The first downloading / verifying / pause_requested job of the track; else the first
    // queued one with pending verifications or a byte less than 8 s before now (a byte in the
    // future counts); else none.
    const QueueSnapshot* activeProject = nullptr;
    // trackQueue without skipped_for_now and without fully verified jobs.
    std::vector<const QueueSnapshot*> remainingProjects;
    std::optional<UnqueuedBacklog> trackCandidates;         // projects and files both above 0
    bool isBusy = false;
    std::int64_t attentionCount = 0;                        // every track
    bool noSourceChosen = false;
    bool allRemainingWaitForDisk = false;
    std::string waitingDiskNames;                           // distinct titles, sorted, ", "
    std::vector<const QueueVolumeBinding*> foreignBindings;
    const ArchiveVolumeSnapshot* selectedVolume = nullptr;
    bool selectedDiskMounted = false;
};
ArchiveDerived deriveArchive(const ArchiveInputs& in);

// First match wins: cloud, disk identity, busy, no source with nothing active or remaining,
// every remaining job waiting for a new disk with nothing active, the phase, then (idle)
// new shoots / no plan / a plan.
ArchiveStage archiveStage(const ArchiveInputs& in, const ArchiveDerived& d);

// Colour tokens by their theme name ("warning", "accent", …).
struct StageHeader {
    std::string title;
    std::string description;
    std::string symbol;
    std::string tone;
    bool operator==(const StageHeader&) const = default;
};
StageHeader stageHeader(const ArchiveInputs& in, const ArchiveDerived& d, ArchiveStage stage);

// What the primary button does.
enum class ArchiveCommand {
    nothing,
    openDropboxCard,       // dropboxCardRequested, then the settings route
    openDriveWizard,       // driveWizardInitialIntent none, then showDriveWizard
    check,                 // startDropboxAndDiskCheck(track)
    confirmQueueCommit,    // showQueueCommitConfirmation
    confirmStart,          // pendingPlaybackTrack, then showContinuousQueueConfirmation
    pause,                 // pauseTrack(track, true)
    resume,                // continueTrack(track)
    findReplacement,       // findExactReplacementInDropbox(track)
    preparePlan,           // prepareQueuePreview
};
std::string_view rawValue(ArchiveCommand command);

struct PrimaryAction {
    std::string title;
    std::string help;  // empty for none
    ArchiveCommand command = ArchiveCommand::nothing;
    std::optional<std::string> disabledReason;  // the button is disabled exactly when set
    bool operator==(const PrimaryAction&) const = default;
};
PrimaryAction primaryAction(const ArchiveInputs& in, const ArchiveDerived& d, ArchiveStage stage);

// The queue-new-shoots button (confirmQueueCommit) and the check-again button (check).
struct SecondaryActions {
    std::optional<std::string> queueTitle;
    std::string queueHelp;
    bool checkAgain = false;
    std::string checkHelp;
    bool operator==(const SecondaryActions&) const = default;
};
SecondaryActions secondaryActions(const ArchiveDerived& d, ArchiveStage stage);

// The title-row button: "Требует внимания · N", none at 0.
std::optional<std::string> attentionButtonTitle(std::int64_t attentionCount);

// Banner tone names as VandrelTone orders them.
enum class BannerTone { info, success, warning, danger };

struct QueueDiskNote {
    std::string key;  // the binding's identity
    BannerTone tone = BannerTone::info;
    std::string title;
    std::string detail;
    std::optional<std::string> actionTitle;  // moves the not-started projects (after a confirmation)
    bool operator==(const QueueDiskNote&) const = default;
};
QueueDiskNote queueDiskNote(const ArchiveInputs& in, const ArchiveDerived& d, const QueueVolumeBinding& binding);

struct DiskCard {
    std::string title;
    std::string detail;
    std::string dotColor;
    std::string buttonTitle;
    bool operator==(const DiskCard&) const = default;
};
DiskCard diskCard(const ArchiveInputs& in, const ArchiveDerived& d);
inline constexpr std::string_view kDiskCardButtonHelp = "Выбор из дисков компании. Уже скопированное остаётся на месте.";

// The notice of a failed check, scan or plan (always tone warning).
struct ArchiveNotice {
    std::string title;
    std::string detail;
    std::string buttonTitle;
    ArchiveCommand command = ArchiveCommand::check;  // run after dismissArchiveScreenErrors
    bool operator==(const ArchiveNotice&) const = default;
};
// The detail: none while busy; the scan error unless it is the automatic light re-check's;
// the inventory error; the plan error. Present but empty counts.
std::optional<std::string> archiveNoticeMessage(const ArchiveInputs& in, const ArchiveDerived& d);
std::optional<ArchiveNotice> archiveNotice(const ArchiveInputs& in, const ArchiveDerived& d);

// The pause line: the pause status when present and not empty.
std::optional<std::string> pauseLine(const ArchiveInputs& in);

// The catalog reconciliation banner: success "Каталог сверен с очередью" with the message,
// except a failed restore (kCatalogRestoreFailedPrefix) which is a warning "Каталог не сверен
// с очередью".
struct CatalogRestoreBanner {
    BannerTone tone = BannerTone::success;
    std::string title;
    std::string detail;
    bool operator==(const CatalogRestoreBanner&) const = default;
};
std::optional<CatalogRestoreBanner> catalogRestoreBanner(const std::optional<std::string>& message);
// Whether a catalogRestoreMessage is the reconciliation's failure text (it starts with
// kCatalogRestoreFailedPrefix); every screen that shows the message tells them apart by it.
bool catalogRestoreFailed(std::string_view message);

}  // namespace vandrel
