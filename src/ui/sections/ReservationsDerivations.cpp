/*
 * Turns reservation records and picker values into the texts, flags and list entries that the
 * reservations card and its editor show. Most functions depend on their arguments alone; the two
 * calendar functions at the end also depend on the process's local time zone. A row look is built
 * from its record and delegates each folder to protectedFolderLook(). The calendar functions share
 * one round trip: instant to local fields, edit the fields, then back to an instant, with a
 * fallback when either conversion fails.
 */
#include "ui/sections/ReservationsDerivations.h"

#include "ui/design/Formatters.h"

#include <chrono>
#include <ctime>
#include <optional>

namespace vandrel {

ProtectedFolderLook protectedFolderLook(const ProtectedDropboxFolder& folder) {
    ProtectedFolderLook look;
    look.id = folder.id;
    look.path = folder.savedPathDisplay;
    // The warning look is set before the switch, so the moved, missing and reviewRequired cases
    // only add their text, and just the active case replaces symbol and colour.
    look.symbol = "exclamationmark.shield.fill";
    look.colorToken = "warning";
    switch (folder.state) {
        case ProtectedFolderState::active:
            look.symbol = "lock.fill";
            look.stateText = "Защищено";
            look.colorToken = "success";
            break;
        case ProtectedFolderState::moved:
            look.stateText = "Перемещено — проверить";
            // Without an observed path the moved line keeps its state text and observedText stays
            // empty.
            if (folder.observedPathDisplay) look.observedText = "Сейчас найдено: " + *folder.observedPathDisplay;
            break;
        case ProtectedFolderState::missing: look.stateText = "Источник не найден — защита сохранена"; break;
        case ProtectedFolderState::reviewRequired: look.stateText = "Требует решения"; break;
    }
    return look;
}

ReservationRowLook reservationRowLook(const RetentionReservation& reservation, SystemTime now) {
    ReservationRowLook look;
    look.id = reservation.id;
    look.project = reservation.projectName.empty() ? "Без названия проекта" : reservation.projectName;
    look.client = reservation.clientName.empty() ? "Клиент не указан" : reservation.clientName;
    look.deadline = reservation.deadlineText(now);
    if (reservation.clientAccessStartedAt)
        look.access = "Доступ с " + abbreviatedDateText(*reservation.clientAccessStartedAt);
    look.comment = reservation.comment.value_or("");
    look.folders.reserve(reservation.folders.size());
    // Folder lines keep the record's order; nested folders are not dropped here, unlike in
    // reservationEditorFolders().
    for (const ProtectedDropboxFolder& folder : reservation.folders) look.folders.push_back(protectedFolderLook(folder));
    return look;
}

bool checkReservationPathsEnabled(bool checkPending, std::size_t reservationCount) {
    return !checkPending && reservationCount > 0;
}

const std::array<ReservationMenuEntry, 10>& reservationMenuEntries() {
    using A = ReservationMenuAction;
    // Built once on the first call, so the returned reference stays valid for the life of the
    // program. Extend entries share one action and differ only by days, which makes days part of
    // what identifies the choice.
    static const std::array<ReservationMenuEntry, 10> entries{{
        {A::edit, "Редактировать бронь", 0, false},
        {A::separator, "", 0, false},
        {A::extend, "Продлить 7 дней", 7, false},
        {A::extend, "Продлить 30 дней", 30, false},
        {A::extend, "Продлить 60 дней", 60, false},
        {A::extend, "Продлить 180 дней", 180, false},
        {A::hold, "Оставить пока", 0, false},
        {A::clientFinished, "Клиент закончил", 0, false},
        {A::separator, "", 0, false},
        {A::remove, "Удалить только локальную бронь", 0, true},
    }};
    return entries;
}

bool reservationMenuNeedsEngine(ReservationMenuAction action) {
    return action == ReservationMenuAction::extend || action == ReservationMenuAction::hold ||
           action == ReservationMenuAction::clientFinished;
}

std::string_view reservationEditorTitle(bool editing) {
    return editing ? "Редактировать бронь" : "Новая клиентская бронь";
}

std::string_view durationPresetTitle(ClientReservationDurationPreset preset) {
    switch (preset) {
        case ClientReservationDurationPreset::oneMonth: return "1 месяц";
        case ClientReservationDurationPreset::twoMonths: return "2 месяца";
        case ClientReservationDurationPreset::sixMonths: return "6 месяцев";
        case ClientReservationDurationPreset::custom: return "Своя дата";
    }
    // Reached only by a value outside the four enumerators.
    return "";
}

std::string reservationEndDateText(SystemTime end) { return longDateText(end); }

ReservationEditorFolders reservationEditorFolders(const std::map<std::string, DropboxSourceFolder>& marked) {
    std::vector<DropboxSourceFolder> values;
    values.reserve(marked.size());
    // The map is walked in key order, and its values are copied because the collapse works on a
    // plain list.
    for (const auto& [id, folder] : marked) values.push_back(folder);
    ReservationEditorFolders out;
    for (const DropboxSourceFolder& folder : collapseNestedFolders(values)) out.paths.push_back(folder.pathDisplay);
    // Counted after the collapse: if /A and /A/B are both marked and the nested one is dropped,
    // the title says 1, not 2.
    out.count = out.paths.size();
    out.title = "Защищаемые папки — " + std::to_string(out.count);
    return out;
}

bool reservationEditorButtonsEnabled(bool operationPending) { return !operationPending; }

namespace {
std::optional<std::tm> reservationLocalFields(SystemTime t) {
    // floor rounds towards the past even before 1970: -0.5 s becomes -1, where a plain cast would
    // give 0. withLocalDay() relies on the same rounding when it restores the fraction.
    const std::time_t time =
        static_cast<std::time_t>(std::chrono::floor<std::chrono::seconds>(t).time_since_epoch().count());
    std::tm fields{};
    if (::localtime_r(&time, &fields) == nullptr) return std::nullopt;
    return fields;
}

std::optional<SystemTime> reservationLocalInstant(std::tm fields) {
    // -1 makes mktime work out daylight saving for the edited date. Keeping the flag of the
    // original day could shift the time by an hour when the two dates lie on different sides of a
    // clock change.
    fields.tm_isdst = -1;
    const std::time_t made = ::mktime(&fields);
    if (made == static_cast<std::time_t>(-1)) return std::nullopt;
    return toSystemTime(std::chrono::system_clock::from_time_t(made));
}
}  // namespace

SystemTime withLocalDay(SystemTime current, int year, int month, int day) {
    auto fields = reservationLocalFields(current);
    if (!fields || month < 1 || month > 12 || day < 1 || day > 31) return current;
    fields->tm_year = year - 1900;
    fields->tm_mon = month - 1;
    fields->tm_mday = day;
    const auto made = reservationLocalInstant(*fields);
    if (!made) return current;
    // The local fields hold whole seconds only, so the fraction cut off by the floor is added
    // back: 14:30:05.250 moved to another day still ends in .250.
    return *made + (current - std::chrono::floor<std::chrono::seconds>(current));
}

SystemTime nextLocalMidnight(SystemTime now) {
    auto fields = reservationLocalFields(now);
    if (!fields) return now + std::chrono::hours(24);
    // The day may run past the month's end, because mktime normalises it: 31 January becomes day
    // 32, which is 1 February. Going through calendar fields also gives the right midnight on days
    // of 23 or 25 hours.
    fields->tm_mday += 1;
    fields->tm_hour = 0;
    fields->tm_min = 0;
    fields->tm_sec = 0;
    // If the conversion fails, the result is still later than now, so a caller waiting for it
    // never gets a moment already past.
    return reservationLocalInstant(*fields).value_or(now + std::chrono::hours(24));
}

}  // namespace vandrel
