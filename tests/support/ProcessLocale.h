#pragma once
// Locales for tests that run code under the process's locale (setlocale), as the window's
// QApplication sets the user's one.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vandrel::test {

// Makes every locale of `names` ("ru_RU.UTF-8": language_territory.charmap, or "C") one that
// setlocale finds: the system's when it has it, else compiled from the system's locale
// sources (package locales) with localedef into `folder`, all before LOCPATH points there
// (glibc remembers a locale it looked for and did not find), which stays set for the process
// (glibc then reads no locale archive; C and POSIX are built in). The process's locale is
// left as it was. Nothing when all can be used, else the reason.
std::optional<std::string> makeLocalesAvailable(const std::vector<std::string>& names,
                                                const std::filesystem::path& folder);

}  // namespace vandrel::test
