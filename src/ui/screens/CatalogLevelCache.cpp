#include "ui/screens/CatalogLevelCache.h"

#include <array>
#include <cstring>
#include <string_view>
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

// What an entry's row shows, as views into the entry: marks, counts and three texts. Packed
// in a level's buffer as a record: the counts, the texts' lengths and the marks (kHeadSize
// bytes), then the texts.
struct ShownValues {
    std::uint8_t marks = 0;
    std::int64_t fileCount = 0;
    std::int64_t totalBytes = 0;
    std::array<std::string_view, 3> texts;
};

constexpr std::uint8_t kFolderMark = 1;
constexpr std::uint8_t kChecksumMark = 2;
constexpr std::uint8_t kDerivedAbsoluteMark = 4;  // a local file's absolute path: root + "/" + relative path
constexpr std::uint8_t kDerivedPathMark = 8;      // a local relative path: the listed folder's + "/" + name

// Whether `joined` is `head`, "/" and `tail` (or only `tail`, when `head` is empty and
// `emptyHeadJoinsNothing`).
bool isJoined(std::string_view joined, std::string_view head, std::string_view tail, bool emptyHeadJoinsNothing) {
    if (head.empty() && emptyHeadJoinsNothing) return joined == tail;
    return joined.size() == head.size() + 1 + tail.size() && joined.starts_with(head) && joined[head.size()] == '/' &&
           joined.ends_with(tail);
}

constexpr std::size_t kHeadSize = 2 * sizeof(std::int64_t) + 3 * sizeof(std::uint32_t) + 1;
using RecordHead = std::array<char, kHeadSize>;

// The record's head: the counts, the texts' lengths, the marks.
RecordHead headOf(const ShownValues& v) {
    RecordHead head;
    char* at = head.data();
    std::memcpy(at, &v.fileCount, sizeof v.fileCount);
    at += sizeof v.fileCount;
    std::memcpy(at, &v.totalBytes, sizeof v.totalBytes);
    at += sizeof v.totalBytes;
    for (const std::string_view text : v.texts) {
        const auto length = std::uint32_t(text.size());
        std::memcpy(at, &length, sizeof length);
        at += sizeof length;
    }
    *at = char(v.marks);
    return head;
}

void appendRecord(std::string& buffer, const ShownValues& v) {
    const RecordHead head = headOf(v);
    buffer.append(head.data(), head.size());
    for (const std::string_view text : v.texts) buffer.append(text);
}

// Whether the record at `offset` holds `v`; `offset` moves past the record either way.
bool sameRecord(std::string_view buffer, std::size_t& offset, const ShownValues& v) {
    const char* at = buffer.data() + offset;
    const RecordHead head = headOf(v);
    bool same = std::memcmp(at, head.data(), head.size()) == 0;
    std::size_t length = kHeadSize;
    for (std::size_t i = 0; i < v.texts.size(); ++i) {
        std::uint32_t kept = 0;
        std::memcpy(&kept, at + 2 * sizeof(std::int64_t) + i * sizeof kept, sizeof kept);
        same = same && (kept == 0 || std::memcmp(at + length, v.texts[i].data(), kept) == 0);
        length += kept;
    }
    offset += length;
    return same;
}

// A local entry's shown values: its name and relative path (which give a row's key and a
// folder's absolute path; the path as a mark when it is the listed folder's joined with the
// name), a file's absolute path unless it is the root's joined with the relative path, its
// counts and, for a file, its checksum mark.
ShownValues localShown(const ArchiveCatalogEntry& entry, std::string_view rootPath, std::string_view directory) {
    ShownValues v;
    v.fileCount = entry.fileCount;
    v.totalBytes = entry.totalBytes;
    v.texts[0] = entry.name;
    const std::string_view relative = entry.relativePath;
    if (isJoined(relative, directory, entry.name, true))
        v.marks |= kDerivedPathMark;
    else
        v.texts[1] = relative;
    if (entry.kind == ArchiveCatalogEntry::Kind::folder) {
        v.marks |= kFolderMark;
        return v;
    }
    if (entry.contentHash && !entry.contentHash->empty()) v.marks |= kChecksumMark;
    const std::string_view absolute = entry.absolutePath ? std::string_view(*entry.absolutePath) : std::string_view();
    if (isJoined(absolute, rootPath, relative, false))
        v.marks |= kDerivedAbsoluteMark;
    else
        v.texts[2] = absolute;
    return v;
}

// A shared entry's shown values: its name, its counts and whether it is a folder; a file's
// kind text too (part of its row's key).
ShownValues remoteShown(const RemoteTreeEntry& entry) {
    ShownValues v;
    v.fileCount = entry.fileCount;
    v.totalBytes = entry.totalBytes;
    v.texts[0] = entry.name;
    if (entry.isFolder())
        v.marks = kFolderMark;
    else
        v.texts[1] = entry.kind;
    return v;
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

// The kept level when its depth is the same and every entry shows what the one its row was
// made from showed, else the level made again (keeping, at the same depth, the rows of the
// entries that compare equal). One pass over the listing and the kept values; nothing is
// allocated before the first entry that differs.
template <class Entry, class ShownOf, class Make>
const CatalogLevel& CatalogLevelCache::keptOrMade(std::unordered_map<std::string, Kept>& kept, const std::string& key,
                                                  const std::vector<Entry>& listing, int depth, std::uint64_t version,
                                                  std::uint64_t& count, ShownOf shownOf, Make make) {
    auto& slot = kept[key];
    slot.used = true;
    const bool checked = version != 0 && slot.version == version;
    slot.version = version;
    const bool reusable = slot.level.rows && slot.depth == depth;
    if (reusable && checked) return slot.level;
    static const std::vector<RowPtr> kNone;
    const std::vector<RowPtr>& rows = reusable ? *slot.level.rows : kNone;
    std::size_t first = 0;
    std::size_t offset = 0;  // of the record of `first`
    for (; first < listing.size() && first < rows.size(); ++first) {
        std::size_t next = offset;
        if (!sameRecord(slot.shown, next, shownOf(listing[first]))) break;
        offset = next;
    }
    if (first == listing.size() && first == rows.size() && reusable) return slot.level;

    CatalogLevel level;
    std::vector<RowPtr> made(rows.begin(), rows.begin() + std::ptrdiff_t(first));
    made.reserve(listing.size());
    for (const std::uint32_t folder : slot.level.folders) {
        if (folder >= first) break;
        level.folders.push_back(folder);
    }
    std::string shown;
    shown.reserve(slot.shown.size());
    shown.append(slot.shown, 0, reusable ? offset : 0);
    for (std::size_t i = first; i < listing.size(); ++i) {
        const ShownValues values = shownOf(listing[i]);
        const bool same = i < rows.size() && sameRecord(slot.shown, offset, values);
        made.push_back(same ? rows[i] : std::make_shared<const CatalogRow>(make(listing[i])));
        appendRecord(shown, values);
        if (made.back()->kind == CatalogRowKind::localFolder || made.back()->kind == CatalogRowKind::remoteFolder)
            level.folders.push_back(std::uint32_t(i));
    }
    level.rows = std::make_shared<const std::vector<RowPtr>>(std::move(made));
    slot.level = std::move(level);
    slot.shown = std::move(shown);
    slot.depth = depth;
    ++count;
    return slot.level;
}

const CatalogLevel& CatalogLevelCache::local(const std::string& key, const std::string& volumeUUID,
                                             const std::string& rootPath, const std::string& directory,
                                             const std::vector<ArchiveCatalogEntry>& listing, int depth,
                                             std::uint64_t version, CatalogTextMemo& texts) {
    return keptOrMade(
        locals_, key, listing, depth, version, made_,
        [&](const ArchiveCatalogEntry& entry) { return localShown(entry, rootPath, directory); },
        [&](const ArchiveCatalogEntry& entry) { return localRow(volumeUUID, rootPath, entry, depth, texts); });
}

const CatalogLevel& CatalogLevelCache::remote(const std::string& key, const std::string& volumeUUID,
                                              const std::string& path, const std::vector<RemoteTreeEntry>& listing,
                                              int depth, std::uint64_t version, CatalogTextMemo& texts) {
    const std::string sharedKey = catalogSharedKey(volumeUUID, path);
    return keptOrMade(
        remotes_, key, listing, depth, version, made_, remoteShown,
        [&](const RemoteTreeEntry& entry) { return remoteRow(volumeUUID, path, sharedKey, entry, depth, texts); });
}

void CatalogLevelCache::sweep() {
    dropUnused(locals_);
    dropUnused(remotes_);
}

}  // namespace vandrel
