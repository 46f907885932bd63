#pragma once
// What the sources screen of the layout by sections shows and enables, decided from plain
// values of the model (Qt-free pure functions; nothing is cached). SourcesViewPresenter feeds
// its cards from these; the QML recomputes none of it.
//
// Counts are plain digits; byte counts are formatByteCountAtLeastZero.
#include "model/AcceptanceRecords.h"
#include "model/InventoryRecords.h"
#include "model/QueueRecords.h"
#include "model/SourceConfiguration.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel {

// Why the catalog cannot be refreshed now; the first that holds decides.
enum class RefreshBlock { none, cloudNotConnected, noDestination, refreshRunning, noFolders };

struct RefreshInputs {
    bool dropboxConnected = false;
    bool anyDestination = false; // a track whose profile is enabled and has an identity
    bool inventoryRunning = false;
    bool foldersSelected = false; // selectedFolderPaths not empty (file requests do not count)
};
RefreshBlock catalogRefreshBlock(const RefreshInputs& in);
inline bool catalogRefreshBlocked(const RefreshInputs& in) {
    return catalogRefreshBlock(in) != RefreshBlock::none;
}

// The format-change card's content, tested in this order: the configuration changed since the
// last run (a refresh is needed), a refresh running, else the catalog up to date.
enum class FormatChangeState { refreshNeeded, refreshing, upToDate };
FormatChangeState formatChangeState(bool configurationStale, bool inventoryRunning);
// The format-change card is shown while the configuration is stale or an inventory exists.
bool formatChangeCardShown(bool configurationStale, bool inventoryEmpty);
// The refreshing state's line: the progress's phase verbatim, else "Каталог обновляется".
std::string refreshingText(const std::optional<InventoryProgress>& progress);
// The up-to-date state's title: "Будущая очередь рассчитана" with a plan, else "Каталог
// Dropbox + HDD актуален".
std::string upToDateTitle(bool hasPlan);

// The local preview may be asked for: nothing being prepared, the download acceptance's
// result exactly "passed" and the physical acceptance passed.
bool queuePreviewAllowed(bool queuePreparing, const std::optional<std::string>& acceptanceResult,
                         PhysicalAcceptancePhase physicalPhase);

// The format cards shown for a profile: video unless photoRaw, photo unless videoRaw.
bool videoFormatsShown(SourceConfiguration::MediaProfile profile);
bool photoFormatsShown(SourceConfiguration::MediaProfile profile);

// One step row of the catalog card. Without progress no step has a phase.
struct InventoryStepRowState {
    std::optional<InventoryStepPhase> phase;
    std::string mark;        // "spinner", "done", "none" (no phase), "pending"
    std::string badge;       // "Готово", "Ожидает" or ""
    bool detailShown = true; // active or no phase
    std::string liveDetail;  // only on the active row, "" when empty
    double opacity = 1.0;    // 0.55 while pending
    bool operator==(const InventoryStepRowState&) const = default;
};
// The active step spins and carries the live detail only while the run goes on (`running`);
// once it has ended there (a preview that failed, a stop) it shows the no-phase mark, no badge
// and no live detail.
std::array<InventoryStepRowState, 3> inventoryStepRows(const std::optional<InventoryProgress>& progress,
                                                       bool running = true);

// The bar's fraction: completedSources over totalSources, the total at least 1, clamped to 0…1.
double inventoryBarValue(const InventoryProgress& progress);
// Below the bar: "stop" while running, else "outcome" while the inventory is not empty, else "".
std::string progressFooter(bool inventoryRunning, bool inventoryEmpty);
// "Будущая очередь рассчитана и ожидает вашего подтверждения." with a plan, else "Dropbox и HDD
// сверены. Предварительный просмотр требует внимания.".
std::string progressOutcomeText(bool hasPlan);

// "N проектов • M файлов • <bytes>".
std::string queuePreviewEligibleText(const QueuePreparationSummary& summary);
// "N проектов • M файлов".
std::string queuePreviewExcludedText(const QueuePreparationSummary& summary);
// "Найдено: N проектов, M файлов, <bytes>".
std::string queuePreviewFoundText(const QueuePreparationSummary& summary);
// Not committing and at least one eligible project and file.
bool queueCommitEnabled(bool queueCommitting, const QueuePreparationSummary& summary);
// "Добавить N проектов в будущую очередь?".
std::string queueCommitTitle(const QueuePreparationSummary& summary);

// The exclusion field's text split at ",", each piece trimmed of spaces and tabs and
// lower-cased, empty pieces dropped; order and duplicates kept; inner spaces stay.
std::vector<std::string> parseExclusionTerms(std::string_view text);
// The stored terms joined by ", ".
std::string exclusionTermsText(const std::vector<std::string>& terms);

// The names of a format list whose box is on: those the stored list holds exactly (no case
// folding).
std::vector<bool> formatBoxesOn(const std::vector<std::string>& names,
                                const std::vector<std::string>& stored);

} // namespace vandrel
