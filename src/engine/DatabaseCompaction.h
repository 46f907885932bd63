#pragma once
// When the database is worth compacting. Deciding reads three page figures and one marker;
// nothing here touches the database.
#include <cstdint>
#include <optional>
#include <string_view>

#include "support/Time.h"

namespace vandrel {

// The app_settings key of the marker of the last compaction ({"at": seconds since 1970}).
inline constexpr std::string_view kCompactionMarkerKey = "auto_vacuum";
inline constexpr std::int64_t kCompactionMinimumMarkerAgeSeconds = 604'800;  // 7 days
inline constexpr std::int64_t kCompactionFreeBytesThreshold = 1'073'741'824;  // 1 GiB
inline constexpr double kCompactionFreeRatioThreshold = 0.25;
inline constexpr std::int64_t kCompactionHeadroomExtraBytes = 268'435'456;  // 256 MiB

// Deletes the staged rows of every completed inventory session but the most recently
// updated one; rows of sessions still running stay.
inline constexpr std::string_view kPurgeCompletedInventoryStaging =
    "DELETE FROM inventory_staging_files WHERE session_id IN(\n"
    "  SELECT id FROM inventory_ingest_sessions WHERE state='completed'\n"
    ") AND session_id NOT IN(\n"
    "  SELECT id FROM inventory_ingest_sessions\n"
    "  WHERE state='completed' ORDER BY updated_at DESC LIMIT 1\n"
    ");";

struct DatabasePageFigures {
    std::int64_t pageSize = 0;
    std::int64_t pageCount = 0;
    std::int64_t freelistCount = 0;

    std::int64_t totalBytes() const { return pageSize * pageCount; }
    std::int64_t freeBytes() const { return pageSize * freelistCount; }
};

enum class CompactionMarkerRule {
    required,  // start-up: no marker, no compaction
    optional,  // the settings screen: without a marker the age rule does not apply
};

// Due when the file has pages, the marker (if any; see the rule) is at least 7 days old at
// `now`, and the free pages come to 1 GiB or a quarter of the file.
bool isCompactionDue(const DatabasePageFigures& figures, std::optional<SystemTime> marker, SystemTime now,
                     CompactionMarkerRule rule);

// Free space the copying compaction needs on the database's volume: the live bytes
// (never below 0), a fifth of them (integer division) and 256 MiB.
std::int64_t compactionHeadroomBytes(const DatabasePageFigures& figures);

}  // namespace vandrel
