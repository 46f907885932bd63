// The start-up order of the program (see ApplicationEntry.h).
#include "app/ApplicationEntry.h"

#include <unistd.h>

#include <iostream>

#include "app/CallbackRelay.h"
#include "app/KeychainChecks.h"
#include "app/RunnerReport.h"
#include "app/RunnerTable.h"
#include "app/SelfTestMode.h"
#include "app/SingleInstanceGuard.h"
#include "app/UiSmokeReport.h"
#include "update/UpdateInstaller.h"
#include "update/UpdateInstallerAcceptance.h"
#include "platform/AppInfo.h"

namespace vandrel::app {

namespace {

int notInThisBuild(std::string_view switchText) {
    writeAllTo(STDERR_FILENO, std::string(switchText) + std::string(kNotInThisBuildSuffix) + "\n");
    return kNotInThisBuild;
}

void emitInline(const RunnerEnvironment& environment, const InlineReport& inlineReport) {
    environment.emit(runnerReportLine(inlineReport.report), inlineReport.exitCode);
}

// The new version's start after an installation: once the acknowledgement is written, the
// program is started again as an ordinary launch (it inherits the standard streams) and
// this process ends. This mode holds no instance lock, so the program it starts is not
// refused by it while it is still ending.
bool acknowledgedStagedUpdate(const Arguments& arguments) {
    if (!acknowledgeStagedUpdate(arguments)) return false;
    try {
        relaunchApplication(runningProgramFolder(), platform::SpawnedOutput::inherited);
    } catch (const std::exception&) {
        // Not started from a program folder: nothing to start again.
    }
    return true;
}

// A sign-in callback address goes to the running instance; other "vandrel:" addresses are
// dropped.
void relaySignInCallback(const std::string& url) {
    if (!url.starts_with(kCallbackURLPrefix)) return;
    if (const auto socket = callbackSocketPath()) sendCallbackURL(*socket, url);
}

// Without a terminal on standard output, the arguments an ordinary launch did not know.
void nameUnknownArguments(const Arguments& arguments) {
    if (!isOrdinaryLaunch(arguments) || ::isatty(STDOUT_FILENO)) return;
    const Arguments unknown = unknownArguments(arguments);
    if (unknown.empty()) return;
    std::string line = platform::AppInfo::current().name + ": неизвестные аргументы:";
    for (const std::string& argument : unknown) line += " " + argument;
    writeAllTo(STDERR_FILENO, line + "\n");
}

}  // namespace

int runApplication(const Arguments& arguments, const RunnerEnvironment& environment, const WindowStart& window) {
    if (auto status = runLockHolderAcceptanceMode(arguments, std::cerr)) return *status;
    if (auto status = runExecutableAcceptanceMode(arguments, std::cerr)) return *status;
    if (auto status = runApplyStagedUpdateMode(arguments, std::cerr)) return *status;

    try {
        if (findOtherRunningInstance(arguments)) {
            if (isSchemeLaunch(arguments)) {
                relaySignInCallback(arguments[1]);
                return 0;
            }
            writeAllTo(STDERR_FILENO, std::string(kAlreadyRunningMessage) + "\n");
            return 0;
        }
    } catch (const std::exception& error) {
        writeAllTo(STDERR_FILENO, "Vandrel: не удалось проверить, запущен ли он уже: " + std::string(error.what()) + "\n");
        return 2;
    }

    if (acknowledgedStagedUpdate(arguments)) return 0;

    if (hasSwitch(arguments, "--keychain-dp-self-test")) {
        emitInline(environment, dataProtectionKeychainCheck(*KeychainTokenStore::shared()));
        return 0;
    }
    if (hasSwitch(arguments, "--keychain-system-bridge-self-test")) {
        const InlineReport report = systemKeychainBridgeCheck(*KeychainTokenStore::shared());
        emitInline(environment, report);
        return report.exitCode;
    }
    if (hasSwitch(arguments, "--ui-smoke")) {
        emitInline(environment, InlineReport{uiSmokeReport(), 0});
        return 0;  // reached only with a sink that returns
    }

    std::size_t position = 0;
    if (const RunnerEntry* runner = firstPresentRunner(arguments, &position)) {
        if (!runner->run) return notInThisBuild(runner->switchText);
        runner->run(environment, RunnerInvocation{arguments, position});
        return 0;  // reached only with a sink that returns
    }
    if (hasSwitch(arguments, "--self-test")) {
        runSelfTestMode(environment);
        return 0;  // reached only with a sink that returns
    }

    nameUnknownArguments(arguments);
    return window(arguments);
}

}  // namespace vandrel::app
