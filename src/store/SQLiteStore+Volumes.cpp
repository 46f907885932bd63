// Archive volumes: the register of archive disks, their sticker numbers and the read
// models of the disk screens (volume list, top-level folders, scan roots, folder browser).
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/ArchiveVolume.h"
#include "model/TextHelpers.h"
#include "store/SQLiteStore.h"
#include "support/Unicode.h"

namespace vandrel {

namespace {

// These three texts replace NULL columns when the read models are filled; reading does not write
// them back. The register itself also stores 'unknown' when a disk is adopted from a catalog row
// without a filesystem.
constexpr std::string_view kUnnamedVolume = "Archive disk";
constexpr std::string_view kUnknownFilesystem = "unknown";
constexpr std::string_view kRootFolderName = "(root)";

// A NULL column gives no time at all, so a disk that has not completed a scan is distinct from one
// with an old scan.
std::optional<SystemTime> storedTime(const Statement& row, int column) {
    const auto text = row.optionalText(column);
    if (!text) return std::nullopt;
    return StoreCore::parseTimestamp(*text);
}

// The number at the start of a sticker text: its leading run of number characters read as
// a decimal integer. Number characters that are not ASCII digits do not read as one.
std::optional<std::int64_t> leadingStickerNumber(std::string_view sticker) {
    std::string digits;
    // Stops at the first character that is not a number character: "12-video" gives 12, while "A7"
    // collects nothing and gives no number.
    for (const auto& character : text::graphemes(text::trimmedSpacesAndTabs(sticker))) {
        if (!text::isNumberCharacter(character)) break;
        digits += character;
    }
    if (digits.empty()) return std::nullopt;
    // One number character outside 0 to 9 rejects the whole run; the ASCII digits before it are
    // not used on their own.
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // A run too large for 64 bits is reported as an error by from_chars. Such a sticker then has
    // no number and blocks none in nextFreeStickerNumberLocked.
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// The word that says which tracks a disk serves, from group_concat(DISTINCT media_track).
std::optional<std::string> trackWord(const std::string& concatenated) {
    // The set removes repeated tracks. "video,photo" gives "photo+video", "video" gives "video",
    // and an empty text or a single unknown track gives no word.
    std::set<std::string> tracks;
    for (auto& piece : text::splitNonEmpty(concatenated, ',')) tracks.insert(std::move(piece));
    if (tracks.size() >= 2) return std::string("photo+video");
    if (tracks.size() == 1) {
        const std::string& only = *tracks.begin();
        if (only == "video" || only == "photo") return only;
    }
    return std::nullopt;
}

// The last component of a mount path ("/media/u/Disk/" gives "Disk", "/" gives "/").
std::string lastPathComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    // The loop above stops at one character, so a path of slashes alone ends as "/" and is
    // returned here; the code below would turn it into an empty name. An empty path gives an empty
    // result, which insertArchiveVolumeLocked replaces by the volume UUID.
    if (path == "/") return "/";
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Length of a text in Unicode scalars (the unit of SQLite's substr and length).
std::int64_t scalarCount(std::string_view text) {
    std::int64_t count = 0;
    // In UTF-8 the continuation bytes have the bit pattern 10xxxxxx, so counting the other bytes
    // counts the scalars. "é/" with a two-byte é has 3 bytes and gives 2.
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++count;
    return count;
}

}  // namespace

// ---- Read models ------------------------------------------------------------------------

std::vector<ArchiveVolumeSnapshot> QueuePlanningStore::loadArchiveVolumes() {
    OperationLock lock(*this);
    return loadArchiveVolumesLocked();
}

// For callers that already hold the lock. Disks come most recently seen first, and a registered
// disk without indexed files still appears, with zero counts.
std::vector<ArchiveVolumeSnapshot> QueuePlanningStore::loadArchiveVolumesLocked() {
    // Each figure has its own subquery. Joining files and matches directly would multiply the rows
    // and inflate the counts and the byte sum. The matched files are counted once each, however
    // many local copies match them, and without regard to present.
    Statement statement = prepare(
        "SELECT v.volume_uuid,v.display_name,v.sticker_number,v.mount_path,v.filesystem,"
        "(SELECT count(DISTINCT f.root_path) FROM local_archive_files f WHERE f.volume_uuid=v.volume_uuid AND f.present=1),"
        "(SELECT count(*) FROM local_archive_files f WHERE f.volume_uuid=v.volume_uuid AND f.present=1),"
        "(SELECT COALESCE(sum(f.size),0) FROM local_archive_files f WHERE f.volume_uuid=v.volume_uuid AND f.present=1),"
        "(SELECT count(DISTINCT m.cloud_file_id) FROM local_cloud_matches m WHERE m.volume_uuid=v.volume_uuid),"
        "v.last_scan_completed_at "
        "FROM archive_volumes v ORDER BY v.last_seen_at DESC;");
    std::vector<ArchiveVolumeSnapshot> volumes;
    while (statement.step()) {
        ArchiveVolumeSnapshot volume;
        volume.volumeUUID = statement.text(0);
        volume.displayName = statement.optionalText(1).value_or(std::string(kUnnamedVolume));
        volume.stickerNumber = statement.optionalText(2);
        volume.mountPath = statement.text(3);
        volume.filesystem = statement.optionalText(4).value_or(std::string(kUnknownFilesystem));
        volume.roots = statement.int64(5);
        volume.presentFiles = statement.int64(6);
        volume.presentBytes = statement.int64(7);
        volume.matchedCloudFiles = statement.int64(8);
        volume.lastScanCompletedAt = storedTime(statement, 9);
        volumes.push_back(std::move(volume));
    }
    return volumes;
}

std::vector<ArchiveFolderSnapshot> QueuePlanningStore::loadArchiveTopLevelFolders(std::int64_t limit) {
    // The bounds also matter for low values, because SQLite treats a negative LIMIT as no limit. A
    // limit of -5 or 0 becomes 1, and 50000 becomes 10000.
    const std::int64_t clamped = std::clamp<std::int64_t>(limit, 1, 10000);
    OperationLock lock(*this);
    // The root is part of the grouping, so a folder name that occurs under two scan roots of one
    // disk gives two entries. The join leaves out files whose volume is not registered. The limit
    // applies after sorting, so the first folders by name are the ones kept.
    Statement statement = prepare(
        "SELECT f.volume_uuid,v.display_name,v.sticker_number,f.root_path,f.top_level_folder,"
        "count(*),COALESCE(sum(f.size),0),max(f.last_seen_at) "
        "FROM local_archive_files f JOIN archive_volumes v ON v.volume_uuid=f.volume_uuid "
        "WHERE f.present=1 "
        "GROUP BY f.volume_uuid,f.root_path,f.top_level_folder "
        "ORDER BY f.top_level_folder COLLATE NOCASE,v.display_name COLLATE NOCASE LIMIT ?1;");
    statement.bindInt(1, clamped);
    std::vector<ArchiveFolderSnapshot> folders;
    while (statement.step()) {
        ArchiveFolderSnapshot folder;
        folder.volumeUUID = statement.text(0);
        folder.volumeDisplayName = statement.optionalText(1).value_or(std::string(kUnnamedVolume));
        folder.stickerNumber = statement.optionalText(2);
        folder.rootPath = statement.text(3);
        // Files with no top-level folder form a group of their own with a NULL name, shown under
        // this label.
        folder.folderName = statement.optionalText(4).value_or(std::string(kRootFolderName));
        folder.fileCount = statement.int64(5);
        folder.totalBytes = statement.int64(6);
        folder.lastSeenAt = storedTime(statement, 7);
        folders.push_back(std::move(folder));
    }
    return folders;
}

std::vector<ArchiveCatalogRoot> QueuePlanningStore::loadArchiveVolumeRoots(const std::string& volumeUUID) {
    OperationLock lock(*this);
    // The roots are derived from the present files, not from the scans. A root whose files are all
    // gone does not appear, and an unknown volume gives an empty list.
    Statement statement = prepare(
        "SELECT root_path,count(*),COALESCE(sum(size),0) FROM local_archive_files "
        "WHERE volume_uuid=?1 AND present=1 GROUP BY root_path ORDER BY root_path COLLATE NOCASE;");
    statement.bindText(1, volumeUUID);
    std::vector<ArchiveCatalogRoot> roots;
    while (statement.step()) {
        roots.push_back(ArchiveCatalogRoot{volumeUUID, statement.text(0), statement.int64(1), statement.int64(2)});
    }
    return roots;
}

// Builds one level of a folder tree from the flat list of relative paths. An empty folderPath
// lists the root. A folder exists here only through the present files below it, so an empty or
// unknown folder gives an empty list.
std::vector<ArchiveCatalogEntry> QueuePlanningStore::loadArchiveFolderListing(const std::string& volumeUUID,
                                                                              const std::string& rootPath,
                                                                              const std::string& folderPath) {
    // The trailing slash keeps siblings with a common beginning apart: listing "Trip" must not
    // take in files from "Trip2".
    const std::string prefix = folderPath.empty() ? std::string() : folderPath + "/";
    // SQLite's substr and length count characters, not bytes. With the byte length, a prefix
    // containing non-ASCII letters would be compared and cut at the wrong place.
    const std::int64_t n = scalarCount(prefix);
    OperationLock lock(*this);
    // For "Trip" the prefix is "Trip/" and ?4 is 5. The files Trip/a.jpg, Trip/Day1/b.jpg and
    // Trip/Day1/c.jpg leave the rests a.jpg, Day1/b.jpg and Day1/c.jpg, which become the folder
    // Day1 with 2 files, followed by the file a.jpg. Comparing with substr instead of LIKE keeps %
    // and _ in folder names literal and the match case-sensitive.
    Statement statement = prepare(
        "WITH scoped AS (SELECT substr(relative_path,?4+1) AS rest,size,modification_time,absolute_path,content_hash "
        "FROM local_archive_files WHERE volume_uuid=?1 AND root_path=?2 AND present=1 "
        "AND substr(relative_path,1,?4)=?3 AND length(relative_path)>?4) "
        "SELECT CASE WHEN instr(rest,'/')>0 THEN substr(rest,1,instr(rest,'/')-1) ELSE rest END AS name,"
        "CASE WHEN instr(rest,'/')>0 THEN 1 ELSE 0 END AS is_folder,"
        "count(*),COALESCE(sum(size),0),max(modification_time),max(absolute_path),max(content_hash) "
        "FROM scoped GROUP BY name,is_folder ORDER BY is_folder DESC,name COLLATE NOCASE;");
    statement.bindText(1, volumeUUID).bindText(2, rootPath).bindText(3, prefix).bindInt(4, n);
    std::vector<ArchiveCatalogEntry> entries;
    while (statement.step()) {
        ArchiveCatalogEntry entry;
        entry.volumeUUID = volumeUUID;
        entry.rootPath = rootPath;
        entry.name = statement.text(0);
        // Full path below the root, so a folder entry's relativePath can be passed back as
        // folderPath to open the next level.
        entry.relativePath = prefix + entry.name;
        const bool isFolder = statement.int64(1) == 1;
        entry.kind = isFolder ? ArchiveCatalogEntry::Kind::folder : ArchiveCatalogEntry::Kind::file;
        entry.fileCount = statement.int64(2);
        entry.totalBytes = statement.int64(3);
        // For a folder this is the newest modification time of the files below it, at any depth.
        entry.modificationTime = statement.optionalReal(4);
        // For a folder, the max() of path and hash comes from some file inside it and says nothing
        // about the folder, so both stay unset. An empty stored hash is treated like none, which
        // spares callers a second test.
        if (!isFolder) {
            entry.absolutePath = statement.optionalText(5);
            entry.contentHash = statement.optionalText(6);
            if (entry.contentHash && entry.contentHash->empty()) entry.contentHash.reset();
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

// ---- Sticker numbers ----------------------------------------------------------------------

void QueuePlanningStore::setVolumeStickerNumber(const std::string& volumeUUID,
                                                const std::optional<std::string>& sticker) {
    // Stays empty for no sticker as well as for one made of blanks, and is then stored as NULL,
    // which removes the sticker. " 12 " is stored as "12".
    std::optional<std::string> stored;
    if (sticker) {
        std::string trimmed = unicode::trimmed(*sticker);
        if (!trimmed.empty()) stored = std::move(trimmed);
    }
    OperationLock lock(*this);
    // Also renews last_seen_at, which moves the disk to the front of the volume list. The number
    // is not compared with those of other disks, and an unregistered volume simply updates no row.
    Statement statement =
        prepare("UPDATE archive_volumes SET sticker_number=?1,last_seen_at=datetime('now') WHERE volume_uuid=?2;");
    statement.bindText(1, stored).bindText(2, volumeUUID);
    statement.run();
}

std::string QueuePlanningStore::nextFreeStickerNumber() {
    OperationLock lock(*this);
    return nextFreeStickerNumberLocked();
}

// For callers that already hold the lock. Gives the smallest number from 1 upwards that no counted
// disk uses: with 1, 2 and 4 taken, the result is 3. Nothing is reserved, so the caller must store
// the number before it lets go of the lock.
std::string QueuePlanningStore::nextFreeStickerNumberLocked() {
    // A local disk counts unless the catalog lists it as retired; every disk the catalog
    // lists as active counts, also one this computer has never seen.
    Statement statement = prepare(
        "SELECT v.sticker_number FROM archive_volumes v WHERE v.sticker_number IS NOT NULL "
        "AND NOT EXISTS (SELECT 1 FROM catalog_known_volumes k WHERE k.volume_uuid=v.volume_uuid AND k.retired=1) "
        "UNION ALL SELECT sticker_number FROM catalog_known_volumes WHERE sticker_number IS NOT NULL AND retired=0;");
    std::set<std::int64_t> used;
    while (statement.step()) {
        // Only the leading number counts, so "3 video" blocks 3 for photo disks too. Stickers
        // without a leading number block nothing. The set absorbs the duplicates that UNION ALL
        // yields for a disk found both in the register and in the catalog.
        if (const auto number = leadingStickerNumber(statement.text(0))) used.insert(*number);
    }
    std::int64_t candidate = 1;
    while (used.count(candidate)) ++candidate;
    // The dereference relies on normalizedStickerNumber giving a value for a plain positive number
    // without a track word.
    return *normalizedStickerNumber(std::to_string(candidate), std::nullopt);
}

std::optional<std::string> QueuePlanningStore::catalogStickerNumber(const std::string& volumeUUID) {
    OperationLock lock(*this);
    return catalogStickerNumberLocked(volumeUUID);
}

// For callers that already hold the lock. The retired flag is not consulted, so a disk that the
// catalog lists as retired still gets its recorded sticker back.
std::optional<std::string> QueuePlanningStore::catalogStickerNumberLocked(const std::string& volumeUUID) {
    Statement statement = prepare(
        "SELECT sticker_number FROM catalog_known_volumes "
        "WHERE volume_uuid=?1 AND sticker_number IS NOT NULL AND sticker_number<>'';");
    statement.bindText(1, volumeUUID);
    if (!statement.step()) return std::nullopt;
    // The SQL excludes NULL and the empty text, but not a sticker of blanks; that one ends here as
    // no sticker.
    std::string sticker = unicode::trimmed(statement.text(0));
    if (sticker.empty()) return std::nullopt;
    return sticker;
}

void QueuePlanningStore::ensureVolumeStickerNumber(const std::string& volumeUUID) {
    OperationLock lock(*this);
    ensureVolumeStickerNumberLocked(volumeUUID);
}

// For use inside a transaction the caller has opened, so that the sticker and its audit row are
// committed or rolled back together with the caller's other changes.
void QueuePlanningStore::ensureVolumeStickerNumber(Tx& tx, const std::string& volumeUUID) {
    requireOwnTransaction(tx);
    ensureVolumeStickerNumberLocked(volumeUUID);
}

// For callers that already hold the lock. It writes only if the disk is registered, serves at
// least one enabled destination and has no sticker yet, so calling it again changes nothing. A
// sticker recorded in the catalog takes precedence over a new number.
void QueuePlanningStore::ensureVolumeStickerNumberLocked(const std::string& volumeUUID) {
    std::string currentSticker;
    std::int64_t enabledProfiles = 0;
    std::string tracks;
    {
        // The inner block ends this read before the updates below begin. Both subqueries look at
        // enabled profiles only, so a disabled destination neither earns the disk a sticker nor
        // adds its track to the word.
        Statement statement = prepare(
            "SELECT COALESCE(v.sticker_number,''),"
            "(SELECT count(*) FROM destination_profiles d WHERE d.volume_uuid=v.volume_uuid AND d.enabled=1),"
            "(SELECT group_concat(DISTINCT d.media_track) FROM destination_profiles d "
            "WHERE d.volume_uuid=v.volume_uuid AND d.enabled=1) "
            "FROM archive_volumes v WHERE v.volume_uuid=?1;");
        statement.bindText(1, volumeUUID);
        if (!statement.step()) return;  // not registered
        currentSticker = statement.text(0);
        enabledProfiles = statement.int64(1);
        tracks = statement.text(2);
    }
    if (enabledProfiles < 1) return;
    // An existing sticker stays, whatever its text. One made only of blanks counts as none and is
    // replaced.
    if (!unicode::trimmed(currentSticker).empty()) return;

    // Taking the catalog's number first keeps the register in line with the label already recorded
    // for this disk. The audit event is 'adopted' with source 'catalog', which sets it apart from
    // a newly assigned number.
    if (const auto adopted = catalogStickerNumberLocked(volumeUUID)) {
        Statement update = prepare("UPDATE archive_volumes SET sticker_number=?1 WHERE volume_uuid=?2;");
        update.bindText(1, *adopted).bindText(2, volumeUUID);
        update.run();
        Statement audit = prepare(
            "INSERT INTO audit_log(timestamp,actor,event_type,entity_type,entity_id,details_json) "
            "VALUES(datetime('now'),'system','archive_volume_sticker_adopted','archive_volume',?1,"
            "json_object('stickerNumber',?2,'source','catalog','cloudMutation',false));");
        audit.bindText(1, volumeUUID).bindText(2, *adopted);
        audit.run();
        return;
    }

    // The free number is combined with the track word of the enabled profiles, for example 3 with
    // "photo+video" for a disk that serves both tracks. An unknown single track adds no word.
    const std::optional<std::string> sticker = normalizedStickerNumber(nextFreeStickerNumberLocked(), trackWord(tracks));
    Statement update = prepare("UPDATE archive_volumes SET sticker_number=?1 WHERE volume_uuid=?2;");
    update.bindText(1, sticker).bindText(2, volumeUUID);
    update.run();
    Statement audit = prepare(
        "INSERT INTO audit_log(timestamp,actor,event_type,entity_type,entity_id,details_json) "
        "VALUES(datetime('now'),'system','archive_volume_sticker_assigned','archive_volume',?1,"
        "json_object('stickerNumber',?2,'cloudMutation',false));");
    audit.bindText(1, volumeUUID).bindText(2, sticker);
    audit.run();
}

// ---- Registration -------------------------------------------------------------------------

bool QueuePlanningStore::adoptArchiveVolumeFromCatalog(const std::string& volumeUUID,
                                                       const std::string& mountPath) {
    OperationLock lock(*this);
    bool created = false;
    // One transaction for the new row and its audit entry, so neither can be stored without the
    // other. The flag is set inside the lambda and returned after the transaction has ended.
    runTransaction([&](Tx&) { created = adoptArchiveVolumeFromCatalogLocked(volumeUUID, mountPath); });
    return created;
}

bool QueuePlanningStore::adoptArchiveVolumeFromCatalog(Tx& tx, const std::string& volumeUUID,
                                                       const std::string& mountPath) {
    requireOwnTransaction(tx);
    return adoptArchiveVolumeFromCatalogLocked(volumeUUID, mountPath);
}

// For callers that hold the lock and have a transaction open. Returns true only if this call
// created the row; false means that the catalog does not know the disk or that it is registered
// already.
bool QueuePlanningStore::adoptArchiveVolumeFromCatalogLocked(const std::string& volumeUUID,
                                                             const std::string& mountPath) {
    // Name, sticker and filesystem come from the catalog, but the mount path comes from the
    // caller. NOT EXISTS leaves a registered disk as it is.
    Statement insert = prepare(
        "INSERT INTO archive_volumes(volume_uuid,display_name,sticker_number,mount_path,filesystem,first_seen_at,last_seen_at) "
        "SELECT k.volume_uuid,k.display_name,k.sticker_number,?2,COALESCE(k.filesystem,'unknown'),datetime('now'),datetime('now') "
        "FROM catalog_known_volumes k WHERE k.volume_uuid=?1 "
        "AND NOT EXISTS (SELECT 1 FROM archive_volumes v WHERE v.volume_uuid=k.volume_uuid);");
    insert.bindText(1, volumeUUID).bindText(2, mountPath);
    // No inserted row means nothing was adopted, so no audit row is written either.
    if (insert.run() <= 0) return false;
    Statement audit = prepare(
        "INSERT INTO audit_log(timestamp,actor,event_type,entity_type,entity_id,details_json) "
        "VALUES(datetime('now'),'system','archive_volume_adopted_from_catalog','archive_volume',?1,"
        "json_object('mountPath',?2,'cloudMutation',false));");
    audit.bindText(1, volumeUUID).bindText(2, mountPath);
    audit.run();
    return true;
}

// Registers a disk from its identity alone, without a sticker; ensureVolumeStickerNumberLocked can
// supply one later. On conflict nothing is changed, so an existing row keeps its name, mount path
// and filesystem.
void QueuePlanningStore::insertArchiveVolumeLocked(const DestinationIdentity& identity) {
    // The mount point "/media/u/Disk" gives the name "Disk". An empty mount point gives no name,
    // and the UUID takes its place.
    std::string name = lastPathComponent(identity.expectedMountPoint);
    if (name.empty()) name = identity.volumeUUID;
    Statement insert = prepare(
        "INSERT INTO archive_volumes(volume_uuid,display_name,mount_path,filesystem,first_seen_at,last_seen_at) "
        "VALUES(?1,?2,?3,?4,datetime('now'),datetime('now')) ON CONFLICT(volume_uuid) DO NOTHING;");
    insert.bindText(1, identity.volumeUUID)
        .bindText(2, name)
        .bindText(3, identity.expectedMountPoint)
        .bindText(4, identity.filesystem);
    insert.run();
}

void QueuePlanningStore::registerArchiveVolume(const DestinationIdentity& identity) {
    OperationLock lock(*this);
    registerArchiveVolumeLocked(identity);
}

void QueuePlanningStore::registerArchiveVolumeLocked(const DestinationIdentity& identity) {
    // The catalog's record first, so that a disk it knows keeps its name and sticker.
    runTransaction([&](Tx&) { adoptArchiveVolumeFromCatalogLocked(identity.volumeUUID, identity.expectedMountPoint); });
    // Takes effect only for a disk that is neither in the catalog nor registered. After a
    // successful adoption the row exists and this insert does nothing.
    insertArchiveVolumeLocked(identity);
}

// The same two steps as the locked variant, but inside the caller's transaction instead of a
// transaction of its own for the adoption.
void QueuePlanningStore::registerArchiveVolume(Tx& tx, const DestinationIdentity& identity) {
    requireOwnTransaction(tx);
    adoptArchiveVolumeFromCatalogLocked(identity.volumeUUID, identity.expectedMountPoint);
    insertArchiveVolumeLocked(identity);
}

void QueuePlanningStore::registerConfiguredArchiveVolumes() {
    OperationLock lock(*this);
    // Until migration 11 has been applied, the call does nothing at all.
    if (!hasAppliedMigrationLocked(11)) return;
    // One disk may serve several tracks. The first pass registers it and builds the sticker from
    // all its enabled profiles; the next pass finds both in place and changes nothing.
    for (MediaTrack track : kAllMediaTracks) {
        const auto profile = loadDestinationProfileLocked(track);
        if (!profile || !profile->enabled || !profile->identity) continue;
        registerArchiveVolumeLocked(*profile->identity);
        // Must follow the registration, since a disk without a row in archive_volumes is skipped
        // there and would get no sticker.
        ensureVolumeStickerNumberLocked(profile->identity->volumeUUID);
    }
}

std::optional<std::string> QueuePlanningStore::knownMountPath(const std::string& volumeUUID) {
    OperationLock lock(*this);
    // The register's row is listed first and LIMIT 1 keeps a single row, so the expected mount
    // point of a profile serves disks that are configured but not registered. A NULL path in the
    // chosen row gives no path, the same as an unknown disk.
    Statement statement = prepare(
        "SELECT mount_path FROM archive_volumes WHERE volume_uuid=?1 "
        "UNION ALL SELECT expected_mount_point FROM destination_profiles WHERE volume_uuid=?1 LIMIT 1;");
    statement.bindText(1, volumeUUID);
    if (!statement.step()) return std::nullopt;
    return statement.optionalText(0);
}

}  // namespace vandrel
