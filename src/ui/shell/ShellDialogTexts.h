#pragma once
// The texts of the shell's alert and four confirmations, decided from the model's subjects.
// Qt-free. Counts are grouped in the user's locale (formatGroupedCount) and byte counts in
// the file-size style (formatByteCount, negative as 0). None of these fails.
#include <cstdint>
#include <optional>
#include <string>

#include "model/ArchiveVolume.h"
#include "model/MediaTrack.h"
#include "model/QueueRecords.h"

namespace vandrel {

inline constexpr const char* kErrorAlertTitle = "Требуется внимание";
inline constexpr const char* kErrorAlertButton = "Понятно";
inline constexpr const char* kCancelButton = "Отмена";

// Start confirmation: "Начать архивирование «Видео»?" / "…«Фото»?", button "Начать".
std::string startConfirmationTitle(MediaTrack track);
inline constexpr const char* kStartConfirmationButton = "Начать";
inline constexpr const char* kStartConfirmationMessage =
    "Проекты идут от старых к новым. Каждый файл сначала сверяется с диском и качается только если его там нет. "
    "Dropbox не изменяется.";

// Move confirmation: the target is the track's destination's display title, or
// "текущий диск" when the track has no destination profile.
std::string moveConfirmationTitle(const std::optional<DestinationProfile>& target);
inline constexpr const char* kMoveConfirmationButton = "Перенести";
inline constexpr const char* kMoveConfirmationMessage =
    "Проекты, уже начатые на прежнем диске, останутся там и продолжатся, когда он подключится: съёмка никогда не "
    "разделяется между двумя дисками.";

// Retire confirmation of the pending disk (none: an empty name, 0 files, 0 bytes).
std::string retireConfirmationTitle(const std::optional<ArchiveVolumeSnapshot>& volume);
std::string retireConfirmationMessage(const std::optional<ArchiveVolumeSnapshot>& volume);
inline constexpr const char* kRetireConfirmationButton = "Отметить выбывшим";

// Commit confirmation of the prepared queue (none: 0 projects, files and bytes); the noun
// follows the Russian plural of the count ("съёмку", "съёмки", "съёмок").
std::string commitConfirmationTitle(const std::optional<QueuePreparationSummary>& preparation);
std::string commitConfirmationMessage(const std::optional<QueuePreparationSummary>& preparation);
inline constexpr const char* kCommitConfirmationButton = "Поставить в очередь";

}  // namespace vandrel
