// The cloud sources: the account's top-level folders, the stored folder references, the
// extension lists, and the debounced re-plan after a change.
#include <algorithm>
#include <chrono>

#include "app_model/AppModel.h"
#include "app_model/ContinuousSleep.h"
#include "support/Unicode.h"

namespace vandrel {

using namespace std::chrono_literals;

namespace {
constexpr Duration kSourceRecomputeDelay = 2s;
// Caps the first request. When more folders remain, the cursor and the "has more" mark are kept
// for the root instead of reading on in loadDropboxTopFolders.
constexpr std::int64_t kTopFolderPageLimit = 200;

// The last component of a display path (empty components skipped).
std::string lastPathComponent(const std::string& path) {
    std::string last;
    std::size_t start = 0;
    while (start <= path.size()) {
        // The min turns "not found" into the path length, so the final component ends there. For
        // "/A/B/" the loop skips the empty start, takes "A", then "B", skips the empty tail and
        // returns "B".
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (end > start) last = path.substr(start, end - start);
        start = end + 1;
    }
    return last;
}

bool isFileRequestsFolder(const DropboxSourceFolder& folder) {
    return unicode::lowercased(lastPathComponent(folder.pathDisplay)) == "file requests";
}

// Uppercase keys in a set remove case duplicates and fix the order. Enabling "mp4" on {"mp4",
// "MOV"} gives {"MOV", "MP4"}; disabling "mov" then leaves {"MP4"}, and disabling an absent
// extension changes nothing.
std::vector<std::string> withExtension(const std::vector<std::string>& extensions, const std::string& extension,
                                       bool enabled) {
    std::set<std::string> set;
    for (const auto& entry : extensions) set.insert(unicode::uppercased(entry));
    const std::string upper = unicode::uppercased(extension);
    if (enabled) set.insert(upper);
    else set.erase(upper);
    return {set.begin(), set.end()};
}
}  // namespace

// Shared by the folder load and by user edits, so both kinds of save go through the same ordering.
// Callers must have checked core, and a failed write reaches them as an exception from the await.
QCoro::Task<> AppModel::saveSourcesInOrder(SourceConfiguration configuration, SourceSave kind) {
    auto engine = core;
    auto save = inSourceSaveOrder(*pools_, [engine, configuration = std::move(configuration), kind] {
        switch (kind) {
            case SourceSave::full: engine->saveSourceConfiguration(configuration); break;
            case SourceSave::metadata: engine->saveSourceConfigurationMetadata(configuration); break;
            case SourceSave::replace: engine->replaceSourceConfiguration(configuration); break;
        }
    });
    co_await std::move(save);
}

// The prepared plan was worked out from the old sources, so it is discarded and replaced by an
// explanation.
void AppModel::markSourcesChanged() {
    setInventoryConfigurationStale(true);
    setQueuePreparation(std::nullopt);
    setQueuePreparationError(
        "Источники или профиль изменены. Текущая очередь не меняется; план для будущей очереди пересчитается сам.");
}

QCoro::Task<> AppModel::loadDropboxTopFolders() {
    if (!core || !dropboxConnected_) co_return;
    QPointer<AppModel> self(this);
    auto engine = core;
    setSourceFoldersLoading(true);
    setSourceFoldersErrorMessage(std::nullopt);
    // Comes before the tree is emptied, so continuations of the old listing are not left working
    // against the fields reset below.
    stopFolderTreeContinuations(sourceTreeFields_);
    setSourceFolderChildren({});
    setSourceFolderCursors({});
    setSourceFolderHasMore({});
    setSourceExpandedFolders({});
    setSourceTreeErrors({});
    setActivity("Читаем папки Dropbox…", "Только список папок; файлы не скачиваются.", std::nullopt, false);

    std::exception_ptr failure;
    try {
        // The empty path asks for the root and the absent cursor for its first page. The same
        // empty string is the root's key in the children, cursor and "has more" fields below.
        auto list = onWorker(*pools_, [engine] { return engine->listDropboxFolderPage("", std::nullopt, kTopFolderPageLimit); });
        DropboxFolderPage page = co_await std::move(list);
        if (!self) co_return;
        setAvailableDropboxFolders(page.folders);
        setSourceFolderChildren({{"", page.folders}});
        if (page.cursor) setSourceFolderCursors({{"", *page.cursor}});
        if (page.hasMore) setSourceFolderHasMore({""});

        // Stored references follow renames; the file-requests switch becomes the folder.
        SourceConfiguration configuration = sourceConfiguration_;
        // Kept to tell whether refreshing the references altered a path; without a difference or a
        // converted switch nothing is written.
        const std::vector<std::string> pathsBefore = configuration.selectedFolderPaths;
        for (const auto& folder : page.folders) configuration.refreshFolderReference(folder);
        const bool pathsChanged = configuration.selectedFolderPaths != pathsBefore;
        std::optional<SourceSave> save;
        // The switch is cleared only when the folder is on this page; otherwise it stays on and
        // the next load tries again. A folder that is already selected is not selected twice.
        if (configuration.includeFileRequests) {
            const auto found = std::find_if(page.folders.begin(), page.folders.end(), isFileRequestsFolder);
            if (found != page.folders.end()) {
                configuration.includeFileRequests = false;
                if (!configuration.selectedFolder(*found)) configuration.setFolderSelected(*found, true);
                save = SourceSave::full;
            }
        }
        // A full save already carries the refreshed paths, so the metadata save is used just when
        // paths are the sole change.
        if (!save && pathsChanged) save = SourceSave::metadata;
        // Set directly rather than through editSourceConfiguration, so following a rename neither
        // marks the catalogue stale nor schedules a new inventory.
        setSourceConfiguration(configuration);
        if (save) {
            auto stored = saveSourcesInOrder(std::move(configuration), *save);
            co_await std::move(stored);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Needed again after the try block, since the model can also disappear during the save or
    // before an exception arrives.
    if (!self) co_return;
    if (failure) {
        const std::string text = errorDescription(failure);
        setSourceFoldersErrorMessage(text);
        setActivity("Не удалось прочитать папки Dropbox", text, std::nullopt, true);
        setSourceFoldersLoading(false);
        endCloudSessionIfRefused(failure);
        co_return;
    }
    setActivity("Список источников обновлён",
                "Показано папок: " + std::to_string(availableDropboxFolders_.size()) +
                    ". Подпапки читаются только при раскрытии; файлы ещё не сканируются.",
                std::nullopt, true);
    setSourceFoldersLoading(false);
}

bool AppModel::isSourceFolderSelected(const DropboxSourceFolder& folder) const {
    return sourceConfiguration_.selectedFolder(folder).has_value();
}

void AppModel::setVideoExtensions(const std::string& extension, bool enabled) {
    // Capturing by reference is fine because editSourceConfiguration runs the change before it
    // returns.
    editSourceConfiguration([&](SourceConfiguration& configuration) {
        configuration.videoExtensions = withExtension(configuration.videoExtensions, extension, enabled);
    });
}

void AppModel::setPhotoExtensions(const std::string& extension, bool enabled) {
    editSourceConfiguration([&](SourceConfiguration& configuration) {
        configuration.photoExtensions = withExtension(configuration.photoExtensions, extension, enabled);
    });
}

void AppModel::chooseMediaProfile(SourceConfiguration::MediaProfile profile) {
    // Choosing the current profile again would otherwise discard the prepared plan and restart the
    // delay for nothing.
    if (sourceConfiguration_.mediaProfile == profile) return;
    editSourceConfiguration([profile](SourceConfiguration& configuration) { configuration.mediaProfile = profile; });
}

// The change is made on a copy and then set whole, so the model never holds a half-edited
// configuration. Saving follows at once and reads the value just set.
void AppModel::editSourceConfiguration(const std::function<void(SourceConfiguration&)>& change) {
    SourceConfiguration configuration = sourceConfiguration_;
    change(configuration);
    setSourceConfiguration(std::move(configuration));
    saveSourceConfiguration();
}

// Without an engine the edit remains in memory and nothing is stored or scheduled. Otherwise the
// save starts immediately, and just the inventory waits for the delay.
void AppModel::saveSourceConfiguration() {
    if (!core) return;
    SourceConfiguration copy = sourceConfiguration_;
    markSourcesChanged();
    setActivity("Требуется обновить каталог",
                "Сохранено. Через пару секунд после последнего изменения программа сама сверит Dropbox с дисками — "
                "кнопку нажимать не нужно.",
                std::nullopt, false);
    // Saved in call order; a failure is only shown.
    launchEngineTask([copy = std::move(copy)](QPointer<AppModel> model, std::shared_ptr<CoreGateway>) -> QCoro::Task<> {
        if (!model) co_return;
        std::exception_ptr failure;
        try {
            // Writes the copy taken at the time of the call; a later edit has its own task and
            // copy.
            auto save = model->saveSourcesInOrder(copy, SourceSave::full);
            co_await std::move(save);
        } catch (...) {
            failure = std::current_exception();
        }
        if (model && failure) model->setSourceFoldersErrorMessage("Не удалось сохранить источники: " + errorDescription(failure));
    });
    // Each edit restarts the wait: changes at 0, 1 and 1.5 seconds lead to one attempt at about
    // 3.5 seconds, not three.
    restartRecurringTask(&AppModel::sourceRecomputeTask, [](QPointer<AppModel> model, std::stop_token stop) -> QCoro::Task<> {
        if (!model) co_return;
        auto sleep = continuousSleep(model->timers(), kSourceRecomputeDelay, stop);
        const SleepResult slept = co_await std::move(sleep);
        // A stop request can arrive around the end of the sleep, so the token is checked as well
        // as the sleep result, and the model before it is used.
        if (slept == SleepResult::cancelled || stop.stop_requested() || !model) co_return;
        if (!model->dropboxConnected() || model->inventoryRunning() || !model->activeTransferTracks().empty() ||
            model->localArchiveScanRunning() || model->localArchiveQuickCheckRunning())
            co_return;  // busy: dropped, not postponed
        // Read after the delay, so it reflects the latest edits. With no folder selected and the
        // file-requests switch off there is nothing to scan, and no inventory starts.
        const SourceConfiguration& configuration = model->sourceConfiguration();
        if (!configuration.selectedFolders.empty() || configuration.includeFileRequests) model->startInventory();
    });
}

}  // namespace vandrel
