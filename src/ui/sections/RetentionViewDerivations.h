#pragma once
// What the archive and storage screen and its reservation folder tree card show, decided from
// plain values (Qt-free): which of its four states the tree area is in, when the search's
// buttons and the reservation button are enabled, the summary of the checked folders, the
// tree's indents and whether a folder's loading line stands under its row.
#include "model/SourceConfiguration.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel {

// The tree area, first match wins: the root loading before it was ever listed; an error of
// the root (also over a loaded list, until retried); the list when any row is visible; else
// the empty state.
enum class RetentionTreeArea { rootLoading, rootError, list, empty };
std::string_view rawValue(RetentionTreeArea area);  // "rootLoading", "rootError", "list", "empty"
RetentionTreeArea retentionTreeArea(bool rootListed, bool rootLoading, bool rootFailed, bool anyRowVisible);

// "Найти" and "Перейти": a query not blank once trimmed of white space and line breaks, and no
// search or lookup running. (Return in the field always calls; the model guards.)
bool retentionSearchEnabled(std::string_view query, bool searchRunning);

// The checked folders with the nested ones dropped (collapseNestedFolders): their number, the
// display paths of the first four, and "…и ещё " + (N − 4) from five on ("" below).
struct RetentionSelectionSummary {
    std::size_t count = 0;
    std::string countText;  // "Выбрано: " + N
    std::vector<std::string> paths;
    std::string overflowText;
    bool operator==(const RetentionSelectionSummary&) const = default;
};
RetentionSelectionSummary retentionSelectionSummary(const std::map<std::string, DropboxSourceFolder>& checked);

// "Передано клиенту — не трогать": something checked and no reservation operation pending.
bool reservationButtonEnabled(std::size_t checkedCount, bool operationPending);

// Indents: a row depth × 18; under an expanded folder of depth D the error line (D + 1) × 18,
// the loading line and the further-page button (D + 1) × 18 + 34.
int retentionRowIndent(std::int64_t depth);
int retentionErrorIndent(std::int64_t depth);
int retentionStatusIndent(std::int64_t depth);

}  // namespace vandrel
