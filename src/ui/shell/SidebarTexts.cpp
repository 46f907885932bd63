/*
 * Turns model values into the sidebar's texts and flags with pure functions, so a result depends
 * on the arguments alone and nothing is cached. The catalog row, the account row and the account
 * text share one test of the settings, which keeps them from disagreeing about the connection. The
 * update section is chosen by the alternative that the state variant holds, and only an available
 * candidate also brings the confirmation texts.
 */
#include "ui/shell/SidebarTexts.h"

#include <algorithm>
#include <type_traits>
#include <variant>

namespace vandrel {

namespace {

constexpr std::string_view kNotConnected = "не подключён";
// Ends with a colon and a space, because messages are joined straight onto it and compared with it
// byte for byte.
constexpr std::string_view kUpdateFailedPrefix = "Обновление не установлено: ";

// Absent settings and disabled ones count the same; the presence test comes first, so an empty
// optional is not dereferenced.
bool catalogConnected(const std::optional<CatalogSyncSettings>& settings) { return settings && settings->enabled; }

}  // namespace

std::string_view routeSymbol(VandrelRoute route) {
    switch (route) {
        case VandrelRoute::archive: return "archivebox.fill";
        case VandrelRoute::queue: return "list.bullet.rectangle";
        case VandrelRoute::disks: return "externaldrive.fill";
        case VandrelRoute::catalog: return "magnifyingglass";
        case VandrelRoute::settings: return "gearshape.fill";
    }
    // Reached only by a value outside the enumerators, such as a cast integer.
    return "archivebox.fill";
}

std::int64_t remainingProjectCount(std::span<const QueueSnapshot> queue) {
    return std::count_if(queue.begin(), queue.end(), [](const QueueSnapshot& row) {
        if (row.state == TransferState::skipped_for_now) return false;
        // The test above 0 keeps a row with nothing selected from passing as complete, since 0
        // equals 0. A verified row with 5 of 5 files is left out; one with 3 of 5, or 0 of 0,
        // still counts as remaining.
        const bool allVerified = row.selectedFiles > 0 && row.selectedFiles == row.verifiedFiles;
        return !(row.state == TransferState::verified && allVerified);
    });
}

SidebarStatusRow catalogStatusRow(const std::optional<CatalogSyncSettings>& settings,
                                  const std::optional<std::string>& sharedCatalogName) {
    if (!catalogConnected(settings)) return {false, "Каталог", std::string(kNotConnected)};
    return {true, "Каталог", sharedCatalogName.value_or("Quorvex Moments") + " · общий"};
}

std::string catalogAccountText(const std::optional<CatalogSyncSettings>& settings,
                               const std::optional<std::string>& catalogAccountLabel) {
    if (!catalogConnected(settings)) return std::string(kNotConnected);
    // An empty label is treated like an absent one here, whereas cloudStatusRow replaces only an
    // absent label.
    if (catalogAccountLabel && !catalogAccountLabel->empty()) return *catalogAccountLabel;
    return "аккаунт не назван сервером";
}

std::optional<SidebarStatusRow> accountStatusRow(const std::optional<CatalogSyncSettings>& settings,
                                                 const std::optional<std::string>& catalogAccountLabel) {
    if (!catalogConnected(settings)) return std::nullopt;
    // The settings have passed the test above, so catalogAccountText can give only the label or
    // its fallback here, not the "не подключён" text.
    return SidebarStatusRow{true, "Аккаунт", catalogAccountText(settings, catalogAccountLabel)};
}

SidebarStatusRow cloudStatusRow(bool dropboxConnected, const std::optional<std::string>& dropboxAccountLabel) {
    if (!dropboxConnected) return {false, "Источник Dropbox", std::string(kNotConnected)};
    return {true, "Источник Dropbox", dropboxAccountLabel.value_or("подключён · только чтение")};
}

std::string updateRestartConfirmationText(const UpdateCandidate& candidate) {
    const std::string sentence =
        "Программа закроется и запустится заново. Копирование остановится на безопасной точке, ничего скачанного не "
        "потеряется.";
    if (!candidate.releaseNotes) return sentence;
    // Empty notes are still present notes, so the message then starts with the two line breaks.
    return *candidate.releaseNotes + "\n\n" + sentence;
}

SidebarUpdateSection sidebarUpdateSection(const UpdateCheckState& state) {
    using Kind = SidebarUpdateSection::Kind;
    // The lambda is instantiated once for each alternative of the variant. Its return type is
    // written out because the branches return braced lists, from which none could be deduced.
    return std::visit(
        [](const auto& s) -> SidebarUpdateSection {
            using S = std::decay_t<decltype(s)>;
            using namespace update_check;
            if constexpr (std::is_same_v<S, Available>) {
                const std::string version = s.candidate.displayVersion();
                return {Kind::available, "Доступна версия " + version + " · обновить",
                        "Установить версию " + version + "?", updateRestartConfirmationText(s.candidate)};
            } else if constexpr (std::is_same_v<S, Downloading>) {
                return {Kind::progress, "Загружаем " + s.version + "…", "", ""};
            } else if constexpr (std::is_same_v<S, WaitingForCheckpoint>) {
                return {Kind::progress, "Ждём безопасной точки для " + s.version + "…", "", ""};
            } else if constexpr (std::is_same_v<S, Installing>) {
                return {Kind::progress, "Устанавливаем " + s.version + "…", "", ""};
            } else if constexpr (std::is_same_v<S, Failed>) {
                // A message "нет места" gains the prefix, while "Обновление не установлено: нет
                // места" passes unchanged instead of showing it twice.
                const bool prefixed = std::string_view(s.message).starts_with(kUpdateFailedPrefix);
                return {Kind::failed, prefixed ? s.message : std::string(kUpdateFailedPrefix) + s.message, "", ""};
            } else {
                // Takes every alternative not named above, so one added to the variant later
                // compiles and shows nothing until it gets its own branch.
                return {};
            }
        },
        state);
}

std::string_view rawValue(SidebarUpdateSection::Kind kind) {
    switch (kind) {
        case SidebarUpdateSection::Kind::none: return "none";
        case SidebarUpdateSection::Kind::available: return "available";
        case SidebarUpdateSection::Kind::progress: return "progress";
        case SidebarUpdateSection::Kind::failed: return "failed";
    }
    return "none";
}

}  // namespace vandrel
