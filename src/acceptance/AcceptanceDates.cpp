#include "acceptance/AcceptanceDates.h"

#include <string>

namespace vandrel::acceptance_dates {

json toJson(SystemTime date, AcceptanceDateForm form) {
    if (form == AcceptanceDateForm::iso8601) return formatIso8601(date);
    return secondsSince2001(date);
}

SystemTime require(const json& object, std::string_view key, AcceptanceDateForm form) {
    if (form == AcceptanceDateForm::secondsSince2001) return jsonutil::requireDate2001(object, key);
    const std::string text = jsonutil::requireString(object, key);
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
