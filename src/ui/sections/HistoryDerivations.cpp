#include "ui/sections/HistoryDerivations.h"

#include <array>
#include <utility>

#include "support/ByteCountFormat.h"
#include "support/Unicode.h"
#include "ui/screens/QueueDerivations.h"

namespace vandrel {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kEventTitles{{
    {"chunk_completed", "Получена и сохранена часть файла"},
    {"verified", "Файл загружен и проверен"},
    {"downloading", "Загрузка началась"},
    {"started", "Загрузка началась"},
    {"retry_backoff", "Повторная попытка после ошибки сети"},
    {"paused", "Загрузка поставлена на паузу"},
    {"queue_resumed", "Очередь продолжена"},
    {"partial_checkpoint_relocated", "Найден checkpoint в переименованной папке"},
    {"manager_retry_from_checkpoint", "Повтор с сохранённого checkpoint"},
}};

std::string capitalisedWord(std::string_view word) {
    if (word.empty()) return {};
    const std::u32string points = unicode::toUtf32(word);
    return unicode::uppercased(unicode::fromCodePoint(points.front())) +
           unicode::lowercased(unicode::fromUtf32(std::u32string_view(points).substr(1)));
}

}  // namespace

bool historyRowNeedsAttention(const HistoryRow& row) {
    return row.reason || matchesPreparedQuery(row.event, "error") || matchesPreparedQuery(row.event, "failed");
}

std::string historyEventTitle(std::string_view event) {
    for (const auto& [name, title] : kEventTitles)
        if (name == event) return std::string(title);
    std::string title;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = event.find('_', start);
        title += capitalisedWord(event.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        title += ' ';
        start = end + 1;
    }
    return title;
}

std::string preparedHistoryQuery(std::string_view search) { return preparedQuery(unicode::trimmed(search)); }

HistorySearchFields historySearchFields(const HistoryRow& row) {
    HistorySearchFields out;
    out.attention = historyRowNeedsAttention(row);
    for (const std::string* field : {&row.timestamp, &row.event, &row.jobID}) out.fields.push_back(preparedQuery(*field));
    if (row.fileID) out.fields.push_back(preparedQuery(*row.fileID));
    if (row.reason) out.fields.push_back(preparedQuery(*row.reason));
    return out;
}

bool keptByHistoryFilter(const HistorySearchFields& row, std::string_view prepared, bool onlyAttention) {
    if (onlyAttention && !row.attention) return false;
    if (prepared.empty()) return true;
    for (const std::string& field : row.fields)
        if (field.find(prepared) != std::string::npos) return true;
    return false;
}

std::vector<const HistoryRow*> filteredHistoryRows(std::span<const HistoryRow> rows, std::string_view search,
                                                   bool onlyAttention) {
    const std::string prepared = preparedHistoryQuery(search);
    std::vector<const HistoryRow*> kept;
    for (const HistoryRow& row : rows)
        if (keptByHistoryFilter(historySearchFields(row), prepared, onlyAttention)) kept.push_back(&row);
    return kept;
}

HistoryEventItem historyEventItem(const HistoryRow& row) {
    HistoryEventItem item;
    item.id = row.id;
    item.title = historyEventTitle(row.event);
    item.timestamp = row.timestamp;
    const bool attention = historyRowNeedsAttention(row);
    item.symbol = attention ? "exclamationmark.triangle.fill" : "checkmark.circle";
    item.tone = attention ? "warning" : "textSecondary";
    item.hasReason = row.reason.has_value();
    item.reason = row.reason.value_or("");
    item.hasSize = row.bytes.has_value();
    if (row.bytes) item.sizeText = formatByteCount(*row.bytes);
    item.event = row.event;
    item.jobID = row.jobID;
    item.hasFile = row.fileID.has_value();
    item.fileID = row.fileID.value_or("");
    return item;
}

}  // namespace vandrel
