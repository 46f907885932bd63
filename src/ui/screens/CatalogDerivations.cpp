/*
 * Turns catalog records into what the catalog screens show: texts, colour token names, ordered
 * disk lists and search matches. The functions keep no state of their own and work from their
 * arguments; CatalogTextMemo is the exception, caching formatted numbers between calls.
 * catalogDisks joins local and shared records by volume UUID, drops retired and replaced disks,
 * sorts the rest and puts mounted ones first; remoteMatches then searches the shared projects of
 * such disks. Both return pointers into the records they were given, so those records must outlive
 * the results and stay where they are in memory.
 */
#include "ui/screens/CatalogDerivations.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <unordered_set>

#include "model/TextHelpers.h"
#include "support/ByteCountFormat.h"
#include "ui/design/Formatters.h"
#include "support/GroupedCount.h"
#include "support/Unicode.h"

namespace vandrel {

namespace {

std::string catalogCount(std::int64_t n) { return formatGroupedCount(n); }
// Ungrouped digits, used for the "…и ещё N" remainders and the hash-confirmation figures; other
// counts go through catalogCount.
std::string catalogDigits(std::int64_t n) { return std::to_string(n); }
std::string catalogPlural(std::int64_t n, std::string_view one, std::string_view few, std::string_view many) {
    return std::string(unicode::pluralRu(n, one, few, many));
}
// A null set counts as an empty one, so callers may leave out the mounted or replaced set and no
// disk will match.
bool catalogHas(const std::set<std::string>* set, const std::string& key) { return set && set->count(key) > 0; }

}  // namespace

// ---- Sign-in screen -------------------------------------------------------------------------

SignInView signInView(const SignInInputs& in) {
    SignInView view;
    // Without this condition bannerDetail keeps its default value.
    if (in.serverUnavailable) {
        view.bannerDetail = "По адресу " + in.serverHost +
                            " отвечает другой сервис. Подключить устройство не получится, пока сервер не ответит.";
    }
    view.waiting = in.waiting;
    view.connectLabel = in.busy ? "Подключаем…" : "Подключить к каталогу…";
    view.buttonsEnabled = !in.busy;
    view.message = in.message.value_or("");
    // Tests for the presence of a message, not its text: an empty message still offers the bypass,
    // although view.message then looks the same as no message at all.
    view.bypassOffered = in.message.has_value() || in.serverUnavailable;
    view.versionText = "Версия " + in.appVersion + " · сборка " + in.appBuild;
    return view;
}

// ---- Catalog frame ----------------------------------------------------------------------------

CatalogHeader catalogHeader(bool connected, const std::optional<std::string>& sharedCatalogName,
                            const std::optional<std::string>& accountLabel) {
    CatalogHeader header;
    header.connected = connected;
    header.tooltip = accountLabel.value_or("");
    if (connected) {
        header.dotColor = "success";
        header.status = "Подключён";
        header.statusColor = "textTertiary";
        // Each missing name gets a substitute, so the line keeps its three parts when the catalog
        // name or the account is unknown.
        header.detail = sharedCatalogName.value_or("Quorvex Moments") + " · общий каталог · аккаунт " +
                        accountLabel.value_or("не назван сервером");
        header.detailEmphasized = true;
    } else {
        header.dotColor = "warning";
        header.status = "Не подключён";
        header.statusColor = "warning";
        header.detail = "список дисков ниже — по последней синхронизации, свежее не сверялось";
    }
    return header;
}

std::string trimmedQuery(std::string_view query) { return text::trimmedSpacesAndTabs(query); }

// Counts graphemes after trimming, so outer spaces don't help to reach the minimum and a letter
// with a combining mark counts once: " a " is no query, "ab" is one.
bool isSearchQuery(std::string_view query) { return unicode::graphemeCount(trimmedQuery(query)) >= 2; }

CatalogContent catalogContent(bool noDisks, std::string_view query) {
    // Having no disks wins over a query: the empty state is shown even while search text is typed.
    if (noDisks) return CatalogContent::empty;
    return isSearchQuery(query) ? CatalogContent::results : CatalogContent::list;
}

// ---- Company disk list ------------------------------------------------------------------------

std::optional<std::int64_t> stickerPrefixNumber(std::string_view sticker) {
    // Decoded to whole code points, because the numeric test below must not see single UTF-8
    // bytes.
    const std::u32string text = unicode::toUtf32(text::trimmedSpacesAndTabs(sticker));
    std::string prefix;
    // Collects the leading digits and stops at the first non-numeric character: "12-A" gives 12,
    // "007" gives 7, and "A12" gives nothing. A numeric character outside 0–9 within the prefix
    // rejects the whole sticker, so "1²" has no number rather than the number 1.
    for (char32_t cp : text) {
        if (unicode::numericType(cp) == unicode::NumericType::none) break;
        if (cp < U'0' || cp > U'9') return std::nullopt;  // a numeric code point that is not an ASCII digit
        prefix.push_back(static_cast<char>(cp));
    }
    if (prefix.empty()) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(prefix.data(), prefix.data() + prefix.size(), value);
    // A digit run too large for 64 bits gives no number instead of a wrapped or clamped one, so
    // the disk sorts among the unnumbered.
    if (error != std::errc() || end != prefix.data() + prefix.size()) return std::nullopt;
    return value;
}

std::optional<std::int64_t> diskStickerNumber(const CatalogDisk& disk) {
    std::string sticker;
    // The shared sticker is consulted only when the local record has none. A local sticker that is
    // present but doesn't start with a number still wins, and the disk then counts as unnumbered.
    if (disk.local && disk.local->stickerNumber) sticker = *disk.local->stickerNumber;
    else if (disk.shared && disk.shared->stickerNumber) sticker = *disk.shared->stickerNumber;
    return stickerPrefixNumber(sticker);
}

std::string diskTitle(const CatalogDisk& disk) {
    // The local record takes precedence as a whole: its name is used even where the shared record
    // differs. The bare UUID appears only when neither record exists.
    if (disk.local) return volumeDisplayTitle(disk.local->stickerNumber, disk.local->displayName);
    if (disk.shared) return volumeDisplayTitle(disk.shared->stickerNumber, disk.shared->displayName);
    return disk.id;
}

// A completed scan is enough even if it found no files, and present files are enough even if no
// scan has completed. remoteMatches leaves such disks out.
bool hasLocalIndex(const CatalogDisk& disk) {
    return disk.local && (disk.local->lastScanCompletedAt.has_value() || disk.local->presentFiles > 0);
}

std::vector<CatalogDisk> catalogDisks(const CatalogDiskInputs& in) {
    // Keyed by UUID so that a disk known both locally and to the shared catalog becomes one entry.
    // If a UUID repeats within one list, its later record replaces the earlier one.
    std::map<std::string, CatalogDisk> byId;
    for (const auto& v : in.archiveVolumes) byId[v.volumeUUID] = CatalogDisk{v.volumeUUID, &v, nullptr};
    for (const auto& s : in.sharedVolumes) {
        // Indexing creates the entry for a disk known only from the shared catalog, which is why
        // the id is set here; for a disk already present the local pointer is kept.
        CatalogDisk& disk = byId[s.volumeUUID];
        disk.id = s.volumeUUID;
        disk.shared = &s;
    }
    struct Keyed {
        CatalogDisk disk;
        std::optional<std::int64_t> number;
        std::string title;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(byId.size());
    for (auto& [id, disk] : byId) {
        // A retired shared record hides the disk even when a local record for it exists.
        if (disk.shared && disk.shared->retired) continue;
        if (catalogHas(in.replaced, id)) continue;
        // The number and title are worked out once per disk, so the comparator doesn't parse
        // stickers and build titles again on each comparison.
        keyed.push_back(Keyed{disk, diskStickerNumber(disk), diskTitle(disk)});
    }
    // Ordered without the mounted set, then the mounted ones moved first in that order: the
    // same as one sort with "mounted first" as its first key.
    const std::string locale = unicode::userCollationLocale();
    // Numbered disks come first in numeric order, so stickers 2, 10 and none stay in that order,
    // where text order would put 10 before 2. Equal numbers, and disks without one, are ordered by
    // title under the user's locale. The id settles the remaining ties; ids are unique here, so
    // the result doesn't depend on input order.
    std::stable_sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
        if (a.number.has_value() != b.number.has_value()) return a.number.has_value();
        if (a.number && *a.number != *b.number) return *a.number < *b.number;
        const int order = unicode::collate(a.title, b.title, locale.c_str(), unicode::CollationStrength::secondary);
        if (order != 0) return order < 0;
        return a.disk.id < b.disk.id;
    });
    std::vector<CatalogDisk> out;
    out.reserve(keyed.size());
    for (auto& k : keyed) out.push_back(k.disk);
    // Only this step uses the mounted set, so when a disk is plugged in or out, mountedFirst can
    // be applied to a list in the base order without repeating the collation.
    return mountedFirst(std::move(out), in.mounted);
}

std::vector<CatalogDisk> mountedFirst(std::vector<CatalogDisk> ordered, const std::set<std::string>* mounted) {
    // A stable partition keeps the order inside both groups: A, B, C, D with only C mounted
    // becomes C, A, B, D. With a null set the order is unchanged.
    std::stable_partition(ordered.begin(), ordered.end(),
                          [&](const CatalogDisk& disk) { return catalogHas(mounted, disk.id); });
    return ordered;
}

std::int64_t retiredDiskCount(const CatalogDiskInputs& in) {
    // A set of UUIDs rather than a sum, so a disk that is both replaced and retired counts once.
    // Replaced ids count even if neither volume list has a record for them.
    std::set<std::string> hidden;
    if (in.replaced) hidden = *in.replaced;
    for (const auto& s : in.sharedVolumes)
        if (s.retired) hidden.insert(s.volumeUUID);
    return static_cast<std::int64_t>(hidden.size());
}

std::optional<std::string> hiddenDiskNote(std::int64_t count) {
    if (count < 1) return std::nullopt;
    return catalogCount(count) + " " + catalogPlural(count, "диск выбыл", "диска выбыли", "дисков выбыли") +
           " из коробки (заменён или выведен из обращения) — здесь не показываются; их записи хранятся как история.";
}

std::optional<CatalogBannerText> crossDiskWarning(const std::vector<SharedCatalogVolume>& shared,
                                                  const std::set<std::string>& replaced) {
    // Replaced disks are passed as exclusions, so that copies on them are kept out of the
    // duplicate search.
    const std::unordered_set<std::string> excluded(replaced.begin(), replaced.end());
    const auto groups = crossDiskDuplicates(shared, excluded);
    if (groups.empty()) return std::nullopt;
    const auto n = static_cast<std::int64_t>(groups.size());
    CatalogBannerText text;
    text.title = "Одна и та же съёмка на нескольких дисках: " + catalogCount(n) + " " +
                 catalogPlural(n, "дубликат", "дубликата", "дубликатов");
    // At most six groups are spelled out, while the title gives the full number: with 8 groups the
    // detail has six lines and then "…и ещё 2".
    for (std::size_t i = 0; i < groups.size() && i < 6; ++i) {
        if (i > 0) text.detail += "\n";
        text.detail += "«" + groups[i].name + "» — ";
        for (std::size_t j = 0; j < groups[i].volumeNames.size(); ++j)
            text.detail += (j > 0 ? " и " : "") + groups[i].volumeNames[j];
    }
    if (n > 6) text.detail += "\n…и ещё " + catalogDigits(n - 6);
    text.detail += "\nПрограмма файлы с дисков не удаляет: какой экземпляр оставить, решает менеджер.";
    return text;
}

// ---- Folder-rename block ------------------------------------------------------------------------

std::int64_t pendingRenameCount(std::span<const ProjectRename> renames) {
    // Compares the folder with the new name, not the old one, so a folder under some third name
    // also counts as pending.
    return std::count_if(renames.begin(), renames.end(),
                         [](const ProjectRename& r) { return r.folderOnDisk != r.newName; });
}

CatalogBannerText renameBanner(std::span<const ProjectRename> renames) {
    const auto count = static_cast<std::int64_t>(renames.size());
    CatalogBannerText text;
    text.title = "Съёмки переименованы: " + catalogCount(count);
    // Five renames are listed and the rest only counted: 7 renames give five lines and "…и ещё 2".
    // The title still says 7.
    for (std::size_t i = 0; i < renames.size() && i < 5; ++i) {
        if (i > 0) text.detail += "\n";
        text.detail += "«" + renames[i].oldName + "» → «" + renames[i].newName + "»";
    }
    if (count > 5) text.detail += "\n…и ещё " + catalogDigits(count - 5);
    const std::int64_t pending = pendingRenameCount(renames);
    // The separator is added only after a list, so with no renames the text doesn't begin with a
    // blank line.
    if (!text.detail.empty()) text.detail += "\n";
    // Pending counts rename records whose folder still differs, so it can be smaller than the
    // title's count, which covers all renames.
    if (pending >= 1) {
        text.detail += "Заново ничего не качается. На дисках " + catalogCount(pending) + " " +
                       catalogPlural(pending, "папка", "папки", "папок") +
                       " пока под прежними именами — новые файлы кладём туда же, чтобы съёмка не оказалась в двух "
                       "папках.";
    } else {
        text.detail += "Заново ничего не качается: файл узнаётся по содержимому, а не по имени папки.";
    }
    return text;
}

std::string renamePlanSummary(std::size_t steps) {
    const auto m = static_cast<std::int64_t>(steps);
    return "Переименуем " + catalogCount(m) + " " + catalogPlural(m, "папку", "папки", "папок") +
           " на подключённых дисках. Файлы остаются на месте: меняется только имя папки.";
}

std::string renameStepTitle(const DiskFolderRenameStep& step) {
    return "«" + lastPathComponent(step.fromPath) + "» → «" + lastPathComponent(step.toPath) + "»";
}

std::string renameStepDetail(const DiskFolderRenameStep& step) {
    return step.volumeName + " · " + catalogCount(step.files) + " · " + formatByteCountAtLeastZero(step.totalBytes);
}

std::string renamePlanMore(std::size_t steps) {
    // Besides hiding the line for short plans, this check keeps the unsigned subtraction below
    // from wrapping around.
    if (steps <= kRenamePlanShownSteps) return {};
    return "…и ещё " + catalogDigits(static_cast<std::int64_t>(steps - kRenamePlanShownSteps));
}

// ---- Shared cards and volume sections ------------------------------------------------------------

std::string projectSummary(const SharedCatalogVolume& volume) {
    // Delivered material is recognised only by this suffix of the project name, including the
    // space and the dot; changing the naming elsewhere would turn such entries into ordinary
    // shoots in the count.
    constexpr std::string_view kDelivered = " · готовое";
    std::int64_t delivered = 0;
    for (const auto& p : volume.projects)
        if (p.name.size() >= kDelivered.size() && p.name.ends_with(kDelivered)) ++delivered;
    // The two kinds are counted apart: 23 projects of which 2 carry the suffix read "21 съёмка · 2
    // готовых".
    const std::int64_t shoots = static_cast<std::int64_t>(volume.projects.size()) - delivered;
    std::string text = catalogCount(shoots) + " " + catalogPlural(shoots, "съёмка", "съёмки", "съёмок");
    if (delivered >= 1) {
        // Russian singular agreement: 1, 21 and 101 take "готовое", while 11 and 111 take
        // "готовых" like the other numbers.
        const bool one = delivered % 10 == 1 && delivered % 100 != 11;
        text += " · " + catalogCount(delivered) + " " + (one ? "готовое" : "готовых");
    }
    return text;
}

std::optional<std::string> lastVerifiedDay(const SharedCatalogVolume& volume) {
    if (volume.projects.empty()) return std::nullopt;
    // The timestamps are compared as text, so the greatest is the latest only while they all share
    // one format running from year down to smaller units. The first ten characters are then taken
    // as the day, which fits a YYYY-MM-DD start.
    const std::string* latest = &volume.projects.front().verifiedAt;
    for (const auto& p : volume.projects)
        if (p.verifiedAt > *latest) latest = &p.verifiedAt;
    return unicode::graphemePrefix(*latest, 10);
}

std::string sharedCardSummary(const SharedCatalogVolume& volume) {
    std::string summary = projectSummary(volume);
    if (const auto day = lastVerifiedDay(volume)) summary += " · сверено " + *day;
    return summary;
}

SharedCardTexts sharedCardTexts(const SharedCatalogVolume& volume) {
    return SharedCardTexts{volumeDisplayTitle(volume.stickerNumber, volume.displayName), sharedCardSummary(volume)};
}

DiskHeaderLook sharedCardLook(const SharedCatalogVolume& volume, bool mounted, const SharedCardTexts* texts) {
    DiskHeaderLook look;
    // Prepared texts spare the work of formatting and scanning the projects again; they must come
    // from sharedCardTexts for this same volume. Null means they are computed here.
    look.title = texts ? texts->title : volumeDisplayTitle(volume.stickerNumber, volume.displayName);
    look.titleColor = mounted ? "textPrimary" : "textSecondary";
    // Retirement outranks the mounted state in the wording, the dot and the symbol. Only the title
    // colour still tells whether a retired disk is mounted.
    if (volume.retired) {
        look.state = "выведен из обращения";
        look.stateColor = "warning";
    } else if (mounted) {
        look.state = "подключён · файлы на этом компьютере ещё не сверялись";
        look.stateColor = "success";
    } else {
        look.state = "не подключён";
        look.stateColor = "textTertiary";
    }
    look.dotColor = mounted && !volume.retired ? "success" : "textTertiary";
    look.symbolColor = volume.retired ? "textTertiary" : (mounted ? "accent" : "textSecondary");
    look.summary = texts ? texts->summary : sharedCardSummary(volume);
    return look;
}

DiskHeaderLook volumeSectionLook(const ArchiveVolumeSnapshot& volume, bool mounted, bool replaced) {
    DiskHeaderLook look;
    look.title = volumeDisplayTitle(volume.stickerNumber, volume.displayName);
    look.titleColor = mounted ? "textPrimary" : "textSecondary";
    look.dotColor = mounted ? "success" : "textTertiary";
    look.symbolColor = mounted ? "accent" : "textSecondary";
    look.summary =
        catalogCount(volume.presentFiles) + " файлов · " + formatByteCountAtLeastZero(volume.presentBytes);
    // Replacement outranks mounting in the state text only: unlike a retired shared card, a
    // replaced disk that is mounted keeps its green dot and accent symbol.
    if (replaced) {
        look.state = "заменён · архивная копия каталога";
        look.stateColor = "textTertiary";
    } else if (mounted) {
        look.state = "подключён";
        look.stateColor = "success";
    } else {
        look.state = "не подключён · каталог от " + optionalDateText(volume.lastScanCompletedAt);
        look.stateColor = "textTertiary";
    }
    return look;
}

// ---- Trees -------------------------------------------------------------------------------------------

std::string folderCountsText(std::int64_t fileCount, std::int64_t totalBytes) {
    return catalogCount(fileCount) + " · " + formatByteCountAtLeastZero(totalBytes);
}

const std::string& CatalogTextMemo::bytes(std::int64_t bytes) {
    // Bounds the cache by emptying it rather than evicting single entries. It happens before the
    // insertion, so the string about to be returned survives, but one returned by an earlier call
    // may not: use or copy the reference before calling again.
    if (bytes_.size() > 100'000) bytes_.clear();
    // A single lookup both finds and reserves the entry; the formatting runs only when the key was
    // new.
    const auto [it, added] = bytes_.try_emplace(bytes);
    if (added) it->second = formatByteCountAtLeastZero(bytes);
    return it->second;
}

const std::string& CatalogTextMemo::counts(std::int64_t fileCount, std::int64_t totalBytes) {
    // The same limit and reference lifetime as in bytes(); here the key is the pair of count and
    // size, since both appear in the text.
    if (counts_.size() > 100'000) counts_.clear();
    const auto [it, added] = counts_.try_emplace({fileCount, totalBytes});
    if (added) it->second = folderCountsText(fileCount, totalBytes);
    return it->second;
}

std::string localLevelErrorText(const std::optional<std::string>& localArchiveScanError) {
    constexpr std::string_view kPrefix = "Каталог недоступен: ";
    // The stored scan error is shown only if it is already worded as a catalog failure. An error
    // with another beginning is replaced by the general text, so unrelated scan messages don't
    // appear in the tree.
    if (localArchiveScanError && localArchiveScanError->starts_with(kPrefix)) return *localArchiveScanError;
    return "Каталог недоступен";
}

// Trailing slashes are dropped first, so "/a/b/" gives "b". The root "/" stays "/", and a path
// without a slash is returned whole.
std::string lastPathComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos || path.size() == 1) return std::string(path);
    return std::string(path.substr(slash + 1));
}

// ---- Search -----------------------------------------------------------------------------------------

SearchableProjectNames searchableProjectNames(std::span<const SharedCatalogVolume> shared) {
    SearchableProjectNames out;
    for (const auto& volume : shared) {
        std::vector<std::string> names;
        names.reserve(volume.projects.size());
        // Composed before lowercasing, so a "й" stored as one code point and one stored as a
        // letter plus a mark compare equal. The needle in remoteMatches must go through the same
        // two steps. Names keep the order of the projects, because they are matched up by index.
        for (const auto& project : volume.projects) names.push_back(unicode::lowercased(unicode::nfc(project.name)));
        out[volume.volumeUUID] = std::move(names);  // a later record of the UUID wins, as in the list
    }
    return out;
}

std::vector<RemoteMatch> remoteMatches(std::span<const CatalogDisk> disks, std::string_view query,
                                       const SearchableProjectNames* names) {
    std::vector<RemoteMatch> out;
    if (!isSearchQuery(query)) return out;
    const std::string needle = unicode::lowercased(unicode::nfc(trimmedQuery(query)));
    for (const CatalogDisk& disk : disks) {
        // Only disks known through the shared catalog and not indexed locally are searched here.
        if (hasLocalIndex(disk) || !disk.shared) continue;
        const std::vector<std::string>* known = nullptr;
        if (names) {
            const auto it = names->find(disk.id);
            // The prepared names are used only if their number equals the number of projects,
            // which keeps the index below in range; otherwise each name is normalised on the spot.
            // Only the count is compared, so the caller must rebuild the names whenever the
            // projects change.
            if (it != names->end() && it->second.size() == disk.shared->projects.size()) known = &it->second;
        }
        for (std::size_t i = 0; i < disk.shared->projects.size(); ++i) {
            const auto& project = disk.shared->projects[i];
            const bool found = known ? (*known)[i].find(needle) != std::string::npos
                                     : unicode::lowercased(unicode::nfc(project.name)).find(needle) != std::string::npos;
            if (found) out.push_back(RemoteMatch{disk.shared, &project});
        }
    }
    return out;
}

std::string hitPlace(const ArchiveCatalogSearchHit& hit) {
    const auto slash = hit.relativePath.rfind('/');
    // The folder part of the path: "2024/Shoot/a.mov" gives "2024/Shoot". An item directly under
    // the root has no such part, and the last component of the root path stands in for it.
    if (slash != std::string::npos && slash > 0) return hit.relativePath.substr(0, slash);
    return lastPathComponent(hit.rootPath);
}

std::string hitSizeText(const ArchiveCatalogSearchHit& hit) {
    if (hit.isFolder)
        return catalogCount(hit.fileCount) + " файлов · " + formatByteCountAtLeastZero(hit.totalBytes);
    return formatByteCountAtLeastZero(hit.totalBytes);
}

std::string hitChip(const ArchiveCatalogSearchHit& hit, std::span<const ArchiveVolumeSnapshot> archiveVolumes) {
    // The first record with this UUID names the disk; the raw UUID is shown if none is found.
    for (const auto& v : archiveVolumes)
        if (v.volumeUUID == hit.volumeUUID) return volumeDisplayTitle(v.stickerNumber, v.displayName);
    return hit.volumeUUID;
}

// ---- Duplicate shoots ---------------------------------------------------------------------------------

DuplicateCopyLook duplicateCopyLook(const DuplicateFolderGroup& group, const DuplicateFolderCopy& copy) {
    DuplicateCopyLook look;
    look.path = copy.path;
    look.stats = catalogCount(copy.fileCount) + " файлов · " + formatByteCountAtLeastZero(copy.totalBytes) +
                 " · подтверждено хэшем " + catalogDigits(copy.coveredByOthers) + " из " +
                 catalogDigits(copy.fileCount);
    // All three conditions are needed for the success colour: an empty folder proves nothing, and
    // every file must be both hashed and covered by another copy. With 12 files, 12 covered and 11
    // hashed, the line stays grey.
    const bool confirmed =
        copy.fileCount > 0 && copy.coveredByOthers == copy.fileCount && copy.hashedFiles == copy.fileCount;
    look.statsColor = confirmed ? "success" : "textTertiary";
    // The group's own check decides whether the button is enabled, separately from the colour
    // above; a refusal puts its reason in the tooltip.
    look.canKeep = group.canKeepOnly(copy.path);
    look.keepTooltip = look.canKeep ? "Остальные копии «" + group.name + "» будут перемещены в Корзину."
                                    : std::string(kDuplicateKeepOnlyRefusedText);
    return look;
}

std::string keepConfirmTitle(std::string_view groupName) {
    return "Оставить одну копию «" + std::string(groupName) + "»?";
}

std::string keepConfirmMessage(std::string_view keepPath) {
    return "Останется: " + std::string(keepPath) +
           ". Ничего не удаляется безвозвратно — копии перемещаются в Корзину этого диска, оттуда их можно вернуть.";
}

}  // namespace vandrel
