/*
 * Decides what the sources screen shows and allows, from plain values passed in by the caller. One
 * group of functions covers the catalog refresh: what blocks it, whether a format change needs
 * one, and how its steps, bar and footer look. Another covers the queue preview, with its gate,
 * its totals and the condition for committing it. The rest convert exclusion terms between text
 * and list and match format names against stored ones. No function keeps state, so the caller asks
 * again after an input changes.
 */
#include "ui/sections/SourcesViewDerivations.h"

#include "support/ByteCountFormat.h"
#include "support/Unicode.h"

#include <algorithm>

namespace vandrel {

namespace {

std::string num(std::int64_t value) {
    return std::to_string(value);
}

// Spaces and tabs only: a line break inside a term stays.
std::string_view trimSpacesAndTabs(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    // A piece made only of blanks becomes an empty view, which parseExclusionTerms then drops.
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

} // namespace

// Gives only the first obstacle found, so the order of the checks is their priority: with no
// connection and no folders selected, the answer is cloudNotConnected.
RefreshBlock catalogRefreshBlock(const RefreshInputs& in) {
    if (!in.dropboxConnected)
        return RefreshBlock::cloudNotConnected;
    if (!in.anyDestination)
        return RefreshBlock::noDestination;
    if (in.inventoryRunning)
        return RefreshBlock::refreshRunning;
    if (!in.foldersSelected)
        return RefreshBlock::noFolders;
    return RefreshBlock::none;
}

FormatChangeState formatChangeState(bool configurationStale, bool inventoryRunning) {
    // Stale settings win over a running refresh, so a change made during a run still shows
    // refreshNeeded.
    if (configurationStale)
        return FormatChangeState::refreshNeeded;
    if (inventoryRunning)
        return FormatChangeState::refreshing;
    return FormatChangeState::upToDate;
}

bool formatChangeCardShown(bool configurationStale, bool inventoryEmpty) {
    // Hidden only when the configuration is current and the inventory is empty.
    return configurationStale || !inventoryEmpty;
}

std::string refreshingText(const std::optional<InventoryProgress>& progress) {
    return progress ? progress->phase : std::string("Каталог обновляется");
}

std::string upToDateTitle(bool hasPlan) {
    return hasPlan ? "Будущая очередь рассчитана" : "Каталог Dropbox + HDD актуален";
}

bool queuePreviewAllowed(bool queuePreparing, const std::optional<std::string>& acceptanceResult,
                         PhysicalAcceptancePhase physicalPhase) {
    // The optional is tested before it is dereferenced; a missing result refuses the preview just
    // as a result other than kPassed does.
    return !queuePreparing && acceptanceResult && *acceptanceResult == AcceptanceReport::kPassed &&
           physicalPhase == PhysicalAcceptancePhase::passed;
}

bool videoFormatsShown(SourceConfiguration::MediaProfile profile) {
    // Each of these two tests excludes only the opposite profile, so a profile that is neither
    // photoRaw nor videoRaw shows both format groups.
    return profile != SourceConfiguration::MediaProfile::photoRaw;
}

bool photoFormatsShown(SourceConfiguration::MediaProfile profile) {
    return profile != SourceConfiguration::MediaProfile::videoRaw;
}

std::array<InventoryStepRowState, 3> inventoryStepRows(const std::optional<InventoryProgress>& progress,
                                                       bool running) {
    std::array<InventoryStepRowState, 3> rows;
    // Without progress only the mark is set; the other fields keep the defaults of
    // InventoryStepRowState.
    if (!progress) {
        for (auto& row : rows)
            row.mark = "none";
        return rows;
    }
    // Both values come from the one progress record: phases[i] belongs to rows[i], and the detail
    // text is built once, then given to an active row while the run goes on.
    const auto phases = inventoryStepPhases(progress->phase);
    const std::string live = progress->detailText();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        InventoryStepRowState& row = rows[i];
        row.phase = phases[i];
        switch (phases[i]) {
        case InventoryStepPhase::active:
            // The step the run was at when it ended (a failed preview, a stop) no longer works.
            if (!running) {
                // Leaves the switch before the spinner and live detail are set; the row's phase
                // stays active.
                row.mark = "none";
                break;
            }
            row.mark = "spinner";
            row.liveDetail = live;
            break;
        case InventoryStepPhase::done:
            row.mark = "done";
            row.badge = "Готово";
            row.detailShown = false;
            break;
        case InventoryStepPhase::pending:
            row.mark = "pending";
            row.badge = "Ожидает";
            row.detailShown = false;
            row.opacity = 0.55;
            break;
        }
    }
    return rows;
}

double inventoryBarValue(const InventoryProgress& progress) {
    // The floor of 1 avoids dividing by zero when there are no sources. The clamp keeps the bar
    // within its range: 3 of 4 gives 0.75, 5 of 4 gives 1.
    const double total = static_cast<double>(std::max<std::int64_t>(progress.totalSources, 1));
    return std::clamp(static_cast<double>(progress.completedSources) / total, 0.0, 1.0);
}

std::string progressFooter(bool inventoryRunning, bool inventoryEmpty) {
    // A running inventory shows the stop footer even while it is still empty; an empty string
    // means no footer.
    if (inventoryRunning)
        return "stop";
    return inventoryEmpty ? std::string() : std::string("outcome");
}

std::string progressOutcomeText(bool hasPlan) {
    return hasPlan ? "Будущая очередь рассчитана и ожидает вашего подтверждения."
                   : "Dropbox и HDD сверены. Предварительный просмотр требует внимания.";
}

std::string queuePreviewEligibleText(const QueuePreparationSummary& summary) {
    return num(summary.eligibleProjects) + " проектов • " + num(summary.eligibleFiles) + " файлов • " +
           formatByteCountAtLeastZero(summary.eligibleBytes);
}

std::string queuePreviewExcludedText(const QueuePreparationSummary& summary) {
    return num(summary.excludedProjects) + " проектов • " + num(summary.excludedFiles) + " файлов";
}

std::string queuePreviewFoundText(const QueuePreparationSummary& summary) {
    return "Найдено: " + num(summary.eligibleProjects) + " проектов, " + num(summary.eligibleFiles) +
           " файлов, " + formatByteCountAtLeastZero(summary.eligibleBytes);
}

bool queueCommitEnabled(bool queueCommitting, const QueuePreparationSummary& summary) {
    // Both counts must be above zero, so projects without eligible files cannot be committed.
    return !queueCommitting && summary.eligibleProjects > 0 && summary.eligibleFiles > 0;
}

std::string queueCommitTitle(const QueuePreparationSummary& summary) {
    return "Добавить " + num(summary.eligibleProjects) + " проектов в будущую очередь?";
}

// Splits at commas, trims and lowercases each piece, and keeps order and duplicates: "RAW, ,
// Proxy" gives "raw" and "proxy".
std::vector<std::string> parseExclusionTerms(std::string_view text) {
    std::vector<std::string> terms;
    std::size_t start = 0;
    while (start <= text.size()) {
        // With no comma left, find returns npos and min turns it into the text's length, so the
        // last piece runs to the end.
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const std::string_view piece = trimSpacesAndTabs(text.substr(start, comma - start));
        if (!piece.empty())
            terms.push_back(unicode::lowercased(piece));
        // After the last piece this is one past the length, which ends the loop. After a trailing
        // comma it equals the length, where substr is still valid and yields an empty piece.
        start = comma + 1;
    }
    return terms;
}

std::string exclusionTermsText(const std::vector<std::string>& terms) {
    std::string out;
    // The separator goes before each term but the first; parseExclusionTerms splits at its comma
    // and trims its space.
    for (std::size_t i = 0; i < terms.size(); ++i)
        out += (i == 0 ? "" : ", ") + terms[i];
    return out;
}

// The result is parallel to names, one flag per name in the same order. Matching is exact,
// including case, and a stored name missing from names has no flag.
std::vector<bool> formatBoxesOn(const std::vector<std::string>& names,
                                const std::vector<std::string>& stored) {
    std::vector<bool> on;
    on.reserve(names.size());
    for (const std::string& name : names)
        on.push_back(std::ranges::find(stored, name) != stored.end());
    return on;
}

} // namespace vandrel
