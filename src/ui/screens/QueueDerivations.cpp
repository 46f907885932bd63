/*
 * Derives what a download queue list shows from job, location and file snapshots: the rows kept by
 * track, filter and search text, their wording, colour tokens and menus, and the order after a
 * drag. The functions keep nothing between calls. The filters, the row progress and the menu share
 * isFullyVerified(), so a job counts as finished by one rule in all three. Rows and locations come
 * back as pointers into the caller's data, which must stay in place while they are used.
 */
#include "ui/screens/QueueDerivations.h"

#include <algorithm>

#include "support/ByteCountFormat.h"
#include "support/GroupedCount.h"
#include "support/Unicode.h"

namespace vandrel {

// The Russian word is also the key that queueFilterFromRaw() accepts, so changing a text here
// changes what is parsed.
std::string_view rawValue(QueueFilter filter) {
    switch (filter) {
        case QueueFilter::pending: return "Осталось";
        case QueueFilter::all: return "Все";
        case QueueFilter::done: return "Готово";
    }
    // Reached only by a value outside the enumerators. Leaving out a default label lets the
    // compiler warn when a new filter has no case.
    return "Осталось";
}

std::optional<QueueFilter> queueFilterFromRaw(std::string_view raw) {
    // Searches through rawValue() so that both directions share one table. The match is exact,
    // letter case included.
    for (QueueFilter filter : kQueueFilters) {
        if (rawValue(filter) == raw) return filter;
    }
    return std::nullopt;
}

bool isFullyVerified(const QueueSnapshot& job) {
    // The state alone is not enough. A verified job with 9 of 10 files checked is not finished,
    // and neither is one with 0 of 0, which the count test excludes.
    return job.state == TransferState::verified && job.selectedFiles > 0 && job.verifiedFiles == job.selectedFiles;
}

// Pending and done are not complements: a job in skipped_for_now is in neither and shows only
// under all.
bool keptByFilter(QueueFilter filter, const QueueSnapshot& job) {
    switch (filter) {
        case QueueFilter::pending: return job.state != TransferState::skipped_for_now && !isFullyVerified(job);
        case QueueFilter::all: return true;
        case QueueFilter::done: return isFullyVerified(job);
    }
    return true;
}

// Composing to NFC before lowercasing makes a letter typed as base plus combining mark equal to
// its single-character form. Spaces are not trimmed and take part in the match.
std::string preparedQuery(std::string_view query) { return unicode::lowercased(unicode::nfc(query)); }

// `prepared` must come from preparedQuery(). The name is lowercased here, so a raw "Film" would
// find nothing, while "film" is found in "My Film". An empty query matches every name.
bool matchesPreparedQuery(std::string_view name, std::string_view prepared) {
    if (prepared.empty()) return true;
    return unicode::lowercased(unicode::nfc(name)).find(prepared) != std::string::npos;
}

// For a single name. In a loop, prepare the query once and call matchesPreparedQuery(), as
// visibleQueueRows() does.
bool matchesQuery(std::string_view name, std::string_view query) {
    return matchesPreparedQuery(name, preparedQuery(query));
}

std::vector<const QueueSnapshot*> visibleQueueRows(std::span<const QueueSnapshot> queue, MediaTrack track,
                                                   QueueFilter filter, std::string_view query) {
    const std::string prepared = preparedQuery(query);
    std::vector<const QueueSnapshot*> rows;
    for (const QueueSnapshot& job : queue) {
        // The cheap tests come first, so the Unicode work is done only for names that can still be
        // shown. The rows keep the order of the queue.
        if (job.mediaTrack != track || !keptByFilter(filter, job)) continue;
        if (!matchesPreparedQuery(job.projectName, prepared)) continue;
        rows.push_back(&job);
    }
    return rows;
}

std::vector<const ProjectArchiveLocation*> rowLocations(std::span<const ProjectArchiveLocation> locations,
                                                        const QueueSnapshot& job) {
    std::vector<const ProjectArchiveLocation*> out;
    for (const ProjectArchiveLocation& location : locations) {
        // Both parts of the key are needed: the same project may have a location on the other
        // track, which does not belong to this job.
        if (location.projectID == job.projectID && location.mediaTrack == job.mediaTrack) out.push_back(&location);
    }
    return out;
}

std::optional<std::string> remainingWorkText(const std::optional<QueueAggregateSummary>& aggregate) {
    if (!aggregate) return std::nullopt;
    return "Осталось " + formatGroupedCount(aggregate->remainingFiles) + " файлов · " +
           formatByteCountAtLeastZero(aggregate->remainingBytes);
}

QueueEmptyState queueEmptyState(QueueFilter filter) {
    if (filter == QueueFilter::pending) {
        return {"Скачивать нечего", "Все проекты этой очереди уже лежат на дисках набора."};
    }
    return {"Проектов нет", "Сначала проверьте без записи на экране «Архивирование» и примените план."};
}

bool showsManualOrderNotice(bool trackPinned, bool listEmpty) { return trackPinned && !listEmpty; }

// Moves the dragged ID to just before the target. With a, b, c, dragging a onto c gives b, a, c,
// and dragging c onto a gives c, a, b. An unknown ID or a drop onto itself gives no order.
std::optional<std::vector<std::string>> reorderedJobIDs(std::vector<std::string> ids, const std::string& dragged,
                                                        const std::string& target) {
    if (dragged == target) return std::nullopt;
    const auto from = std::find(ids.begin(), ids.end(), dragged);
    if (from == ids.end()) return std::nullopt;
    ids.erase(from);
    // Looked up only after the erase, which invalidates iterators from the erased position on.
    const auto to = std::find(ids.begin(), ids.end(), target);
    if (to == ids.end()) return std::nullopt;
    ids.insert(to, dragged);
    return ids;
}

std::optional<std::vector<std::string>> trackOrderAfterDrop(std::span<const QueueSnapshot> queue, MediaTrack track,
                                                            std::span<const std::string> visibleIDs,
                                                            const std::string& dragged, const std::string& target) {
    // Only a test that both IDs are among the visible rows; its result is dropped. The order
    // returned is built from the whole track, so hidden jobs are kept: with a, x, b, c and x
    // hidden, dragging c onto a gives c, a, x, b.
    if (!reorderedJobIDs({visibleIDs.begin(), visibleIDs.end()}, dragged, target)) return std::nullopt;
    std::vector<std::string> trackIDs;
    for (const QueueSnapshot& job : queue) {
        if (job.mediaTrack == track) trackIDs.push_back(job.id);
    }
    return reorderedJobIDs(std::move(trackIDs), dragged, target);
}

std::string_view statusDotColor(TransferState state) {
    switch (state) {
        case TransferState::queued:
        case TransferState::paused:
        case TransferState::skipped_for_now: return "textSecondary";
        case TransferState::downloading:
        case TransferState::pause_requested:
        case TransferState::verifying: return "accent";
        case TransferState::verified: return "success";
        case TransferState::failed_needs_attention:
        case TransferState::insufficient_space: return "danger";
        case TransferState::waiting_for_disk:
        case TransferState::waiting_for_network:
        case TransferState::retry_backoff:
        case TransferState::waiting_for_new_disk: return "warning";
    }
    return "textSecondary";
}

std::string rowDetailText(const QueueSnapshot& job) {
    return std::to_string(job.verifiedFiles) + " из " + std::to_string(job.selectedFiles) + " файлов · " +
           formatByteCountAtLeastZero(job.bytesTotal);
}

LocationText locationText(const ProjectArchiveLocation& location, const std::set<std::string>& mountedVolumeUUIDs,
                          const std::set<std::string>& replacedVolumeUUIDs) {
    const std::string title = volumeDisplayTitle(location.stickerNumber, location.volumeDisplayName);
    // Tested before the mounted set, so a replaced disk that is plugged in still reads as
    // replaced.
    if (replacedVolumeUUIDs.count(location.volumeUUID)) return {"· был на «" + title + "» (заменён)", "textTertiary"};
    if (mountedVolumeUUIDs.count(location.volumeUUID)) return {"· на диске " + title, "success"};
    return {"· начат на «" + title + "», диск не подключён", "warning"};
}

std::optional<double> rowProgress(const QueueSnapshot& job) {
    // The first test also prevents a division by zero. A finished job has no progress at all,
    // whereas one with all its bytes but files still unverified reads 1.0.
    if (job.bytesTotal < 1 || isFullyVerified(job)) return std::nullopt;
    // The clamp covers counters that disagree: 120 of 100 bytes gives 1.0, not 1.2.
    return std::clamp(double(job.bytesCompleted) / double(job.bytesTotal), 0.0, 1.0);
}

// Identifiers for passing a command out and back; the wording shown to the user is in menuTitle().
std::string_view rawValue(QueueRowCommand command) {
    switch (command) {
        case QueueRowCommand::retry: return "retry";
        case QueueRowCommand::defer: return "defer";
        case QueueRowCommand::restore: return "restore";
        case QueueRowCommand::openFolder: return "openFolder";
    }
    return "openFolder";
}

std::optional<QueueRowCommand> queueRowCommandFromRaw(std::string_view raw) {
    // This list is written by hand: a new command missing from it would have a raw value that
    // cannot be parsed back.
    for (QueueRowCommand command : {QueueRowCommand::retry, QueueRowCommand::defer, QueueRowCommand::restore,
                                    QueueRowCommand::openFolder}) {
        if (rawValue(command) == raw) return command;
    }
    return std::nullopt;
}

std::string_view menuTitle(QueueRowCommand command) {
    switch (command) {
        case QueueRowCommand::retry: return "Повторить с контрольной точки";
        case QueueRowCommand::defer: return "Отложить пока";
        case QueueRowCommand::restore: return "Вернуть в очередь";
        case QueueRowCommand::openFolder: return "Показать папку архива в файловом менеджере";
    }
    return "";
}

// Retry is offered only after a failure and restore only for a deferred job. A job in the verified
// state with files still unchecked falls through to the last line and can be deferred.
std::vector<QueueRowCommand> menuItems(const QueueSnapshot& job) {
    using C = QueueRowCommand;
    if (job.state == TransferState::failed_needs_attention) return {C::retry, C::defer, C::openFolder};
    if (job.state == TransferState::skipped_for_now) return {C::restore, C::openFolder};
    if (isFullyVerified(job)) return {C::openFolder};
    return {C::defer, C::openFolder};
}

// An error may still be stored after the job has moved on. One that is downloading again hides it,
// and a state added later hides it too until it is listed here.
std::optional<std::string> shownLastError(const QueueSnapshot& job) {
    if (!job.lastError || job.lastError->empty()) return std::nullopt;
    switch (job.state) {
        case TransferState::waiting_for_disk:
        case TransferState::waiting_for_network:
        case TransferState::retry_backoff:
        case TransferState::failed_needs_attention:
        case TransferState::waiting_for_new_disk:
        case TransferState::insufficient_space: return job.lastError;
        default: return std::nullopt;
    }
}

std::optional<std::string> loadMoreTitle(std::optional<std::int64_t> total, std::int64_t loaded) {
    // An unknown total gives no title, and neither does a loaded count at or above the total, so
    // the remainder is always positive: 120 in total with 50 loaded leaves 70.
    if (!total || *total <= loaded) return std::nullopt;
    return "Показать ещё · осталось " + std::to_string(*total - loaded);
}

bool isVerifiedFile(const QueueFileSnapshot& file) { return file.verificationState == "verified"; }

FileSymbol fileSymbol(const QueueFileSnapshot& file) {
    // Verified wins over current, so a file that is both shows the check mark.
    if (isVerifiedFile(file)) return {"checkmark.circle.fill", "success"};
    if (file.isCurrent) return {"arrow.down.circle", "accent"};
    return {"circle", "textTertiary"};
}

std::string fileDisplayName(std::string_view displayPath) {
    while (displayPath.size() > 1 && displayPath.back() == '/') displayPath.remove_suffix(1);
    const auto slash = displayPath.rfind('/');
    // Trailing slashes are gone by now, so "a/b/" gives "b". A path of slashes alone has shrunk to
    // "/" and is returned whole, as its last part would be empty.
    if (slash == std::string_view::npos || displayPath.size() == 1) return std::string(displayPath);
    return std::string(displayPath.substr(slash + 1));
}

bool canRevealFile(const QueueFileSnapshot& file) {
    // The last test means that a caller who gets true can read localPath without checking it
    // again.
    return isVerifiedFile(file) && file.localFileExists && file.localPath.has_value();
}

}  // namespace vandrel
