// Storage upkeep of the program database: the guard, the automatic compaction and the
// settings screen's storage report, backup removal and "Сжать базу".
#include "app_model/AppModel.h"
#include "support/ByteCountFormat.h"
#include "support/Numbers.h"

namespace vandrel {

// Maintenance needs a quiet program: no scan, check or queue preparation, and no job in a writing
// state. A job in pause_requested still counts as writing, because its pause has not taken hold
// yet.
bool AppModel::canRunStorageMaintenance() const {
    if (inventoryRunning_ || localArchiveScanRunning_ || localArchiveQuickCheckRunning_ || queuePreparing_) return false;
    for (const auto& job : queue()) {
        if (job.state == TransferState::downloading || job.state == TransferState::verifying ||
            job.state == TransferState::pause_requested)
            return false;
    }
    return true;
}

QCoro::Task<> AppModel::compactDatabase() {
    if (!core || !canRunStorageMaintenance()) co_return;
    QPointer<AppModel> self(this);
    // This copy keeps the engine alive across the co_awaits, whatever happens to the model.
    auto engine = core;
    std::int64_t freed = 0;
    try {
        auto compaction = onWorker(*pools_, [engine] { return engine->compactDatabase(); });
        freed = (co_await std::move(compaction)).value_or(0);
    } catch (...) {
        freed = 0;  // a failed compaction counts as nothing freed; no message
    }
    if (!self) co_return;
    // Runs after a failed compaction too, and its bytes join the same total: 0 from the compaction
    // and 5000 from the backups still announces 5000 freed.
    auto backups = onWorker(*pools_, [engine] { return engine->removeBackups(true); });
    freed += co_await std::move(backups);
    if (!self) co_return;
    if (freed > 0)
        setActivity("База программы сжата",
                    "На диске компьютера освобождено " + formatByteCount(freed) + ". Архивных дисков это не касается.",
                    1.0, false);
    // Reached even when nothing was freed, so the settings screen shows current figures either
    // way.
    refreshStorageReport();
}

void AppModel::refreshStorageReport() {
    // The lambda captures nothing and gets the model and engine as parameters: a coroutine copies
    // its parameters into its own frame, while captures would die with the closure.
    launchEngineTask([](QPointer<AppModel> model, std::shared_ptr<CoreGateway> engine) -> QCoro::Task<> {
        if (!model) co_return;
        auto read = onWorker(model->pools(), [engine] { return engine->storageReport(); });
        StorageReport report = co_await std::move(read);
        // The report is dropped if the model went away during the read.
        if (model) model->setStorageReport(std::move(report));
    });
}

void AppModel::removeDatabaseBackups() {
    launchEngineTask([](QPointer<AppModel> model, std::shared_ptr<CoreGateway> engine) -> QCoro::Task<> {
        if (!model) co_return;
        auto removal = onWorker(model->pools(), [engine] { return engine->removeBackups(false); });
        const std::int64_t freed = co_await std::move(removal);
        if (!model) co_return;
        model->setDatabaseCompactMessage(freed < 1 ? std::string("Копий нет.")
                                                   : "Копии удалены. Освобождено " + formatByteCount(freed) + ".");
        // Read again only after the removal has finished, so the report no longer counts the
        // deleted copies.
        model->refreshStorageReport();
    });
}

// Purges the inventory staging rows through the engine and reports each stage in the compaction
// message; it does not call compactDatabase.
void AppModel::compactDatabaseNow() {
    if (!core || localArchiveScanRunning_) {
        setDatabaseCompactMessage(std::string("Сначала дождитесь окончания сканирования."));
        return;
    }
    setDatabaseCompactMessage(std::string("Убираем…"));
    launchEngineTask([](QPointer<AppModel> model, std::shared_ptr<CoreGateway> engine) -> QCoro::Task<> {
        if (!model) co_return;
        // Stays empty only when the purge threw, which is how the code below tells a failure from
        // a purge that found nothing.
        std::optional<std::pair<std::int64_t, std::int64_t>> purged;
        std::string failure;
        try {
            auto purge = onWorker(model->pools(), [engine] { return engine->purgeInventoryStaging(); });
            purged = co_await std::move(purge);
        } catch (const std::exception& error) {
            // The text is kept rather than shown here, because the model must first be checked for
            // being alive.
            failure = error.what();
        }
        if (!model) co_return;
        if (!purged) {
            model->setDatabaseCompactMessage("Не удалось: " + failure);
            co_return;
        }
        // The bytes choose the message, not the rows: 0 bytes says there is nothing to remove,
        // while 40 rows and 8192 bytes reports both numbers.
        const auto [rows, bytes] = *purged;
        model->setDatabaseCompactMessage(bytes < 1 ? std::string("Убирать нечего — база уже компактна.")
                                                   : "Убрано строк: " + numbers::formatInt(rows) +
                                                         ". Освобождено " + formatByteCount(bytes) + ".");
        model->refreshStorageReport();
    });
}

}  // namespace vandrel
