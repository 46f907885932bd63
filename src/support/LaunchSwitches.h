#pragma once
// The launch-mode switches of the command line and the predicates over them.
//
// A switch is present when an argument equals it exactly (any position, the executable
// path at position 0 included; no prefix match, no attached value, case-sensitive). An
// argument that is no switch of these tables changes nothing: the launch stays ordinary
// (desktop launchers pass arguments of their own).
//
// Two fixed tables decide two things: the 29 mode switches are exempt from the
// single-instance guard, and the 22 engine-less switches (a subset) build the view model
// without an engine. The other seven mode switches are runners whose view model keeps its
// engine on the live database.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::app {

using Arguments = std::vector<std::string>;

inline constexpr std::array<std::string_view, 29> kModeSwitches = {
    "--self-test",
    "--ui-smoke",
    "--queue-smoke",
    "--sources-preview",
    "--dropbox-login-preview",
    "--retention-preview",
    "--live-readonly-preflight",
    "--live-readonly-inventory",
    "--live-readonly-queue-preview",
    "--confirm-prepared-queue-local",
    "--refresh-inventory-local",
    "--arm-video-auto-resume-local",
    "--pause-video-local",
    "--reconcile-blocked-queue-local",
    "--repair-legacy-keychain-access-local",
    "--keychain-system-bridge-self-test",
    "--keychain-dp-self-test",
    "--live-readonly-folder-tree",
    "--live-acceptance-auto",
    "--export-acceptance-report",
    "--dual-volume-simulated-acceptance",
    "--dual-acceptance-preview",
    "--dual-acceptance-user",
    "--reconcile-local-archive",
    "--fast-reconcile-local-archive",
    "--apply-staged-update",
    "--acknowledge-staged-update",
    "--updater-executable-acceptance",
    "--updater-lock-holder-acceptance",
};

inline constexpr std::array<std::string_view, 22> kEngineLessSwitches = {
    "--self-test",
    "--ui-smoke",
    "--dual-volume-simulated-acceptance",
    "--dual-acceptance-preview",
    "--dual-acceptance-user",
    "--queue-smoke",
    "--sources-preview",
    "--dropbox-login-preview",
    "--retention-preview",
    "--live-readonly-queue-preview",
    "--reconcile-local-archive",
    "--fast-reconcile-local-archive",
    "--arm-video-auto-resume-local",
    "--pause-video-local",
    "--reconcile-blocked-queue-local",
    "--repair-legacy-keychain-access-local",
    "--keychain-system-bridge-self-test",
    "--keychain-dp-self-test",
    "--apply-staged-update",
    "--acknowledge-staged-update",
    "--updater-executable-acceptance",
    "--updater-lock-holder-acceptance",
};

// The position of the first argument equal to `switchText`, or nullopt.
std::optional<std::size_t> switchPosition(const Arguments& arguments, std::string_view switchText);
bool hasSwitch(const Arguments& arguments, std::string_view switchText);

// True when none of the 29 mode switches is present.
bool isOrdinaryLaunch(const Arguments& arguments);
// True when at least one of the 22 engine-less switches is present.
bool isLaunchModeInvocation(const Arguments& arguments);

// The arguments after position 0 that are no mode switch, in order (the ordinary launch
// names them when it runs without a terminal).
Arguments unknownArguments(const Arguments& arguments);

}  // namespace vandrel::app
