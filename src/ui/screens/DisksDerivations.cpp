/*
 * Merges the local and catalog records of disks, splits and sorts them, and formats the banners,
 * rows and cards of the disks screen. The merged list of companyDisks() has the form
 * orderedDisks() takes. A card is built in two steps: companyDiskCardFacts() picks one disk's
 * entries out of the shared inputs, then companyDiskCard() formats them. The disk a track writes
 * to is read through trackIdentity(), so a disabled profile counts as no target. The sticker cache
 * behind stickerParts() is the one state that outlives a call, and references into it have a
 * limited life.
 */
#include "ui/screens/DisksDerivations.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <unordered_map>

#include "support/ByteCountFormat.h"
#include "support/GroupedCount.h"
#include "support/Unicode.h"
#include "ui/design/Formatters.h"
#include "ui/screens/CatalogDerivations.h"

namespace vandrel {

namespace {

std::string_view trackLabel(MediaTrack track) { return track == MediaTrack::photo ? "Фото" : "Видео"; }
std::string_view trackWord(MediaTrack track) { return track == MediaTrack::photo ? "фото" : "видео"; }

// Matches anywhere in the name and in any case, so "ExFAT" counts as well as a longer name that
// contains it.
bool mentionsExfat(std::string_view filesystem) {
    return unicode::lowercased(filesystem).find("exfat") != std::string::npos;
}

// Negative when a sorts before b. Titles that differ only in case give 0, so a sort needs a
// further key to tell them apart.
int compareTitles(const std::string& a, const std::string& b, const std::string& locale) {
    return unicode::collate(a, b, locale.c_str(), unicode::CollationStrength::secondary);
}

// Treats a null map like a map without the key, which lets callers leave optional inputs unset.
// The result points into the map and is valid only while that entry exists.
template <class Map>
const typename Map::mapped_type* entry(const Map* map, const typename Map::key_type& key) {
    if (map == nullptr) return nullptr;
    const auto it = map->find(key);
    return it == map->end() ? nullptr : &it->second;
}

bool contains(const std::set<std::string>* set, const std::string& key) { return set && set->count(key) > 0; }

// An optional sign, then one or more ASCII digits and nothing else; none beyond 64 bits.
std::optional<std::int64_t> decimalInteger(std::string_view text) {
    std::string_view digits = text;
    bool negative = false;
    // The sign is taken off by hand because std::from_chars does not accept a leading '+', nor a
    // '-' for an unsigned value.
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    // Runs on what is left after the sign: "+" leaves nothing and "--5" leaves "-5", so both are
    // refused.
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    constexpr auto kMax = std::uint64_t(std::numeric_limits<std::int64_t>::max());
    if (negative) {
        // The negative range reaches one further than the positive one. A magnitude of kMax + 1 is
        // exactly the minimum, but it does not fit in int64_t before negation, hence its own
        // branch below.
        if (magnitude > kMax + 1) return std::nullopt;
        return magnitude == kMax + 1 ? std::numeric_limits<std::int64_t>::min() : -std::int64_t(magnitude);
    }
    if (magnitude > kMax) return std::nullopt;
    return std::int64_t(magnitude);
}

// A sum can overflow only when both operands have the same sign, so the sign of b alone tells
// which limit was passed.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

// What the sticker functions give for one sticker text. Reading a sticker segments its text,
// and a list of hundreds of disks reads each sticker several times per recompute: the parts of
// each text are kept per thread (at most 8,192 texts, then forgotten all at once). The sticker
// functions are pure, so a kept answer is the answer.
struct StickerParts {
    std::optional<std::string> number;  // twoDigitStickerNumber
    std::optional<std::string> suffix;  // stickerNumberSuffix
    std::set<DiskContent> contents;     // diskContents
};

// The reference stays good until this thread reads a new text while the cache is full, which
// clears it. Ordinary insertions do not move the kept entries. Use the result before parsing
// another sticker, or copy it.
const StickerParts& stickerParts(const std::optional<std::string>& sticker) {
    static const StickerParts none;
    if (!sticker) return none;
    thread_local std::unordered_map<std::string, StickerParts> kept;
    if (const auto it = kept.find(*sticker); it != kept.end()) return it->second;
    if (kept.size() >= 8'192) kept.clear();
    StickerParts parts{twoDigitStickerNumber(sticker), stickerNumberSuffix(sticker), diskContents(sticker)};
    return kept.emplace(*sticker, std::move(parts)).first->second;
}

}  // namespace

// ---- The company's disks -------------------------------------------------------------------

std::optional<std::string> companyDiskSticker(const CompanyDisk& disk) {
    // An empty local text still counts as a sticker and hides the catalog's; only a missing one
    // falls through.
    if (disk.local && disk.local->stickerNumber) return disk.local->stickerNumber;
    if (disk.shared) return disk.shared->stickerNumber;
    return std::nullopt;
}

// The record that gives the name also gives the sticker. A local record without a sticker does not
// borrow the catalog's here, unlike in companyDiskSticker(), so the title can lack a number that
// the sort key has.
std::string companyDiskTitle(const CompanyDisk& disk) {
    const auto title = [](const std::optional<std::string>& sticker, std::string_view name) {
        const StickerParts& parts = stickerParts(sticker);
        return volumeDisplayTitle(parts.number, parts.suffix, name);
    };
    if (disk.local) return title(disk.local->stickerNumber, disk.local->displayName);
    if (disk.shared) return title(disk.shared->stickerNumber, disk.shared->displayName);
    return disk.id;
}

std::optional<std::int64_t> companyDiskStickerValue(const CompanyDisk& disk) {
    // The reference points to the cached parts, not to the temporary sticker, so it outlives this
    // statement.
    const auto& number = stickerParts(companyDiskSticker(disk)).number;
    if (!number) return std::nullopt;
    // Compared as an integer, "07" becomes 7, and leading zeros do not affect the order.
    return decimalInteger(*number);
}

std::vector<CompanyDisk> companyDisks(std::span<const ArchiveVolumeSnapshot> local,
                                      std::span<const SharedCatalogVolume> shared) {
    std::map<std::string, CompanyDisk> table;
    // Assigning a whole CompanyDisk leaves its catalog record empty, so this loop has to come
    // before the catalog loop or it would wipe what that one joined.
    for (const ArchiveVolumeSnapshot& volume : local) table[volume.volumeUUID] = CompanyDisk{volume.volumeUUID, volume, {}};
    for (const SharedCatalogVolume& volume : shared) {
        CompanyDisk& disk = table[volume.volumeUUID];
        // The lookup above may have just created the entry with an empty id, as happens for a disk
        // known only to the catalog.
        disk.id = volume.volumeUUID;
        disk.shared = volume;
    }
    std::vector<CompanyDisk> out;
    out.reserve(table.size());
    // std::map iterates by key, which gives the UUID order. Only the values are moved out; the
    // table is dropped right after.
    for (auto& [id, disk] : table) out.push_back(std::move(disk));
    return out;
}

// The result is borrowed from the profiles map, so the map must outlive its use.
const DestinationIdentity* trackIdentity(const std::map<MediaTrack, DestinationProfile>& profiles, MediaTrack track) {
    const DestinationProfile* profile = entry(&profiles, track);
    if (profile == nullptr || !profile->enabled || !profile->identity) return nullptr;
    return &*profile->identity;
}

std::optional<MediaTrack> diskWriteTrack(const std::map<MediaTrack, DestinationProfile>& profiles,
                                         const std::string& volumeUUID) {
    // A volume set as the target of both tracks is reported under the first one in this order, so
    // its card names a single track.
    for (MediaTrack track : kAllMediaTracks) {
        const DestinationIdentity* identity = trackIdentity(profiles, track);
        if (identity && identity->volumeUUID == volumeUUID) return track;
    }
    return std::nullopt;
}

bool isRetiredDisk(const CompanyDisk& disk, const std::set<std::string>& replacedVolumeUUIDs) {
    // The second test also covers a disk that has only a local record, on which the catalog has no
    // say.
    return (disk.shared && disk.shared->retired) || replacedVolumeUUIDs.count(disk.id) > 0;
}

DiskLists orderedDisks(std::vector<CompanyDisk> disks, const std::set<std::string>& replacedVolumeUUIDs,
                       const std::set<std::string>& mountedVolumeUUIDs,
                       const std::map<MediaTrack, DestinationProfile>& profiles) {
    // The sort keys computed once per disk.
    struct Keyed {
        CompanyDisk disk;
        bool connected = false;
        bool written = false;
        std::optional<std::int64_t> number;
        std::string title;
    };
    std::vector<Keyed> active, retired;
    for (CompanyDisk& disk : disks) {
        Keyed k;
        // The title, like the other keys below, has to be read before the disk is moved into its
        // Keyed entry.
        k.title = companyDiskTitle(disk);
        if (isRetiredDisk(disk, replacedVolumeUUIDs)) {
            k.disk = std::move(disk);
            // Retired disks are sorted by title alone, so their other keys stay at the defaults.
            retired.push_back(std::move(k));
            continue;
        }
        k.connected = mountedVolumeUUIDs.count(disk.id) > 0;
        k.written = diskWriteTrack(profiles, disk.id).has_value();
        k.number = companyDiskStickerValue(disk);
        k.disk = std::move(disk);
        active.push_back(std::move(k));
    }
    // Read once, so that both sorts compare under the same locale from start to end.
    const std::string locale = unicode::userCollationLocale();
    const auto byTitle = [&](const Keyed& a, const Keyed& b) {
        const int order = compareTitles(a.title, b.title, locale);
        if (order != 0) return order < 0;
        // The UUID settles equal titles. Since std::sort does not keep the order of equal
        // elements, disks with the same title could otherwise change places between recomputes.
        return a.disk.id < b.disk.id;
    };
    // Each key decides only when the ones before it are equal. A connected disk 12 comes before an
    // unplugged disk 3; among disks alike in the first two keys the order is 3, 12, then those
    // without a number.
    std::sort(active.begin(), active.end(), [&](const Keyed& a, const Keyed& b) {
        if (a.connected != b.connected) return a.connected;
        if (a.written != b.written) return a.written;
        if (a.number.has_value() != b.number.has_value()) return a.number.has_value();
        // The test above has already separated a disk with a number from one without, so b has a
        // number whenever a does.
        if (a.number && *a.number != *b.number) return *a.number < *b.number;
        return byTitle(a, b);
    });
    std::sort(retired.begin(), retired.end(), byTitle);
    DiskLists lists;
    lists.active.reserve(active.size());
    for (Keyed& k : active) lists.active.push_back(std::move(k.disk));
    for (Keyed& k : retired) lists.retired.push_back(std::move(k.disk));
    return lists;
}

// ---- Banners -------------------------------------------------------------------------------

UnknownDiskBanner unknownDiskBanner(const std::string& name, std::int64_t capacityBytes, const std::string& filesystem) {
    UnknownDiskBanner banner;
    banner.detail = "«" + name + "» · " + formatByteCountAtLeastZero(capacityBytes) + " · " + filesystem +
                    ". Ничего не изменено. Скажите, что это за диск — и программа сделает следующий шаг сама.";
    banner.exfat = mentionsExfat(filesystem);
    return banner;
}

// Describes the swap from the old volume to the one in the pending profile. The retarget pointer
// is read without a check.
ChangedDiskBanner changedDiskBanner(const ChangedDiskInputs& in) {
    const PendingDestinationRetarget& retarget = *in.retarget;
    ChangedDiskBanner banner;
    banner.track = retarget.mediaTrack;
    banner.title = "Подключён другой диск для «" + std::string(trackLabel(retarget.mediaTrack)) + "»";
    // The old disk may have no archive record; its raw UUID then stands in for the title.
    const auto previous = std::find_if(in.archiveVolumes.begin(), in.archiveVolumes.end(),
                                       [&](const auto& v) { return v.volumeUUID == retarget.oldVolumeUUID; });
    const std::string previousTitle = previous != in.archiveVolumes.end()
                                          ? volumeDisplayTitle(previous->stickerNumber, previous->displayName)
                                          : retarget.oldVolumeUUID;
    const auto& identity = retarget.newProfile.identity;
    banner.detail = "Прежний диск: " + previousTitle + ". Новый: " + (identity ? identity->destinationPath : "—") +
                    ". Очередь пока привязана к прежнему диску — скажите, что это за диск.";
    // Each button waits for its own work: retargeting for a retarget in flight, the check for
    // either kind of archive scan, the commit for a replacement in flight.
    banner.retargetEnabled = !in.destinationRetargetInFlight;
    banner.checkEnabled = !in.localArchiveQuickCheckRunning && !in.localArchiveScanRunning;
    banner.commitEnabled = !in.replacementCommitInFlight;
    // An absent summary never belongs to a present identity, nor a present one to none.
    const LocalArchiveReconciliationSummary* summary = in.lastSummary;
    // The last summary may come from a scan of another volume. Comparing UUIDs keeps its figures
    // from being shown as the new disk's; without an identity there is nothing to compare, and the
    // result stays empty.
    if (summary && identity && summary->volumeUUID == identity->volumeUUID) {
        banner.result = {
            {"Совпало со старым диском",
             formatGroupedCount(summary->matchedCloudFiles) + " из " + formatGroupedCount(summary->cloudCandidates),
             "success"},
            {"Объём совпадений", formatByteCountAtLeastZero(summary->matchedBytes), "textPrimary"},
            {"Предстоит докачать", formatGroupedCount(summary->remainingCloudFiles),
             summary->remainingCloudFiles > 0 ? "warning" : "success"},
            {"Файлов на носителе", formatGroupedCount(summary->scannedFiles), "textPrimary"},
        };
    }
    return banner;
}

// ---- Write targets -------------------------------------------------------------------------

WriteTargetRow writeTargetRow(const WriteTargetInputs& in, MediaTrack track) {
    // The texts that depend only on the track are filled in first, because a row without a disk
    // returns early and still carries them.
    WriteTargetRow row;
    row.track = track;
    row.label = trackLabel(track);
    const std::string word(trackWord(track));
    row.otherDiskTitle = "Писать " + word + " на другой диск…";
    row.missingNote = "Копирование " + word + " не начнётся, пока не выберете диск.";
    row.chooseTitle = "Выбрать диск для " + word + "…";
    const DestinationIdentity* identity = in.profiles ? trackIdentity(*in.profiles, track) : nullptr;
    if (identity == nullptr) return row;
    row.hasDisk = true;
    row.connected = contains(in.mountedVolumeUUIDs, identity->volumeUUID);
    const auto record = std::find_if(in.archiveVolumes.begin(), in.archiveVolumes.end(),
                                     [&](const auto& v) { return v.volumeUUID == identity->volumeUUID; });
    // A target without an archive record is named after the last part of its expected mount point.
    row.title = record != in.archiveVolumes.end() ? volumeDisplayTitle(record->stickerNumber, record->displayName)
                                                  : lastPathComponent(identity->expectedMountPoint);
    // Needs both an overview of the track and a free-space figure in it. Otherwise the text stays
    // empty, which is not the same as showing zero.
    if (const TrackQueueOverview* overview = entry(in.overviews, track); overview && overview->freeBytes)
        row.freeText = "свободно " + formatByteCountAtLeastZero(*overview->freeBytes);
    row.exfat = mentionsExfat(identity->filesystem);
    // Either kind of running scan blocks the checks, whichever disk it is working on.
    row.checksEnabled = row.connected && !in.localArchiveQuickCheckRunning && !in.localArchiveScanRunning;
    return row;
}

// ---- The card of an active disk ------------------------------------------------------------

std::string comparisonLine(const CompanyDisk& disk) {
    // A completed local scan wins even if the catalog's date is later. A local record that was
    // never scanned falls through to the catalog's day, and the last text is used when neither has
    // a date.
    if (disk.local && disk.local->lastScanCompletedAt) return "сверено " + optionalDateText(disk.local->lastScanCompletedAt);
    if (disk.shared) {
        if (const auto day = lastVerifiedDay(*disk.shared)) return "по каталогу · сверено " + *day;
    }
    return "на этом компьютере ещё не сверялся";
}

// Counts distinct projects: the locations (A, p1), (A, p1), (A, p2) give A a count of 2. The
// working sets hold views into `locations`, so no ids are copied until the result is built.
std::map<std::string, std::int64_t> diskProjectCounts(std::span<const ProjectArchiveLocation> locations) {
    std::map<std::string_view, std::set<std::string_view>> projects;
    for (const ProjectArchiveLocation& location : locations) projects[location.volumeUUID].insert(location.projectID);
    std::map<std::string, std::int64_t> counts;
    for (const auto& [volume, ids] : projects) counts.emplace(std::string(volume), std::int64_t(ids.size()));
    return counts;
}

std::int64_t catalogFileSum(const std::vector<SharedCatalogVolume::Project>& projects) {
    // The texts "12", "+5", "x" and "-2" sum to 15. The limit applies at each step, so a negative
    // count after a clamped sum is taken off the limit, not off the true total.
    std::int64_t sum = 0;
    for (const auto& project : projects)
        if (const auto count = decimalInteger(project.fileCount)) sum = saturatingAdd(sum, *count);
    return sum;
}

std::vector<DiskMetric> diskStatistics(const CompanyDisk& disk, std::int64_t n) {
    // A local record with no present files and no completed scan has nothing to report, so the
    // disk falls back to the catalog's figures, or to no tiles if it has no catalog record.
    const bool localQualifies =
        disk.local && (disk.local->presentFiles >= 1 || disk.local->lastScanCompletedAt.has_value());
    // Reads disk.shared without a check; call it only where the record is known to be present.
    const auto catalogProjects = [&] { return formatGroupedCount(std::int64_t(disk.shared->projects.size())); };
    if (localQualifies) {
        const ArchiveVolumeSnapshot& local = *disk.local;
        // With no located projects, the catalog's count is shown under a title that names its
        // source: n = 0 with 14 catalog projects shows 14 as the catalog's, while n = 3 shows a
        // plain 3.
        DiskMetric projects = n == 0 && disk.shared && !disk.shared->projects.empty()
                                  ? DiskMetric{"Проектов по каталогу", catalogProjects()}
                                  : DiskMetric{"Проектов", formatGroupedCount(n)};
        return {projects,
                {"Файлов", formatGroupedCount(local.presentFiles)},
                {"Объём", formatByteCountAtLeastZero(local.presentBytes)},
                {"Сверено с Dropbox", formatGroupedCount(local.matchedCloudFiles)}};
    }
    if (disk.shared)
        return {{"Проектов по каталогу", catalogProjects()},
                {"Файлов по каталогу", formatGroupedCount(catalogFileSum(disk.shared->projects))}};
    return {};
}

// The forms are accusative because they follow «на» in the occupancy warning.
std::string_view shootWord(std::int64_t count) { return unicode::pluralRu(count, "съёмку", "съёмки", "съёмок"); }

// For a bar of 200, a fraction of 0.01 gives 2 and is raised to 4, as is a fraction of 0. The
// outer minimum is applied last, so a bar only 3 wide is filled to 3 rather than overdrawn.
double occupancyFillWidth(double width, double fraction) { return std::min(width, std::max(width * fraction, 4.0)); }

DiskOccupancy diskOccupancy(VolumeSpace space, std::optional<std::size_t> fittingProjects) {
    DiskOccupancy occupancy;
    // Free space above the total counts as nothing used instead of going negative.
    const std::int64_t used = space.total > space.free ? space.total - space.free : 0;
    // Divides by the total, so callers must rule out zero first, as companyDiskCard() does.
    occupancy.fraction = std::clamp(double(used) / double(space.total), 0.0, 1.0);
    // The limit itself is not low: of 1000 bytes, 150 free gives 0.15 and no warning, 149 free
    // gives one.
    occupancy.low = double(space.free) / double(space.total) < 0.15;
    occupancy.text = "занято " + formatByteCountAtLeastZero(used) + " из " +
                     formatByteCountAtLeastZero(space.total) + " · свободно " +
                     formatByteCountAtLeastZero(space.free);
    if (!occupancy.low) return occupancy;
    // Tests that a forecast exists, not that it is positive: a forecast of zero fitting projects
    // is still worded as a count.
    if (fittingProjects) {
        const auto n = std::int64_t(*fittingProjects);
        occupancy.warning = "Хватит примерно на " + formatGroupedCount(n) + " " + std::string(shootWord(n)) +
                            " из очереди. Подготовьте следующий диск.";
    } else {
        occupancy.warning = "Осталось меньше 15 %. Подготовьте следующий диск.";
    }
    return occupancy;
}

// Copies everything the card needs out of the shared maps, so the facts can be kept and compared
// with later ones after those maps have changed.
CompanyDiskCardFacts companyDiskCardFacts(const CompanyDiskCardInputs& in, const CompanyDisk& disk) {
    CompanyDiskCardFacts facts;
    facts.connected = contains(in.mountedVolumeUUIDs, disk.id);
    if (in.profiles) facts.writeTrack = diskWriteTrack(*in.profiles, disk.id);
    // The forecast belongs to a track, not to a disk, so a disk no track writes to gets no fitting
    // count.
    if (facts.writeTrack)
        if (const CapacityForecast* forecast = entry(in.forecasts, *facts.writeTrack))
            facts.fittingProjects = forecast->fittingProjectIDs.size();
    if (const std::int64_t* count = entry(in.projectCounts, disk.id)) facts.projectCount = *count;
    const auto copied = [](const auto* value) { return value ? std::optional(*value) : std::nullopt; };
    facts.draft = copied(entry(in.stickerDrafts, disk.id));
    facts.notice = copied(entry(in.notices, disk.id));
    facts.space = copied(entry(in.spaces, disk.id));
    facts.mountPath = copied(entry(in.mountPaths, disk.id));
    return facts;
}

// Depends on its two arguments alone, and callers may reuse cards on that ground. A new input
// belongs in CompanyDiskCardFacts, or a kept card would miss its changes.
CompanyDiskCardView companyDiskCard(const CompanyDisk& disk, const CompanyDiskCardFacts& facts) {
    CompanyDiskCardView card;
    card.id = disk.id;
    const std::optional<std::string> sticker = companyDiskSticker(disk);
    const StickerParts& parts = stickerParts(sticker);
    card.number = parts.number.value_or("—");
    card.suffix = parts.suffix.value_or("");
    // The name goes without the sticker, whose number and words have fields of their own on the
    // card.
    card.name = disk.local ? disk.local->displayName : disk.shared ? disk.shared->displayName : disk.id;
    card.connected = facts.connected;
    const std::optional<MediaTrack> writeTrack = facts.writeTrack;
    if (writeTrack) card.writeChip = "сюда пишем " + std::string(trackWord(*writeTrack));
    card.comparison = comparisonLine(disk);
    card.stats = diskStatistics(disk, facts.projectCount);
    // Only a connected local disk whose current mount point was read as its own volume.
    if (card.connected && disk.local && facts.space && facts.space->total > 0)
        card.occupancy = diskOccupancy(*facts.space, facts.fittingProjects);

    // The switches follow the stored sticker (the local one, else the catalog's), not the draft.
    const std::set<DiskContent>& contents = parts.contents;
    // Slot i answers for kAllDiskContents[i], so that list must not outgrow the three slots of
    // card.contents.
    for (std::size_t i = 0; i < kAllDiskContents.size(); ++i) card.contents[i] = contents.count(kAllDiskContents[i]) > 0;
    // A notice takes the place of the hint. The hint is for a disk that has contents switched on
    // but is not connected.
    if (facts.notice) {
        card.contentNote = *facts.notice;
        card.contentNoteColor = "textSecondary";
    } else if (!contents.empty() && !card.connected) {
        card.contentNote = "Вставьте диск — включённое начнёт писаться само.";
        card.contentNoteColor = "textTertiary";
    }
    // A local record decides even if its file system text is empty; the catalog is asked only when
    // there is no local record.
    const std::string filesystem =
        disk.local ? disk.local->filesystem : disk.shared ? disk.shared->filesystem.value_or("") : std::string();
    card.exfat = mentionsExfat(filesystem);

    // The sticker editor works on the local record, so a disk known only to the catalog keeps the
    // empty defaults.
    if (disk.local) {
        card.hasSticker = true;
        // An empty draft is still a draft. A user who has cleared the fields does not see the
        // stored sticker come back.
        card.draft = facts.draft ? *facts.draft : disk.local->stickerNumber.value_or("");
        // Parsing the draft can clear the sticker cache, so `parts` and `contents` must not be
        // read from here on.
        card.numberField = stickerNumberField(card.draft);
        card.contentsField = stickerContentsField(card.draft);
        // A missing sticker compares as "", so an empty draft on a disk without one leaves nothing
        // to save.
        card.saveEnabled = card.draft != disk.local->stickerNumber.value_or("");
        if (card.connected && facts.mountPath) card.openPath = *facts.mountPath;
    }
    return card;
}

// ---- Sticker editor ------------------------------------------------------------------------

std::string stickerNumberField(const std::string& draft) { return stickerParts(draft).number.value_or(""); }

std::string stickerContentsField(const std::string& draft) { return stickerParts(draft).suffix.value_or(""); }

// Joins the edited number with the words of the current draft. If the pair does not normalize, the
// whole draft becomes empty, including the words that were kept.
std::string draftAfterNumberEdit(const std::string& draft, const std::string& edited) {
    return normalizedStickerNumber(edited, stickerNumberSuffix(draft)).value_or("");
}

// The mirror of draftAfterNumberEdit(): the number comes from the current draft and the words from
// the edit, with the same empty result when they do not normalize.
std::string draftAfterContentsEdit(const std::string& draft, const std::string& edited) {
    return normalizedStickerNumber(twoDigitStickerNumber(draft), edited).value_or("");
}

// ---- Retired disks -------------------------------------------------------------------------

RetiredDiskRow retiredDiskRow(const CompanyDisk& disk) {
    // Takes the disk as already retired: one the catalog has not retired is described as replaced,
    // without checking that it was.
    RetiredDiskRow row;
    row.id = disk.id;
    row.title = companyDiskTitle(disk);
    const bool retiredInCatalog = disk.shared && disk.shared->retired;
    row.state = retiredInCatalog ? "выведен из обращения" : "заменён · записи сохранены на случай восстановления";
    // Marking a disk as retired is offered for a replaced disk with a local record. Once the
    // catalog has it as retired, the button and the counts both go.
    if (disk.local && !retiredInCatalog) {
        row.canRetire = true;
        row.counts = formatGroupedCount(disk.local->presentFiles) + " файлов · " +
                     formatByteCountAtLeastZero(disk.local->presentBytes);
    }
    return row;
}

}  // namespace vandrel
