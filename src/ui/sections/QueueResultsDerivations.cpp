/*
 * Decides the texts, tones, commands and file filtering of the queue's result cards, as pure
 * functions over snapshots. For a project, being fully verified takes precedence over its transfer
 * state; for a file, being verified takes precedence over being the current one. The enum
 * functions map a decision to its raw value, title or symbol as views of string literals, which
 * stay valid for the whole run. The search is trimmed and prepared once, then tested against each
 * file.
 */
#include "ui/sections/QueueResultsDerivations.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "support/ByteCountFormat.h"
#include "ui/screens/QueueDerivations.h"

namespace vandrel {

std::string queueResultCountText(const QueueSnapshot& job) {
    return std::to_string(job.verifiedFiles) + " / " + std::to_string(job.selectedFiles) + " файлов";
}

// No text for a total below 1, which also tells the caller to show no progress. Otherwise one
// decimal, rounded: 1 of 3 gives "33.3%", and 9999 of 10000 already gives "100.0%". std::to_chars
// ignores the locale, so the separator is always a point.
std::optional<std::string> queueResultPercentText(std::int64_t completed, std::int64_t total) {
    if (total < 1) return std::nullopt;
    // Keeps the share within 0…1, so the longest number is "100.0" and the 32-character buffer
    // cannot overflow; this is why the conversion's error code isn't checked.
    const double share = std::clamp(double(completed) / double(total), 0.0, 1.0);
    std::array<char, 32> digits{};
    const auto written = std::to_chars(digits.data(), digits.data() + digits.size(), share * 100,
                                       std::chars_format::fixed, 1);
    return std::string(digits.data(), written.ptr) + "%";
}

std::string_view queueResultTone(const QueueSnapshot& job) {
    return isFullyVerified(job) ? "success" : "textSecondary";
}

// The checks run in order of precedence: a fully verified project offers no command whatever its
// state. Any state other than the two named ones ends in `defer`.
QueueProjectCommand queueProjectCommand(const QueueSnapshot& job) {
    if (isFullyVerified(job)) return QueueProjectCommand::none;
    if (job.state == TransferState::skipped_for_now) return QueueProjectCommand::restore;
    if (job.state == TransferState::failed_needs_attention) return QueueProjectCommand::retry;
    return QueueProjectCommand::defer;
}

// The switch has no default, so compilers that warn about unhandled enumerators can point out a
// newly added command. The return after it serves only values outside the enumeration.
std::string_view rawValue(QueueProjectCommand command) {
    switch (command) {
        case QueueProjectCommand::none: return "";
        case QueueProjectCommand::restore: return "restore";
        case QueueProjectCommand::retry: return "retry";
        case QueueProjectCommand::defer: return "defer";
    }
    return "";
}

std::string_view menuTitle(QueueProjectCommand command) {
    switch (command) {
        case QueueProjectCommand::none: return "";
        case QueueProjectCommand::restore: return "Вернуть на прежнее место";
        case QueueProjectCommand::retry: return "Повторить с checkpoint";
        case QueueProjectCommand::defer: return "Пропустить пока";
    }
    return "";
}

std::string_view menuSymbol(QueueProjectCommand command) {
    switch (command) {
        case QueueProjectCommand::none: return "";
        case QueueProjectCommand::restore: return "arrow.uturn.backward";
        case QueueProjectCommand::retry: return "arrow.clockwise";
        case QueueProjectCommand::defer: return "forward.end";
    }
    return "";
}

std::string_view rawValue(QueueFileMenu menu) {
    switch (menu) {
        case QueueFileMenu::verified: return "verified";
        case QueueFileMenu::partial: return "partial";
        case QueueFileMenu::notReady: return "notReady";
    }
    return "notReady";
}

// Verified is tested before current throughout, so a file that is both shows the success symbol
// and the verified menu. Its size text and progress, however, follow `isCurrent` alone.
QueueFileRowFace queueFileRowFace(const QueueFileSnapshot& file, bool pending) {
    const bool verified = isVerifiedFile(file);
    QueueFileRowFace face;
    face.name = fileDisplayName(file.displayPath);
    if (verified) {
        face.symbol = "checkmark.circle.fill";
        face.tone = "success";
    } else if (file.isCurrent) {
        face.symbol = "arrow.down.circle.fill";
        face.tone = "accent";
    } else {
        face.symbol = file.included ? "clock" : "minus.circle";
        face.tone = "textSecondary";
    }
    face.dimmed = verified || !file.included;
    // The checkbox is locked for a verified file, for the one in transfer and while a change to
    // this file is pending.
    face.checkable = !verified && !file.isCurrent && !pending;
    // A current file of size 0 shows no bar, matching the fraction of 0 that its row item gets.
    face.showsProgress = file.isCurrent && file.size > 0;
    face.sizeText = file.isCurrent
                        ? formatByteCountAtLeastZero(file.durableBytes) + " / " + formatByteCountAtLeastZero(file.size)
                        : formatByteCountAtLeastZero(file.size);
    face.statusText = file.statusText();
    face.statusTone = verified ? "success" : "textSecondary";
    if (verified) {
        face.menu = QueueFileMenu::verified;
        // Local actions need both the existence flag and a recorded path. For unverified files the
        // face keeps its default here.
        face.localActions = file.localFileExists && file.localPath.has_value();
    } else if (file.isCurrent && file.durableBytes > 0) {
        // Needs at least one durable byte; a current file that has stored nothing yet keeps the
        // default menu, like a waiting one.
        face.menu = QueueFileMenu::partial;
    }
    return face;
}

// Strips ASCII blanks at both ends and keeps inner ones: "  a b " has its first kept character at
// 2 and its last at 4, so three characters remain, "a b". Empty or all-blank input returns early,
// so the second search always finds something.
std::string trimmedFileSearch(std::string_view search) {
    constexpr std::string_view blank = " \t\n\r\v\f";
    const auto first = search.find_first_not_of(blank);
    if (first == std::string_view::npos) return {};
    const auto last = search.find_last_not_of(blank);
    return std::string(search.substr(first, last - first + 1));
}

// Returns pointers into the caller's files in their original order; they dangle once that storage
// is freed or reallocated. An empty prepared query keeps every file.
std::vector<const QueueFileSnapshot*> filteredQueueFiles(std::span<const QueueFileSnapshot> files,
                                                         std::string_view search) {
    const std::string prepared = preparedQuery(trimmedFileSearch(search));
    std::vector<const QueueFileSnapshot*> kept;
    kept.reserve(files.size());
    for (const QueueFileSnapshot& file : files) {
        if (prepared.empty() || matchesPreparedQuery(fileDisplayName(file.displayPath), prepared) ||
            matchesPreparedQuery(file.displayPath, prepared))
            kept.push_back(&file);
    }
    return kept;
}

bool offersMoreFiles(bool hasMoreFiles, std::string_view search) { return hasMoreFiles && search.empty(); }

// Only a missing total falls back to the selected count; a published total of 0 is kept as 0.
std::int64_t queueResultTotalFiles(std::optional<std::int64_t> total, const QueueSnapshot& job) {
    return total.value_or(job.selectedFiles);
}

std::string queueResultCountLine(std::int64_t shown, std::int64_t total) {
    return "Показано " + std::to_string(shown) + " из " + std::to_string(total) + " файлов";
}

}  // namespace vandrel
