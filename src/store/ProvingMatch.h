#pragma once
// A proving match of a cloud file: a local_cloud_matches row (alias m) with the file's
// current content hash and size whose disk file (local_archive_files, alias l) is present.
// Name and size alone only make a candidate, and a match that stopped proving (a new cloud
// revision, the disk file gone) stays in its table and proves nothing. Every query that
// asks for proof builds on this one definition.
#include <string>
#include <string_view>

namespace vandrel {

// The two tables, for a FROM or JOIN clause; the join already requires the disk file.
inline constexpr std::string_view kProvingMatchTables =
    "local_cloud_matches m JOIN local_archive_files l ON l.volume_uuid=m.volume_uuid "
    "AND l.absolute_path=m.local_path AND l.present=1";

// The condition that m proves the files row `file` (a table name or alias).
inline std::string provesFile(std::string_view file) {
    const std::string f(file);
    return "m.cloud_file_id=" + f + ".id AND m.content_hash=" + f + ".content_hash AND m.size=" + f + ".size";
}

// "FROM ... WHERE ..." of the proving matches of `file`; callers add conditions with AND.
inline std::string provingMatchesOf(std::string_view file) {
    return "FROM " + std::string(kProvingMatchTables) + " WHERE " + provesFile(file);
}

// The same, on the volume bound to `volumeParameter` ("?2").
inline std::string provingMatchesOn(std::string_view file, std::string_view volumeParameter) {
    return provingMatchesOf(file) + " AND m.volume_uuid=" + std::string(volumeParameter);
}

}  // namespace vandrel
