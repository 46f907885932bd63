#pragma once
// What the client reservations card and the reservation editor show, decided from plain
// values (Qt-free): a reservation row's texts and its folder lines, when "Проверить пути" is
// enabled, the row menu's ten entries, and the editor's title, periods, end-date text, folder
// section and buttons.
#include "model/InventoryRecords.h"
#include "model/SourceConfiguration.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel {

// One protected folder of a row: the saved path, the state's symbol, text and colour token
// (active: "lock.fill", "Защищено", "success"; the other three the orange shield,
// "warning"), and, only for a moved folder with an observed path, "Сейчас найдено: " + it.
struct ProtectedFolderLook {
    std::string id;
    std::string path;
    std::string symbol;
    std::string stateText;
    std::string colorToken;
    std::string observedText;  // "" none
    bool operator==(const ProtectedFolderLook&) const = default;
};
ProtectedFolderLook protectedFolderLook(const ProtectedDropboxFolder& folder);

// A reservation's row: project and client (the fallbacks only for empty strings; blanks
// shown as they are), the deadline line on `now`'s calendar day, "Доступ с " + the access
// day in the abbreviated style ("" without one), the comment ("" when absent or empty) and
// the folder lines in the reservation's order.
struct ReservationRowLook {
    std::string id;
    std::string project;
    std::string client;
    std::string deadline;
    std::string access;
    std::string comment;
    std::vector<ProtectedFolderLook> folders;
    bool operator==(const ReservationRowLook&) const = default;
};
ReservationRowLook reservationRowLook(const RetentionReservation& reservation, SystemTime now);

// "Проверить пути": no check pending and at least one reservation.
bool checkReservationPathsEnabled(bool checkPending, std::size_t reservationCount);

// The row menu, the same for every reservation: edit, a separator, extend by 7, 30, 60 and
// 180 days, hold, client finished, a separator, the (destructive) local delete.
enum class ReservationMenuAction { separator, edit, extend, hold, clientFinished, remove };
struct ReservationMenuEntry {
    ReservationMenuAction action = ReservationMenuAction::separator;
    std::string_view text;  // "" for a separator
    std::int64_t days = 0;  // extend only
    bool destructive = false;
};
const std::array<ReservationMenuEntry, 10>& reservationMenuEntries();
// Which entries act only with an engine (extend, hold, client finished).
bool reservationMenuNeedsEngine(ReservationMenuAction action);

// The editor.
std::string_view reservationEditorTitle(bool editing);  // "Редактировать бронь" / "Новая клиентская бронь"
std::string_view durationPresetTitle(ClientReservationDurationPreset preset);  // "1 месяц" … "Своя дата"
// The end shown for a period: the long date of the end the model computes.
std::string reservationEndDateText(SystemTime end);
// The folders a new reservation protects: the marked ones with the nested dropped, in
// collapseNestedFolders' order; the title "Защищаемые папки — " + their number.
struct ReservationEditorFolders {
    std::size_t count = 0;
    std::string title;
    std::vector<std::string> paths;
    bool operator==(const ReservationEditorFolders&) const = default;
};
ReservationEditorFolders reservationEditorFolders(const std::map<std::string, DropboxSourceFolder>& marked);
// "Закрыть", "Отмена" and "Сохранить бронь": no save or delete pending.
bool reservationEditorButtonsEnabled(bool operationPending);

// A picked day with the time of day of `current` kept (local zone); `current` when the day
// cannot be made.
SystemTime withLocalDay(SystemTime current, int year, int month, int day);

// The first instant of the local day after `now`'s (for redrawing day counts).
SystemTime nextLocalMidnight(SystemTime now);

}  // namespace vandrel
