#pragma once
// What the sidebar column shows, decided from the model's values: the queue badge's count,
// the three status rows of its footer, the update section and its confirmation. Plain C++:
// SidebarPresenter binds these to QML, the tests read them as tables.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "model/CatalogSyncRecords.h"
#include "model/QueueRecords.h"
#include "model/UpdateRecords.h"
#include "ui/shell/VandrelRoute.h"

namespace vandrel {

// The symbol of a route's button ("archivebox.fill", …).
std::string_view routeSymbol(VandrelRoute route);

// The rows still to do: every row except skipped_for_now and a verified row whose
// selectedFiles is above 0 and equal to its verifiedFiles.
std::int64_t remainingProjectCount(std::span<const QueueSnapshot> queue);

// A footer row: a dot (success when ok, else warning), the title and the value.
struct SidebarStatusRow {
    bool ok = false;
    std::string title;
    std::string value;

    bool operator==(const SidebarStatusRow&) const = default;
};
// "Каталог": ok when the settings are present and enabled; the shared catalog's name (or
// "Quorvex Moments" when absent; an empty name stays) + " · общий", else "не подключён".
SidebarStatusRow catalogStatusRow(const std::optional<CatalogSyncSettings>& settings,
                                  const std::optional<std::string>& sharedCatalogName);
// "Аккаунт", always ok; present only while the catalog row is ok (nothing otherwise).
std::optional<SidebarStatusRow> accountStatusRow(const std::optional<CatalogSyncSettings>& settings,
                                                 const std::optional<std::string>& catalogAccountLabel);
// "не подключён" without enabled settings; else the label unless absent or empty, then
// "аккаунт не назван сервером".
std::string catalogAccountText(const std::optional<CatalogSyncSettings>& settings,
                               const std::optional<std::string>& catalogAccountLabel);
// "Источник Dropbox": ok when connected; the account label (an empty one stays) or
// "подключён · только чтение", else "не подключён".
SidebarStatusRow cloudStatusRow(bool dropboxConnected, const std::optional<std::string>& dropboxAccountLabel);

// The confirmation's message: the release notes when present (even empty), "\n\n" and the
// fixed sentence; the fixed sentence alone without notes.
std::string updateRestartConfirmationText(const UpdateCandidate& candidate);

// The update section for each case of the update state.
struct SidebarUpdateSection {
    enum class Kind { none, available, progress, failed };
    Kind kind = Kind::none;
    std::string text;                 // the button's, the progress row's or the failure's text
    std::string confirmationTitle;    // available only
    std::string confirmationMessage;  // available only

    bool operator==(const SidebarUpdateSection&) const = default;
};
// idle, checking, upToDate: nothing. available: "Доступна версия <display version> ·
// обновить" with "Установить версию <display version>?" and its message. downloading,
// waitingForCheckpoint, installing: their progress texts with the version the state carries.
// failed: "Обновление не установлено: " + the message, the prefix written once when the
// message already starts with it (as a failed installation's does).
SidebarUpdateSection sidebarUpdateSection(const UpdateCheckState& state);
std::string_view rawValue(SidebarUpdateSection::Kind kind);  // "none", "available", "progress", "failed"

}  // namespace vandrel
