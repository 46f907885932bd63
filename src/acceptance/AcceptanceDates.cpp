#include "acceptance/AcceptanceDates.h"

#include <string>

namespace vandrel::acceptance_dates {

namespace {

// The records' "never" moment (kDistantPast) in text: its day is 0001-01-01 in the calendar
// the records' other writers count early dates in, and that is what the export shows.
constexpr std::string_view kDistantPastText = "0001-01-01T00:00:00Z";

}  // namespace

json toJson(SystemTime date, AcceptanceDateForm form) {
    if (form == AcceptanceDateForm::iso8601) return date == kDistantPast ? std::string(kDistantPastText) : formatIso8601(date);
    return secondsSince2001(date);
}

SystemTime require(const json& object, std::string_view key, AcceptanceDateForm form) {
    if (form == AcceptanceDateForm::secondsSince2001) return jsonutil::requireDate2001(object, key);
    const std::string text = jsonutil::requireString(object, key);
    if (text == kDistantPastText) return kDistantPast;
    const std::optional<SystemTime> date = parseIso8601(text);
    if (!date) throw JsonError(std::string(key) + ": expected an ISO 8601 date");
    return *date;
}

std::optional<SystemTime> optional(const json& object, std::string_view key, AcceptanceDateForm form) {
    if (!object.is_object() || !object.contains(key)) return std::nullopt;
    return require(object, key, form);
}

void putOptional(json& object, const char* key, const std::optional<SystemTime>& date, AcceptanceDateForm form) {
    if (date) object[key] = toJson(*date, form);
}

}  // namespace vandrel::acceptance_dates
