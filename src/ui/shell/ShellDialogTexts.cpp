#include "ui/shell/ShellDialogTexts.h"

#include <algorithm>

#include "support/ByteCountFormat.h"
#include "support/GroupedCount.h"
#include "support/Unicode.h"

namespace vandrel {

// Only video is tested for; whatever other track comes in is named «Фото».
std::string startConfirmationTitle(MediaTrack track) {
    return std::string("Начать архивирование «") + (track == MediaTrack::video ? "Видео" : "Фото") + "»?";
}

std::string moveConfirmationTitle(const std::optional<DestinationProfile>& target) {
    return "Перенести не начатые проекты на «" + (target ? target->displayTitle() : std::string("текущий диск")) +
           "»?";
}

std::string retireConfirmationTitle(const std::optional<ArchiveVolumeSnapshot>& volume) {
    const std::string name = volume ? volumeDisplayTitle(volume->stickerNumber, volume->displayName) : "";
    return "Отметить диск «" + name + "» как выбывший?";
}

std::string retireConfirmationMessage(const std::optional<ArchiveVolumeSnapshot>& volume) {
    return "Диск стёрт, потерян или выброшен. Из индекса этого компьютера уберётся " +
           formatGroupedCount(volume ? volume->presentFiles : 0) + " файлов " + "на " +
           formatByteCountAtLeastZero(volume ? volume->presentBytes : 0) +
           "; в каталоге он останется как история. " +
           "Сами файлы не трогаются, подтверждения архива держатся на других дисках. " +
           "На сайте, в разделе Backup, выведите его из обращения — тогда и остальные компьютеры перестанут его "
           "ждать.";
}

std::string commitConfirmationTitle(const std::optional<QueuePreparationSummary>& preparation) {
    // One local feeds both the digits and the noun, so they agree: 1 gives «съёмку», 2 gives
    // «съёмки», 5 gives «съёмок», and a missing preparation counts as 0, which also takes
    // «съёмок».
    const std::int64_t count = preparation ? preparation->eligibleProjects : 0;
    return "Поставить в очередь " + formatGroupedCount(count) + " " +
           std::string(unicode::pluralRu(count, "съёмку", "съёмки", "съёмок")) + "?";
}

std::string commitConfirmationMessage(const std::optional<QueuePreparationSummary>& preparation) {
    return "Это то, чего ещё нет ни на одном диске: " + formatGroupedCount(preparation ? preparation->eligibleFiles : 0) +
           " файлов, " + formatByteCountAtLeastZero(preparation ? preparation->eligibleBytes : 0) +
           ". Скачивание начнётся только по кнопке «Начать архивирование» или «Продолжить», самые старые съёмки "
           "первыми.";
}

}  // namespace vandrel
