/*
 * Turns plain records of the cloud source, catalog sync and probe answers into display texts and
 * rows. The functions keep no state, so the caller must run them again after its inputs change.
 * Folder rows merge the saved selection with the current listing, the button choice builds on the
 * enabled check, and the answer rows build on the joined probe titles.
 */
#include "ui/screens/SettingsDerivations.h"

#include <algorithm>
#include <array>
#include <unordered_set>
#include <utility>

#include "support/Unicode.h"
#include "ui/design/Formatters.h"

namespace vandrel {

std::string_view sourceCardSummary(bool dropboxConnected) {
    return dropboxConnected ? kSourceConnectedSummary : kSourceDisconnectedSummary;
}

std::vector<SourceFolderRow> sourceFolderRows(const SourceConfiguration& configuration,
                                              std::span<const DropboxSourceFolder> listed) {
    std::vector<SourceFolderRow> rows;
    // An upper bound, since listed folders may be skipped: 2 selected and 5 listed reserve 7,
    // though one repeat among them leaves 6 rows.
    rows.reserve(configuration.selectedFolders.size() + listed.size());
    for (const SourceFolderReference& reference : configuration.selectedFolders) {
        DropboxSourceFolder folder{reference.id, reference.name, reference.pathDisplay, reference.pathLower};
        // Asked before the next line moves the folder, whose strings have no dependable value
        // afterwards.
        const bool selected = configuration.selectedFolder(folder).has_value();
        rows.push_back({std::move(folder), selected});
    }
    // What SourceConfiguration::selectedFolder matches by (the same id, or the same path key,
    // both under canonical equivalence), in NFC, computed once for the whole listing.
    std::unordered_set<std::string> ids, paths;
    for (const SourceFolderReference& reference : configuration.selectedFolders) {
        ids.insert(unicode::nfc(reference.id));
        paths.insert(unicode::nfc(normalizeDropboxPath(reference.pathLower)));
    }
    for (const DropboxSourceFolder& folder : listed) {
        // Either match is enough: a renamed folder is caught by its id, one with a new id by its
        // path. The sets hold selected folders only, so two listed entries with the same id would
        // both get a row.
        if (ids.contains(unicode::nfc(folder.id)) || paths.contains(unicode::nfc(normalizeDropboxPath(folder.pathLower))))
            continue;
        rows.push_back({folder, false});
    }
    return rows;
}

std::string catalogCardTitle(std::string_view host) { return "Онлайн-каталог " + std::string(host); }

bool catalogSyncEnabled(const std::optional<CatalogSyncSettings>& settings) { return settings && settings->enabled; }

std::string catalogStateLine(const std::optional<CatalogSyncSettings>& settings) {
    if (!settings) return "Состояние ещё не прочитано";
    if (settings->enabled) return "Включена · устройство " + settings->deviceID.value_or("—");
    std::string line = "Выключена";
    if (settings->disabledReason) line += " · " + *settings->disabledReason;
    return line;
}

CatalogButtonSet catalogButtonSet(const std::optional<CatalogSyncSettings>& settings, bool serverUnavailable) {
    // Enabled sync wins over an unavailable server, so its buttons stay while the server is down.
    // Settings not read yet count as not enabled.
    if (catalogSyncEnabled(settings)) return CatalogButtonSet::enabledSync;
    return serverUnavailable ? CatalogButtonSet::recheckServer : CatalogButtonSet::connectDevice;
}

std::string catalogUnavailableDetail(std::string_view host) {
    return "По адресу " + std::string(host) +
           " отвечает другой сервис, а не сервер каталога. Подключить устройство не получится, пока сервер не будет "
           "развёрнут; архивирование на дисках от этого не зависит.";
}

std::string catalogAuthorizationTitle(std::string_view userCode) {
    return "Подтвердите код " + std::string(userCode) + " в браузере";
}

std::vector<CatalogHistoryRow> catalogHistoryRows(std::span<const CatalogSyncHistoryEntry> history) {
    std::vector<CatalogHistoryRow> rows;
    // span::first needs a count no larger than the span, hence the min: 6 entries give 4 rows, 2
    // give 2.
    for (const auto& entry : history.first(std::min(history.size(), kCatalogHistoryRowsShown))) {
        rows.push_back({entry.id, entry.createdAt, entry.event, "записей: " + std::to_string(entry.records),
                        entry.errorCode});
    }
    return rows;
}

std::string_view probeTitle(std::string_view probe) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kTitles{{
        {"status", "что делает"},
        {"activity", "журнал событий"},
        {"errors", "ошибки"},
        {"queue", "очередь"},
        {"volumes", "диски"},
        {"versions", "версии"},
        {"pipeline", "этапы проверки"},
    }};
    for (const auto& [name, title] : kTitles) {
        if (name == probe) return title;
    }
    // The result views either the static table or the caller's own characters, so it must not
    // outlive the argument.
    return probe;
}

std::string probeTitles(std::span<const std::string> probes) {
    std::string out;
    for (const std::string& probe : probes) {
        if (!out.empty()) out += ", ";
        out += probeTitle(probe);
    }
    return out;
}

std::vector<ServiceAnswerRow> serviceAnswerRows(std::span<const ServiceAccessAnswerRecord> recent) {
    std::vector<ServiceAnswerRow> rows;
    for (const auto& record : recent.first(std::min(recent.size(), kServiceAnswerRowsShown))) {
        rows.push_back({record.id, optionalDateText(record.answeredAt), probeTitles(record.probes), !record.accepted});
    }
    return rows;
}

}  // namespace vandrel
