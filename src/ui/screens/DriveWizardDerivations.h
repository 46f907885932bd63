#pragma once
// What the drive wizard shows, decided from its own state (one presentation of the sheet) and
// plain values read off the model: the appearance (what the sheet starts with), the derived
// values of the wizard's track, and the four pages (intent, setup, check, replacement).
// Qt-free pure functions; nothing is cached. Texts are the wizard's own (Russian); counts are
// grouped in the user's locale (formatGroupedCount), byte counts are formatByteCount with
// negatives shown as 0. Colours are the design tokens' names ("success", "warning",
// "textPrimary", "textTertiary").
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/ArchiveVolume.h"
#include "model/DriveIntent.h"
#include "model/MediaTrack.h"
#include "model/QueueRecords.h"
#include "reconcile/DiskScanRecords.h"
#include "ui/screens/ArchiveDerivations.h"
#include "ui/screens/MetricTile.h"

namespace vandrel {

// The page shown, in this order.
enum class WizardStep { intent, setup, check, replacement };
std::string_view rawValue(WizardStep step);  // "intent", "setup", "check", "replacement"

// A disk the new disk of the track may replace, in the model's order.
struct ReplacementCandidate {
    std::string volumeUUID;
    std::string name;
    std::int64_t queuedJobs = 0;
    std::int64_t catalogFiles = 0;
    bool operator==(const ReplacementCandidate&) const = default;
};

// The view state of one presentation; every presentation starts from these values.
struct WizardState {
    std::optional<DriveIntent> intent;
    WizardStep step = WizardStep::intent;
    MediaTrack track = MediaTrack::video;
    std::string name;
    bool checkStarted = false;
    bool reconcileStarted = false;
    std::optional<std::string> oldVolumeUUID;
    // The plan present when the check was last started: a plan equal to it is an earlier
    // inventory's and is never shown as this check's result.
    std::optional<QueuePreparationSummary> planAtCheckStart;
    bool operator==(const WizardState&) const = default;
};

// The model's published values the wizard reads. Pointers and spans are views valid for the
// duration of a call; a null pointer is an absent value.
struct WizardInputs {
    const DestinationProfile* profile = nullptr;  // destinationProfiles[state.track]
    const std::set<std::string>* mountedVolumeUUIDs = nullptr;
    std::optional<MediaTrack> pendingRetargetTrack;  // pendingDestinationRetarget's mediaTrack
    std::span<const ReplacementCandidate> candidates;  // replaceableVolumes(state.track)
    bool inventoryRunning = false;
    bool localArchiveQuickCheckRunning = false;
    bool queuePreparing = false;
    bool localArchiveScanRunning = false;
    bool replacementCommitInFlight = false;
    const QueuePreparationSummary* queuePreparation = nullptr;
    std::optional<std::string> queuePreparationError;
    std::optional<std::string> inventoryErrorMessage;
    std::optional<std::string> localArchiveScanError;
    const LocalArchiveQuickCheckSummary* localArchiveLastQuickCheck = nullptr;
    const LocalArchiveReconciliationSummary* localArchiveLastSummary = nullptr;
    std::optional<std::string> replacementSourceVolumeUUID;
    const ArchiveVolumeReplacementResult* lastReplacementResult = nullptr;
};

// ---- Appearance ----------------------------------------------------------------------
// What the sheet starts with: the selected track, the name from its profile's display title
// ("" without a profile), the first candidate's disk (none for no candidate), and the preset
// intent with the setup step (the intent step without one). The caller clears the model's
// last replacement result and, when `consumePreset`, the preset.
struct Appearance {
    WizardState state;
    bool consumePreset = false;
};
Appearance appearance(MediaTrack selectedTrack, const DestinationProfile* profileOfTrack,
                      std::span<const ReplacementCandidate> candidates, std::optional<DriveIntent> preset);

// ---- Derived values of the wizard's track --------------------------------------------------
// A profile with an identity whose volume UUID is mounted (exact comparison).
bool trackDiskConnected(const WizardInputs& in);
// The pending retarget concerns the wizard's track.
bool pendingRetargetForTrack(const WizardState& state, const WizardInputs& in);
// inventoryRunning, else localArchiveQuickCheckRunning, else queuePreparing.
bool checkBusy(const WizardInputs& in);
// The plan this check may show: the model's plan unless it equals the one present when the
// check started.
const QueuePreparationSummary* currentPlan(const WizardState& state, const WizardInputs& in);
// Started, not busy, and a current plan or one of the three error texts.
bool checkFinished(const WizardState& state, const WizardInputs& in);
// oldVolumeUUID when it names one of the current candidates; none otherwise.
std::optional<std::string> selectedOldVolume(const WizardState& state, const WizardInputs& in);
// The last comparison's summary belongs to the track's disk and to the selected old disk
// (absent values equal each other only).
bool replacementSummaryIsCurrent(const WizardState& state, const WizardInputs& in);

// ---- Shared pieces --------------------------------------------------------------------------
struct WizardBanner {
    BannerTone tone = BannerTone::info;
    std::string title;
    std::string detail;
    std::string actionTitle;  // "" for none
    bool operator==(const WizardBanner&) const = default;
};
// "1 проект очереди · 3 файлов в каталоге"; a part with a count of 0 or less is left out.
std::string candidateDetails(std::int64_t queuedJobs, std::int64_t catalogFiles);
// The card of each intent in order: title, detail and symbol.
struct IntentCard {
    DriveIntent intent = DriveIntent::existing;
    std::string title;
    std::string detail;
    std::string symbol;
    bool operator==(const IntentCard&) const = default;
};
std::vector<IntentCard> intentCards();

// ---- The setup page ---------------------------------------------------------------------
struct SetupPage {
    std::string title;   // the intent's title, "" without one
    std::string symbol;  // the intent's symbol, "externaldrive" without one
    std::string diskButtonTitle;
    bool hasIdentity = false;
    std::string dotColor;  // with an identity
    std::string path;      // with an identity
    std::string statusLine;  // "APFS · подключён" with an identity
    std::optional<WizardBanner> retargetBanner;
    std::string continueTitle;
    bool continueEnabled = false;
    bool operator==(const SetupPage&) const = default;
};
SetupPage setupPage(const WizardState& state, const WizardInputs& in);
// The step after the setup page's continue action.
WizardStep stepAfterSetup(const WizardState& state);

// ---- The check page -----------------------------------------------------------------------
enum class CheckPhase { notStarted, running, startedNothing, finished };
std::string_view rawValue(CheckPhase phase);
struct CheckPage {
    CheckPhase phase = CheckPhase::notStarted;
    bool startVisible = false;
    bool startEnabled = false;
    bool diskWarning = false;  // "Диск не подключён — проверка недоступна."
    std::optional<WizardBanner> errorBanner;
    bool resultVisible = false;
    std::vector<MetricTile> tiles;
    std::string closingText;
    bool doneEnabled = false;
    bool operator==(const CheckPage&) const = default;
};
CheckPage checkPage(const WizardState& state, const WizardInputs& in);

// ---- The replacement page ----------------------------------------------------------------
enum class ReplacementBody { done, nothingToReplace, form };
enum class ReplacementOutcome { choosing, comparing, compared, failed, nothing };
std::string_view rawValue(ReplacementBody body);
std::string_view rawValue(ReplacementOutcome outcome);
struct CandidateRow {
    std::string volumeUUID;
    std::string name;
    std::string details;
    bool selected = false;
    std::string dotColor;
    bool operator==(const CandidateRow&) const = default;
};
struct ReplacementPage {
    ReplacementBody body = ReplacementBody::form;
    std::string doneDetail;  // body done
    std::vector<CandidateRow> rows;
    bool newDiskKnown = false;  // the profile has an identity
    std::string newDiskDotColor;
    std::string newDiskText;  // "Фотоархив · /media/…", or "не выбран"
    ReplacementOutcome outcome = ReplacementOutcome::choosing;
    bool modeButtonsVisible = false;
    bool modeButtonsEnabled = false;
    bool diskWarning = false;  // "Новый диск не подключён."
    std::vector<MetricTile> tiles;
    std::optional<WizardBanner> verdict;  // quick comparisons only
    bool acceptEnabled = false;
    std::optional<WizardBanner> errorBanner;
    bool doneEnabled = false;
    bool operator==(const ReplacementPage&) const = default;
};
ReplacementPage replacementPage(const WizardState& state, const WizardInputs& in);
// The tiles of a finished comparison: the quick set when hashing was skipped, else the full.
std::vector<MetricTile> comparisonTiles(const LocalArchiveReconciliationSummary& summary);
// The verdict of a quick comparison by the share of probable matches.
WizardBanner comparisonVerdict(const LocalArchiveReconciliationSummary& summary);
// "Проектов перенесено: 12. Уже на новом диске: 1 500 файлов. …"
std::string replacementDoneText(const ArchiveVolumeReplacementResult& result);

}  // namespace vandrel
