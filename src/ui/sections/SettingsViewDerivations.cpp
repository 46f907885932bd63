/*
 * Turns plain settings values into the texts, symbols, tones and flags the settings cards show.
 * Each function works from its arguments alone, apart from the option list of bandwidthOptions(),
 * so results can be compared and recomputed at will. The picker's rows and its index both walk
 * that list in the same order, which is what makes an index point at the right row. Where several
 * conditions compete, the order of the tests decides which one wins.
 */
#include "ui/sections/SettingsViewDerivations.h"

#include <algorithm>
#include <type_traits>
#include <variant>

#include "ui/screens/SettingsSystemDerivations.h"

namespace vandrel {

std::vector<BandwidthPickerRow> bandwidthPickerRows() {
    std::vector<BandwidthPickerRow> rows;
    for (const auto& option : bandwidthOptions()) {
        std::string value(option.value);
        // The text is built before value is moved into the row below. A preset "50" would read "50
        // Mbps", while its stored value stays "50".
        std::string text = value == "unlimited"              ? "Без ограничения"
                           : value == kCustomBandwidthChoice ? "Custom"
                                                             : value + " Mbps";
        rows.push_back({std::move(text), std::move(value)});
    }
    return rows;
}

bool customBandwidthFieldShown(std::string_view choice) { return choice == kCustomBandwidthChoice; }

int bandwidthPickerIndex(std::string_view choice) {
    const auto& options = bandwidthOptions();
    for (std::size_t i = 0; i < options.size(); ++i) {
        if (options[i].value == choice) return int(i);
    }
    return 0;
}

CatalogStatusLine catalogStatusLine(bool syncEnabled) {
    if (syncEnabled) return {"Это устройство подключено", "checkmark.icloud.fill", "success"};
    return {"Фоновая отправка выключена", "icloud.slash", "textSecondary"};
}

// Pairing is tested first, so a pending pairing hides the sync buttons even when sync is enabled.
CatalogActionVariant catalogActionVariant(bool pairingPending, bool syncEnabled) {
    if (pairingPending) return CatalogActionVariant::pairing;
    return syncEnabled ? CatalogActionVariant::enabledSync : CatalogActionVariant::connect;
}

std::optional<std::string> catalogResultLine(const std::optional<std::string>& message,
                                             const std::optional<CatalogSyncSettings>& settings) {
    // Presence decides, not content: a message that is present but empty still suppresses the
    // disabled reason.
    if (message) return message;
    if (settings && !settings->enabled && settings->disabledReason) return settings->disabledReason;
    return std::nullopt;
}

std::vector<CatalogOperationRow> catalogOperationRows(std::span<const CatalogSyncHistoryEntry> history) {
    std::vector<CatalogOperationRow> rows;
    // span::first needs a count no larger than the span, hence the minimum: 3 entries give 3 rows,
    // 20 give 8.
    const std::size_t shown = std::min(history.size(), kCatalogOperationRowsShown);
    for (const auto& entry : history.first(shown)) {
        // An error code takes the place of the time, so a failed entry's row carries no time.
        rows.push_back({entry.id, entry.event, entry.errorCode.value_or(entry.createdAt)});
    }
    return rows;
}

UpdateBlock updateBlock(const UpdateCheckState& state, bool hasSigningKey) {
    return std::visit(
        [hasSigningKey](const auto& s) -> UpdateBlock {
            using T = std::decay_t<decltype(s)>;
            namespace u = update_check;
            if constexpr (std::is_same_v<T, u::Idle>) {
                return {"note",
                        hasSigningKey ? "Проверяем наличие новой версии при запуске."
                                      : "Для этой review-сборки серверный ключ обновлений ещё не активирован.",
                        "", "textSecondary"};
            } else if constexpr (std::is_same_v<T, u::Checking>) {
                return {"progress", "Проверяем подпись…", "", "textSecondary"};
            } else if constexpr (std::is_same_v<T, u::UpToDate>) {
                return {"label", "Установлена актуальная версия", "checkmark.seal", "textPrimary"};
            } else if constexpr (std::is_same_v<T, u::Available>) {
                return {"offer", updateOfferTitle(s.candidate), "arrow.down.circle.fill", "success"};
            } else if constexpr (std::is_same_v<T, u::Downloading>) {
                return {"progress", "Скачиваем и проверяем версию " + s.version + "…", "", "textSecondary"};
            } else if constexpr (std::is_same_v<T, u::WaitingForCheckpoint>) {
                return {"progress", "Версия " + s.version + " готова. Останавливаем очередь на durable checkpoint…", "",
                        "textSecondary"};
            } else if constexpr (std::is_same_v<T, u::Installing>) {
                return {"progress", "Устанавливаем версию " + s.version + " и перезапускаем приложение…", "",
                        "textSecondary"};
            } else {
                // The last branch accepts Failed alone. A new alternative in UpdateCheckState
                // stops the build here until it gets a block of its own, instead of being shown as
                // a failure.
                static_assert(std::is_same_v<T, u::Failed>);
                return {"label", s.message, "exclamationmark.shield", "warning"};
            }
        },
        state);
}

std::string updateOfferTitle(const UpdateCandidate& candidate) {
    return "Доступна версия " + candidate.displayVersion();
}

std::string updateInstallDialogTitle(const UpdateCandidate& candidate) {
    return "Установить Vandrel " + candidate.displayVersion() + "?";
}

bool updateCheckEnabled(const UpdateCheckState& state, bool hasSigningKey) {
    // Without a key the state does not matter. With one, Idle, Checking, UpToDate, Available and
    // Failed all leave the button enabled.
    if (!hasSigningKey) return false;
    return !std::holds_alternative<update_check::Downloading>(state) &&
           !std::holds_alternative<update_check::WaitingForCheckpoint>(state) &&
           !std::holds_alternative<update_check::Installing>(state);
}

std::string updateServerNote(std::string_view host) {
    return "Проверка выполняется только через официальный сервер " + std::string(host) +
           ". Новая версия никогда не устанавливается без вашего нажатия.";
}

// With no XDG value, home "/home/u" and below "Vandrel/", base becomes "/home/u/.local/share",
// path "/home/u/.local/share/Vandrel/", and the result "~/.local/share/Vandrel/".
std::string shownDataHomePath(const std::optional<std::string>& xdgDataHome, std::string_view home,
                              std::string_view below) {
    std::string base;
    // An unset, empty or relative value falls through to the home folder; only a leading "/"
    // counts as absolute.
    if (xdgDataHome && !xdgDataHome->empty() && xdgDataHome->front() == '/') {
        base = *xdgDataHome;
    } else {
        base = std::string(home);
        if (base.empty() || base.back() != '/') base += '/';
        base += ".local/share";
    }
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    std::string path = base + "/" + std::string(below);
    std::string homeText(home);
    while (homeText.size() > 1 && homeText.back() == '/') homeText.pop_back();
    // The slash added to homeText keeps a sibling out: with home "/home/u", "/home/u2/x" is not
    // shortened. substr starts at that slash, so "~" is followed by it. A home that is empty or
    // "/" is never abbreviated.
    if (homeText.size() > 1 && path.starts_with(homeText + "/")) path = "~" + path.substr(homeText.size());
    return path;
}

std::string sqliteWalNote(const std::optional<std::string>& xdgDataHome, std::string_view home) {
    return "SQLite WAL: " + shownDataHomePath(xdgDataHome, home, "Vandrel/");
}

} // namespace vandrel
