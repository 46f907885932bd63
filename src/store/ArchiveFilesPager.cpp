/*
 * Reads pages asked for in turn from the last key onwards, and any other page by its offset.
 */
#include "store/ArchiveFilesPager.h"

#include <algorithm>
#include <utility>

#include "store/CatalogSyncStore.h"

namespace vandrel {

ArchiveFilesPager::ArchiveFilesPager(CatalogSyncStore& store, std::string volumeUUID, std::int64_t pageSize)
    : store_(store), volumeUUID_(std::move(volumeUUID)), pageSize_(pageSize) {}

std::vector<CatalogFilePayload> ArchiveFilesPager::operator()(std::int64_t index) {
    index = std::max<std::int64_t>(index, 0);
    if (index != nextIndex_ || pageSize_ <= 0) {
        // Requests are clamped to 0 or more, so none matches -1 again.
        nextIndex_ = -1;
        return store_.loadArchiveFilesPage(volumeUUID_, index * pageSize_, pageSize_);
    }
    ++nextIndex_;
    if (exhausted_) return {};
    auto page = store_.loadArchiveFilesPageAfter(volumeUUID_, after_, pageSize_);
    // With a page size of 100, 40 files mean the end; exactly 100 cost one more, empty read.
    exhausted_ = static_cast<std::int64_t>(page.files.size()) < pageSize_;
    after_ = std::move(page.last);
    return std::move(page.files);
}

}  // namespace vandrel
