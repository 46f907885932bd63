/*
 * Maps a job's transfer state to what the user is told and offered, and builds the banner for
 * videos damaged in the cloud. The functions keep no state and depend only on their arguments.
 * isAttentionState decides which jobs count; the explanation, symbol and actions are separate
 * switches or tests over the same enum. A new state therefore has to be considered in each of
 * them.
 */
#include "ui/shell/AttentionStates.h"

#include <algorithm>

#include "ui/screens/QueueDerivations.h"

namespace vandrel {

bool isAttentionState(TransferState state) {
    switch (state) {
        case TransferState::failed_needs_attention:
        case TransferState::waiting_for_disk:
        case TransferState::waiting_for_new_disk:
        case TransferState::insufficient_space: return true;
        // A state not listed above counts as needing no attention, so a new one stays out of both
        // the count and the sheet until it is added here.
        default: return false;
    }
}

// Uses the same predicate that AttentionPresenter filters its rows with, so for the same queue
// this count equals the number of rows.
std::int64_t attentionProjectCount(std::span<const QueueSnapshot> queue) {
    return std::count_if(queue.begin(), queue.end(), [](const QueueSnapshot& row) { return isAttentionState(row.state); });
}

std::string_view attentionExplanation(TransferState state, const std::optional<std::string>& lastError) {
    // There is no default case, which lets a compiler warn when a new state lacks a sentence; the
    // empty text at the end is for values outside the cases. The returned views point at string
    // literals and stay valid for the whole run.
    switch (state) {
        case TransferState::queued: return "В очереди";
        case TransferState::downloading: return "Скачивается";
        case TransferState::pause_requested: return "Пауза запрошена — докачиваю текущую часть…";
        case TransferState::waiting_for_disk:
            return "Ожидаем архивный диск. Копирование продолжится само, как только он появится.";
        case TransferState::waiting_for_network: return "Ожидание сети";
        case TransferState::paused: return "На паузе";
        case TransferState::verifying: return "Проверяется";
        case TransferState::verified: return "На диске";
        case TransferState::retry_backoff: return "Повторная попытка";
        case TransferState::failed_needs_attention:
            // The presence of lastError is tested before it is dereferenced. A failed job without
            // an error text gets the checkpoint sentence below.
            if (lastError && lastError->find("ffprobe") != std::string::npos)
                return "Файл скачан полностью, но как видео не открывается. Нажмите «Повторить»: если байты совпадут с "
                       "Dropbox, файл сохранится как есть, с пометкой, и съёмка пойдёт дальше.";
            return "Копирование прервано. Можно повторить с сохранённой контрольной точки.";
        case TransferState::skipped_for_now: return "Пропущено пока";
        case TransferState::waiting_for_new_disk:
            return "Диск для этого проекта не подключён или на нём нет места. Подключите следующий диск набора.";
        case TransferState::insufficient_space:
            return "На текущем диске не хватает места для целого проекта. Нужен следующий диск.";
    }
    return "";
}

std::string_view attentionTint(TransferState state) { return statusDotColor(state); }

std::string_view attentionSymbol(TransferState state) {
    return state == TransferState::insufficient_space ? "externaldrive.badge.exclamationmark"
                                                      : "exclamationmark.triangle.fill";
}

// The four states listed here are exactly those isAttentionState accepts, so each row of the sheet
// has an action. A state added to one function needs a case in the other, or its row appears
// without buttons.
AttentionActions attentionActions(TransferState state) {
    switch (state) {
        case TransferState::waiting_for_disk:
        case TransferState::waiting_for_new_disk:
        case TransferState::insufficient_space: return AttentionActions::attachDisk;
        case TransferState::failed_needs_attention: return AttentionActions::retryOrDefer;
        default: return AttentionActions::none;
    }
}

std::string_view rawValue(AttentionActions actions) {
    switch (actions) {
        case AttentionActions::none: return "none";
        case AttentionActions::attachDisk: return "attachDisk";
        case AttentionActions::retryOrDefer: return "retryOrDefer";
    }
    return "none";
}

std::optional<DamagedInCloudBanner> damagedInCloudBanner(std::span<const SourceUnplayableFile> files) {
    if (files.empty()) return std::nullopt;
    DamagedInCloudBanner banner;
    banner.title = "Повреждены уже в Dropbox · " + std::to_string(files.size());
    banner.detail = "Скачаны байт в байт с Dropbox и сохранены на диск как есть, но как видео не открываются: ";
    // The explicit template argument is needed because size() and the literal 5 have different
    // types. With seven files the title says 7 and the loop names the first five; with two it
    // names both.
    const std::size_t named = std::min<std::size_t>(files.size(), 5);
    for (std::size_t i = 0; i < named; ++i) {
        // The separator goes before every entry but the first, so the list has none at its end:
        // "a.mov (P1), b.mov (P2)", followed by the closing sentence.
        if (i > 0) banner.detail += ", ";
        banner.detail += lastPathComponent(files[i].path) + " (" + files[i].projectName + ")";
    }
    banner.detail += ". Если у оператора сохранилась карта, файл можно залить в Dropbox заново.";
    return banner;
}

}  // namespace vandrel
