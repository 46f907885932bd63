/*
 * Derives the progress and deadline texts of inventory runs and reservations, does the local
 * calendar arithmetic behind them, and converts the records to and from JSON. The step states and
 * the detail line are both chosen by the beginning of the phase text, compared in NFC form. Date
 * functions go through one conversion to local calendar fields, and those that need a time point
 * again turn the fields back with mktime. Enum values are stored as their raw strings, and an
 * unknown string fails the read.
 */
#include "model/InventoryRecords.h"

#include <algorithm>
#include <chrono>
#include <ctime>

#include "model/TextHelpers.h"
#include "support/Numbers.h"
#include "support/Unicode.h"

namespace vandrel {

namespace {

std::string num(std::int64_t value) { return numbers::formatInt(value); }

// The caller passes the phase already in NFC; the prefix is normalised here, so composed and
// decomposed spellings of the same letters match.
bool phaseBeginsWith(const std::string& phaseNfc, std::string_view prefix) {
    return text::startsWith(phaseNfc, unicode::nfc(prefix));
}

// Century years are leap only when divisible by 400: 2000 has 29 days in February, 1900 has 28.
// The month must be within 1...12, since it indexes the table directly.
int daysInMonth(int year, int month /* 1...12 */) {
    static constexpr int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2) {
        const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        return leap ? 29 : 28;
    }
    return lengths[month - 1];
}

std::optional<std::tm> localCalendar(SystemTime t) {
    // Floor rounds towards the past also before 1970, where a plain cast would round towards zero:
    // half a second before the epoch belongs to second -1, not 0.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(t);
    const std::time_t time = static_cast<std::time_t>(seconds.time_since_epoch().count());
    std::tm fields{};
    if (::localtime_r(&time, &fields) == nullptr) return std::nullopt;
    return fields;
}

}  // namespace

// ---- Inventory ------------------------------------------------------------------------------

std::string InventoryProgress::summaryText() const {
    std::string out = phase + ": " + currentSource;
    out += " • источники ";
    out += totalSources < 1 ? std::string("подготовка") : num(completedSources) + " из " + num(totalSources);
    out += " • найдено файлов: " + num(discoveredFiles);
    if (currentSourceFiles >= 1) out += " • в текущем источнике: " + num(currentSourceFiles);
    if (warningCount >= 1) out += " • недоступных источников: " + num(warningCount);
    return out;
}

// The disk and queue phases return early with only the current source; the folder and file counts
// appear for the remaining phases.
std::string InventoryProgress::detailText() const {
    const std::string phaseNfc = unicode::nfc(phase);
    if (phaseBeginsWith(phaseNfc, "HDD")) return "Сверяем: " + currentSource;
    if (phaseBeginsWith(phaseNfc, "Очередь")) return currentSource;
    std::string out;
    if (totalSources < 1) {
        out = "подготовка";
    } else {
        // The folder in work is the one after the completed ones: 2 completed of 5 reads "папка 3
        // из 5". The minimum keeps the end of a run at "папка 5 из 5" instead of 6.
        out = "папка " + num(std::min(totalSources, completedSources + 1)) + " из " + num(totalSources);
    }
    if (currentSource != "Dropbox") out += " · сейчас: " + currentSource;
    out += " · найдено файлов: " + num(discoveredFiles);
    if (currentSourceFiles >= 1) out += " · в текущей папке: " + num(currentSourceFiles);
    return out;
}

std::array<InventoryStepPhase, 3> inventoryStepPhases(std::string_view phase) {
    using S = InventoryStepPhase;
    const std::string p = unicode::nfc(phase);
    // Must be tested before the plain "Готово" below, which is a prefix of this text and would
    // leave the third step pending.
    if (phaseBeginsWith(p, "Готово · будущая очередь")) return {S::done, S::done, S::done};
    if (phaseBeginsWith(p, "Очередь")) return {S::done, S::done, S::active};
    if (phaseBeginsWith(p, "Готово")) return {S::done, S::done, S::pending};
    if (phaseBeginsWith(p, "HDD")) return {S::done, S::active, S::pending};
    // Any other phase, an empty one included, counts as the cloud listing.
    return {S::active, S::pending, S::pending};
}

// ---- Client reservations -----------------------------------------------------------------

std::string_view rawValue(ClientReservationDurationPreset preset) {
    switch (preset) {
        case ClientReservationDurationPreset::oneMonth: return "1_month";
        case ClientReservationDurationPreset::twoMonths: return "2_months";
        case ClientReservationDurationPreset::sixMonths: return "6_months";
        case ClientReservationDurationPreset::custom: return "custom";
    }
    return "custom";
}

std::optional<ClientReservationDurationPreset> durationPresetFromRaw(std::string_view raw) {
    for (auto preset : kAllClientReservationDurationPresets)
        if (rawValue(preset) == raw) return preset;
    return std::nullopt;
}

void to_json(json& j, ClientReservationDurationPreset preset) { j = std::string(rawValue(preset)); }

// Throws on a non-string or an unknown name before assigning, so the preset keeps its old value on
// failure.
void from_json(const json& j, ClientReservationDurationPreset& preset) {
    if (!j.is_string()) throw JsonError("duration preset: expected a string");
    const auto parsed = durationPresetFromRaw(j.get<std::string>());
    if (!parsed) throw JsonError("duration preset: unknown value \"" + j.get<std::string>() + "\"");
    preset = *parsed;
}

std::optional<SystemTime> retainUntil(ClientReservationDurationPreset preset, SystemTime start) {
    int months = 0;
    switch (preset) {
        case ClientReservationDurationPreset::oneMonth: months = 1; break;
        case ClientReservationDurationPreset::twoMonths: months = 2; break;
        case ClientReservationDurationPreset::sixMonths: months = 6; break;
        case ClientReservationDurationPreset::custom: return std::nullopt;
    }
    auto fields = localCalendar(start);
    if (!fields) return std::nullopt;
    const int monthIndex = fields->tm_mon + months;  // 0-based, may pass December
    // The month index can pass December: August (7) plus 6 months is 13, which gives the next year
    // and month 1, February. From 31 August the day is then clamped to 28 or 29; without the clamp
    // mktime would roll the date over into March.
    const int year = fields->tm_year + 1900 + monthIndex / 12;
    const int month = monthIndex % 12;
    fields->tm_year = year - 1900;
    fields->tm_mon = month;
    fields->tm_mday = std::min(fields->tm_mday, daysInMonth(year, month + 1));
    // A negative value makes mktime work out whether daylight saving applies on the end date.
    // Keeping the flag of the start could move the time of day by an hour when the clocks change
    // in between.
    fields->tm_isdst = -1;
    const std::time_t end = ::mktime(&*fields);
    if (end == static_cast<std::time_t>(-1)) return std::nullopt;
    // The calendar fields hold whole seconds only, so the part below a second is taken from the
    // start and added back.
    const auto fraction = start - std::chrono::floor<std::chrono::seconds>(start);
    return toSystemTime(std::chrono::system_clock::from_time_t(end)) + fraction;
}

SystemTime startOfLocalDay(SystemTime t) {
    auto fields = localCalendar(t);
    if (!fields) return t;
    fields->tm_hour = 0;
    fields->tm_min = 0;
    fields->tm_sec = 0;
    // The clocks may change between midnight and `t`, so the daylight saving flag of `t` cannot be
    // reused.
    fields->tm_isdst = -1;
    const std::time_t midnight = ::mktime(&*fields);
    if (midnight == static_cast<std::time_t>(-1)) return t;
    return toSystemTime(std::chrono::system_clock::from_time_t(midnight));
}

// Subtracts calendar day numbers, not elapsed time, so a day of 23 or 25 hours still counts as
// one: 23:59 to 00:01 the next day gives 1. The result is negative when `to` lies on an earlier
// day, and 0 when either time has no local calendar form.
std::int64_t wholeDaysBetween(SystemTime from, SystemTime to) {
    const auto a = localCalendar(from);
    const auto b = localCalendar(to);
    if (!a || !b) return 0;
    const auto day = [](const std::tm& t) {
        return daysFromCivil(t.tm_year + 1900, static_cast<unsigned>(t.tm_mon + 1), static_cast<unsigned>(t.tm_mday));
    };
    return day(*b) - day(*a);
}

std::string_view rawValue(ProtectedFolderState state) {
    switch (state) {
        case ProtectedFolderState::active: return "active";
        case ProtectedFolderState::moved: return "moved";
        case ProtectedFolderState::missing: return "missing";
        case ProtectedFolderState::reviewRequired: return "review_required";
    }
    return "review_required";
}

std::optional<ProtectedFolderState> protectedFolderStateFromRaw(std::string_view raw) {
    using S = ProtectedFolderState;
    // This list is kept by hand: a new state needs an entry here as well as in rawValue, or its
    // stored string will be rejected on reading.
    for (S s : {S::active, S::moved, S::missing, S::reviewRequired})
        if (rawValue(s) == raw) return s;
    return std::nullopt;
}

void to_json(json& j, ProtectedFolderState state) { j = std::string(rawValue(state)); }

void from_json(const json& j, ProtectedFolderState& state) {
    if (!j.is_string()) throw JsonError("protected folder state: expected a string");
    const auto parsed = protectedFolderStateFromRaw(j.get<std::string>());
    if (!parsed) throw JsonError("protected folder state: unknown value \"" + j.get<std::string>() + "\"");
    state = *parsed;
}

void to_json(json& j, const ProtectedDropboxFolder& value) {
    j = json::object();
    j["id"] = value.id;
    jsonutil::putOptional(j, "dropboxID", value.dropboxID);
    j["savedPathLower"] = value.savedPathLower;
    j["savedPathDisplay"] = value.savedPathDisplay;
    j["displayName"] = value.displayName;
    jsonutil::putOptional(j, "observedPathLower", value.observedPathLower);
    jsonutil::putOptional(j, "observedPathDisplay", value.observedPathDisplay);
    j["state"] = std::string(rawValue(value.state));
    j["createdAt"] = jsonutil::dateToJson2001(value.createdAt);
    jsonutil::putOptionalDate2001(j, "lastCheckedAt", value.lastCheckedAt);
}

void from_json(const json& j, ProtectedDropboxFolder& value) {
    if (!j.is_object()) throw JsonError("protected folder: expected an object");
    // Collected in a separate record, so a field that throws halfway leaves `value` untouched.
    ProtectedDropboxFolder out;
    out.id = jsonutil::requireString(j, "id");
    out.dropboxID = jsonutil::optionalString(j, "dropboxID");
    out.savedPathLower = jsonutil::requireString(j, "savedPathLower");
    out.savedPathDisplay = jsonutil::requireString(j, "savedPathDisplay");
    out.displayName = jsonutil::requireString(j, "displayName");
    out.observedPathLower = jsonutil::optionalString(j, "observedPathLower");
    out.observedPathDisplay = jsonutil::optionalString(j, "observedPathDisplay");
    // A missing state throws; it does not fall back on the member's default of active.
    from_json(jsonutil::require(j, "state"), out.state);
    out.createdAt = jsonutil::requireDate2001(j, "createdAt");
    out.lastCheckedAt = jsonutil::optionalDate2001(j, "lastCheckedAt");
    value = std::move(out);
}

// Works in whole local days: 8 or more gives the "Осталось" text, 0 to 7 the text that the term is
// ending, and a negative count the expired text with the sign removed. A deadline earlier today
// still counts as 0 days, so it reads as expired only from the next local day.
std::string RetentionReservation::deadlineText(SystemTime now) const {
    if (!retainUntil) return "Не хватает даты начала доступа";
    const std::int64_t days = wholeDaysBetween(now, *retainUntil);
    if (days >= 8) return "Осталось " + num(days) + " дней";
    if (days < 0) return "Срок истёк " + num(-days) + " дней назад — требуется решение";
    return "Срок заканчивается через " + num(days) + " дней";
}

std::string RetentionReservation::deadlineText() const {
    return deadlineText(toSystemTime(std::chrono::system_clock::now()));
}

void to_json(json& j, const InventoryProgress& value) {
    j = json::object();
    j["phase"] = value.phase;
    j["currentSource"] = value.currentSource;
    j["completedSources"] = value.completedSources;
    j["totalSources"] = value.totalSources;
    j["discoveredFiles"] = value.discoveredFiles;
    j["currentSourceFiles"] = value.currentSourceFiles;
    j["updatedAt"] = jsonutil::dateToJson2001(value.updatedAt);
    j["warningCount"] = value.warningCount;
}

}  // namespace vandrel

// Mixes in the same ten fields that the defaulted equality compares, so equal folders get equal
// hashes. A field that equality ignores must not be added here, or equal folders could land in
// different buckets.
std::size_t std::hash<vandrel::ProtectedDropboxFolder>::operator()(
    const vandrel::ProtectedDropboxFolder& value) const noexcept {
    using vandrel::text::hashCombine;
    std::size_t seed = 0;
    const auto optional = [&](const std::optional<std::string>& v) {
        // The presence flag goes in first, so an absent text and a present empty one feed
        // different input to the hash.
        hashCombine(seed, v.has_value());
        if (v) hashCombine(seed, *v);
    };
    hashCombine(seed, value.id);
    optional(value.dropboxID);
    hashCombine(seed, value.savedPathLower);
    hashCombine(seed, value.savedPathDisplay);
    hashCombine(seed, value.displayName);
    optional(value.observedPathLower);
    optional(value.observedPathDisplay);
    hashCombine(seed, std::string(vandrel::rawValue(value.state)));
    hashCombine(seed, value.createdAt.time_since_epoch().count());
    hashCombine(seed, value.lastCheckedAt.has_value());
    if (value.lastCheckedAt) hashCombine(seed, value.lastCheckedAt->time_since_epoch().count());
    return seed;
}
