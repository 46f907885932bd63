#pragma once
// What the settings screen of the layout by sections shows and enables, decided from plain
// values of the model (Qt-free pure functions; nothing is cached): the speed picker's rows,
// the online catalog card's status, action area, result line and operations, the safe
// updates card's state block, offer texts and check button, and the security notes.
// SettingsViewPresenter feeds the cards from these; the QML recomputes none of it.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/CatalogSyncRecords.h"
#include "model/UpdateRecords.h"

namespace vandrel {

// ---- Speed limit ------------------------------------------------------------------------

// One row of the speed picker: the text shown and the value it writes into bandwidthChoice.
struct BandwidthPickerRow {
    std::string text;
    std::string value;
    bool operator==(const BandwidthPickerRow&) const = default;
};
// The rows on the values of bandwidthOptions(), in its order: "Без ограничения" for
// "unlimited", "Custom" for "custom", a preset as its number + " Mbps".
std::vector<BandwidthPickerRow> bandwidthPickerRows();
// The custom field is shown only while the choice is "custom".
bool customBandwidthFieldShown(std::string_view choice);
// The row of `choice` in bandwidthPickerRows(); an unknown choice gives the first row's.
int bandwidthPickerIndex(std::string_view choice);

// ---- Online catalog ---------------------------------------------------------------------

// The status line by whether sync is enabled (catalogSyncEnabled): text, symbol and tone
// (a theme colour: "success" or "textSecondary").
struct CatalogStatusLine {
    std::string text;
    std::string symbol;
    std::string tone;
    bool operator==(const CatalogStatusLine&) const = default;
};
CatalogStatusLine catalogStatusLine(bool syncEnabled);

// The action area, first that holds: a pending pairing (whatever sync says), enabled sync
// (the four buttons), else the connect button.
enum class CatalogActionVariant { pairing, enabledSync, connect };
CatalogActionVariant catalogActionVariant(bool pairingPending, bool syncEnabled);

// The result line: the message when there is one; else, with settings whose sync is off,
// their disabled reason; else none.
std::optional<std::string> catalogResultLine(const std::optional<std::string>& message,
                                             const std::optional<CatalogSyncSettings>& settings);

// One row of "Последние операции": the event as stored, and the error code when there is
// one, else the stored time.
struct CatalogOperationRow {
    std::int64_t id = 0;
    std::string event;
    std::string value;
    bool operator==(const CatalogOperationRow&) const = default;
};
inline constexpr std::size_t kCatalogOperationRowsShown = 8;
// The first kCatalogOperationRowsShown entries in the model's order (newest first).
std::vector<CatalogOperationRow> catalogOperationRows(std::span<const CatalogSyncHistoryEntry> history);

// ---- Safe updates -----------------------------------------------------------------------

// The state block of the updates card: its kind ("note", "progress", "label", "offer"), its
// text, its symbol ("" for none) and tone (a theme colour: "textSecondary", "textPrimary", "success", "warning").
// The offer's block carries the offer's label.
struct UpdateBlock {
    std::string kind;
    std::string text;
    std::string symbol;
    std::string tone;
    bool operator==(const UpdateBlock&) const = default;
};
UpdateBlock updateBlock(const UpdateCheckState& state, bool hasSigningKey);

// "Доступна версия " + displayVersion, and the install dialog's "Установить Vandrel " +
// displayVersion + "?".
std::string updateOfferTitle(const UpdateCandidate& candidate);
std::string updateInstallDialogTitle(const UpdateCandidate& candidate);

// The check button: only with a valid signing key, and not while an installation holds the
// state (downloading, waiting for the checkpoint, installing): a check then would replace it.
bool updateCheckEnabled(const UpdateCheckState& state, bool hasSigningKey);

// "Проверка выполняется только через официальный сервер " + host + ". Новая версия никогда не
// устанавливается без вашего нажатия.".
std::string updateServerNote(std::string_view host);

// ---- Security notes ---------------------------------------------------------------------

// "SQLite WAL: " + the program's data folder with a trailing "/": $XDG_DATA_HOME/Vandrel
// when the variable holds an absolute path, else <home>/.local/share/Vandrel; the home
// folder written "~" when the folder lies inside it.
std::string sqliteWalNote(const std::optional<std::string>& xdgDataHome, std::string_view home);
// `below` under the data home ($XDG_DATA_HOME when it holds an absolute path, else
// <home>/.local/share), the home folder written "~" when the path lies inside it.
std::string shownDataHomePath(const std::optional<std::string>& xdgDataHome, std::string_view home,
                              std::string_view below);

} // namespace vandrel
