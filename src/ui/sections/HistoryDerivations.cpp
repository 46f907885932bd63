/*
 * Turns journal rows into what the history list shows: a readable title, a reason text, an
 * attention mark and the fields a search looks through. A row's event name and reason code are
 * looked up in fixed tables, with a fallback for names the tables lack. The attention rule is
 * shared by the filter and the displayed item, so a row kept by the attention filter is also drawn
 * as a warning. For searching, the query and the row's fields go through the same preparation
 * before they are compared as substrings.
 */
#include "ui/sections/HistoryDerivations.h"

#include <algorithm>
#include <array>
#include <utility>

#include "support/ByteCountFormat.h"
#include "support/Unicode.h"
#include "ui/screens/QueueDerivations.h"

namespace vandrel {

namespace {

// Looked up by exact name in historyEventTitle. An event missing here still gets a title, built
// from its own name, so a new journal event needs an entry only for a proper translation.
constexpr std::array<std::pair<std::string_view, std::string_view>, 33> kEventTitles{{
    {"chunk_completed", "Получена и сохранена часть файла"},
    {"verified", "Файл загружен и проверен"},
    {"downloading", "Загрузка началась"},
    {"started", "Загрузка началась"},
    {"retry_backoff", "Повторная попытка после ошибки сети"},
    {"paused", "Загрузка поставлена на паузу"},
    {"queue_resumed", "Очередь продолжена"},
    {"partial_checkpoint_relocated", "Найден checkpoint в переименованной папке"},
    {"manager_retry_from_checkpoint", "Повтор с сохранённого checkpoint"},
    // The journal's other events.
    {"application_started", "Программа запущена"},
    {"queued", "Проект поставлен в очередь"},
    {"skipped_for_now", "Проект отложен"},
    {"resumed_after_restart", "Проект вернулся в очередь после перезапуска"},
    {"dropbox_credential_restored", "Доступ к Dropbox восстановлен"},
    {"manager_resume_checkpoint_recovery", "Продолжение с восстановленного checkpoint"},
    {"missing_current_file_released", "Файл исчез из Dropbox и пропущен"},
    {"remote_identity_exact_content_rebound", "Файл в Dropbox заменён тем же содержимым"},
    {"remote_revision_adopted", "Принята новая версия файла из Dropbox"},
    {"download_staged_for_verification", "Файл получен и ждёт проверки"},
    {"disk_hash_verified", "Content hash на диске совпал"},
    {"verification_waiting_for_disk", "Проверка ждёт диск"},
    {"partial_checkpoint_restarted", "Checkpoint не подошёл — файл загружается заново"},
    {"partial_tail_truncated", "Недописанный хвост файла отрезан"},
    {"revision_conflict_quarantined", "Старая версия файла отложена в карантин"},
    {"source_unplayable", "Исходный файл не воспроизводится"},
    {"waiting_for_new_disk", "Ожидание нового диска"},
    {"insufficient_space", "Не хватает места на диске"},
    {"inventory_started", "Inventory запущен"},
    {"inventory_completed", "Inventory завершён"},
    {"continuous_queue_enabled", "Непрерывная очередь включена"},
    {"continuous_queue_disabled", "Непрерывная очередь выключена"},
    {"error", "Ошибка"},
}};

// Events whose reason only tells why the step happened (a version, a count, the order the
// queue was confirmed in): never a fault.
constexpr std::array<std::string_view, 10> kInformativeEvents{
    "application_started",   "queued",          "skipped_for_now",          "resumed_after_restart",
    "dropbox_credential_restored", "inventory_started", "inventory_completed",  "continuous_queue_enabled",
    "continuous_queue_disabled",   "queue_resumed"};

// Reason codes the journal writes with ordinary steps, as the manager reads them; a code that
// ends in ":" is followed by the track's raw value.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kReasonTexts{{
    {"confirmed_preview_oldest_first:", "Подтверждённый preview, сначала старые съёмки"},
    {"oldest_first", "Сначала старые съёмки"},
    {"manager_deferred_after_durable_checkpoint", "Отложен менеджером после durable checkpoint"},
    {"streaming_pipeline", "Потоковая загрузка"},
    {"dual_prefetch_pipeline", "Два потока загрузки"},
    {"existing_local_file_verified", "Файл уже был на диске и прошёл проверку"},
    {"read_only=true", "Только чтение"},
}};

// A reason written by the program for a step, not a message: lower-case letters, digits and
// "_:=.-" only.
bool isReasonCode(std::string_view reason) {
    // An empty reason is not a code, so on a transfer step it does not count as informative.
    if (reason.empty()) return false;
    // One character outside the set decides: "streaming_pipeline" is a code, while "Connection
    // reset" fails at its capital C. Bytes of non-ASCII letters fail as well, so a translated
    // message is never taken for a code.
    for (const char c : reason)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == ':' || c == '=' || c == '.' ||
              c == '-'))
            return false;
    return true;
}

// Steps of a transfer that go as planned: a code with them names how, not what went wrong.
constexpr std::array<std::string_view, 11> kTransferStepEvents{
    "chunk_completed",   "verified",         "started",        "downloading",
    "download_staged_for_verification",      "disk_hash_verified", "partial_checkpoint_relocated",
    "manager_retry_from_checkpoint",         "manager_resume_checkpoint_recovery",
    "remote_identity_exact_content_rebound", "paused"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view event) {
    return std::find(list.begin(), list.end(), event) != list.end();
}

// Events of the first list excuse whatever reason they carry; transfer steps excuse only a code.
// So "verified" with "existing_local_file_verified" is informative, but "verified" with a sentence
// is not. A row without a reason gives false, and the caller tests for that case itself.
bool reasonIsInformative(const HistoryRow& row) {
    if (!row.reason) return false;
    return listed(kInformativeEvents, row.event) || (listed(kTransferStepEvents, row.event) && isReasonCode(*row.reason));
}

std::string capitalisedWord(std::string_view word) {
    // Needed before points.front() below, which must not be called on an empty string. Doubled
    // underscores in an event name do produce empty words.
    if (word.empty()) return {};
    // Works on code points rather than bytes, so a first letter of several bytes is upper-cased
    // whole.
    const std::u32string points = unicode::toUtf32(word);
    return unicode::uppercased(unicode::fromCodePoint(points.front())) +
           unicode::lowercased(unicode::fromUtf32(std::u32string_view(points).substr(1)));
}

}  // namespace

bool historyRowNeedsAttention(const HistoryRow& row) {
    // The event name is tested first, so a failure is marked even when it has no reason. The two
    // literals are handed over as already prepared queries and have to stay in that form.
    if (matchesPreparedQuery(row.event, "error") || matchesPreparedQuery(row.event, "failed")) return true;
    // What remains depends on the reason: "retry_backoff" is in neither list, so it needs
    // attention when it has a reason and not when it has none.
    return row.reason && !reasonIsInformative(row);
}

// An unknown reason is returned unchanged, so messages from the journal reach the user as written.
std::string historyReasonText(std::string_view reason) {
    const auto trackTitle = [](std::string_view raw) -> std::string_view {
        if (raw == "video") return "Видео";
        if (raw == "photo") return "Фото";
        return raw;
    };
    for (const auto& [code, text] : kReasonTexts) {
        // The size test demands something after the colon. "confirmed_preview_oldest_first:video"
        // becomes the entry's text followed by " · Видео"; the bare code with nothing after it
        // falls through and is shown raw.
        if (code.ends_with(':')) {
            if (reason.starts_with(code) && reason.size() > code.size())
                return std::string(text) + " · " + std::string(trackTitle(reason.substr(code.size())));
        } else if (reason == code) {
            return std::string(text);
        }
    }
    return std::string(reason);
}

std::string historyEventTitle(std::string_view event) {
    for (const auto& [name, title] : kEventTitles)
        if (name == event) return std::string(title);
    std::string title;
    std::size_t start = 0;
    // Splits at underscores and keeps a space for each. For "upload_failed" the first pass takes
    // "upload" up to index 6 and continues at 7; the second finds no underscore, adds "Failed" and
    // stops, giving "Upload Failed".
    while (true) {
        const std::size_t end = event.find('_', start);
        title += capitalisedWord(event.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        title += ' ';
        start = end + 1;
    }
    return title;
}

// Trimming comes first, so a search of blanks alone counts as no search.
std::string preparedHistoryQuery(std::string_view search) { return preparedQuery(unicode::trimmed(search)); }

// Holds the raw event and reason, not the translated texts on screen, so a search matches journal
// names such as "retry_backoff". Absent optional values add no field. The result depends only on
// the row and can be reused while the query changes.
HistorySearchFields historySearchFields(const HistoryRow& row) {
    HistorySearchFields out;
    out.attention = historyRowNeedsAttention(row);
    for (const std::string* field : {&row.timestamp, &row.event, &row.jobID}) out.fields.push_back(preparedQuery(*field));
    if (row.fileID) out.fields.push_back(preparedQuery(*row.fileID));
    if (row.reason) out.fields.push_back(preparedQuery(*row.reason));
    return out;
}

// Expects a query already passed through preparedHistoryQuery. The attention test applies even
// with an empty query, and a match must lie within one field, never across two.
bool keptByHistoryFilter(const HistorySearchFields& row, std::string_view prepared, bool onlyAttention) {
    if (onlyAttention && !row.attention) return false;
    if (prepared.empty()) return true;
    for (const std::string& field : row.fields)
        if (field.find(prepared) != std::string::npos) return true;
    return false;
}

// The result points into the caller's rows and keeps their order, so those rows must stay in place
// while it is used. Search fields are rebuilt for each row on every call.
std::vector<const HistoryRow*> filteredHistoryRows(std::span<const HistoryRow> rows, std::string_view search,
                                                   bool onlyAttention) {
    const std::string prepared = preparedHistoryQuery(search);
    std::vector<const HistoryRow*> kept;
    for (const HistoryRow& row : rows)
        if (keptByHistoryFilter(historySearchFields(row), prepared, onlyAttention)) kept.push_back(&row);
    return kept;
}

// The has flags tell an absent value from an empty one: a row with an empty reason has hasReason
// set and an empty text. The attention mark is worked out once and drives the symbol and both
// tones, so they cannot disagree.
HistoryEventItem historyEventItem(const HistoryRow& row) {
    HistoryEventItem item;
    item.id = row.id;
    item.title = historyEventTitle(row.event);
    item.timestamp = row.timestamp;
    const bool attention = historyRowNeedsAttention(row);
    item.symbol = attention ? "exclamationmark.triangle.fill" : "checkmark.circle";
    item.tone = attention ? "warning" : "textSecondary";
    item.hasReason = row.reason.has_value();
    item.reason = row.reason ? historyReasonText(*row.reason) : std::string();
    item.reasonTone = attention ? "warning" : "textSecondary";
    item.hasSize = row.bytes.has_value();
    if (row.bytes) item.sizeText = formatByteCount(*row.bytes);
    // The raw event name is kept beside the translated title.
    item.event = row.event;
    item.jobID = row.jobID;
    item.hasFile = row.fileID.has_value();
    item.fileID = row.fileID.value_or("");
    return item;
}

}  // namespace vandrel
