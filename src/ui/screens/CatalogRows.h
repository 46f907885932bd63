#pragma once
// The catalog screen's disk list and search results flattened into typed rows, one list
// each, from the model's published values: the blocks above the disks, one entry per disk
// (a shared card or a volume section) and, below an open one, its tree level by level
// (open folders from catalogExpanded, listings from the published maps). Nothing below a
// closed card, section or folder is made. Qt-free: plain values in, plain rows out.
//
// The rows of a tree level come from a CatalogLevelCache (the caller's, kept from one build
// to the next, or one of the build's own), so a level whose listing did not change keeps its
// rows; the state that changes without a listing (open, revealed, mounted, a card's last row)
// is laid over them in the list (CatalogRowRef). Everything else is made anew at each build.
//
// Identities: a local folder or file row is the listing key of its folder or file
// (catalogListingKey, escaped), so it equals catalogRevealTarget; a remote folder is
// "remote|" + catalogSharedKey(U, path); other rows carry their kind as a prefix.
//
// A level without its listing is a `loading` row (its delegate asks for the listing when it
// is made), except a local level that the screen asked for and that is no longer loading:
// its load ended without a listing, and it is a `levelError` row with the model's error
// (localLevelErrorText) instead of spinning for ever.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "model/ArchiveVolume.h"
#include "model/CatalogRecords.h"
#include "model/UpdateRecords.h"
#include "ui/screens/CatalogDerivations.h"
#include "ui/screens/CatalogLevelCache.h"

namespace vandrel {

enum class CatalogRowKind {
    intro,             // the list's introduction
    banner,            // title, detail; `tone` warning (cross-disk) or info (renames)
    renamePlan,        // the plan card: title = summary, lines = steps, detail = "…и ещё", flag = busy
    caption,           // a wrapped caption line (rename outcome, hidden-disk note): title, titleColor
    duplicatesHeader,  // the duplicate-shoot section's header
    duplicateGroup,    // title = group name, lines = copies
    sharedCard,        // header of a shared card: look, open
    cardText,          // a caption inside a card or section (title, titleColor; depth = margin steps)
    sharedShoot,       // one shoot of the card's shoot list: title, trailing
    volume,            // header of a volume section: look, open
    loading,           // a level (or roots) being loaded: depth; volumeUUID/rootPath/path say which
    levelError,        // a local level whose load ended without a listing: title
    remoteFolder,      // title, trailing (counts), open; volumeUUID, path
    remoteFile,        // title, trailing (size)
    localFolder,       // title, trailing, open, mounted, revealed; volumeUUID, rootPath, path, absolutePath
    localFile,         // title, trailing, mounted, revealed, flag = checksum seal; absolutePath ("" when absent)
    rule,              // the dashed rule between disks
    // Search results.
    noResults,
    hit,               // title = name, detail = place, trailing = size, state = chip, mounted, flag = folder
    sharedHeading,
    sharedMatch,       // title = project, trailing = "N файл.", state = chip, mounted
};
std::string_view rawValue(CatalogRowKind kind);

// A nested line of a row: a rename step or a duplicate copy.
struct CatalogRowLine {
    std::string id;
    std::string text;
    std::string detail;
    std::string detailColor;
    std::string tooltip;
    bool enabled = false;
    bool operator==(const CatalogRowLine&) const = default;
};

struct CatalogRow {
    CatalogRowKind kind = CatalogRowKind::intro;
    std::string id;
    int depth = 0;
    std::string title;
    std::string titleColor;
    std::string detail;
    std::string trailing;
    std::string state;
    std::string stateColor;
    std::string dotColor;
    std::string symbolColor;
    bool open = false;
    bool mounted = false;
    bool revealed = false;
    bool flag = false;
    bool inCard = false;      // drawn on a shared card's panel
    bool cardBottom = false;  // the last row of its card
    std::string tone;         // banners: "warning" or "info"
    std::string volumeUUID;
    std::string rootPath;
    std::string path;  // local: the directory below the root; remote: the path in the shared tree
    std::string absolutePath;
    std::vector<CatalogRowLine> lines;
    bool operator==(const CatalogRow&) const = default;
};

struct CatalogRowInputs {
    std::span<const CatalogDisk> disks;
    const std::vector<SharedCatalogVolume>* sharedVolumes = nullptr;
    const std::set<std::string>* replaced = nullptr;
    const std::set<std::string>* mounted = nullptr;
    const std::set<std::string>* expanded = nullptr;
    const std::set<std::string>* loading = nullptr;            // catalogLoading
    const std::set<std::string>* remoteUnavailable = nullptr;
    const std::map<std::string, std::vector<ArchiveCatalogRoot>>* roots = nullptr;
    const std::map<std::string, std::vector<ArchiveCatalogEntry>>* entries = nullptr;
    const std::map<std::string, std::vector<RemoteTreeEntry>>* remoteEntries = nullptr;
    const std::set<std::string>* askedLevels = nullptr;        // local listing keys the screen asked for
    std::optional<std::string> revealTarget;
    std::optional<std::string> localArchiveScanError;
    std::int64_t retiredCount = 0;
    std::span<const ProjectRename> renames;
    std::span<const DiskFolderRenameStep> plan;
    bool renameFeature = false;
    bool renameBusy = false;
    std::optional<std::string> renameMessage;
    std::span<const DuplicateFolderGroup> duplicates;
    // The cross-disk warning already derived for these shared records (none: derived here).
    const std::optional<CatalogBannerText>* crossDiskWarning = nullptr;
    // The shared cards' texts already made for these shared records, by volume UUID (none,
    // or a disk not in it: made here).
    const std::map<std::string, SharedCardTexts>* sharedCards = nullptr;
    CatalogTextMemo* texts = nullptr;  // none: every text formatted here
    CatalogLevelCache* levels = nullptr;  // none: every level made here
    // The count of publishes of the listing maps, for `levels` (0: listings compared always).
    std::uint64_t listingsVersion = 0;
    std::size_t rowsHint = 0;  // the rows expected (the previous build's count), reserved beforehand
};

// A row as the list shows it: the row and the state laid over it. For every row, whether its
// disk is mounted, whether it is open, revealed, and its card's last row are these flags (for
// rows made with the build they equal the row's own; a tree level's rows leave them to the
// list). A local folder's or file's title colour and a local folder's symbol colour follow
// `mounted`.
struct CatalogRowRef {
    const CatalogRow* row = nullptr;
    bool mounted = false;
    bool open = false;
    bool revealed = false;
    bool cardBottom = false;
};
CatalogRowRef refTo(const CatalogRow& row);  // the row's own flags
CatalogRow shownRow(const CatalogRowRef& ref);
std::string_view shownTitleColor(const CatalogRowRef& ref);
std::string_view shownSymbolColor(const CatalogRowRef& ref);
// Whether the two show the same (the same row, or equal rows, with the same flags).
bool sameShownRow(const CatalogRowRef& a, const CatalogRowRef& b);

// A flattened list: the rows in order, and what keeps the rows they point to alive.
struct CatalogRowList {
    std::vector<std::shared_ptr<const void>> owners;
    std::vector<CatalogRowRef> rows;
};
// The same rows as one list (each its own flags).
CatalogRowList catalogRowList(std::vector<CatalogRow> rows);

// The disk list, top to bottom, as the flattened list.
CatalogRowList catalogDiskList(const CatalogRowInputs& in);

struct SearchRowInputs {
    std::span<const ArchiveCatalogSearchHit> hits;
    std::span<const RemoteMatch> matches;
    bool running = false;
    std::span<const ArchiveVolumeSnapshot> archiveVolumes;
    const std::set<std::string>* mounted = nullptr;
};
std::vector<CatalogRow> catalogSearchRows(const SearchRowInputs& in);

// The keys of the shared card and the volume section of a disk, and of a remote folder.
std::string sharedCardKey(const std::string& volumeUUID);
std::string volumeSectionKey(const std::string& volumeUUID);
std::string remoteFolderKey(const std::string& volumeUUID, const std::string& path);

}  // namespace vandrel
