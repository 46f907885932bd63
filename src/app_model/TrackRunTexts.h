#pragma once
// The texts and row tests the track runs and their notifications share.
#include <string>
#include <string_view>

#include "model/MediaTrack.h"
#include "model/QueueRecords.h"

namespace vandrel {

// Shown (and notified) in place of the error's text when the cloud credential cannot be read.
inline constexpr std::string_view kCredentialAccessText =
    "Нет доступа к ключу Dropbox на этом компьютере. Откройте «Настройки» → «Dropbox» и проверьте подключение. "
    "Если система показывает системное окно хранилища паролей, один раз выберите «Всегда разрешать» / «Always "
    "Allow». Затем на экране «Архивирование» нажмите «Продолжить». Контрольная точка сохранена.";

// "Фото" or "Видео".
inline std::string trackRunTitle(MediaTrack track) { return track == MediaTrack::photo ? "Фото" : "Видео"; }

// "Очередь «Видео» завершена.", followed by " Отложенные проекты сохранены." only when some
// project of the track was deferred (and so stays for later).
inline std::string queueCompletedMessage(MediaTrack track, bool deferredKept) {
    return "Очередь «" + trackRunTitle(track) + "» завершена." +
           (deferredKept ? " Отложенные проекты сохранены." : "");
}
// "Очередь видео завершена"
inline std::string queueCompletedTitle(MediaTrack track) {
    return std::string("Очередь ") + (track == MediaTrack::photo ? "фото" : "видео") + " завершена";
}

// Verified with every one of at least one selected file verified (a verified row of 0
// files is not finished).
inline bool isFinishedRow(const QueueSnapshot& row) {
    return row.state == TransferState::verified && row.selectedFiles > 0 && row.verifiedFiles == row.selectedFiles;
}
// Finished, or deferred by the user.
inline bool countsAsDone(const QueueSnapshot& row) {
    return isFinishedRow(row) || row.state == TransferState::skipped_for_now;
}

}  // namespace vandrel
