#include "ui/screens/CatalogLevelCache.h"

#include <algorithm>
#include <utility>

#include "app_model/AppModelHelpers.h"
#include "ui/screens/CatalogRows.h"

namespace vandrel {

namespace {

CatalogRow levelRow(CatalogRowKind kind, std::string id, int depth, const std::string& name) {
    CatalogRow r;
    r.kind = kind;
    r.id = std::move(id);
    r.depth = depth;
    r.title = name;
    return r;
}

using RowPtr = std::shared_ptr<const CatalogRow>;

// The level of these rows, taking the rows of `kept` (made from `keptListing`) whose entries
// equal the listing's at the same place.
template <class Entry, class Make>
CatalogLevel levelOf(const std::vector<Entry>& listing, const std::vector<Entry>& keptListing, const CatalogLevel& kept,
                     Make make) {
    std::vector<RowPtr> rows;
    rows.reserve(listing.size());
    CatalogLevel level;
    for (std::size_t i = 0; i < listing.size(); ++i) {
        const bool same = kept.rows && i < keptListing.size() && i < kept.rows->size() && keptListing[i] == listing[i];
        rows.push_back(same ? (*kept.rows)[i] : std::make_shared<const CatalogRow>(make(listing[i])));
        if (rows.back()->kind == CatalogRowKind::localFolder || rows.back()->kind == CatalogRowKind::remoteFolder)
            level.folders.push_back(std::uint32_t(i));
    }
    level.rows = std::make_shared<const std::vector<RowPtr>>(std::move(rows));
    return level;
}

CatalogRow localRow(const std::string& u, const std::string& rootPath, const ArchiveCatalogEntry& entry, int depth,
                    CatalogTextMemo& texts) {
    if (entry.kind == ArchiveCatalogEntry::Kind::folder) {
        std::string absolute = rootPath;
        if (!entry.relativePath.empty()) {
            if (absolute.empty() || absolute.back() != '/') absolute += "/";
            absolute += entry.relativePath;
        }
        return localFolderRow(u, rootPath, entry.relativePath, entry.name, entry.fileCount, entry.totalBytes, depth,
                              std::move(absolute), texts);
    }
    CatalogRow r = levelRow(CatalogRowKind::localFile, catalogListingKey(u, rootPath, entry.relativePath), depth,
                            entry.name);
    r.trailing = texts.bytes(entry.totalBytes);
    r.flag = entry.contentHash && !entry.contentHash->empty();
    r.absolutePath = entry.absolutePath.value_or("");
    return r;
}

CatalogRow remoteRow(const std::string& u, const std::string& path, const std::string& key,
                     const RemoteTreeEntry& entry, int depth, CatalogTextMemo& texts) {
    if (entry.isFolder()) {
        std::string child = path.empty() ? entry.name : path + "/" + entry.name;
        CatalogRow r = levelRow(CatalogRowKind::remoteFolder, remoteFolderKey(u, child), depth, entry.name);
        r.trailing = texts.counts(entry.fileCount, entry.totalBytes);
        r.volumeUUID = u;
        r.path = std::move(child);
        r.inCard = true;
        return r;
    }
    CatalogRow r = levelRow(CatalogRowKind::remoteFile, "remoteFile|" + key + "|" + entry.identity(), depth, entry.name);
    r.trailing = texts.bytes(entry.totalBytes);
    r.inCard = true;
    return r;
}

template <class Map>
void dropUnused(Map& kept) {
    std::erase_if(kept, [](const auto& item) { return !item.second.used; });
    for (auto& item : kept) item.second.used = false;
}

}  // namespace

CatalogRow localFolderRow(const std::string& volumeUUID, const std::string& rootPath, const std::string& directory,
                          const std::string& name, std::int64_t fileCount, std::int64_t totalBytes, int depth,
                          std::string absolutePath, CatalogTextMemo& texts) {
    CatalogRow r = levelRow(CatalogRowKind::localFolder, catalogListingKey(volumeUUID, rootPath, directory), depth, name);
    r.trailing = texts.counts(fileCount, totalBytes);
    r.volumeUUID = volumeUUID;
    r.rootPath = rootPath;
    r.path = directory;
    r.absolutePath = std::move(absolutePath);
    return r;
}

// The kept level when its listing and depth are the same, else the level made again (keeping
// the rows of unchanged entries at the same depth).
template <class Entry, class Make>
const CatalogLevel& CatalogLevelCache::keptOrMade(std::unordered_map<std::string, Kept<Entry>>& kept,
                                                  const std::string& key, const std::vector<Entry>& listing, int depth,
                                                  std::uint64_t version, std::uint64_t& made, Make make) {
    auto& slot = kept[key];
    slot.used = true;
    const bool checked = version != 0 && slot.version == version;
    slot.version = version;
    if (slot.level.rows && slot.depth == depth && (checked || slot.listing == listing)) return slot.level;
    slot.level = levelOf(listing, slot.listing, slot.depth == depth ? slot.level : CatalogLevel{}, make);
    // Only the entries that differ are copied.
    slot.listing.resize(std::min(slot.listing.size(), listing.size()));
    for (std::size_t i = 0; i < slot.listing.size(); ++i)
        if (!(slot.listing[i] == listing[i])) slot.listing[i] = listing[i];
    slot.listing.insert(slot.listing.end(), listing.begin() + std::ptrdiff_t(slot.listing.size()), listing.end());
    slot.depth = depth;
    ++made;
    return slot.level;
}

const CatalogLevel& CatalogLevelCache::local(const std::string& key, const std::string& volumeUUID,
                                             const std::string& rootPath,
                                             const std::vector<ArchiveCatalogEntry>& listing, int depth,
                                             std::uint64_t version, CatalogTextMemo& texts) {
    return keptOrMade(locals_, key, listing, depth, version, made_, [&](const ArchiveCatalogEntry& entry) {
        return localRow(volumeUUID, rootPath, entry, depth, texts);
    });
}

const CatalogLevel& CatalogLevelCache::remote(const std::string& key, const std::string& volumeUUID,
                                              const std::string& path, const std::vector<RemoteTreeEntry>& listing,
                                              int depth, std::uint64_t version, CatalogTextMemo& texts) {
    const std::string sharedKey = catalogSharedKey(volumeUUID, path);
    return keptOrMade(remotes_, key, listing, depth, version, made_, [&](const RemoteTreeEntry& entry) {
        return remoteRow(volumeUUID, path, sharedKey, entry, depth, texts);
    });
}

void CatalogLevelCache::sweep() {
    dropUnused(locals_);
    dropUnused(remotes_);
}

}  // namespace vandrel
