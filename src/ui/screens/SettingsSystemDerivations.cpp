/*
 * Builds the texts and rows of the settings screen's system cards from the values passed in. Where
 * an optional input is missing, the line built from it is an empty optional or a placeholder text.
 * The storage lines take the copies' byte sum from backupBytes and use it twice, in the usage text
 * and on the removal button, so both show the same figure. Two functions read the update state:
 * one words it, the other picks out the offered candidate.
 */
#include "ui/screens/SettingsSystemDerivations.h"

#include <limits>
#include <type_traits>
#include <variant>

#include "support/ByteCountFormat.h"
#include "ui/design/Formatters.h"
#include "ui/screens/ArchiveDerivations.h"

namespace vandrel {

namespace {

std::string plain(std::int64_t count) { return std::to_string(count); }

}  // namespace

const std::vector<BandwidthOption>& bandwidthOptions() {
    // The views point at literals and a constexpr constant; an entry made from a temporary string
    // would dangle.
    static const std::vector<BandwidthOption> options{
        {"Без ограничения", "unlimited"}, {"25 Мбит/с", "25"},   {"50 Мбит/с", "50"},
        {"100 Мбит/с", "100"},           {"250 Мбит/с", "250"}, {"500 Мбит/с", "500"},
        {"Своё значение", kCustomBandwidthChoice},
    };
    return options;
}

std::string speedSummary(std::string_view bandwidthDescription) {
    return "Сейчас: " + std::string(bandwidthDescription);
}

std::string launchSummary(bool launchAtLogin, bool autoResume, bool preventSleep) {
    std::string joined;
    // The separator goes in only before a second or later text, so with the middle setting off the
    // other two are still joined by one comma.
    const auto add = [&joined](bool on, std::string_view text) {
        if (!on) return;
        if (!joined.empty()) joined += ", ";
        joined += text;
    };
    add(launchAtLogin, "запуск при входе в систему");
    add(autoResume, "автопродолжение очереди");
    add(preventSleep, "не давать компьютеру уснуть при копировании и сканировании");
    return joined.empty() ? "Все параметры запуска выключены" : "Включено: " + joined;
}

std::optional<CatalogRestoreLine> catalogRestoreLine(const std::optional<std::string>& message) {
    if (!message) return std::nullopt;
    // Failure is judged from the message text alone, so a new failure wording must still be
    // recognised by catalogRestoreFailed.
    return CatalogRestoreLine{*message, catalogRestoreFailed(*message)};
}

std::optional<std::string> revalidationLine(const std::optional<LocalArchiveRevalidationSummary>& summary,
                                            const std::optional<SystemTime>& at) {
    if (!summary || !at) return std::nullopt;
    return "Фоновая перепроверка " + optionalDateText(at) + ": проверено " + plain(summary->checkedFiles) +
           ", отсутствует " + plain(summary->missingFiles) + ", изменено " + plain(summary->changedFiles) +
           ", на отключённых дисках " + plain(summary->offlineVolumeFiles) + ".";
}

std::vector<MaintenanceTrackRow> maintenanceTrackRows(const std::map<MediaTrack, DestinationProfile>& profiles,
                                                      bool scanRunning, bool quickCheckRunning) {
    std::vector<MaintenanceTrackRow> rows;
    for (const MediaTrack track : kAllMediaTracks) {
        const auto it = profiles.find(track);
        // A profile can exist without a disk, so both are checked. With a disk for photo only and
        // nothing running, photo is enabled and video is not.
        const bool hasDisk = it != profiles.end() && it->second.identity.has_value();
        rows.push_back({track, track == MediaTrack::photo ? "Фотоархив" : "Видеоархив",
                        hasDisk && !scanRunning && !quickCheckRunning});
    }
    return rows;
}

std::int64_t backupBytes(const StorageReport& report) {
    std::int64_t sum = 0;
    for (const auto& entry : report.backups) {
        // 64-bit signed arithmetic; a sum past the range stays at its bound.
        if (__builtin_add_overflow(sum, entry.bytes, &sum)) {
            // Addition overflows only when both numbers have the same sign, so the entry's sign
            // tells which bound was crossed. With sum 10 below the maximum, adding 25 wraps to a
            // negative number, which is replaced by the maximum.
            sum = entry.bytes > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
        }
    }
    return sum > 0 ? sum : 0;
}

StorageLines storageLines(const std::optional<StorageReport>& report) {
    if (!report) return {};
    const std::string copiesBytes = formatByteCountAtLeastZero(backupBytes(*report));
    StorageLines lines;
    lines.usage = "База: " + formatByteCountAtLeastZero(report->databaseBytes) + " (из них пусто " +
                  formatByteCountAtLeastZero(report->databaseFreeBytes) + ") · копии: " + copiesBytes + " · всего " +
                  formatByteCountAtLeastZero(report->totalBytes());
    // Also guards back() below, which is undefined on an empty container.
    if (!report->backups.empty()) {
        // The last entry is taken as the oldest, so the report has to list copies newest first.
        lines.copies = "Копий: " + plain(static_cast<std::int64_t>(report->backups.size())) + ", самая старая — " +
                       optionalDateText(report->backups.back().modifiedAt) +
                       ". Старше 30 дней удаляются сами; остальные — этой кнопкой.";
        lines.removeButton = "Удалить копии · " + copiesBytes;
    }
    return lines;
}

std::string updateStateText(const UpdateCheckState& state) {
    return std::visit(
        [](const auto& s) -> std::string {
            using S = std::decay_t<decltype(s)>;
            // Each test is settled at compile time for one state type, so a field such as version
            // is touched only where it exists. A state added to the variant needs its own branch,
            // as there is no common fallback.
            if constexpr (std::is_same_v<S, update_check::Idle>) return "Проверка не выполнялась";
            if constexpr (std::is_same_v<S, update_check::Checking>) return "Проверяем…";
            if constexpr (std::is_same_v<S, update_check::UpToDate>) return "Установлена последняя версия";
            if constexpr (std::is_same_v<S, update_check::Available>) {
                return "Доступна версия " + s.candidate.displayVersion();
            }
            if constexpr (std::is_same_v<S, update_check::Downloading>) return "Загружаем " + s.version + "…";
            if constexpr (std::is_same_v<S, update_check::WaitingForCheckpoint>) {
                return "Ждём безопасную точку для установки " + s.version;
            }
            if constexpr (std::is_same_v<S, update_check::Installing>) return "Устанавливаем " + s.version + "…";
            if constexpr (std::is_same_v<S, update_check::Failed>) return "Не удалось: " + s.message;
        },
        state);
}

const UpdateCandidate* offeredUpdate(const UpdateCheckState& state) {
    // The returned pointer aims into the caller's state, so it is valid only until that state
    // changes or is destroyed.
    const auto* available = std::get_if<update_check::Available>(&state);
    return available ? &available->candidate : nullptr;
}

std::string aboutSummary(std::string_view version, std::string_view build) {
    return "Vandrel " + std::string(version) + " · сборка " + std::string(build);
}

std::string bundleIdentifierLine(const std::optional<std::string>& identifier) {
    // The parentheses matter: + binds tighter than the conditional, so without them the prefix
    // would become part of the condition.
    return "Идентификатор: " + (identifier && !identifier->empty() ? *identifier : std::string("—"));
}

}  // namespace vandrel
