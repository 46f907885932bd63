#pragma once
// What the settings screen's system cards show: the download speed card, the launch and
// recovery card, the maintenance card, the updates card and the about card, decided from
// plain values read off the model. Qt-free pure functions; nothing is cached. Plain counts
// are digits without grouping, byte counts are formatByteCount (negatives 0), dates are
// optionalDateText.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "destinations/StorageMaintenance.h"
#include "model/ArchiveVolume.h"
#include "model/MediaTrack.h"
#include "model/UpdateRecords.h"
#include "support/Time.h"

namespace vandrel {

// ---- Download speed ---------------------------------------------------------------------

// One option of the limit picker: the label shown and the value stored in bandwidthChoice.
struct BandwidthOption {
    std::string_view label;
    std::string_view value;
};
// The seven options in picker order, "unlimited" first and "custom" last.
const std::vector<BandwidthOption>& bandwidthOptions();
inline constexpr std::string_view kCustomBandwidthChoice = "custom";

// "Сейчас: " + the model's description of the limit in force.
std::string speedSummary(std::string_view bandwidthDescription);

// ---- Launch and recovery ----------------------------------------------------------------

// "Все параметры запуска выключены", or "Включено: " + the switched-on settings in switch
// order, joined with ", ".
std::string launchSummary(bool launchAtLogin, bool autoResume, bool preventSleep);

// ---- Maintenance ------------------------------------------------------------------------

// The card's summary line, the same whatever the state.
inline constexpr std::string_view kMaintenanceSummary =
    "Сверка каталога с очередью, полное сканирование, диагностика";

// The reconciliation's result line: the message as it is, in the warning colour when it is
// the reconciliation's failure text, else in the success colour. None without a message.
struct CatalogRestoreLine {
    std::string text;
    bool failed = false;
    bool operator==(const CatalogRestoreLine&) const = default;
};
std::optional<CatalogRestoreLine> catalogRestoreLine(const std::optional<std::string>& message);

// "Фоновая перепроверка <date>: проверено N, отсутствует N, изменено N, на отключённых
// дисках N." when both the summary and its time are present; else none.
std::optional<std::string> revalidationLine(const std::optional<LocalArchiveRevalidationSummary>& summary,
                                            const std::optional<SystemTime>& at);

// One disk row per track, photo first: its title and whether its two buttons are enabled
// (a disk chosen for the track, and neither a full scan nor a quick check running on any
// track).
struct MaintenanceTrackRow {
    MediaTrack track = MediaTrack::photo;
    std::string title;
    bool enabled = false;
    bool operator==(const MaintenanceTrackRow&) const = default;
};
std::vector<MaintenanceTrackRow> maintenanceTrackRows(const std::map<MediaTrack, DestinationProfile>& profiles,
                                                      bool scanRunning, bool quickCheckRunning);

// The sum of the copies' bytes (64-bit), 0 when it is not positive.
std::int64_t backupBytes(const StorageReport& report);

// The storage block's lines: without a report none of them; with one the usage line, and
// with copies the copies line and the removal button's title.
struct StorageLines {
    std::optional<std::string> usage;
    std::optional<std::string> copies;
    std::optional<std::string> removeButton;
    bool operator==(const StorageLines&) const = default;
};
StorageLines storageLines(const std::optional<StorageReport>& report);

// ---- Updates and about ------------------------------------------------------------------

// The update state's text (the updates card's summary), by case.
std::string updateStateText(const UpdateCheckState& state);
// The offered candidate, only in the available state.
const UpdateCandidate* offeredUpdate(const UpdateCheckState& state);

// "Vandrel " + version + " · сборка " + build.
std::string aboutSummary(std::string_view version, std::string_view build);
// "Идентификатор: " + the bundle identifier, "—" when there is none (or it is empty).
std::string bundleIdentifierLine(const std::optional<std::string>& identifier);

}  // namespace vandrel
