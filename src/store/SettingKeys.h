#pragma once
// Keys of the app_settings table. Each row holds one JSON value; what its absence means is
// noted with the key.
#include <string>
#include <string_view>

#include "model/MediaTrack.h"

namespace vandrel::setting_keys {

// {"mbps": number} or {"mbps": null}; absent: no limit.
inline constexpr std::string_view kBandwidthLimit = "bandwidth_limit";
// {"enabled": true|false}; absent: off.
inline constexpr std::string_view kContinuousQueue = "continuous_queue";
inline constexpr std::string_view kAutoResume = "auto_resume";
// {"enabled": 1|0}; absent (or the member missing): on.
inline constexpr std::string_view kDestinationYearGrouping = "destination_year_grouping";
// JSON array of DropboxSourceFolder; absent: empty.
inline constexpr std::string_view kRetentionFolderSelection = "retention_folder_selection";
// JSON of SourceConfiguration; absent: a new configuration.
inline constexpr std::string_view kSourceConfiguration = "source_configuration";
// {"stale": true} while the last inventory predates a change of the source configuration.
inline constexpr std::string_view kInventoryConfigurationStale = "inventory_configuration_stale";
// JSON of QueuePreparationSummary; absent: no preview.
inline constexpr std::string_view kQueuePreview = "queue_preview";
// JSON of AcceptanceReport; absent: none.
inline constexpr std::string_view kAcceptanceReport = "acceptance_report";
// JSON of PhysicalAcceptanceStatus; absent: the not-started status.
inline constexpr std::string_view kPhysicalAcceptance = "physical_acceptance";
// {"jobID": text}; absent: no deferral waits for its checkpoint.
inline constexpr std::string_view kPendingProjectDeferral = "pending_project_deferral";
// {"files": count, "bytes": count}; absent: 0 and 0.
inline constexpr std::string_view kInventoryOverlapDedupe = "inventory_overlap_dedupe";
// {"jobs": count, "queueReset": false, "localBytesDeleted": 0, "cloudMutation": false}.
inline constexpr std::string_view kLastExactContentRebind = "last_exact_content_remote_successor_reconciliation";
// {"at": seconds since 1970}; absent: never compacted automatically.
inline constexpr std::string_view kAutoVacuum = "auto_vacuum";

// {"pinned": 1|0} per track; absent: not pinned.
inline std::string queueOrderPinned(MediaTrack track) {
    return "queue_order_pinned:" + std::string(rawValue(track));
}
// {"fingerprint": text} per volume; absent: never uploaded.
inline std::string catalogFilesUploaded(std::string_view volumeUUID) {
    return "catalog_files_uploaded:" + std::string(volumeUUID);
}

}  // namespace vandrel::setting_keys
