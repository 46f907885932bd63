#include "ui/screens/CatalogLevelCache.h"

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

CatalogLevel levelOf(std::vector<CatalogRow> rows) {
    CatalogLevel level;
    for (std::uint32_t i = 0; i < rows.size(); ++i)
        if (rows[i].kind == CatalogRowKind::localFolder || rows[i].kind == CatalogRowKind::remoteFolder)
            level.folders.push_back(i);
    level.rows = std::make_shared<const std::vector<CatalogRow>>(std::move(rows));
    return level;
}

std::vector<CatalogRow> localRows(const std::string& u, const std::string& rootPath,
                                  const std::vector<ArchiveCatalogEntry>& listing, int depth, CatalogTextMemo& texts) {
    std::vector<CatalogRow> rows;
    rows.reserve(listing.size());
    for (const ArchiveCatalogEntry& entry : listing) {
        if (entry.kind == ArchiveCatalogEntry::Kind::folder) {
            std::string absolute = rootPath;
            if (!entry.relativePath.empty()) {
                if (absolute.empty() || absolute.back() != '/') absolute += "/";
                absolute += entry.relativePath;
            }
            rows.push_back(localFolderRow(u, rootPath, entry.relativePath, entry.name, entry.fileCount,
                                          entry.totalBytes, depth, std::move(absolute), texts));
        } else {
            CatalogRow r = levelRow(CatalogRowKind::localFile, catalogListingKey(u, rootPath, entry.relativePath), depth,
                                    entry.name);
            r.trailing = texts.bytes(entry.totalBytes);
            r.flag = entry.contentHash && !entry.contentHash->empty();
            r.absolutePath = entry.absolutePath.value_or("");
            rows.push_back(std::move(r));
        }
    }
    return rows;
}

std::vector<CatalogRow> remoteRows(const std::string& u, const std::string& path,
                                   const std::vector<RemoteTreeEntry>& listing, int depth, CatalogTextMemo& texts) {
    const std::string key = catalogSharedKey(u, path);
    std::vector<CatalogRow> rows;
    rows.reserve(listing.size());
    for (const RemoteTreeEntry& entry : listing) {
        if (entry.isFolder()) {
            std::string child = path.empty() ? entry.name : path + "/" + entry.name;
            CatalogRow r = levelRow(CatalogRowKind::remoteFolder, remoteFolderKey(u, child), depth, entry.name);
            r.trailing = texts.counts(entry.fileCount, entry.totalBytes);
            r.volumeUUID = u;
            r.path = std::move(child);
            r.inCard = true;
            rows.push_back(std::move(r));
        } else {
            CatalogRow r =
                levelRow(CatalogRowKind::remoteFile, "remoteFile|" + key + "|" + entry.identity(), depth, entry.name);
            r.trailing = texts.bytes(entry.totalBytes);
            r.inCard = true;
            rows.push_back(std::move(r));
        }
    }
    return rows;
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

// The kept level when its listing and depth are the same, else the level made again.
template <class Entry, class Make>
const CatalogLevel& CatalogLevelCache::keptOrMade(std::unordered_map<std::string, Kept<Entry>>& kept,
                                                  const std::string& key, const std::vector<Entry>& listing, int depth,
                                                  std::uint64_t version, std::uint64_t& made, Make make) {
    auto& slot = kept[key];
    slot.used = true;
    const bool checked = version != 0 && slot.version == version;
    if (slot.level.rows && slot.depth == depth && (checked || slot.listing == listing)) {
        slot.version = version;
        return slot.level;
    }
    slot.level = levelOf(make());
    slot.listing = listing;
    slot.depth = depth;
    slot.version = version;
    ++made;
    return slot.level;
}

const CatalogLevel& CatalogLevelCache::local(const std::string& key, const std::string& volumeUUID,
                                             const std::string& rootPath,
                                             const std::vector<ArchiveCatalogEntry>& listing, int depth,
                                             std::uint64_t version, CatalogTextMemo& texts) {
    return keptOrMade(locals_, key, listing, depth, version, made_,
                      [&] { return localRows(volumeUUID, rootPath, listing, depth, texts); });
}

const CatalogLevel& CatalogLevelCache::remote(const std::string& key, const std::string& volumeUUID,
                                              const std::string& path, const std::vector<RemoteTreeEntry>& listing,
                                              int depth, std::uint64_t version, CatalogTextMemo& texts) {
    return keptOrMade(remotes_, key, listing, depth, version, made_,
                      [&] { return remoteRows(volumeUUID, path, listing, depth, texts); });
}

void CatalogLevelCache::sweep() {
    dropUnused(locals_);
    dropUnused(remotes_);
}

}  // namespace vandrel
