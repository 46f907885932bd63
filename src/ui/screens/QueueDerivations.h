#pragma once
// What the queue screen shows and sends, decided from plain values read off the model: which
// jobs of the selected track are listed under a filter and a search, the remaining-work text,
// the empty state, the manual-order notice, the order sent after a row is dropped onto
// another, and per project row its dot colour, detail line, disk locations, progress, menu,
// last error, load-more title and per file row its symbol and context item. Qt-free pure
// functions; nothing is cached. Texts are the screen's own (Russian); plain counts are
// digits, the remaining file count is grouped in the user's locale (formatGroupedCount),
// byte counts are formatByteCount with negatives shown as 0.
#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/ArchiveVolume.h"
#include "model/MediaTrack.h"
#include "model/QueueRecords.h"
#include "store/QueueSummaryRecords.h"

namespace vandrel {

// The screen's three-way filter; its raw value is its title.
enum class QueueFilter { pending, all, done };
inline constexpr std::array<QueueFilter, 3> kQueueFilters{QueueFilter::pending, QueueFilter::all, QueueFilter::done};
std::string_view rawValue(QueueFilter filter);  // "Осталось", "Все", "Готово"
// The filter whose title is `raw`; any other text gives none.
std::optional<QueueFilter> queueFilterFromRaw(std::string_view raw);

// State verified, more than 0 selected files and every one of them verified.
bool isFullyVerified(const QueueSnapshot& job);
// pending: neither skipped for now nor fully verified; all: every job; done: fully verified.
bool keptByFilter(QueueFilter filter, const QueueSnapshot& job);
// Whether `name` contains `query` after both are put in NFC and lower-cased with the root
// locale (no other folding: "й" is not "и"). The query is taken as typed (no trimming); an
// empty query matches every name.
bool matchesQuery(std::string_view name, std::string_view query);
// The query prepared once for many names (NFC, lower-cased).
std::string preparedQuery(std::string_view query);
bool matchesPreparedQuery(std::string_view name, std::string_view prepared);

// The jobs of `track` kept by the filter and the query, in the queue's order (never sorted).
std::vector<const QueueSnapshot*> visibleQueueRows(std::span<const QueueSnapshot> queue, MediaTrack track,
                                                   QueueFilter filter, std::string_view query);

// The locations of one row: the entries of the project on the row's track, in their order.
std::vector<const ProjectArchiveLocation*> rowLocations(std::span<const ProjectArchiveLocation> locations,
                                                        const QueueSnapshot& job);

// "Осталось <grouped files> файлов · <bytes>" ("файлов" for every count); none without an
// aggregate.
std::optional<std::string> remainingWorkText(const std::optional<QueueAggregateSummary>& aggregate);

struct QueueEmptyState {
    std::string title;
    std::string description;
    bool operator==(const QueueEmptyState&) const = default;
};
inline constexpr std::string_view kQueueEmptySymbol = "checkmark.seal";
// By the filter only (also when a search emptied the list).
QueueEmptyState queueEmptyState(QueueFilter filter);

// The manual-order notice: the track is pinned and the list is not empty.
bool showsManualOrderNotice(bool trackPinned, bool listEmpty);

// The order a drop asks for, from the ids of the rows as listed: `dragged` removed and put
// directly before `target`. None when they are equal, when `dragged` is not listed or when
// `target` is not listed once `dragged` is out. A, B, C, D with A onto C: B, A, C, D.
std::optional<std::vector<std::string>> reorderedJobIDs(std::vector<std::string> ids, const std::string& dragged,
                                                        const std::string& target);
// The list sent to the model after a drop: both ids are checked against the listed rows
// (`visibleIDs`, as reorderedJobIDs does), then every job of the track, in queue order, with
// `dragged` moved directly before `target`. Sending only the listed rows would give the
// jobs a filter or search hides the same queue positions as the listed ones; the whole
// track keeps every position distinct, and the listed rows still read as reorderedJobIDs
// gives them.
std::optional<std::vector<std::string>> trackOrderAfterDrop(std::span<const QueueSnapshot> queue, MediaTrack track,
                                                            std::span<const std::string> visibleIDs,
                                                            const std::string& dragged, const std::string& target);

// ---- One project row ----

// The dot's colour token by the state alone ("textSecondary", "accent", "success", "danger",
// "warning").
std::string_view statusDotColor(TransferState state);
// "<verified> из <selected> файлов · <bytes of bytesTotal>" (plain integers).
std::string rowDetailText(const QueueSnapshot& job);

struct LocationText {
    std::string text;
    std::string color;  // a colour token's name
    bool operator==(const LocationText&) const = default;
};
// Replaced disk (first, even when also connected): "· был на «<title>» (заменён)" tertiary;
// connected: "· на диске <title>" success; else "· начат на «<title>», диск не подключён"
// warning. The title is volumeDisplayTitle(sticker, name).
LocationText locationText(const ProjectArchiveLocation& location, const std::set<std::string>& mountedVolumeUUIDs,
                          const std::set<std::string>& replacedVolumeUUIDs);

// The bar's value from 0 to 1; none (hidden) when bytesTotal is below 1 or the job is fully
// verified.
std::optional<double> rowProgress(const QueueSnapshot& job);

enum class QueueRowCommand { retry, defer, restore, openFolder };
std::string_view rawValue(QueueRowCommand command);  // "retry", "defer", "restore", "openFolder"
std::optional<QueueRowCommand> queueRowCommandFromRaw(std::string_view raw);
// The item's title ("Повторить с контрольной точки", "Отложить пока", "Вернуть в очередь",
// "Показать папку архива в файловом менеджере").
std::string_view menuTitle(QueueRowCommand command);
// Failed: retry, defer, folder; skipped: restore, folder; fully verified: folder; else
// defer, folder.
std::vector<QueueRowCommand> menuItems(const QueueSnapshot& job);

// The job's last error while it waits or has failed (waiting for a disk, the network or a
// new disk, retry backoff, failed, not enough space) and the error is not empty.
std::optional<std::string> shownLastError(const QueueSnapshot& job);
// "Показать ещё · осталось <total − loaded>" while a known total exceeds the loaded count.
std::optional<std::string> loadMoreTitle(std::optional<std::int64_t> total, std::int64_t loaded);

// ---- One file row ----

struct FileSymbol {
    std::string name;
    std::string color;  // a colour token's name
    bool operator==(const FileSymbol&) const = default;
};
// Verified: checkmark.circle.fill success; current: arrow.down.circle accent; else circle
// tertiary.
FileSymbol fileSymbol(const QueueFileSnapshot& file);
bool isVerifiedFile(const QueueFileSnapshot& file);
// The last component of the display path ("a/b/c.mov" → "c.mov"; a trailing "/" ignored).
std::string fileDisplayName(std::string_view displayPath);
// The context item "Показать в файловом менеджере" is offered: verified, present, with a path.
bool canRevealFile(const QueueFileSnapshot& file);
inline constexpr std::string_view kRevealFileTitle = "Показать в файловом менеджере";

}  // namespace vandrel
