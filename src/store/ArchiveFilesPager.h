#pragma once
// The page loader of a volume's file-index upload: page i holds the present files an
// OFFSET read at i × page size would give (loadArchiveFilesPage), but a page
// asked for right after the one before it starts at that page's last key instead of
// counting the rows before it, so a volume of a million files costs the same per page at
// its end as at its start.
//
// A page asked for out of turn (again, backwards or skipping ahead) is read by its offset,
// and the pager goes on by offset from then on. Not thread-safe: one upload, one pager.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/ArchiveFilesPageRecords.h"

namespace vandrel {

class CatalogSyncStore;

class ArchiveFilesPager {
public:
    // `store` outlives the pager.
    ArchiveFilesPager(CatalogSyncStore& store, std::string volumeUUID, std::int64_t pageSize);

    // The page with zero-based index `index` (a negative index reads as 0).
    std::vector<CatalogFilePayload> operator()(std::int64_t index);

private:
    CatalogSyncStore& store_;
    std::string volumeUUID_;
    std::int64_t pageSize_;
    std::int64_t nextIndex_ = 0;                 // the page that may start at `after_`; -1: by offset only
    std::optional<ArchiveFilesPageKey> after_;  // the last key of page nextIndex_ - 1
    bool exhausted_ = false;                     // page nextIndex_ - 1 was not full: the rest are empty
};

}  // namespace vandrel
