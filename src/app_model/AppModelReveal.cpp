// Showing and opening what the archive holds for a queue row: a verified file, the partial
// file of the download in progress, the project's folder. Reads only; every success leaves
// an application event, every failure one errorMessage.
#include <filesystem>

#include "app_model/AppModel.h"

namespace vandrel {

namespace {

constexpr const char* kVerifiedFileMissing =
    "Файл не найден на подключённом архивном диске. Подключите правильный volume и обновите Queue.";
constexpr const char* kPartialWithoutCheckpoint = "Временный файл ещё не получил durable checkpoint.";
constexpr const char* kPartialMissing = "Временный файл не найден. Обновите Queue после следующего checkpoint.";
constexpr const char* kPartialLookupFailed = "Не удалось показать текущую загрузку: ";
constexpr const char* kProjectFolderMissing = "Папка проекта ещё не создана или архивный диск не подключён.";
constexpr const char* kProjectFolderLookupFailed = "Не удалось открыть папку проекта: ";

// The name an event records for a file: the last component of its display path.
std::string eventFileName(const QueueFileSnapshot& file) {
    return std::filesystem::path(file.displayPath).filename().string();
}

}  // namespace

void AppModel::revealVerifiedFile(const QueueFileSnapshot& file) {
    showVerifiedFile(file, &Workspace::reveal, "verified_file_revealed");
}

void AppModel::openVerifiedFile(const QueueFileSnapshot& file) {
    showVerifiedFile(file, &Workspace::open, "verified_file_opened");
}

void AppModel::showVerifiedFile(const QueueFileSnapshot& file, void (Workspace::*show)(const std::string&),
                                const char* event) {
    if (file.verificationState != "verified" || !file.localPath) {
        setErrorMessage(std::string(kVerifiedFileMissing));
        return;
    }
    // The existence test runs on a worker with the lookup: a spun-down or hung disk must not
    // stall the window. Fire-and-forget.
    showLookedUpPath([path = *file.localPath] { return std::optional(path); }, "", kVerifiedFileMissing, show, event,
                     eventFileName(file));
}

void AppModel::revealActivePartial(const QueueFileSnapshot& file) {
    if (!file.isCurrent || file.durableBytes <= 0 || !core) {
        setErrorMessage(std::string(kPartialWithoutCheckpoint));
        return;
    }
    // Fire-and-forget: the lookup runs on a worker, the rest back on the GUI thread.
    showLookedUpPath([engine = core, fileID = file.id] { return engine->loadLatestPartialPath(fileID); },
                     kPartialLookupFailed, kPartialMissing, &Workspace::reveal, "active_partial_revealed",
                     eventFileName(file));
}

void AppModel::openProjectFolder(const QueueSnapshot& job) {
    if (!core) return;
    openProjectFolderInFileManager(core, job);  // fire-and-forget
}

QCoro::Task<> AppModel::openProjectFolderInFileManager(std::shared_ptr<CoreGateway> engine, QueueSnapshot job) {
    auto show = showLookedUpPath([engine, jobID = job.id] { return engine->loadProjectFolderPath(jobID); },
                                 kProjectFolderLookupFailed, kProjectFolderMissing, &Workspace::open,
                                 "archive_project_folder_opened", job.projectName);
    co_await std::move(show);
}

QCoro::Task<> AppModel::showLookedUpPath(std::function<std::optional<std::string>()> lookup,
                                         std::string failurePrefix, std::string missingText,
                                         void (Workspace::*show)(const std::string&), std::string event,
                                         std::string name) {
    QPointer<AppModel> self(this);
    std::optional<std::string> path;
    std::optional<std::string> failure;
    try {
        // The path and whether anything is there, both off the GUI thread.
        auto call = onWorker(*pools_, [lookup = std::move(lookup), workspace = workspace_]() -> std::optional<std::string> {
            auto found = lookup();
            if (found && !workspace->fileExists(*found)) return std::nullopt;
            return found;
        });
        path = co_await std::move(call);
    } catch (...) {
        failure = failurePrefix + errorDescription(std::current_exception());
    }
    if (!self) co_return;
    if (failure) {
        setErrorMessage(std::move(failure));
        co_return;
    }
    if (!path) {
        setErrorMessage(std::move(missingText));
        co_return;
    }
    (workspace_.get()->*show)(*path);
    recordApplicationEvent(event, name);
}

}  // namespace vandrel
