#pragma once
// What the catalog screens show, decided from plain values read off the model: the sign-in
// screen's phase and texts, the catalog frame's connection header and content, the company
// disk list (local and shared records merged by volume UUID, hidden disks, order), the
// cross-disk warning, the folder-rename block, the duplicate-shoot copies, the shared cards
// and volume sections, and the search's shared matches and hit rows. Qt-free pure
// functions; nothing is cached. Counts before a noun are grouped in the user's locale
// (formatGroupedCount) with the Russian plural; plain counts are digits; byte counts are
// formatByteCount with negatives shown as 0. Colours are theme token names ("success").
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <unordered_map>
#include <map>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "model/ArchiveVolume.h"
#include "model/CatalogRecords.h"
#include "model/UpdateRecords.h"

namespace vandrel {

// ---- Sign-in screen -------------------------------------------------------------------------

struct SignInInputs {
    bool serverUnavailable = false;
    bool waiting = false;  // catalogAuthorization present
    std::optional<std::string> message;  // catalogSyncMessage
    bool busy = false;  // catalogSyncBusy
    std::string serverHost;  // catalogServerHost()
    std::string appVersion;
    std::string appBuild;
};
struct SignInView {
    std::optional<std::string> bannerDetail;  // the unavailable-server banner (title fixed)
    bool waiting = false;
    std::string connectLabel;
    bool buttonsEnabled = true;
    std::string message;  // "" shows no line
    bool bypassOffered = false;
    std::string versionText;
    bool operator==(const SignInView&) const = default;
};
inline constexpr std::string_view kSignInBannerTitle = "Сервер каталога сейчас недоступен";
SignInView signInView(const SignInInputs& in);

// ---- Catalog frame ----------------------------------------------------------------------------

struct CatalogHeader {
    bool connected = false;
    std::string dotColor;
    std::string status;
    std::string statusColor;
    std::string detail;
    bool detailEmphasized = false;  // bodyEmphasized in textPrimary, else caption in textSecondary
    std::string tooltip;
    bool operator==(const CatalogHeader&) const = default;
};
CatalogHeader catalogHeader(bool connected, const std::optional<std::string>& sharedCatalogName,
                            const std::optional<std::string>& accountLabel);

// The query with spaces and tabs trimmed from both ends (not line breaks).
std::string trimmedQuery(std::string_view query);
// Whether a query is long enough to search: two or more user-perceived characters after
// trimming spaces and tabs.
bool isSearchQuery(std::string_view query);
enum class CatalogContent { empty, list, results };
CatalogContent catalogContent(bool noDisks, std::string_view query);

// ---- Company disk list ------------------------------------------------------------------------

// One company disk: this computer's record, the company catalog's, or both (pointers into
// the inputs, valid while they are).
struct CatalogDisk {
    std::string id;
    const ArchiveVolumeSnapshot* local = nullptr;
    const SharedCatalogVolume* shared = nullptr;
};
struct CatalogDiskInputs {
    std::span<const ArchiveVolumeSnapshot> archiveVolumes;
    std::span<const SharedCatalogVolume> sharedVolumes;
    const std::set<std::string>* replaced = nullptr;
    const std::set<std::string>* mounted = nullptr;
};
// The leading number of a sticker text: spaces and tabs trimmed, the longest prefix of code
// points of a Unicode numeric type, read as a base-10 integer of ASCII digits ("07 фото" 7,
// "12a" 12; "a12", "", "٠٥" and an overflow none).
std::optional<std::int64_t> stickerPrefixNumber(std::string_view sticker);
// The local record's sticker when present, else the shared record's.
std::optional<std::int64_t> diskStickerNumber(const CatalogDisk& disk);
// volumeDisplayTitle of the local record when present, else of the shared one.
std::string diskTitle(const CatalogDisk& disk);
// A local record with a completed scan or present files.
bool hasLocalIndex(const CatalogDisk& disk);
// Merged by UUID (a later record replaces an earlier one of its kind), retired and replaced
// disks dropped, ordered: mounted first, then by sticker number (numbered first, smaller
// first), then by title (the user's collation ignoring case), then by UUID.
std::vector<CatalogDisk> catalogDisks(const CatalogDiskInputs& in);
// The disks of catalogDisks made without a mounted set, reordered for `mounted`: equal to
// catalogDisks with it (the mounted ones first, each part in the given order).
std::vector<CatalogDisk> mountedFirst(std::vector<CatalogDisk> ordered, const std::set<std::string>* mounted);
// Distinct UUIDs of retired shared records and of replaced disks.
std::int64_t retiredDiskCount(const CatalogDiskInputs& in);
std::optional<std::string> hiddenDiskNote(std::int64_t count);

struct CatalogBannerText {
    std::string title;
    std::string detail;
    bool operator==(const CatalogBannerText&) const = default;
};
// The project names on two or more non-retired, not replaced shared disks; none when there
// is no such name.
std::optional<CatalogBannerText> crossDiskWarning(const std::vector<SharedCatalogVolume>& shared,
                                                  const std::set<std::string>& replaced);

// ---- Folder-rename block ------------------------------------------------------------------------

// Renames whose folder on the disks still has another name than the new one.
std::int64_t pendingRenameCount(std::span<const ProjectRename> renames);
CatalogBannerText renameBanner(std::span<const ProjectRename> renames);
std::string renamePlanSummary(std::size_t steps);
inline constexpr std::size_t kRenamePlanShownSteps = 8;
// "«from» → «to»" of the last path components, and "disk · files · size".
std::string renameStepTitle(const DiskFolderRenameStep& step);
std::string renameStepDetail(const DiskFolderRenameStep& step);
// "…и ещё N" beyond eight steps, else "".
std::string renamePlanMore(std::size_t steps);

// ---- Shared cards and volume sections ------------------------------------------------------------

std::string projectSummary(const SharedCatalogVolume& volume);
std::optional<std::string> lastVerifiedDay(const SharedCatalogVolume& volume);
struct DiskHeaderLook {
    std::string title;
    std::string titleColor;
    std::string dotColor;
    std::string symbolColor;
    std::string summary;  // shared: the project summary; local: the counts
    std::string state;
    std::string stateColor;
    bool operator==(const DiskHeaderLook&) const = default;
};
// A shared card's summary: the project summary, then " · сверено " and the last verified day
// when there is one.
std::string sharedCardSummary(const SharedCatalogVolume& volume);
// A shared card's texts that follow from its record alone: its title and its summary.
struct SharedCardTexts {
    std::string title;
    std::string summary;
};
SharedCardTexts sharedCardTexts(const SharedCatalogVolume& volume);
// `texts`: the card's texts already made for this record (none: made here).
DiskHeaderLook sharedCardLook(const SharedCatalogVolume& volume, bool mounted, const SharedCardTexts* texts = nullptr);
DiskHeaderLook volumeSectionLook(const ArchiveVolumeSnapshot& volume, bool mounted, bool replaced);

// ---- Trees -------------------------------------------------------------------------------------------

// The byte and count texts of the rows, remembered by their numbers (the texts are pure
// functions of them), so a republished listing of thousands of entries formats only what it
// has not shown before. Bounded: it starts afresh beyond 100,000 texts.
class CatalogTextMemo {
public:
    const std::string& bytes(std::int64_t bytes);
    const std::string& counts(std::int64_t fileCount, std::int64_t totalBytes);

private:
    std::unordered_map<std::int64_t, std::string> bytes_;
    std::map<std::pair<std::int64_t, std::int64_t>, std::string> counts_;
};

// "count · size" of a folder row.
std::string folderCountsText(std::int64_t fileCount, std::int64_t totalBytes);
// The text of a local level whose listing could not be read: the model's error when it is
// one of the catalog's ("Каталог недоступен: …"), else "Каталог недоступен".
std::string localLevelErrorText(const std::optional<std::string>& localArchiveScanError);
// The last component of a path ("/a/b/" gives "b").
std::string lastPathComponent(std::string_view path);

// ---- Search -----------------------------------------------------------------------------------------

struct RemoteMatch {
    const SharedCatalogVolume* volume = nullptr;
    const SharedCatalogVolume::Project* project = nullptr;
};
// The project names of shared records in the form the search compares (NFC, lower-cased),
// by volume UUID and in project order: made once per publish of the shared records.
using SearchableProjectNames = std::map<std::string, std::vector<std::string>>;
SearchableProjectNames searchableProjectNames(std::span<const SharedCatalogVolume> shared);
// Projects of the disks without a local index (in list order) whose name contains the
// trimmed query (NFC, lower-cased); empty below two characters. `names` (when given) holds
// the compared forms of the names, else they are made here.
std::vector<RemoteMatch> remoteMatches(std::span<const CatalogDisk> disks, std::string_view query,
                                       const SearchableProjectNames* names = nullptr);
// The hit's folder: its relative path without the last component, else the root's name.
std::string hitPlace(const ArchiveCatalogSearchHit& hit);
std::string hitSizeText(const ArchiveCatalogSearchHit& hit);
// The hit's disk title, or its UUID when this computer does not list the disk.
std::string hitChip(const ArchiveCatalogSearchHit& hit, std::span<const ArchiveVolumeSnapshot> archiveVolumes);
inline constexpr std::string_view kNoSearchResultsText =
    "Ничего не найдено. Ищем по именам папок и файлов на всех дисках компании — и по своему индексу, и по "
    "общему каталогу.";

// ---- Duplicate shoots ---------------------------------------------------------------------------------

struct DuplicateCopyLook {
    std::string path;
    std::string stats;
    std::string statsColor;
    bool canKeep = false;  // DuplicateFolderGroup::canKeepOnly
    std::string keepTooltip;
    bool operator==(const DuplicateCopyLook&) const = default;
};
DuplicateCopyLook duplicateCopyLook(const DuplicateFolderGroup& group, const DuplicateFolderCopy& copy);
std::string keepConfirmTitle(std::string_view groupName);
std::string keepConfirmMessage(std::string_view keepPath);

}  // namespace vandrel
