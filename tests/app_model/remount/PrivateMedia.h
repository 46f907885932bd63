#pragma once
// The remount tests' private media folder: their main() enters a mount namespace of the
// process's own before any thread starts, with an empty tmpfs on /media, so the volumes they
// mount there (as UDisks2 mounts below /media/<user>) are seen by no other process.
#include <filesystem>
#include <string>

namespace vandrel::test {

// Enters the namespace; called once, while the process has one thread. Returns why it could
// not (the tests then skip with that reason), or an empty text.
std::string enterPrivateMedia();
// The reason enterPrivateMedia gave.
const std::string& privateMediaUnavailable();
// A mount point below the private media folder, as UDisks2 names them for the user "tester".
std::filesystem::path privateMediaMount(const std::string& name);

}  // namespace vandrel::test
