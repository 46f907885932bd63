#pragma once
// The locale the model writes times and numbers for the user in: the process's ICU default,
// Russian when the environment names none (C or POSIX).
#include <unicode/locid.h>

#include <string>

#include "support/Time.h"

namespace vandrel {

icu::Locale userDisplayLocale();

// The wall time of `at` in the medium time style of the user's locale and the system's zone,
// without the date ("14:05:09"); "" when ICU makes no formatter.
std::string mediumLocalTime(SystemTime at);
// The same in the short time style ("14:05").
// Both keep their formatter per thread and make it again once the user's locale or ICU's
// default zone has changed.
std::string shortLocalTime(SystemTime at);

// A number in the user's locale with as many decimals as it needs and no trailing zeros
// ("12,5", "1,5625"); digits grouped as the locale groups them, or not at all when `grouped`
// is false (a value a text field holds and reads back).
std::string userLocaleNumber(double value, bool grouped = true);

}  // namespace vandrel
