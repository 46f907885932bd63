#pragma once
// CatalogLevelCache: the rows of the catalog trees' levels, kept from one build of the disk
// list to the next. A level is one listing (a local folder's entries by its listing key, a
// shared tree's folder by its shared key) made into rows, a row per entry in the listing's
// order. It is made again only when its depth changed or an entry of its listing differs, in
// what its row shows, from the entry its row at that place was made from: kind, name, path,
// absolute path (a local file's), counts, checksum mark (a local file's), kind text (a
// shared file's). What an entry holds that no row shows (its modification time, its
// checksum's value, its own volume and root fields, a shared entry's verification time)
// makes no row again. Those shown values are kept per level packed in one buffer (a
// relative path that is the listed folder's joined with the name, and an absolute path that
// is the root's joined with the relative path, kept as marks), not as a copy of the listing. The model republishes whole maps, so a level is compared at every publish
// of the listings, and not again while the caller's listings version stays the same. Made
// again, a level keeps the row objects of the entries that compared equal. What changes
// without the listing is not in its rows but laid over them when the list is flattened
// (CatalogRowRef): which folders are open, which row is revealed, whether the disk is
// mounted (the look of a local row), the card's last row.
//
// A level's rows are immutable once made and shared (the row model keeps them while it shows
// them), so a row's address names its contents for as long as its level lives. Levels no build
// asked for since the previous sweep() are dropped by it. One thread; not shared.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/CatalogRecords.h"
#include "model/UpdateRecords.h"
#include "ui/screens/CatalogDerivations.h"

namespace vandrel {

struct CatalogRow;

struct CatalogLevel {
    // One row per entry; a row whose entry did not change when the listing did is the same
    // object in the level made again.
    std::shared_ptr<const std::vector<std::shared_ptr<const CatalogRow>>> rows;
    // The positions of the folder rows, in order.
    std::vector<std::uint32_t> folders;
};

class CatalogLevelCache {
public:
    // `version`: the caller's count of listing publishes (a level checked at the same version
    // is not compared again); 0 compares always.
    // `directory`: the listed folder below the root (`key` is its listing key).
    const CatalogLevel& local(const std::string& key, const std::string& volumeUUID, const std::string& rootPath,
                              const std::string& directory, const std::vector<ArchiveCatalogEntry>& listing, int depth,
                              std::uint64_t version, CatalogTextMemo& texts);
    const CatalogLevel& remote(const std::string& key, const std::string& volumeUUID, const std::string& path,
                               const std::vector<RemoteTreeEntry>& listing, int depth, std::uint64_t version,
                               CatalogTextMemo& texts);
    // Drops the levels not asked for since the previous sweep.
    void sweep();
    std::size_t size() const { return locals_.size() + remotes_.size(); }
    // How many levels were made (not reused) so far.
    std::uint64_t madeCount() const { return made_; }

private:
    struct Kept {
        std::string shown;  // the shown values of the entries the rows were made from, in order
        int depth = 0;
        std::uint64_t version = 0;
        bool used = false;
        CatalogLevel level;
    };
    // `shownOf(entry)`: what the entry's row shows (the source's ShownValues); `make(entry)`: its row.
    template <class Entry, class ShownOf, class Make>
    static const CatalogLevel& keptOrMade(std::unordered_map<std::string, Kept>& kept, const std::string& key,
                                          const std::vector<Entry>& listing, int depth, std::uint64_t version,
                                          std::uint64_t& count, ShownOf shownOf, Make make);

    std::unordered_map<std::string, Kept> locals_;
    std::unordered_map<std::string, Kept> remotes_;
    std::uint64_t made_ = 0;
};

// A local folder row (a root's or a listing's folder) without the state laid over it.
CatalogRow localFolderRow(const std::string& volumeUUID, const std::string& rootPath, const std::string& directory,
                          const std::string& name, std::int64_t fileCount, std::int64_t totalBytes, int depth,
                          std::string absolutePath, CatalogTextMemo& texts);

}  // namespace vandrel
