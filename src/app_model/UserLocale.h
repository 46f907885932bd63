#pragma once
// The locale the model writes times and numbers for the user in: the process's ICU default,
// Russian when the environment names none (C or POSIX).
#include <unicode/locid.h>

namespace vandrel {

icu::Locale userDisplayLocale();

}  // namespace vandrel
