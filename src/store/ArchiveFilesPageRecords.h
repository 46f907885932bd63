#pragma once
// Records of the paged read of a volume's file index in the company catalog's file form.
#include <optional>
#include <string>
#include <vector>

#include "model/CatalogRecords.h"

namespace vandrel {

// Where a page of a volume's file index ends: the relative and absolute path of its last
// file. Relative paths can repeat on a volume (files under two scan roots); the absolute
// path, unique per volume, settles the order among them.
struct ArchiveFilesPageKey {
    std::string relativePath;
    std::string absolutePath;

    bool operator==(const ArchiveFilesPageKey&) const = default;
};

// One page of present files and the key of its last file (nothing when the page is empty).
struct ArchiveFilesPage {
    std::vector<CatalogFilePayload> files;
    std::optional<ArchiveFilesPageKey> last;
};

}  // namespace vandrel
