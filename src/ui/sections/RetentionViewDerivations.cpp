/*
 * Holds the display rules of the archive screen's folder tree: which state the tree area is in,
 * when buttons are enabled, how the checked folders are summed up and how far rows are indented.
 * The functions keep no state and take plain values, so a caller must pass current ones each time.
 */
#include "ui/sections/RetentionViewDerivations.h"

#include "support/Unicode.h"

namespace vandrel {

namespace {

constexpr int kRetentionIndentStep = 18;
constexpr int kRetentionStatusExtra = 34;
constexpr std::size_t kRetentionListedPaths = 4;

}  // namespace

std::string_view rawValue(RetentionTreeArea area) {
    switch (area) {
    case RetentionTreeArea::rootLoading:
        return "rootLoading";
    case RetentionTreeArea::rootError:
        return "rootError";
    case RetentionTreeArea::list:
        return "list";
    case RetentionTreeArea::empty:
        return "empty";
    }
    // Reached only by a value outside the enumerators.
    return "empty";
}

RetentionTreeArea retentionTreeArea(bool rootListed, bool rootLoading, bool rootFailed, bool anyRowVisible) {
    // A reload of a root that was already listed skips this case, so the list stays visible while
    // it loads.
    if (!rootListed && rootLoading) return RetentionTreeArea::rootLoading;
    if (rootFailed) return RetentionTreeArea::rootError;
    if (anyRowVisible) return RetentionTreeArea::list;
    return RetentionTreeArea::empty;
}

bool retentionSearchEnabled(std::string_view query, bool searchRunning) {
    return !searchRunning && !unicode::trimmed(query).empty();
}

RetentionSelectionSummary retentionSelectionSummary(const std::map<std::string, DropboxSourceFolder>& checked) {
    std::vector<DropboxSourceFolder> folders;
    folders.reserve(checked.size());
    for (const auto& [id, folder] : checked) folders.push_back(folder);
    const std::vector<DropboxSourceFolder> outermost = collapseNestedFolders(folders);
    RetentionSelectionSummary summary;
    summary.count = outermost.size();
    summary.countText = "Выбрано: " + std::to_string(summary.count);
    // With six outermost folders this lists the first four, and the overflow text below counts the
    // other 2; with exactly four there is no overflow text.
    for (std::size_t i = 0; i < outermost.size() && i < kRetentionListedPaths; ++i) summary.paths.push_back(outermost[i].pathDisplay);
    if (summary.count > kRetentionListedPaths) summary.overflowText = "…и ещё " + std::to_string(summary.count - kRetentionListedPaths);
    return summary;
}

bool reservationButtonEnabled(std::size_t checkedCount, bool operationPending) {
    return checkedCount > 0 && !operationPending;
}

int retentionRowIndent(std::int64_t depth) { return int(depth) * kRetentionIndentStep; }

int retentionErrorIndent(std::int64_t depth) { return int(depth + 1) * kRetentionIndentStep; }

// For a folder of depth 1 the row indent is 18, the error line's 36 and the status line's 36 + 34
// = 70.
int retentionStatusIndent(std::int64_t depth) { return retentionErrorIndent(depth) + kRetentionStatusExtra; }

}  // namespace vandrel
