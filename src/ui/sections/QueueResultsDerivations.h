#pragma once
// What the queue section's project cards and their file rows show and offer, decided from
// plain values: a card's count and percent texts, its status tone and its one project
// command; a file row's symbol, tone, dimming, size text, checkbox rule and menu kind; the
// file search and the count line of an expanded card. Qt-free pure functions; nothing is
// cached. Tones are colour tokens' names ("success", "accent", "textSecondary"); counts are
// plain digits; byte counts are formatByteCountAtLeastZero. A std::string_view returned views
// a static text.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/QueueRecords.h"

namespace vandrel {

// ---- A project card ----

// "<verifiedFiles> / <selectedFiles> файлов".
std::string queueResultCountText(const QueueSnapshot& job);
// The share of bytes done, clamped to 0…1, as "%.1f%%" with a point ("42.5%"); none (no
// progress column) while bytesTotal is below 1.
std::optional<std::string> queueResultPercentText(std::int64_t completed, std::int64_t total);
// "success" for a fully verified project (QueueDerivations' isFullyVerified), else
// "textSecondary".
std::string_view queueResultTone(const QueueSnapshot& job);

// The one project command of a card's menu: none for a fully verified project; restore for
// skipped_for_now; retry for failed_needs_attention; defer for any other (a verified
// project that is not fully verified included).
enum class QueueProjectCommand { none, restore, retry, defer };
QueueProjectCommand queueProjectCommand(const QueueSnapshot& job);
std::string_view rawValue(QueueProjectCommand command);  // "", "restore", "retry", "defer"
// "Вернуть на прежнее место", "Повторить с checkpoint", "Пропустить пока"; "" for none.
std::string_view menuTitle(QueueProjectCommand command);
// "arrow.uturn.backward", "arrow.clockwise", "forward.end"; "" for none.
std::string_view menuSymbol(QueueProjectCommand command);

// ---- A file row ----

// What a file's menu holds: verified: show in the file manager and open (both enabled only
// while the local copy is known to exist at a known path); partial: show the download (the
// current file once it has durable bytes); notReady: only the note "Локальный файл ещё не
// готов".
enum class QueueFileMenu { verified, partial, notReady };
std::string_view rawValue(QueueFileMenu menu);  // "verified", "partial", "notReady"

struct QueueFileRowFace {
    std::string name;         // the last component of the display path
    std::string symbol;       // checkmark.circle.fill, arrow.down.circle.fill, clock, minus.circle
    std::string tone;         // success, accent, textSecondary
    bool dimmed = false;      // drawn at 0.58: verified or not included
    bool checkable = false;   // the checkbox: not verified, not current, not pending
    bool showsProgress = false;  // current with a size above 0
    std::string sizeText;     // current: "<durable> / <size>", else "<size>"
    std::string statusText;   // QueueFileSnapshot::statusText
    std::string statusTone;   // success when verified, else textSecondary
    QueueFileMenu menu = QueueFileMenu::notReady;
    bool localActions = false;  // verified: the reveal and open entries are enabled
    bool operator==(const QueueFileRowFace&) const = default;
};
QueueFileRowFace queueFileRowFace(const QueueFileSnapshot& file, bool pending);

// ---- The file section of an expanded card ----

// The search as used: white space and line breaks trimmed at both ends.
std::string trimmedFileSearch(std::string_view search);
// The loaded files a search keeps, in order: all for a query that trims to nothing, else
// those whose name or whole display path contains it (QueueDerivations' matchesQuery: NFC,
// root lower-case, no other folding).
std::vector<const QueueFileSnapshot*> filteredQueueFiles(std::span<const QueueFileSnapshot> files,
                                                         std::string_view search);
// "Показать ещё" is offered while a further page exists and the search is exactly empty
// (spaces hide it too).
bool offersMoreFiles(bool hasMoreFiles, std::string_view search);
// The project's file count: the published total, else the project's selectedFiles.
std::int64_t queueResultTotalFiles(std::optional<std::int64_t> total, const QueueSnapshot& job);
// "Показано <shown> из <total> файлов".
std::string queueResultCountLine(std::int64_t shown, std::int64_t total);

}  // namespace vandrel
