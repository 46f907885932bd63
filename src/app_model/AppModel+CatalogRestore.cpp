// The queue brought into line with the archive catalog: cloud files a present disk file
// proves are marked verified, then the catalog views and what the restoration changed are
// reloaded.
#include "app_model/AppModel.h"
#include "app_model/CatalogRestoreTexts.h"

namespace vandrel {

namespace {
const char* const kCatalogAgreesText = "Каталог и очередь согласованы: повторно качать нечего.";

std::string catalogRestoredText(std::int64_t total) {
    return "Восстановлено из каталога: " + std::to_string(total) +
           " файлов уже лежат на архивных дисках и не будут скачиваться повторно.";
}
}  // namespace

QCoro::Task<> AppModel::reloadQueueAndAggregate() {
    if (!core) co_return;
    QPointer<AppModel> self(this);
    auto engine = core;
    WorkerPools& pools = *pools_;
    auto snapshots = reloadQueueSnapshots();
    co_await std::move(snapshots);
    if (!self) co_return;
    auto load = onWorker(pools, [engine] { return engine->loadQueueAggregateSummary(); });
    QueueAggregateSummary aggregate = co_await std::move(load);
    if (self) setQueueAggregate(std::move(aggregate));
}

QCoro::Task<> AppModel::reconcileQueueWithCatalog(bool quiet) {
    if (!core) co_return;
    QPointer<AppModel> self(this);
    auto engine = core;
    WorkerPools& pools = *pools_;

    // Each track in its own transaction, photo first; the first failure ends the run.
    std::int64_t total = 0;
    for (MediaTrack track : {MediaTrack::photo, MediaTrack::video}) {
        std::optional<std::int64_t> restored;
        std::exception_ptr failure;
        try {
            auto call = onWorker(pools, [engine, track] { return engine->restoreVerifiedStateFromArchiveIndex(track); });
            restored = co_await std::move(call);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self) co_return;
        if (failure) {
            setCatalogRestoreMessage(std::string(kCatalogRestoreFailedPrefix) + errorDescription(failure));
            co_return;
        }
        total += *restored;
    }

    // The catalog views: unreadable locations read as none, unreadable renames keep theirs.
    std::vector<ProjectArchiveLocation> locations;
    try {
        auto call = onWorker(pools, [engine] { return engine->loadDiskProjectArchiveLocations(); });
        locations = co_await std::move(call);
    } catch (...) {
        locations.clear();
    }
    if (!self) co_return;
    setProjectArchiveLocations(std::move(locations));
    std::optional<std::vector<ProjectRename>> renames;
    try {
        auto call = onWorker(pools, [engine] { return engine->loadProjectRenames(200); });
        renames = co_await std::move(call);
    } catch (...) {
        renames.reset();
    }
    if (!self) co_return;
    if (renames) setProjectRenames(std::move(*renames));

    if (total == 0) {
        if (!quiet) setCatalogRestoreMessage(kCatalogAgreesText);
        co_return;
    }

    // What the restoration changed; the first failed reload skips the rest.
    std::exception_ptr failure;
    try {
        auto queueReload = reloadQueueAndAggregate();
        co_await std::move(queueReload);
        if (!self) co_return;
        auto call = onWorker(pools, [engine] { return engine->loadQueuePreview(); });
        std::optional<QueuePreparationSummary> preview = co_await std::move(call);
        if (!self) co_return;
        setQueuePreparation(std::move(preview));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) setErrorMessage("Очередь обновлена не полностью: " + errorDescription(failure));
    const std::string notice = catalogRestoredText(total);
    setCatalogRestoreMessage(notice);
    setLastTransferMessage(notice);
}

}  // namespace vandrel
