#pragma once
// Dates of the acceptance records in the form their writer chose: seconds since 2001 as a
// JSON number, or ISO 8601 text (UTC, whole seconds). Readers take only that form and name
// the key in their JsonError. The never moment kDistantPast is written and read as
// "0001-01-01T00:00:00Z" in the text form.
#include <optional>
#include <string_view>

#include "acceptance/AcceptanceEnvelope.h"
#include "support/Json.h"
#include "support/Time.h"

namespace vandrel::acceptance_dates {

json toJson(SystemTime date, AcceptanceDateForm form);
SystemTime require(const json& object, std::string_view key, AcceptanceDateForm form);
// Absent key: nullopt; null or a value of the wrong form: JsonError.
std::optional<SystemTime> optional(const json& object, std::string_view key, AcceptanceDateForm form);
void putOptional(json& object, const char* key, const std::optional<SystemTime>& date, AcceptanceDateForm form);

}  // namespace vandrel::acceptance_dates
