// Project folders found on more than one archive disk: the list, and keeping one copy while
// the others go to the Trash.
#include <algorithm>

#include "app_model/AppModel.h"

namespace vandrel {

// Skipped while a local scan or quick check is running. Otherwise the engine compares the disks on
// a worker, and a failure leaves the groups already shown in place.
void AppModel::refreshDuplicateFolderGroups() {
    if (!core || localArchiveScanRunning_ || localArchiveQuickCheckRunning_) return;
    launchEngineTask([](QPointer<AppModel> model, std::shared_ptr<CoreGateway> engine) -> QCoro::Task<> {
        if (!model) co_return;
        std::optional<std::vector<DuplicateFolderGroup>> groups;
        std::exception_ptr failure;
        try {
            auto read = onWorker(model->pools(), [engine] { return engine->findDuplicateProjectFolders(); });
            groups = co_await std::move(read);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!model) co_return;
        // An empty list is a valid answer and clears the groups; nullopt occurs only after a
        // throw, so the exception passed on below is then set.
        if (groups) {
            model->setDuplicateFolderGroups(std::move(*groups));
        } else {
            model->setErrorMessage("Не удалось сравнить дубли: " + errorDescription(failure));
        }
    });
}

void AppModel::resolveDuplicateFolders(const std::string& name, const std::vector<DuplicateFolderCopy>& copies,
                                       const std::string& keepPath) {
    if (!core) return;
    // A temporary group is built so that its own rule decides whether this path may be the one
    // kept. This comes before the flag is raised, so a refusal leaves no state to restore.
    if (!DuplicateFolderGroup{name, copies}.canKeepOnly(keepPath)) return;
    if (duplicateResolutionPending_) return;
    // Raised before the launch, so a second choice is turned away until this one ends. Both
    // endings of the task below must lower it, or no further duplicates could be resolved.
    setDuplicateResolutionPending(true);
    // Each path is listed once and the kept one is left out: copies at /a, /b and /b with /a kept
    // give just /b.
    std::vector<std::string> toTrash;
    // Copies of two disks under one path are moved by one call: the one mounted there.
    for (const auto& copy : copies)
        if (copy.path != keepPath && std::find(toTrash.begin(), toTrash.end(), copy.path) == toTrash.end())
            toTrash.push_back(copy.path);
    launchEngineTask([name, keepPath, toTrash](QPointer<AppModel> model,
                                               std::shared_ptr<CoreGateway> engine) -> QCoro::Task<> {
        if (!model) co_return;
        std::optional<std::vector<DuplicateFolderGroup>> groups;
        std::exception_ptr failure;
        try {
            // A model gone meanwhile ends the moves: the copies left stay on their disks.
            for (const auto& path : toTrash) {
                // Moves run one at a time, each awaited before the next. The first failure ends
                // the loop, so if the third path throws, the first two stay in the Trash and the
                // rest are not tried.
                auto move = onWorker(model->pools(),
                                     [engine, path, keepPath] { engine->trashDuplicateFolder(path, keepPath); });
                co_await std::move(move);
                if (!model) co_return;
            }
            // Reached only when every move has returned, so the fresh groups reflect all of them.
            auto reload = onWorker(model->pools(), [engine] { return engine->findDuplicateProjectFolders(); });
            groups = co_await std::move(reload);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!model) co_return;
        if (!groups) {
            model->setErrorMessage("Не удалось убрать дубль: " + errorDescription(failure));
            model->setDuplicateResolutionPending(false);
            co_return;
        }
        model->setDuplicateFolderGroups(std::move(*groups));
        model->setActivity("Дубли отправлены в Корзину",
                           "Оставлена копия: " + keepPath + ". Остальные копии «" + name +
                               "» перемещены в Корзину — их можно восстановить оттуда.",
                           1.0, false);
        // Lowered after the new groups are in place, so the next choice is made from the list read
        // after the moves.
        model->setDuplicateResolutionPending(false);
    });
}

}  // namespace vandrel
