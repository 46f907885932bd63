#pragma once
// What the history section's screen shows of the journal, decided from plain values.
//
// A row needs attention when its event name contains "error" or "failed" in any letter case,
// or when it has a reason that is not merely informative. A reason is informative on the
// events that only report a step (application_started, queued, skipped_for_now,
// resumed_after_restart, dropbox_credential_restored, inventory_started/_completed,
// continuous_queue_enabled/_disabled, queue_resumed), and on the steps of a transfer that went
// as planned (chunk_completed, verified, started, downloading, download_staged_for_verification,
// disk_hash_verified, partial_checkpoint_relocated, the two checkpoint recoveries, the exact
// content rebind, paused) when it is a code the program wrote (lower-case letters, digits and
// "_:=.-", such as "streaming_pipeline"); any other reason, an empty one included, is a
// message and needs attention. The symbol and the
// reason's tone follow that rule: the orange triangle ("exclamationmark.triangle.fill", tone
// "warning") and an orange reason whenever the row needs attention, the grey check
// ("checkmark.circle", tone "textSecondary") and a grey reason otherwise; a failed event
// without a reason is never shown as done.
//
// The reason shown: the known codes in Russian ("confirmed_preview_oldest_first:photo" reads
// "Подтверждённый preview, сначала старые съёмки · Фото"); any other reason unchanged.
//
// The event's title: the known names read as sentences; any other name split on "_", each
// word's first code point upper-cased and the rest lower-cased (root locale, full case
// mapping), joined by spaces (empty words kept: "a__b" gives "A  B").
//
// The filter: the search is trimmed of white space at both ends and compared as the queue
// screens compare (QueueDerivations.h' matchesPreparedQuery: NFC, root lower case) with the
// stored timestamp, event name, job id, file id and reason (not with the title shown); an
// empty search keeps every row; "only attention" keeps the rows needing attention. The rows
// keep the journal's order.
//
// The byte count is formatByteCount's ("Ноль КБ" for 0; a negative one as the formatter
// gives it); no bytes, no size line.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/QueueRecords.h"

namespace vandrel {

bool historyRowNeedsAttention(const HistoryRow& row);
std::string historyEventTitle(std::string_view event);
std::string historyReasonText(std::string_view reason);

// The search as the filter compares it (trimmed, prepared once for many rows).
std::string preparedHistoryQuery(std::string_view search);
// A row as the filter sees it, prepared once per journal: its stored fields put in NFC and
// lower-cased, and whether it needs attention.
struct HistorySearchFields {
    std::vector<std::string> fields;
    bool attention = false;
};
HistorySearchFields historySearchFields(const HistoryRow& row);
bool keptByHistoryFilter(const HistorySearchFields& row, std::string_view preparedQuery, bool onlyAttention);
std::vector<const HistoryRow*> filteredHistoryRows(std::span<const HistoryRow> rows, std::string_view search,
                                                   bool onlyAttention);

// One journal row as the screen's list shows it, keyed by the row's id.
struct HistoryEventItem {
    std::int64_t id = 0;
    std::string title;
    std::string timestamp;
    std::string symbol;
    std::string tone;  // a colour token's name
    bool hasReason = false;
    std::string reason;
    std::string reasonTone;  // "warning" when the row needs attention, else "textSecondary"
    bool hasSize = false;
    std::string sizeText;
    // The technical lines: the stored event name, the job id, the file id (when there is one).
    std::string event;
    std::string jobID;
    bool hasFile = false;
    std::string fileID;

    bool operator==(const HistoryEventItem&) const = default;
};
HistoryEventItem historyEventItem(const HistoryRow& row);

}  // namespace vandrel
