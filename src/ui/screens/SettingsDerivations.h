#pragma once
// What the settings screen shows of the cloud source and the company catalog, decided from
// plain values read off the model: the cards' summary lines, the source card's folder rows
// with their ticks, the catalog card's title, state line, button set, banners, history rows
// and the service access answer rows. Qt-free pure functions; nothing is cached. Texts are
// the screen's own (Russian); plain counts are digits.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/CatalogSyncRecords.h"
#include "model/ServiceProbe.h"
#include "model/SourceConfiguration.h"

namespace vandrel {

// ---- The source card --------------------------------------------------------------------

inline constexpr std::string_view kSourceConnectedSummary =
    "Подключён · только чтение · ключ доступа хранится в хранилище паролей этого компьютера";
inline constexpr std::string_view kSourceDisconnectedSummary = "Не подключён — нужен вход на этом компьютере";

std::string_view sourceCardSummary(bool dropboxConnected);

// One checkbox row of the source card: the folder shown and whether it is ticked (the
// configuration selects it by id or by normalised path, as AppModel::isSourceFolderSelected).
struct SourceFolderRow {
    DropboxSourceFolder folder;
    bool selected = false;

    bool operator==(const SourceFolderRow&) const = default;
};

// The selected folders first, in their stored order (made from their references), then
// every listed folder, in listing order, that the configuration does not already select:
// a listed folder is left out when SourceConfiguration::selectedFolder finds it (same id, or
// the same path after normalising and canonical equivalence), so a folder renamed in the
// cloud or named in another Unicode form is listed once, in its selected place.
std::vector<SourceFolderRow> sourceFolderRows(const SourceConfiguration& configuration,
                                              std::span<const DropboxSourceFolder> listed);

// ---- The catalog card ----------------------------------------------------------------------

// "Онлайн-каталог " + the catalog server's host.
std::string catalogCardTitle(std::string_view host);
// Present settings with `enabled` true; absent settings are not enabled.
bool catalogSyncEnabled(const std::optional<CatalogSyncSettings>& settings);
// The card's summary, first match wins: "Состояние ещё не прочитано" without settings;
// "Включена · устройство " + the device id (or "—"); "Выключена" (+ " · " + the reason).
std::string catalogStateLine(const std::optional<CatalogSyncSettings>& settings);

// The command row: the three buttons of enabled sync, else the re-check of an unavailable
// server, else the pairing button.
enum class CatalogButtonSet { enabledSync, recheckServer, connectDevice };
CatalogButtonSet catalogButtonSet(const std::optional<CatalogSyncSettings>& settings, bool serverUnavailable);

// The warning banner's detail naming the host, and the confirmation banner's title.
std::string catalogUnavailableDetail(std::string_view host);
std::string catalogAuthorizationTitle(std::string_view userCode);

inline constexpr std::size_t kCatalogHistoryRowsShown = 4;
inline constexpr std::size_t kServiceAnswerRowsShown = 5;

// One row of "Последние отправки": the stored texts and "записей: " + the plain count.
struct CatalogHistoryRow {
    std::int64_t id = 0;
    std::string createdAt;
    std::string event;
    std::string records;
    std::optional<std::string> errorCode;

    bool operator==(const CatalogHistoryRow&) const = default;
};
// The first kCatalogHistoryRowsShown entries (the list is newest first).
std::vector<CatalogHistoryRow> catalogHistoryRows(std::span<const CatalogSyncHistoryEntry> history);

// A probe's title ("status" → "что делает", …); a name outside the table as it is.
std::string_view probeTitle(std::string_view probe);
// The titles in the record's order joined by ", ".
std::string probeTitles(std::span<const std::string> probes);

// One row of "Последние ответы": the answer's date (optionalDateText), its probes' titles
// and whether the server refused it ("сервер не принял").
struct ServiceAnswerRow {
    std::string id;
    std::string answeredAt;
    std::string probes;
    bool refused = false;

    bool operator==(const ServiceAnswerRow&) const = default;
};
// The first kServiceAnswerRowsShown records (the list is newest first).
std::vector<ServiceAnswerRow> serviceAnswerRows(std::span<const ServiceAccessAnswerRecord> recent);

}  // namespace vandrel
