// vandrel_program_fixture: a stand-in for the program in installer tests. It runs the real
// installer modes and the real acknowledgement, and otherwise only records its start.
// Environment:
//   VANDREL_FIXTURE_LOG        file to which each start appends "<version> <first argument>\n"
//   VANDREL_FIXTURE_MISBEHAVE  "hang" (never acknowledges, sleeps) or "exit" (ends with 3
//                              without acknowledging), applied when acknowledging as
//                              below; "no-holder": the lock-holder mode ends at once
//   VANDREL_FIXTURE_BAD_VERSION  this version (all versions when unset)
//   VANDREL_FIXTURE_ARGUMENTS  file to which each start appends its whole argument vector
//                              as one JSON array line
// "--launch-update-helper <package> <version> <sha256> <installed folder>" calls
// launchUpdateHelper as the running program does before it quits: status 0, or 2 with
// "launchUpdateHelper: <text>" on standard error.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "update/UpdateInstaller.h"
#include "update/UpdateInstallerAcceptance.h"
#include "update/UpdatePackage.h"
#include "support/Json.h"

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

int main(int argc, char** argv) {
    using namespace vandrel;
    const std::vector<std::string> arguments(argv, argv + argc);
    std::string version = "?";
    try {
        if (auto info = readProgramInfo(runningProgramFolder())) version = info->version;
    } catch (const std::exception&) {
    }
    if (const std::string log = environment("VANDREL_FIXTURE_LOG"); !log.empty())
        std::ofstream(log, std::ios::app) << version << " " << (argc > 1 ? argv[1] : "-") << "\n";

    if (const std::string log = environment("VANDREL_FIXTURE_ARGUMENTS"); !log.empty())
        std::ofstream(log, std::ios::app) << json(arguments).dump() << "\n";
    if (argc == 6 && std::string(argv[1]) == "--launch-update-helper") {
        try {
            launchUpdateHelper(argv[2], argv[3], argv[4], argv[5]);
            return 0;
        } catch (const std::exception& error) {
            std::cerr << "launchUpdateHelper: " << error.what() << "\n";
            return 2;
        }
    }

    const std::string misbehave = environment("VANDREL_FIXTURE_MISBEHAVE");
    if (misbehave == "no-holder" && argc > 1 && std::string(argv[1]) == "--updater-lock-holder-acceptance") return 2;
    if (auto status = runLockHolderAcceptanceMode(arguments, std::cerr)) return *status;
    if (auto status = runExecutableAcceptanceMode(arguments, std::cerr)) return *status;
    if (auto status = runApplyStagedUpdateMode(arguments, std::cerr)) return *status;

    const std::string badVersion = environment("VANDREL_FIXTURE_BAD_VERSION");
    const bool acknowledging = arguments.size() > 1 && arguments[1] == "--acknowledge-staged-update";
    if (acknowledging && !misbehave.empty() && (badVersion.empty() || badVersion == version)) {
        if (misbehave == "exit") return 3;
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    if (acknowledgeStagedUpdate(arguments)) {
        relaunchApplication(runningProgramFolder());
        return 0;
    }
    return 0;
}
