#pragma once
// What the disks screen shows, decided from plain values read off the model: the company's
// disks (the local archive's and the company catalog's records merged by volume UUID), which
// are active and which retired and in which order, the unknown-disk and changed-disk banners,
// the write target of each track, the card of each active disk with its occupancy, contents
// switches and sticker editor, and the rows of the retired disks. Qt-free pure functions;
// only the parts of sticker texts are kept (per thread), as reading a sticker is not cheap. Counts are grouped in the user's locale (formatGroupedCount), byte
// counts are formatByteCount (negatives 0), titles compare by the user's collation with case
// ignored. Colours are the names of the theme's tokens ("success", "textSecondary").
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/ArchiveVolume.h"
#include "model/CapacityForecast.h"
#include "model/CatalogRecords.h"
#include "model/MediaTrack.h"

namespace vandrel {

// One disk of the company: at least one of its two records is present.
struct CompanyDisk {
    std::string id;  // the volume UUID
    std::optional<ArchiveVolumeSnapshot> local;
    std::optional<SharedCatalogVolume> shared;

    bool operator==(const CompanyDisk&) const = default;
};

// volumeDisplayTitle of the local record when there is one, else of the catalog's, else the id.
std::string companyDiskTitle(const CompanyDisk& disk);
// The local sticker text when it has one, else the catalog's, else none.
std::optional<std::string> companyDiskSticker(const CompanyDisk& disk);
// The sticker's number as an integer (twoDigitStickerNumber read as decimal); none without one.
std::optional<std::int64_t> companyDiskStickerValue(const CompanyDisk& disk);

// The two lists merged by exact UUID text: a later local entry replaces an earlier one, a
// catalog entry joins (or replaces the catalog record of) the disk of its UUID and keeps its
// local record. In UUID order (callers sort).
std::vector<CompanyDisk> companyDisks(std::span<const ArchiveVolumeSnapshot> local,
                                      std::span<const SharedCatalogVolume> shared);

// The first of photo, video whose profile exists, is enabled, has an identity and sits on
// the volume; none otherwise.
std::optional<MediaTrack> diskWriteTrack(const std::map<MediaTrack, DestinationProfile>& profiles,
                                         const std::string& volumeUUID);
// The identity of an enabled profile of the track; none for a missing or disabled profile.
const DestinationIdentity* trackIdentity(const std::map<MediaTrack, DestinationProfile>& profiles, MediaTrack track);

// Retired: the catalog says so, or the disk was replaced.
bool isRetiredDisk(const CompanyDisk& disk, const std::set<std::string>& replacedVolumeUUIDs);

struct DiskLists {
    std::vector<CompanyDisk> active;   // connected, written to, by sticker number, by title
    std::vector<CompanyDisk> retired;  // by title
};
// The active disks in the active order and the retired ones by title; disks equal on every
// key follow their UUIDs.
DiskLists orderedDisks(std::vector<CompanyDisk> disks, const std::set<std::string>& replacedVolumeUUIDs,
                       const std::set<std::string>& mountedVolumeUUIDs,
                       const std::map<MediaTrack, DestinationProfile>& profiles);

// A tile of a row of figures.
struct DiskMetric {
    std::string title;
    std::string value;
    std::string tone = "textPrimary";
    bool operator==(const DiskMetric&) const = default;
};

// ---- Banners -------------------------------------------------------------------------------

struct UnknownDiskBanner {
    std::string detail;  // "«name» · size · fs. Ничего не изменено. …"
    bool exfat = false;  // the exFAT advice is shown
    bool operator==(const UnknownDiskBanner&) const = default;
};
// From the unknown disk's name, capacity and file system.
UnknownDiskBanner unknownDiskBanner(const std::string& name, std::int64_t capacityBytes, const std::string& filesystem);

struct ChangedDiskInputs {
    const PendingDestinationRetarget* retarget = nullptr;
    std::span<const ArchiveVolumeSnapshot> archiveVolumes;
    const LocalArchiveReconciliationSummary* lastSummary = nullptr;
    bool destinationRetargetInFlight = false;
    bool replacementCommitInFlight = false;
    bool localArchiveQuickCheckRunning = false;
    bool localArchiveScanRunning = false;
};
struct ChangedDiskBanner {
    MediaTrack track = MediaTrack::video;
    std::string title;   // "Подключён другой диск для «Фото»"
    std::string detail;  // "Прежний диск: … . Новый: … . Очередь пока привязана …"
    bool retargetEnabled = true;
    bool checkEnabled = true;
    bool commitEnabled = true;
    std::vector<DiskMetric> result;  // empty: no result group
    bool operator==(const ChangedDiskBanner&) const = default;
};
// Requires `in.retarget`.
ChangedDiskBanner changedDiskBanner(const ChangedDiskInputs& in);

// ---- Write targets -------------------------------------------------------------------------

struct WriteTargetInputs {
    const std::map<MediaTrack, DestinationProfile>* profiles = nullptr;
    const std::set<std::string>* mountedVolumeUUIDs = nullptr;
    std::span<const ArchiveVolumeSnapshot> archiveVolumes;
    const std::map<MediaTrack, TrackQueueOverview>* overviews = nullptr;
    bool localArchiveQuickCheckRunning = false;
    bool localArchiveScanRunning = false;
};
struct WriteTargetRow {
    MediaTrack track = MediaTrack::video;
    std::string label;        // "Фото"
    bool hasDisk = false;     // an enabled profile with an identity
    std::string title;        // the disk's title (with a disk)
    bool connected = false;
    std::string freeText;     // "свободно 1,2 ТБ"; empty: none
    bool exfat = false;
    bool checksEnabled = false;
    std::string otherDiskTitle;  // "Писать фото на другой диск…"
    std::string missingNote;     // "Копирование фото не начнётся, пока не выберете диск."
    std::string chooseTitle;     // "Выбрать диск для фото…"
    bool operator==(const WriteTargetRow&) const = default;
};
WriteTargetRow writeTargetRow(const WriteTargetInputs& in, MediaTrack track);

// ---- The card of an active disk ------------------------------------------------------------

// Free and total bytes of a connected disk's volume.
struct VolumeSpace {
    std::int64_t free = 0;
    std::int64_t total = 0;
    bool operator==(const VolumeSpace&) const = default;
};

struct CompanyDiskCardInputs {
    const std::set<std::string>* mountedVolumeUUIDs = nullptr;
    const std::map<MediaTrack, DestinationProfile>* profiles = nullptr;
    const std::map<MediaTrack, CapacityForecast>* forecasts = nullptr;
    // diskProjectCounts of the project locations, built once for all cards; a disk it does
    // not name (or null) has no project.
    const std::map<std::string, std::int64_t>* projectCounts = nullptr;
    const std::map<std::string, std::string>* stickerDrafts = nullptr;  // archiveVolumeStickerDrafts
    const std::map<std::string, std::string>* notices = nullptr;        // diskContentNotices
    // The occupancy read for the disk at its current mount point; none: no row.
    const std::map<std::string, VolumeSpace>* spaces = nullptr;
    // Where each mounted volume is mounted now (the "open" button's folder).
    const std::map<std::string, std::string>* mountPaths = nullptr;
};

struct DiskOccupancy {
    double fraction = 0;  // used ÷ total, 0…1
    bool low = false;     // free ÷ total < 0.15
    std::string text;     // "занято U из T · свободно F"
    std::string warning;  // empty unless low
    bool operator==(const DiskOccupancy&) const = default;
};

struct CompanyDiskCardView {
    std::string id;
    std::string number;  // "07" or "—"
    std::string suffix;  // the sticker's words; empty: no badge
    std::string name;
    std::string writeChip;  // "сюда пишем фото"; empty: none
    bool connected = false;
    std::string comparison;
    std::vector<DiskMetric> stats;
    std::optional<DiskOccupancy> occupancy;
    std::array<bool, 3> contents{};  // photo, video, finals
    std::string contentNote;         // the notice, or the insert hint; empty: none
    std::string contentNoteColor;    // "textSecondary" for a notice, "textTertiary" for the hint
    bool exfat = false;
    bool hasSticker = false;   // a local record: the sticker editor is shown
    std::string numberField;   // the number field's text
    std::string contentsField; // the contents field's text
    std::string draft;         // the sticker draft
    bool saveEnabled = false;
    std::string openPath;      // the folder "Открыть…" opens; empty: no button
    bool operator==(const CompanyDiskCardView&) const = default;
};

// What a disk's card reads of the inputs, picked for that disk. A card is a function of the
// disk and its facts alone, so an equal disk with equal facts has an equal card: a caller may
// keep cards and recompute only those whose disk or facts differ.
struct CompanyDiskCardFacts {
    bool connected = false;
    std::optional<MediaTrack> writeTrack;
    std::optional<std::size_t> fittingProjects;  // the write track's forecast: projects that fit
    std::int64_t projectCount = 0;               // distinct projects the locations place on the disk
    std::optional<std::string> draft;            // its entry of the sticker drafts
    std::optional<std::string> notice;
    std::optional<VolumeSpace> space;
    std::optional<std::string> mountPath;
    bool operator==(const CompanyDiskCardFacts&) const = default;
};
CompanyDiskCardFacts companyDiskCardFacts(const CompanyDiskCardInputs& in, const CompanyDisk& disk);
// The draft is the facts' entry of the drafts, else the stored sticker, else "".
CompanyDiskCardView companyDiskCard(const CompanyDisk& disk, const CompanyDiskCardFacts& facts);

// The pieces of a card, for the tables.
std::string comparisonLine(const CompanyDisk& disk);
// The figures of a disk on which the project locations place `projectCount` distinct projects.
std::vector<DiskMetric> diskStatistics(const CompanyDisk& disk, std::int64_t projectCount);
// The distinct projects the locations place on each volume they name, in one pass.
std::map<std::string, std::int64_t> diskProjectCounts(std::span<const ProjectArchiveLocation> locations);
// The sum of the catalog's file-count texts that read as a decimal integer ("+5", "-2"); the
// others add nothing, and so does a text beyond 64 bits; the sum saturates.
std::int64_t catalogFileSum(const std::vector<SharedCatalogVolume::Project>& projects);
// The occupancy of a volume (total > 0); `fittingProjects`: how many queued projects the write
// track's forecast fits (none: no forecast, the plain warning).
DiskOccupancy diskOccupancy(VolumeSpace space, std::optional<std::size_t> fittingProjects);
// "съёмку", "съёмки" or "съёмок".
std::string_view shootWord(std::int64_t count);
// Pixels of the filled part of a bar `width` wide: at least 4, never more than the bar.
double occupancyFillWidth(double width, double fraction);

// ---- Sticker editor ------------------------------------------------------------------------

// twoDigitStickerNumber of the draft, or "".
std::string stickerNumberField(const std::string& draft);
// stickerNumberSuffix of the draft, or "".
std::string stickerContentsField(const std::string& draft);
// The new draft after the number field was edited to `edited`.
std::string draftAfterNumberEdit(const std::string& draft, const std::string& edited);
// The new draft after the contents field was edited to `edited`.
std::string draftAfterContentsEdit(const std::string& draft, const std::string& edited);

// ---- Retired disks -------------------------------------------------------------------------

struct RetiredDiskRow {
    std::string id;
    std::string title;
    std::string state;       // "выведен из обращения" / "заменён · записи сохранены …"
    bool canRetire = false;  // the button "Отметить диск как выбывший…" and the counts
    std::string counts;      // "N файлов · B"
    bool operator==(const RetiredDiskRow&) const = default;
};
RetiredDiskRow retiredDiskRow(const CompanyDisk& disk);

}  // namespace vandrel
