// The history screen's decisions in tables: which journal rows need attention, the event
// titles and their fallback, the filter (trimmed search over the stored fields, in any letter
// case, not over the titles), and the row's symbol, which follows the attention rule so that a
// failed event without a reason never shows the check mark.
#include "ui/sections/HistoryDerivations.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vandrel {
namespace {

// Makes the plain journal row the tables start from; file id and size stay unset until a test sets
// them. The job id and the last digit of the timestamp come from the id, so row 4 reads "job-4"
// and "10:00:04", which the filter test searches for. Keep ids at 0 to 9 where the time must tell
// rows apart: 14 would give "10:00:04" again.
HistoryRow journalRow(std::int64_t id, std::string event, std::optional<std::string> reason = std::nullopt) {
    HistoryRow row;
    row.id = id;
    row.jobID = "job-" + std::to_string(id);
    row.event = std::move(event);
    row.timestamp = "2026-12-15 10:00:0" + std::to_string(id % 10);
    row.reason = std::move(reason);
    return row;
}

// Reduces the filter's result to ids in the order returned, so a comparison with it checks the
// order of the rows as well as which ones passed. The pointers are dereferenced, so the rows they
// point to must still be alive here.
std::vector<std::int64_t> ids(const std::vector<const HistoryRow*>& rows) {
    std::vector<std::int64_t> out;
    for (const HistoryRow* row : rows) out.push_back(row->id);
    return out;
}

// Two ways lead to attention: an event name that contains "failed" or "error" in any letter case,
// or a reason that is not one of the ordinary ones. "errand" and "erro_r" are near misses that
// must not match.
TEST(HistoryDerivationsTest, NeedsAttention) {
    // The event name outranks an ordinary reason: "oldest_first" is harmless on "queued", yet
    // "queued_failed" with the same reason still needs attention. A reason is tested for presence,
    // so an empty string counts while nullopt does not.
    const struct {
        const char* event;
        std::optional<std::string> reason;
        bool attention;
    } cases[] = {
        {"download_failed", std::nullopt, true},
        {"Error_x", std::nullopt, true},
        {"UPLOAD_FAILED", std::nullopt, true},
        {"chunk_completed", std::nullopt, false},
        {"verified", std::nullopt, false},
        {"chunk_completed", "Диск отключён", true},
        {"verified", "", true},  // a reason, though empty
        {"errand", std::nullopt, false},
        {"erro_r", std::nullopt, false},
        // A reason that only says how an ordinary step went is no fault.
        {"queued", "confirmed_preview_oldest_first:photo", false},
        {"queued", "Диск снова подключён — проект вернулся в очередь.", false},
        {"application_started", "1.4.0 (812)", false},
        {"skipped_for_now", "manager_deferred_after_durable_checkpoint", false},
        {"chunk_completed", "streaming_pipeline", false},
        {"verified", "existing_local_file_verified", false},
        {"retry_backoff", "timeout", true},
        {"verification_waiting_for_disk", "waiting_for_disk", true},
        {"queued_failed", "oldest_first", true},
    };
    // The trace shows the event alone, and "chunk_completed", "verified" and "queued" occur in
    // several cases, so the expected value helps to tell which of them failed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event);
        EXPECT_EQ(historyRowNeedsAttention(journalRow(1, c.event, c.reason)), c.attention);
    }
}

// A known name gets its fixed Russian title, and two names may share one, as "downloading" and
// "started" do. The lookup minds letter case: "Verified" misses the entry for "verified" and goes
// through the fallback.
TEST(HistoryDerivationsTest, EventTitles) {
    // The fallback lowers the rest of each word, so "DOWNLOAD_FAILED" becomes "Download Failed".
    // Empty words keep their separators: "_x_" splits into "", "x" and "", which join to " X ".
    // Capitals go by whole code points, not bytes, hence the Cyrillic cases, and "ß" grows to
    // "SS".
    const struct {
        const char* event;
        const char* title;
    } cases[] = {
        {"chunk_completed", "Получена и сохранена часть файла"},
        {"verified", "Файл загружен и проверен"},
        {"downloading", "Загрузка началась"},
        {"started", "Загрузка началась"},
        {"retry_backoff", "Повторная попытка после ошибки сети"},
        {"paused", "Загрузка поставлена на паузу"},
        {"queue_resumed", "Очередь продолжена"},
        {"partial_checkpoint_relocated", "Найден checkpoint в переименованной папке"},
        {"manager_retry_from_checkpoint", "Повтор с сохранённого checkpoint"},
        {"application_started", "Программа запущена"},
        {"queued", "Проект поставлен в очередь"},
        {"skipped_for_now", "Проект отложен"},
        {"download_staged_for_verification", "Файл получен и ждёт проверки"},
        // Any other name: split on "_", each word capitalised, empty words kept.
        {"queue_paused_by_user", "Queue Paused By User"},
        {"", ""},
        {"_x_", " X "},
        {"a__b", "A  B"},
        {"DOWNLOAD_FAILED", "Download Failed"},
        {"Verified", "Verified"},
        {"проверка_диска_ЗАВЕРШЕНА", "Проверка Диска Завершена"},
        {"ёлка", "Ёлка"},
        {"ßtraße", "SStraße"},  // full case mapping of the first code point
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event);
        EXPECT_EQ(historyEventTitle(c.event), c.title);
    }
}

// Search and attention must both hold: "download" alone finds rows 1 and 2, and with the attention
// flag only row 2 is left.
TEST(HistoryDerivationsTest, Filter) {
    // Rows 2 and 3 need attention for different reasons, one by its event name and one by its
    // stored reason. Row 3's reason begins with the word that also opens the title of
    // "downloading", which is how the table tells a search of stored text from a search of titles.
    std::vector<HistoryRow> rows{journalRow(1, "downloading"), journalRow(2, "download_failed"),
                                 journalRow(3, "chunk_completed", "Загрузка прервана: СЕТЬ недоступна"),
                                 journalRow(4, "verified")};
    // Mixed case in the stored value, so that the lower-case query "abc-4" proves both sides are
    // compared without regard to case.
    rows[0].jobID = "Job-AbC-42";
    // The one row with a file id; the query "file" must find it and pass over the rows where the
    // id is absent.
    rows[1].fileID = "id:FILE-77";
    const struct {
        const char* name;
        std::string search;
        bool onlyAttention;
        std::vector<std::int64_t> shown;
    } cases[] = {
        {"empty", "", false, {1, 2, 3, 4}},
        {"only spaces and line breaks", "  \n\t ", false, {1, 2, 3, 4}},
        {"spaces under the attention filter", "   ", true, {2, 3}},
        {"a title's word finds no row by its title", "Загрузка началась", false, {}},
        {"a title's word finds a stored reason", "загрузка", false, {3}},
        {"a job id fragment in another case", "abc-4", false, {1}},
        {"trimmed", "  abc-42\n", false, {1}},
        {"a Cyrillic reason in capitals", "СЕТЬ НЕДОСТУПНА", false, {3}},
        {"a Cyrillic reason in small letters", "сеть", false, {3}},
        {"the stored event name", "DOWNLOAD", false, {1, 2}},
        {"the file id", "file-77", false, {2}},
        {"no file id anywhere else", "file", false, {2}},
        {"the timestamp", "10:00:04", false, {4}},
        {"search and attention together", "download", true, {2}},
        {"no match", "xyz", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Row order is part of the check: the filter keeps the order of the journal and does not
        // rank matches.
        EXPECT_EQ(ids(filteredHistoryRows(rows, c.search, c.onlyAttention)), c.shown);
    }
}

// The symbol follows the attention rule: a failed event without a reason gets the orange
// triangle, not the grey check mark that a reason alone would give it.
TEST(HistoryDerivationsTest, SymbolFollowsAttention) {
    // Each symbol is paired with one tone. "download_failed" has no reason and still warns, while
    // "dual_prefetch_pipeline" is a reason that does not, so neither column can be derived from
    // the presence of a reason.
    const struct {
        const char* event;
        std::optional<std::string> reason;
        const char* symbol;
        const char* tone;
    } cases[] = {
        {"download_failed", std::nullopt, "exclamationmark.triangle.fill", "warning"},
        {"Error_x", std::nullopt, "exclamationmark.triangle.fill", "warning"},
        {"retry_backoff", "timeout", "exclamationmark.triangle.fill", "warning"},
        {"chunk_completed", std::nullopt, "checkmark.circle", "textSecondary"},
        {"chunk_completed", "dual_prefetch_pipeline", "checkmark.circle", "textSecondary"},
        {"queued", "oldest_first", "checkmark.circle", "textSecondary"},
        {"chunk_completed", "Диск отключён", "exclamationmark.triangle.fill", "warning"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event);
        const HistoryEventItem item = historyEventItem(journalRow(1, c.event, c.reason));
        EXPECT_EQ(item.symbol, c.symbol);
        EXPECT_EQ(item.tone, c.tone);
        // The reason's tone is compared only where there is a reason; the table makes no promise
        // about it on rows without one.
        if (c.reason) {
            EXPECT_EQ(item.reasonTone, c.tone) << "the reason is orange only when the row needs attention";
        }
        // Presence of the reason line is independent of attention: "queued" with "oldest_first"
        // has the line and a grey check mark, "download_failed" has the triangle and no line.
        EXPECT_EQ(item.hasReason, c.reason.has_value()) << "the reason line stays the reason's";
    }
}

// The program's own reason codes read in Russian; any other reason is shown as written.
TEST(HistoryDerivationsTest, ReasonTexts) {
    // Codes are matched whole, so "oldest_first_x" stays as written. The preview code takes a
    // track after the colon, which becomes the last part of the text; with nothing after the colon
    // the raw code is shown.
    const struct {
        const char* reason;
        const char* shown;
    } cases[] = {
        {"confirmed_preview_oldest_first:photo", "Подтверждённый preview, сначала старые съёмки · Фото"},
        {"confirmed_preview_oldest_first:video", "Подтверждённый preview, сначала старые съёмки · Видео"},
        {"confirmed_preview_oldest_first:", "confirmed_preview_oldest_first:"},
        {"oldest_first", "Сначала старые съёмки"},
        {"manager_deferred_after_durable_checkpoint", "Отложен менеджером после durable checkpoint"},
        {"streaming_pipeline", "Потоковая загрузка"},
        {"oldest_first_x", "oldest_first_x"},
        {"Сеть недоступна", "Сеть недоступна"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        EXPECT_EQ(historyReasonText(c.reason), c.shown);
        // Runs the same text through the whole item, so that the row cannot show the raw code
        // while the function alone translates it. The empty reason goes through as an empty text.
        EXPECT_EQ(historyEventItem(journalRow(1, "queued", std::string(c.reason))).reason, c.shown);
    }
}

TEST(HistoryDerivationsTest, ItemTexts) {
    HistoryRow row = journalRow(7, "verified");
    // Markup, quotes, a percent sign and a character outside the basic plane: the id must reach
    // the item with nothing escaped, formatted or cut.
    row.fileID = "id:<b>файл</b> 'x' %s 🎞";
    // Zero bytes is a known size and gets a text; only an absent value hides the size. Units are
    // decimal with a Russian comma, so 12 345 678 gives 12,3 МБ, and -1500 is -1.5 thousand, which
    // rounds to -2.
    const struct {
        std::optional<std::int64_t> bytes;
        bool hasSize;
        const char* sizeText;
    } sizes[] = {{0, true, "Ноль КБ"}, {12'345'678, true, "12,3 МБ"}, {std::nullopt, false, ""}, {-1500, true, "-2 КБ"}};
    for (const auto& size : sizes) {
        row.bytes = size.bytes;
        const HistoryEventItem item = historyEventItem(row);
        EXPECT_EQ(item.hasSize, size.hasSize);
        EXPECT_EQ(item.sizeText, size.sizeText);
    }
    // The row still carries the last size of the table, -1500; the checks below do not touch the
    // size.
    const HistoryEventItem item = historyEventItem(row);
    EXPECT_EQ(item.id, 7);
    EXPECT_EQ(item.title, "Файл загружен и проверен");
    EXPECT_EQ(item.timestamp, row.timestamp) << "as stored";
    EXPECT_EQ(item.event, "verified");
    EXPECT_EQ(item.jobID, "job-7");
    EXPECT_TRUE(item.hasFile);
    EXPECT_EQ(item.fileID, "id:<b>файл</b> 'x' %s 🎞") << "as typed";
    // Taking the id away from the same row shows that the file flag depends on the id's presence
    // and on nothing else in the row.
    row.fileID.reset();
    EXPECT_FALSE(historyEventItem(row).hasFile);
}

}  // namespace
}  // namespace vandrel
