/*
 * Works out what the archive screen shows, from a snapshot of the inputs and without reading a
 * clock or changing the model. deriveArchive runs first and collects the facts the others share,
 * archiveStage turns them into one stage, and the header, button, note and card functions make
 * their texts from inputs, facts and stage. The facts hold pointers into the inputs' data, which
 * must therefore stay alive and unchanged while they are used. Pass the same inputs, facts and
 * stage to all of these functions, or their texts may contradict each other.
 */
#include "ui/screens/ArchiveDerivations.h"

#include <algorithm>
#include <chrono>

#include "app_model/CatalogRestoreTexts.h"
#include "support/ByteCountFormat.h"
#include "support/GroupedCount.h"
#include "support/Unicode.h"
#include "ui/screens/QueueDerivations.h"

namespace vandrel {

namespace {

using enum ArchiveStage;

// Shared by the main check button and the secondary one, so both explain the same operation in the
// same words.
constexpr std::string_view kCheckHelp =
    "Прочитает список файлов в Dropbox (на этом компьютере это ~10 минут) и сверит его с диском по имени и "
    "размеру. Покажет, чего ещё нет ни на одном диске. На диск ничего не записывается, из Dropbox ничего не "
    "скачивается.";

std::string projects(std::int64_t n) {
    // The three words are the Russian forms used after 1, 2 and 5.
    return formatGroupedCount(n) + " " + std::string(unicode::pluralRu(n, "проект", "проекта", "проектов"));
}

std::string shoots(std::int64_t n) {
    return formatGroupedCount(n) + " " + std::string(unicode::pluralRu(n, "съёмка", "съёмки", "съёмок"));
}

// States in which a job cannot go on without the user: a failure, a missing disk or a lack of
// space. deriveArchive counts these for the attention button.
bool needsUser(TransferState state) {
    return state == TransferState::failed_needs_attention || state == TransferState::waiting_for_disk ||
           state == TransferState::waiting_for_new_disk || state == TransferState::insufficient_space;
}

bool mounted(const ArchiveInputs& in, const std::string& uuid) {
    // An absent set of mounted volumes counts as not mounted, so an unknown state never reads as
    // an attached disk.
    return in.mountedVolumeUUIDs && in.mountedVolumeUUIDs->contains(uuid);
}

// Finds the job being worked on, in two passes over the queue order. The first takes a job whose
// state says it is working; only when there is none does the second consider queued jobs. A job
// downloading in third place therefore wins over a queued one in first place that received bytes a
// moment ago.
const QueueSnapshot* findActiveProject(const std::vector<const QueueSnapshot*>& trackQueue, SystemTime now) {
    for (const QueueSnapshot* job : trackQueue) {
        if (job->state == TransferState::downloading || job->state == TransferState::verifying ||
            job->state == TransferState::pause_requested) {
            return job;
        }
    }
    for (const QueueSnapshot* job : trackQueue) {
        if (job->state != TransferState::queued) continue;
        // A queued job still counts as active while files of it wait for verification.
        if (job->pendingVerifications > 0) return job;
        // The same holds shortly after its last byte, with the limit itself excluded. A time stamp
        // later than now gives a negative age and also counts as recent.
        if (job->lastByteAt && std::chrono::duration<double>(now - *job->lastByteAt).count() <
                                   QueueSnapshot::kRecentActivitySeconds) {
            return job;
        }
    }
    return nullptr;
}

}  // namespace

std::string_view rawValue(ArchiveStage stage) {
    switch (stage) {
        case connectDropbox: return "connectDropbox";
        case connectDisk: return "connectDisk";
        case chooseFolders: return "chooseFolders";
        case needsCheck: return "needsCheck";
        case newShoots: return "newShoots";
        case ready: return "ready";
        case running: return "running";
        case pausing: return "pausing";
        case paused: return "paused";
        case needsAttention: return "needsAttention";
        case recheck: return "recheck";
        case blocked: return "blocked";
    }
    // Reached only by a value outside the enumerators, which then reads as the stage that offers
    // no command.
    return "blocked";
}

std::string_view rawValue(ArchiveCommand command) {
    switch (command) {
        case ArchiveCommand::nothing: return "nothing";
        case ArchiveCommand::openDropboxCard: return "openDropboxCard";
        case ArchiveCommand::openDriveWizard: return "openDriveWizard";
        case ArchiveCommand::check: return "check";
        case ArchiveCommand::confirmQueueCommit: return "confirmQueueCommit";
        case ArchiveCommand::confirmStart: return "confirmStart";
        case ArchiveCommand::pause: return "pause";
        case ArchiveCommand::resume: return "resume";
        case ArchiveCommand::findReplacement: return "findReplacement";
        case ArchiveCommand::preparePlan: return "preparePlan";
    }
    // An unknown value becomes the command that does nothing.
    return "nothing";
}

// Gathers the shared facts in one pass over each list. Jobs, bindings and volumes are stored as
// pointers into the inputs' data, in their original order.
ArchiveDerived deriveArchive(const ArchiveInputs& in) {
    ArchiveDerived d;
    if (in.profile && in.profile->identity) d.diskIdentity = &*in.profile->identity;
    for (const QueueSnapshot& job : in.queue) {
        // Counted before the track filter, so a stopped photo job also shows in the count while
        // the video track is open.
        if (needsUser(job.state)) ++d.attentionCount;
        if (job.mediaTrack != in.track) continue;
        d.trackQueue.push_back(&job);
        // Skipped and fully verified jobs need no more work, so they stay in trackQueue but not in
        // remainingProjects. An empty remainder therefore does not mean an empty queue.
        if (job.state != TransferState::skipped_for_now && !isFullyVerified(job)) d.remainingProjects.push_back(&job);
    }
    d.activeProject = findActiveProject(d.trackQueue, in.now);
    // A result with no projects or no files counts as no candidates, so later code can test
    // trackCandidates alone before it offers to queue something.
    if (in.candidates && in.candidates->projects > 0 && in.candidates->files > 0) d.trackCandidates = in.candidates;
    d.isBusy = in.inventoryRunning || in.queuePreparing || in.localArchiveScanRunning ||
               in.localArchiveQuickCheckRunning || in.queueCommitting;
    d.noSourceChosen = in.sourceFoldersEmpty && !in.includeFileRequests;
    // all_of is true for an empty range; without the first test an empty queue would read as
    // waiting for a disk.
    d.allRemainingWaitForDisk =
        !d.remainingProjects.empty() && std::ranges::all_of(d.remainingProjects, [](const QueueSnapshot* job) {
            return job->state == TransferState::waiting_for_new_disk;
        });
    // The set sorts the titles and drops duplicates: bindings titled B, A and B with waiting jobs
    // give "A, B".
    std::set<std::string> waiting;
    for (const QueueVolumeBinding& binding : in.bindings) {
        if (binding.waitingJobs > 0) waiting.insert(binding.displayTitle());
        // With no disk selected, each binding counts as foreign; otherwise only those tied to
        // another volume do.
        if (!d.diskIdentity || binding.volumeUUID != d.diskIdentity->volumeUUID) d.foreignBindings.push_back(&binding);
    }
    for (const std::string& title : waiting) {
        if (!d.waitingDiskNames.empty()) d.waitingDiskNames += ", ";
        d.waitingDiskNames += title;
    }
    if (d.diskIdentity) {
        // The first volume with the selected UUID is taken. The disk may be missing from this list
        // and still be the selected one, so selectedVolume has to be tested before use.
        for (const ArchiveVolumeSnapshot& volume : in.archiveVolumes) {
            if (volume.volumeUUID == d.diskIdentity->volumeUUID) {
                d.selectedVolume = &volume;
                break;
            }
        }
        d.selectedDiskMounted = mounted(in, d.diskIdentity->volumeUUID);
    }
    return d;
}

// Picks the one stage by testing in a fixed order, where the first match wins. Setup gaps come
// before running work: without Dropbox the result is connectDropbox even if the phase is running.
// Moving a test changes which button the user gets.
ArchiveStage archiveStage(const ArchiveInputs& in, const ArchiveDerived& d) {
    if (!in.dropboxConnected) return connectDropbox;
    if (!d.diskIdentity) return connectDisk;
    // Comes before the phase, so a check in progress blocks the main button even when the queue is
    // ready or paused.
    if (d.isBusy) return blocked;
    // Only asks for folders when there is nothing left to copy; a queue that still has work can go
    // on without a chosen source.
    if (d.noSourceChosen && !d.activeProject && d.remainingProjects.empty()) return chooseFolders;
    // An active project overrides the wait, so the stage then follows the phase and the queue can
    // still be paused.
    if (d.allRemainingWaitForDisk && !d.activeProject) return blocked;
    switch (in.phase) {
        case TrackQueuePhase::ready: return ready;
        case TrackQueuePhase::running: return running;
        case TrackQueuePhase::pausing: return pausing;
        case TrackQueuePhase::paused: return paused;
        case TrackQueuePhase::needsAttention: return needsAttention;
        case TrackQueuePhase::idle: break;
    }
    // Here the phase is idle. New candidates take the main button only when no older project
    // remains; otherwise the stage is a check and secondaryActions offers to queue them.
    if (d.trackCandidates && d.remainingProjects.empty()) return newShoots;
    return in.hasQueuePreparation ? recheck : needsCheck;
}

namespace {

// Chooses the title in nearly the order of archiveStage, with one difference: an active project is
// tested right after the Dropbox connection. Copying thus stays in the title while the stage is
// connectDisk or blocked. headerDescription and headerSymbol test the same conditions in the same
// order, so a new case has to go into all three at the same place.
std::string headerTitle(const ArchiveInputs& in, const ArchiveDerived& d, ArchiveStage stage) {
    if (!in.dropboxConnected) return "Шаг 2 · Подключите Dropbox";
    if (d.activeProject) return "Идёт копирование";
    if (!d.diskIdentity) return "Шаг 3 · Подключите архивный диск";
    if (d.isBusy) return "Идёт проверка";
    if (stage == chooseFolders) return "Шаг 4 · Выберите папки Dropbox";
    if (d.allRemainingWaitForDisk) return "Ждём диск «" + d.waitingDiskNames + "»";
    switch (in.phase) {
        case TrackQueuePhase::ready: return "Готово к архивированию";
        case TrackQueuePhase::running: return "Идёт копирование";
        case TrackQueuePhase::pausing: return "Останавливаем после текущего файла";
        case TrackQueuePhase::paused: return "На паузе";
        case TrackQueuePhase::needsAttention: return "Нужно разобраться";
        case TrackQueuePhase::idle: break;
    }
    // From here on the phase is idle, since every other phase has returned above.
    if (d.trackCandidates) return "Есть новые съёмки: " + shoots(d.trackCandidates->projects);
    if (!d.trackQueue.empty() && d.remainingProjects.empty()) return "Всё заархивировано";
    if (!in.hasQueuePreparation) return "Диск подключён — нужна проверка";
    return "Писать нечего";
}

// Follows the order of headerTitle, so that the text explains the title above it. The running
// phase has no text of its own and goes on to the candidate and queue texts below.
std::string headerDescription(const ArchiveInputs& in, const ArchiveDerived& d, ArchiveStage stage) {
    if (!in.dropboxConnected) {
        return "Программа читает съёмки из вашего Dropbox и копирует их на архивные диски. Вход проходит в браузере, "
               "доступ только на чтение: изменить или удалить что-либо в Dropbox она не может.";
    }
    if (d.activeProject) return "Можно закрыть окно: прогресс сохраняется, безопасная остановка — в любой момент.";
    if (!d.diskIdentity) return "Выберите прежний диск, новый пустой или замену умершего. Мастер проведёт по шагам.";
    if (d.isBusy) return in.activityTitle;
    if (stage == chooseFolders) {
        return "Диск подключён и просканирован, но не выбрано, что с Dropbox на него копировать. Отметьте папки — на "
               "этой машине это делается один раз, и проверка станет возможна.";
    }
    const auto remaining = static_cast<std::int64_t>(d.remainingProjects.size());
    if (d.allRemainingWaitForDisk) {
        return projects(remaining) +
               " начаты на этом диске. Как только он появится, копирование продолжится без вашего участия.";
    }
    switch (in.phase) {
        // Without an overview the byte count is shown as zero, while the number of projects still
        // comes from the queue.
        case TrackQueuePhase::ready:
            return "Осталось " + projects(remaining) + " · " +
                   formatByteCountAtLeastZero(in.overview ? in.overview->remainingBytes : 0) +
                   ". Запуск потребует отдельного подтверждения.";
        case TrackQueuePhase::pausing: {
            std::string text = "Дочитываем текущий файл";
            // The file name is added only when a preflight exists and names a file; otherwise the
            // sentence simply goes on without it.
            if (in.hasProjectPreflight && in.preflightCurrentFile) text += " «" + *in.preflightCurrentFile + "»";
            return text + ", затем очередь встанет. «Продолжить» появится сразу после этого.";
        }
        case TrackQueuePhase::paused: return "Контрольная точка сохранена. Нажмите «Продолжить», когда будете готовы.";
        case TrackQueuePhase::needsAttention:
            // The model's message names the first failed video job: only the video track shows it.
            if (in.track == MediaTrack::video && in.videoAttentionMessage) return *in.videoAttentionMessage;
            return "Один из проектов остановлен. Откройте «Требует внимания».";
        case TrackQueuePhase::idle:
        case TrackQueuePhase::running: break;
    }
    // Reached in the idle phase, or in the running phase when no active project was found. The
    // advice differs because a running queue takes the new shoots after its current ones, while an
    // idle one still has to be started.
    if (d.trackCandidates) {
        return "Их ещё нет ни на одном диске: " + formatGroupedCount(d.trackCandidates->files) + " файлов · " +
               formatByteCountAtLeastZero(d.trackCandidates->bytes) + ". " +
               (stage == running || stage == pausing
                    ? "Нажмите «Поставить в очередь» — они встанут в очередь после текущих."
                    : "Нажмите «Поставить в очередь», потом «Начать архивирование».");
    }
    if (!d.trackQueue.empty() && d.remainingProjects.empty()) {
        return "Всё из очереди лежит на дисках. Что нового в Dropbox — покажет «Свериться с Dropbox».";
    }
    if (!in.hasQueuePreparation) {
        return "Сверка прочитает Dropbox, сравнит с дисками и покажет, чего ещё нет ни на одном. Ничего не пишется.";
    }
    return "Всё, что есть в Dropbox, уже лежит на дисках. Новых съёмок пока нет.";
}

// Gives the symbol name and the tone, the latter one of the theme's colour token names. The tests
// before the switch follow headerTitle, so the icon fits the title.
std::pair<std::string, std::string> headerSymbol(const ArchiveInputs& in, const ArchiveDerived& d,
                                                 ArchiveStage stage) {
    if (!in.dropboxConnected) return {"shippingbox.fill", "warning"};
    if (d.activeProject) return {"arrow.down.circle.fill", "accent"};
    if (!d.diskIdentity) return {"externaldrive.badge.plus", "warning"};
    if (d.isBusy) return {"hourglass", "accent"};
    if (stage == chooseFolders) return {"folder.badge.questionmark", "warning"};
    if (d.allRemainingWaitForDisk) return {"externaldrive.badge.exclamationmark", "warning"};
    switch (in.phase) {
        case TrackQueuePhase::pausing: return {"hourglass", "warning"};
        case TrackQueuePhase::paused: return {"pause.circle.fill", "warning"};
        case TrackQueuePhase::needsAttention: return {"exclamationmark.triangle.fill", "danger"};
        // Covers ready, running and idle, which share the check mark.
        default: return {"checkmark.circle.fill", "success"};
    }
}

}  // namespace

StageHeader stageHeader(const ArchiveInputs& in, const ArchiveDerived& d, ArchiveStage stage) {
    // Both strings are copies local to this call, so they can be moved into the result.
    auto [symbol, tone] = headerSymbol(in, d, stage);
    return {headerTitle(in, d, stage), headerDescription(in, d, stage), std::move(symbol), std::move(tone)};
}

// Works in two steps: the stage alone chooses the label, help text and command, then the chain
// below may add a reason why the button is disabled. The command stays set in that case, so
// whoever runs it has to look at disabledReason too.
PrimaryAction primaryAction(const ArchiveInputs& in, const ArchiveDerived& d, ArchiveStage stage) {
    PrimaryAction a;
    switch (stage) {
        case connectDropbox: a = {"Подключить Dropbox…", "", ArchiveCommand::openDropboxCard, {}}; break;
        case connectDisk: a = {"Подключить диск", "", ArchiveCommand::openDriveWizard, {}}; break;
        case chooseFolders: a = {"Выбрать папки Dropbox…", "", ArchiveCommand::openDropboxCard, {}}; break;
        case needsCheck: a = {"Свериться с Dropbox · ~10 мин", std::string(kCheckHelp), ArchiveCommand::check, {}}; break;
        case newShoots:
            a = {"Поставить в очередь",
                 "Поставит найденные съёмки в очередь на скачивание. Само скачивание начнётся только после «Начать "
                 "архивирование».",
                 ArchiveCommand::confirmQueueCommit,
                 {}};
            break;
        case ready:
            a = {"Начать архивирование",
                 "Начнёт копировать файлы из Dropbox на диск по очереди, с проверкой каждого файла после записи.",
                 ArchiveCommand::confirmStart,
                 {}};
            break;
        case running: a = {"Приостановить", "", ArchiveCommand::pause, {}}; break;
        case pausing: a = {"Останавливаем…", "", ArchiveCommand::nothing, {}}; break;
        case paused: a = {"Продолжить", "", ArchiveCommand::resume, {}}; break;
        case needsAttention: a = {"Разобраться", "", ArchiveCommand::findReplacement, {}}; break;
        case recheck:
            a = {"Свериться с Dropbox заново",
                 "Заново прочитает список файлов в Dropbox и пересчитает, чего ещё нет на дисках. На диск ничего не "
                 "пишется.",
                 ArchiveCommand::check,
                 {}};
            break;
        case blocked: a = {"Идёт проверка…", "", ArchiveCommand::nothing, {}}; break;
    }
    // The blocked stage has two causes. A running operation is tested first in archiveStage, so
    // the disk text appears only when nothing is busy.
    if (stage == blocked && d.allRemainingWaitForDisk && !d.isBusy) {
        a.disabledReason = "Все проекты очереди ждут диск «" + d.waitingDiskNames +
                           "». Подключите его — копирование продолжится само; не начатые можно перенести сюда.";
    } else if (stage == blocked) {
        a.disabledReason = "Дождитесь завершения текущей операции.";
    } else if (stage == ready && !in.managerQueueAuthorized) {
        // Only the first matching reason is shown: a ready queue that is not authorised and whose
        // disk is unplugged asks for the plan first, and names the disk once that is done.
        a.disabledReason = "Запуск ещё не разрешён: сначала примените план очереди.";
    } else if ((stage == ready || stage == paused) && !d.selectedDiskMounted) {
        // Resuming writes to the disk just as starting does, so both stages need it mounted.
        a.disabledReason = "Диск назначения сейчас не подключён.";
    } else if (in.transferCommandInFlight && stage == ready) {
        a.disabledReason = "Команда уже выполняется.";
    }
    return a;
}

// Offers what the main button does not cover at this stage: queueing new shoots beside existing
// work, and checking Dropbox again.
SecondaryActions secondaryActions(const ArchiveDerived& d, ArchiveStage stage) {
    SecondaryActions s;
    // In newShoots the main button already queues them. isBusy needs its own test, because
    // archiveStage can return connectDropbox or connectDisk before it looks at running operations.
    if (stage != newShoots && !d.isBusy && d.trackCandidates) {
        s.queueTitle = "Поставить в очередь · " + shoots(d.trackCandidates->projects);
        s.queueHelp = "Поставит в очередь съёмки, которых ещё нет в очереди: " +
                      formatGroupedCount(d.trackCandidates->files) + " файлов, " +
                      formatByteCountAtLeastZero(d.trackCandidates->bytes) +
                      ". Скачивание начнётся только после «Начать архивирование» или «Продолжить».";
    }
    // Left out where the main button is itself the first check, where the stage is blocked, and
    // where Dropbox, the disk or the folders still have to be set up.
    s.checkAgain = !d.isBusy && stage != needsCheck && stage != blocked && stage != connectDisk &&
                   stage != connectDropbox && stage != chooseFolders;
    if (s.checkAgain) s.checkHelp = std::string(kCheckHelp);
    return s;
}

std::optional<std::string> attentionButtonTitle(std::int64_t attentionCount) {
    // Nothing for zero or less, so a button without a count is never titled.
    if (attentionCount < 1) return std::nullopt;
    return "Требует внимания · " + std::to_string(attentionCount);
}

// Describes one disk that queued projects are bound to, as a title plus a detail text built up
// from parts. The binding may be for a disk that is attached but not selected, which is why the
// tone and wording depend on mounting alone.
QueueDiskNote queueDiskNote(const ArchiveInputs& in, const ArchiveDerived& d, const QueueVolumeBinding& binding) {
    const bool attached = mounted(in, binding.volumeUUID);
    const std::string title = binding.displayTitle();
    QueueDiskNote note;
    note.key = binding.identity();
    note.tone = attached ? BannerTone::info : BannerTone::warning;
    note.title = (attached ? "Очередь пойдёт на диск «" : "Очередь ждёт диск «") + title + "»";
    note.detail = projects(binding.totalJobs) + " очереди привязаны к диску «" + title + "» (" +
                  (attached ? "подключён" : "не подключён") + "). ";
    // Started projects are the rest of the total: 5 jobs with 2 not started give 3. The clamp
    // keeps inconsistent counts, such as 2 jobs with 3 not started, from giving -1.
    const std::int64_t started = std::max<std::int64_t>(binding.totalJobs - binding.notStartedJobs, 0);
    if (started >= 1) {
        // Verb and noun change together with the number, so whole phrases are passed as the three
        // forms: 3 gives "3 проекта уже начаты".
        note.detail += formatGroupedCount(started) + " " +
                       std::string(unicode::pluralRu(started, "проект уже начат", "проекта уже начаты", "проектов уже начаты")) +
                       " на нём и продолжатся, когда он появится — съёмка не делится между дисками. ";
    }
    // Only projects not yet started can move; started ones stay with their disk, as the text above
    // says.
    if (binding.notStartedJobs >= 1) {
        note.detail += "Не начатых: " + std::to_string(binding.notStartedJobs) +
                       " — их можно перенести на текущий диск «" + (in.profile ? in.profile->displayTitle() : "") +
                       "».";
        // Moving needs a target, so without a selected disk the note has no button.
        if (d.diskIdentity) note.actionTitle = "Перенести не начатые сюда · " + std::to_string(binding.notStartedJobs);
    }
    return note;
}

// Describes the selected destination disk. The button title is set before the early return, so the
// card offers another disk even when none is chosen.
DiskCard diskCard(const ArchiveInputs& in, const ArchiveDerived& d) {
    DiskCard card;
    card.buttonTitle = std::string("Писать ") + (in.track == MediaTrack::video ? "видео" : "фото") + " на другой диск…";
    if (!d.diskIdentity) {
        card.title = "Диск не выбран";
        card.detail = "Мастер подключения покажет, что уже есть на диске и что нужно докачать.";
        card.dotColor = "textTertiary";
        return card;
    }
    // The profile is not checked here: deriveArchive sets diskIdentity only from an existing
    // profile. This holds only while both arguments belong together.
    card.title = in.profile->displayTitle();
    // The sticker and volume name are added only when the disk was found in the archive list.
    if (d.selectedVolume) {
        card.title += " · " + volumeDisplayTitle(d.selectedVolume->stickerNumber, d.selectedVolume->displayName);
    }
    card.detail = d.diskIdentity->destinationPath + " · " + (d.selectedDiskMounted ? "подключён" : "не подключён");
    // Free space is left out when unknown, so it never reads as zero.
    if (in.overview && in.overview->freeBytes)
        card.detail += " · свободно " + formatByteCountAtLeastZero(*in.overview->freeBytes);
    card.dotColor = d.selectedDiskMounted ? "success" : "warning";
    return card;
}

// Chooses the single error to show: the local scan first, then the inventory, then the queue plan.
// Nothing is shown during an operation, as its result may replace the error.
std::optional<std::string> archiveNoticeMessage(const ArchiveInputs& in, const ArchiveDerived& d) {
    if (d.isBusy) return std::nullopt;
    // An error that begins with these words is passed over, and the later errors get their turn.
    // The match is on the wording, so a change to that text has to be made here as well.
    if (in.localArchiveScanError && !in.localArchiveScanError->starts_with("Автоматическая лёгкая перепроверка")) {
        return in.localArchiveScanError;
    }
    if (in.inventoryErrorMessage) return in.inventoryErrorMessage;
    return in.queuePreparationError;
}

// Adds a title and a suitable way out to the chosen message. The order matters: with no source
// chosen a new check has nothing to read, so choosing folders comes before the other remedies, and
// a changed folder list calls for a new check before a new plan.
std::optional<ArchiveNotice> archiveNotice(const ArchiveInputs& in, const ArchiveDerived& d) {
    std::optional<std::string> message = archiveNoticeMessage(in, d);
    if (!message) return std::nullopt;
    if (d.noSourceChosen) {
        return ArchiveNotice{"Проверка не завершилась", *message, "Выбрать папки Dropbox…",
                             ArchiveCommand::openDropboxCard};
    }
    if (in.inventoryConfigurationStale) {
        return ArchiveNotice{"Список папок Dropbox изменился", *message, "Свериться с Dropbox заново",
                             ArchiveCommand::check};
    }
    // Recognises the plan error by its text. The message is set at this point, so an absent plan
    // error never matches; an inventory error with the same text as the plan error would be
    // treated as one.
    if (in.queuePreparationError == message) {
        return ArchiveNotice{"План очереди не собрался", *message, "Подготовить план заново",
                             ArchiveCommand::preparePlan};
    }
    // What remains is a scan or inventory error, for which the remedy is to repeat the check.
    return ArchiveNotice{"Проверка не завершилась", *message, "Свериться с Dropbox заново", ArchiveCommand::check};
}

std::optional<std::string> pauseLine(const ArchiveInputs& in) {
    // An empty text counts as none, so the screen does not reserve a blank line.
    if (!in.pauseStatusMessage || in.pauseStatusMessage->empty()) return std::nullopt;
    return in.pauseStatusMessage;
}

// Failure is told from success only by the beginning of the text, so the code that writes the
// message must use this same prefix.
bool catalogRestoreFailed(std::string_view message) { return message.starts_with(kCatalogRestoreFailedPrefix); }

std::optional<CatalogRestoreBanner> catalogRestoreBanner(const std::optional<std::string>& message) {
    if (!message) return std::nullopt;
    if (catalogRestoreFailed(*message)) {
        return CatalogRestoreBanner{BannerTone::warning, "Каталог не сверен с очередью", *message};
    }
    // A message without the failure prefix counts as success, whatever it says.
    return CatalogRestoreBanner{BannerTone::success, "Каталог сверен с очередью", *message};
}

}  // namespace vandrel
