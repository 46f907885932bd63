#pragma once
// What the settings screen's advanced diagnostics group and the two-disk acceptance wizard
// show and enable, decided from plain values of the model (Qt-free pure functions): the
// single-file test's button, result line and disk check, and the wizard's headline,
// destination, metadata and result rows, same-volume warning, hint and profile note.
// SettingsViewPresenter and DualAcceptancePresenter feed the views from these.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "acceptance/DualVolumeRecords.h"
#include "model/AcceptanceRecords.h"

namespace vandrel {

// A label: its text, its symbol ("" for none) and its tone (a theme colour: "success",
// "warning", "textPrimary" or "textSecondary").
struct ToneLine {
    std::string text;
    std::string symbol;
    std::string tone;
    bool operator==(const ToneLine&) const = default;
};

// ---- The single-file test and the disk check ---------------------------------------------

// Whether parseDropboxFilePath accepts `text`.
bool acceptsDropboxFilePath(std::string_view text);
using DropboxPathCheck = std::function<bool(std::string_view)>;
// The test button is enabled when the test is not running, the cloud is connected and the
// last inventory is not empty, in that order, and only then when `accepts` takes the path
// (it is not asked otherwise).
bool acceptanceTestEnabled(bool running, bool dropboxConnected, bool inventoryEmpty, std::string_view path,
                           const DropboxPathCheck& accepts = acceptsDropboxFilePath);
// "Проверяем…" while running, else "Запустить bounded Range/resume/hash test".
std::string acceptanceTestTitle(bool running);
// The stored report's line: "passed" gives the green seal, anything else the orange triangle.
ToneLine acceptanceResultLine(std::string_view result);
// The disk check is offered only with a stored report that passed.
bool diskCheckShown(const std::optional<std::string>& reportResult);
// The stored message with physicalAcceptanceSymbol of its phase; green only when passed.
ToneLine diskCheckLine(const PhysicalAcceptanceStatus& status);
// "Подготовить безопасную проверку диска" shows while nothing is prepared, after a failure,
// and while a prepared check waits for its disk (a disk that never comes back would
// otherwise leave no way to start again); not while readyToDetach or passed.
bool diskCheckButtonShown(PhysicalAcceptancePhase phase);

// ---- The two-disk wizard -------------------------------------------------------------------

// The status headline by phase (green seal in passed, the drive symbol in the primary
// colour otherwise).
ToneLine wizardHeadline(DualVolumeAcceptancePhase phase);
// "Photo archive" / "Video archive" and "Фото" / "Видео".
std::string destinationTrackName(MediaTrack track);
std::string metadataTrackName(MediaTrack track);

// One destination group: without a preflight only "Не выбрана"; with one its path, the line
// filesystem + " • " + free bytes + " свободно" and the writable state.
struct DestinationGroup {
    bool chosen = false;
    std::string path;
    std::string details;
    ToneLine state;
    bool operator==(const DestinationGroup&) const = default;
};
DestinationGroup destinationGroup(const AcceptanceDestinationPreflight* preflight);

// The single-volume warning: both UUIDs present and exactly equal (letter case counts).
bool sameVolumeWarningShown(const std::optional<std::string>& photoVolumeUUID,
                            const std::optional<std::string>& videoVolumeUUID);

// Blank after trimming white space and line breaks.
bool isBlankPath(std::string_view path);
// The hint under the check button: "" while the readiness check holds; else the paths'
// hint when either path is blank, otherwise the destinations' hint.
std::string fixtureHint(bool ready, std::string_view photoPath, std::string_view videoPath);
// "Оценка по последнему read-only inventory: " + the formatted estimate; "" without one.
std::string estimateLine(const std::optional<std::int64_t>& bytes);
// The last path component of the metadata's cloud path, " • " and its formatted size.
std::string metadataRow(const DualVolumeFixtureMetadata& metadata);
// The result label ("passed": green seal; else "Проверка не завершена", orange octagon) and
// "Photo: <bytes> • Video: <bytes>".
ToneLine dualResultLine(std::string_view result);
std::string dualResultSizes(const DualVolumeAcceptanceReport& report);

// "Профиль: " + the acceptance profile's file: $XDG_DATA_HOME when it holds an absolute path,
// else <home>/.local/share, then "VandrelAcceptance/dual-volume-v0.9.2.sqlite3"; the home
// folder written "~" when the file lies inside it.
std::string acceptanceProfileNote(const std::optional<std::string>& xdgDataHome, std::string_view home);

}  // namespace vandrel
