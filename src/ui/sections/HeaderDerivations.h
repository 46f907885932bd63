#pragma once
// What the header of the layout by sections and its transfer control island show, decided
// from plain values: the words and symbols of a bottleneck, the island's status and main
// button by phase (and, while running, by bottleneck), the rules of the island's menu, the
// labels of a transfer metric, the update button's title and the width below which the
// header is compact. Qt-free pure functions; colours are theme token names ("success").
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "app_model/TrackQueuePhase.h"
#include "model/Performance.h"
#include "model/UpdateRecords.h"
#include "ui/sections/PerformanceCardTexts.h"

namespace vandrel {

// The header's own width below which the transfer figures fold into the compact button.
inline constexpr double kHeaderCompactBelowWidth = 1120;
bool isHeaderCompact(double width);

// The compact popover's line is the performance card's bottleneckLabel (its title and symbol).

// The island's status: by phase, and while running by the bottleneck (normal, paused, idle
// "Video загружается" in success with the bottleneck's own symbol; network and retry "Сеть:
// ожидание" in warning with "network" and "arrow.clockwise.circle.fill", except the network
// while its data arrives (a current network rate above 0: the line or the user's limit sets
// the pace, nothing waits), which reads "Video загружается" in success with "network"; disk
// "Запись на диск" success; the two hash checks "Проверка файла" / "Проверка + загрузка" in
// verification). Ready's colour is the secondary text colour.
struct ToneLabel {
    std::string_view text;
    std::string_view symbol;
    std::string_view color;  // a theme colour token
    bool operator==(const ToneLabel&) const = default;
};
ToneLabel islandStatus(TrackQueuePhase phase, PerformanceBottleneck bottleneck, bool networkDataArriving = false);

// The photo chip: "Photo off" in the secondary text colour while the photo track is not on
// (no photo disk, or the track switched off); else "Photo " + its open rows in the accent.
struct ChipLook {
    std::string title;
    std::string_view color;  // a theme colour token
    bool operator==(const ChipLook&) const = default;
};
ChipLook photoChip(bool photoOn, std::int64_t openPhotoRows);

// The brand's access line: connected "Dropbox: только чтение" "lock.fill" success; else
// "Dropbox: требуется вход" "exclamationmark.triangle.fill" warning.
ToneLabel dropboxAccessLabel(bool connected);

// The main button: idle "Нет задач", ready "Запустить", running "Пауза", pausing
// "Останавливаем…", paused "Продолжить", needsAttention "Исправить", with its symbol and
// the hint read out to the user.
struct IslandButton {
    std::string_view title;
    std::string_view symbol;
    std::string_view hint;
    bool operator==(const IslandButton&) const = default;
};
IslandButton islandButton(TrackQueuePhase phase);

// The menu's two track items. In continuous mode "Скачать только 1 следующий файл" is off
// and "Остановить после текущего файла" is listed; otherwise the latter is absent and the
// former is off while the track transfers.
struct IslandMenu {
    bool downloadNextEnabled = false;
    bool stopAfterCurrentListed = false;
    bool operator==(const IslandMenu&) const = default;
};
IslandMenu islandMenu(bool continuous, bool trackTransferring);

// The video track transfers: the queue screen's rule (isSelectedTrackTransferring) for the
// video filter.
bool isVideoTrackTransferring(std::span<const QueueSnapshot> queue, const std::set<MediaTrack>& activeTransferTracks);

// A metric's accessible name: title + ": сейчас " + the rate + ", средняя за 30 секунд " +
// the average (both as megabytesPerSecondText).
std::string headerMetricAccessibleName(std::string_view title, double current, double average30);
// "ср. 30 с " + megabytesPerSecondValueOrDash of the average.
std::string headerMetricAverageText(double average30);

// "Обновить до " + the candidate's displayVersion while an update is available; else none.
std::optional<std::string> updateButtonTitle(const UpdateCheckState& state);

}  // namespace vandrel
