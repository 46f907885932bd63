// The file lists of expanded queue jobs: paging, reloading after a change, and including or
// excluding one file.
#include "app_model/AppModel.h"

namespace vandrel {

namespace {

// Loads the file rows of a queue job in pages of 250 and keeps rows, total and next offset under
// the job's ID. Expanding a job fetches its first page and asking for more appends the next; a
// loading mark allows one such load per job at a time. A job without a next-offset entry has no
// further page. Changing whether a file is included writes to the engine, refreshes the queue and
// then reloads the list to about its former length.
constexpr std::int64_t kFilePageSize = 250;
constexpr const char* kFileSelectionFailurePrefix = "Не удалось изменить выбор файла: ";

}  // namespace

QCoro::Task<> AppModel::reloadQueueJobFiles(std::string jobID, std::int64_t minimumCount) {
    if (!core) co_return;
    QPointer<AppModel> self(this);
    auto engine = core;
    // At least one page is read, so a minimum of 0 gives 250.
    const std::int64_t limit = std::max(minimumCount, kFilePageSize);
    auto call = onWorker(*pools_, [engine, jobID, limit] {
        QueueFilePage all;
        std::int64_t offset = 0;
        for (;;) {
            QueueFilePage page = engine->loadQueueFiles(jobID, offset, kFilePageSize);
            all.files.insert(all.files.end(), std::make_move_iterator(page.files.begin()),
                             std::make_move_iterator(page.files.end()));
            all.totalFiles = page.totalFiles;
            // The limit is checked after a whole page, so the result can exceed it: a minimum of
            // 600 reads 250, 500, then 750 rows if there are that many. The loop ends earlier when
            // the engine gives no next offset.
            if (!page.nextOffset || std::int64_t(all.files.size()) >= limit) break;
            offset = *page.nextOffset;
        }
        return all;
    });
    QueueFilePage loaded = co_await std::move(call);
    if (!self) co_return;
    // Counted before the rows are moved out on the next line.
    const std::int64_t rows = std::int64_t(loaded.files.size());
    setQueueFilesOf(jobID, std::move(loaded.files));
    auto totals = queueFileTotals_;
    totals[jobID] = loaded.totalFiles;
    setQueueFileTotals(std::move(totals));
    auto offsets = queueFileNextOffset_;
    // Reading began at offset 0, so the row count is also the next offset: 750 of 900 rows stores
    // 750, while 900 of 900 removes the entry and so ends the paging.
    if (rows < loaded.totalFiles) offsets[jobID] = rows;
    else offsets.erase(jobID);
    setQueueFileNextOffset(std::move(offsets));
}

void AppModel::toggleQueueJobFiles(const std::string& jobID, bool expanded) {
    if (expanded) {
        setExpandedQueueJobs(withKey(expandedQueueJobs_, jobID));
        loadQueueJobFiles(jobID);
    } else {
        // Collapsing removes only the expanded mark and keeps the loaded rows. Expanding again
        // fetches the first page, which replaces them.
        setExpandedQueueJobs(withoutKey(expandedQueueJobs_, jobID));
    }
}

void AppModel::loadQueueJobFiles(const std::string& jobID) {
    if (!core || queueFilesLoading_.count(jobID)) return;
    // The mark is set before the task starts, so a second call returns at the test above.
    setQueueFilesLoading(withKey(queueFilesLoading_, jobID));
    loadQueueJobFilesPage(jobID, 0, false);  // fire-and-forget
}

void AppModel::loadMoreQueueJobFiles(const std::string& jobID) {
    const auto next = queueFileNextOffset_.find(jobID);
    // A missing offset entry means the last page is already loaded, or that none was loaded yet.
    if (!core || next == queueFileNextOffset_.end() || queueFilesLoading_.count(jobID)) return;
    setQueueFilesLoading(withKey(queueFilesLoading_, jobID));
    loadQueueJobFilesPage(jobID, next->second, true);
}

QCoro::Task<> AppModel::loadQueueJobFilesPage(std::string jobID, std::int64_t offset, bool append) {
    QPointer<AppModel> self(this);
    auto engine = core;
    std::optional<QueueFilePage> page;
    std::string failure;
    try {
        auto call = onWorker(*pools_, [engine, jobID, offset] { return engine->loadQueueFiles(jobID, offset, kFilePageSize); });
        page = co_await std::move(call);
    } catch (...) {
        failure = errorDescription(std::current_exception());
    }
    if (!self) co_return;
    if (page) {
        std::vector<QueueFileSnapshot> files;
        if (append) {
            // The rows are looked up after the wait, so the page is added to the list as it stands
            // now. A first page starts from an empty list and replaces the old rows.
            const auto shown = queueFiles_.find(jobID);
            if (shown != queueFiles_.end()) files = shown->second;
        }
        files.insert(files.end(), std::make_move_iterator(page->files.begin()), std::make_move_iterator(page->files.end()));
        setQueueFilesOf(jobID, std::move(files));
        auto totals = queueFileTotals_;
        totals[jobID] = page->totalFiles;
        setQueueFileTotals(std::move(totals));
        auto offsets = queueFileNextOffset_;
        if (page->nextOffset) offsets[jobID] = *page->nextOffset;
        else offsets.erase(jobID);
        setQueueFileNextOffset(std::move(offsets));
        if (!append && queueFilesErrors_.count(jobID)) setQueueFilesErrors(withoutKey(queueFilesErrors_, jobID));
    } else {
        // A failed load leaves rows, total and next offset untouched, so the same page can be
        // requested again.
        auto errors = queueFilesErrors_;
        errors[jobID] = failure;
        setQueueFilesErrors(std::move(errors));
    }
    // Reached after success and failure alike; a mark left behind would block every later load of
    // this job.
    setQueueFilesLoading(withoutKey(queueFilesLoading_, jobID));
}

void AppModel::setQueueFileIncluded(const QueueFileSnapshot& file, bool included, const std::string& jobID) {
    // A verified file, the file now being worked on, and a file whose change is still running keep
    // their selection.
    if (!core || file.verificationState == "verified" || file.isCurrent || queueFileSelectionPending_.count(file.id))
        return;
    setQueueFileSelectionPending(withKey(queueFileSelectionPending_, file.id));
    changeQueueFileInclusion(file, included, jobID);  // fire-and-forget
}

QCoro::Task<> AppModel::changeQueueFileInclusion(QueueFileSnapshot file, bool included, std::string jobID) {
    QPointer<AppModel> self(this);
    auto engine = core;
    const auto shown = queueFiles_.find(jobID);
    // Counted before the first wait, while the list is still the one the user sees. With 500 rows
    // shown, the reload asks for 500 again and the list does not fall back to one page.
    const std::int64_t shownRows = shown == queueFiles_.end() ? 0 : std::int64_t(shown->second.size());
    std::optional<std::string> failure;
    try {
        auto change = onWorker(*pools_, [engine, fileID = file.id, included, jobID] {
            engine->setFileQueueInclusion(fileID, included, jobID);
        });
        co_await std::move(change);
        if (!self) co_return;
        auto refresh = refreshQueue(true, false);
        co_await std::move(refresh);
        if (!self) co_return;
        auto reload = reloadQueueJobFiles(jobID, shownRows);
        // A throw from any of the three steps goes to the handler below, and the steps after it
        // are skipped.
        co_await std::move(reload);
    } catch (...) {
        failure = kFileSelectionFailurePrefix + errorDescription(std::current_exception());
    }
    if (!self) co_return;
    if (failure) setErrorMessage(std::move(failure));
    // Released only after the reload, so the file cannot be switched again while its old row is
    // still shown.
    setQueueFileSelectionPending(withoutKey(queueFileSelectionPending_, file.id));
}

}  // namespace vandrel
