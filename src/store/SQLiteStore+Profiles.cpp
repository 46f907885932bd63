// Destination profiles (one per media track) and the legacy single-destination table that
// mirrors them: jobs refer to a `destinations` row by id, so every profile with an
// identity keeps a row of the same id there.
//
// Bookmark columns hold the opaque bytes the platform layer makes for a destination folder;
// the store keeps them and never reads them. A missing bookmark is stored as zero-length
// bytes where the column may not be NULL.
#include <string>
#include <utility>
#include <vector>

#include "store/SQLiteStore.h"

namespace vandrel {

namespace {

// Columns 0...11 of every profile read, in this order.
constexpr std::string_view kProfileColumns =
    "SELECT id,media_track,display_name,volume_uuid,expected_mount_point,destination_path,"
    "security_bookmark,filesystem,safety_reserve_bytes,temp_overhead_bytes,"
    "early_warning_hours,enabled ";

// Joins the shared column list to a FROM clause, so that each read through it gives
// decodeDestinationProfileRow the same columns at the same indexes. The list ends in a space, so
// the tail can start with FROM.
std::string profileQuery(std::string_view tail) { return std::string(kProfileColumns) + std::string(tail); }

}  // namespace

// ---- Reading ----------------------------------------------------------------------------

DestinationProfile QueuePlanningStore::decodeDestinationProfileRow(const Statement& row) {
    DestinationProfile profile;
    // Text other than "photo" reads as video, so an unknown track value falls back instead of
    // failing.
    profile.mediaTrack = row.text(1) == "photo" ? MediaTrack::photo : MediaTrack::video;
    // The identity is built only when volume, mount point, path and filesystem are all present; a
    // single NULL among them gives a profile without an identity. The bookmark takes no part in
    // this test.
    if (!row.isNull(3) && !row.isNull(4) && !row.isNull(5) && !row.isNull(7)) {
        DestinationIdentity identity;
        identity.volumeUUID = row.text(3);
        identity.expectedMountPoint = row.text(4);
        identity.destinationPath = row.text(5);
        identity.bookmarkData = row.blob(6);
        identity.filesystem = row.text(7);
        identity.safetyReserveBytes = row.int64(8);
        profile.identity = std::move(identity);
    }
    // The track has to be decoded before this, because the fallback id and the fallback display
    // name are both derived from it.
    profile.id = row.optionalText(0).value_or(DestinationProfile::idFor(profile.mediaTrack));
    profile.displayName = row.optionalText(2).value_or(std::string(archiveName(profile.mediaTrack)));
    const std::int64_t overhead = row.int64(9);
    // Zero and negative overheads become 0, so a stored -5 reads as 0 while 1 stays 1.
    profile.tempOverheadBytes = overhead < 1 ? 0 : overhead;
    const std::int64_t hours = row.int64(10);
    // Only the three warning periods 24, 48 and 72 pass through; a stored 36 reads as 48.
    profile.earlyWarningHours = (hours == 24 || hours == 48 || hours == 72) ? hours : 48;
    profile.enabled = row.int64(11) != 0;
    return profile;
}

// Takes the lock and hands over to the Locked form, which the other methods here call directly
// because they already hold the lock.
std::optional<DestinationProfile> QueuePlanningStore::loadDestinationProfile(MediaTrack track) {
    OperationLock lock(*this);
    return loadDestinationProfileLocked(track);
}

std::optional<DestinationProfile> QueuePlanningStore::loadDestinationProfileLocked(MediaTrack track) {
    // Once migration 10 is applied, a track without a row gives an empty result even if a legacy
    // destination exists. Falling back on the legacy table is left to loadDestination.
    if (hasAppliedMigrationLocked(10)) {
        Statement statement = prepare(profileQuery("FROM destination_profiles WHERE media_track=?1 LIMIT 1;"));
        statement.bindText(1, rawValue(track));
        if (!statement.step()) return std::nullopt;
        return decodeDestinationProfileRow(statement);
    }
    // Before profiles existed the single legacy destination served the video track.
    if (track != MediaTrack::video) return std::nullopt;
    auto legacy = loadLatestLegacyDestinationLocked();
    // An empty legacy table gives no profile at all, rather than a default video profile without
    // an identity.
    if (!legacy) return std::nullopt;
    return DestinationProfile::makeDefault(MediaTrack::video, std::move(legacy));
}

std::vector<DestinationProfile> QueuePlanningStore::loadDestinationProfiles() {
    OperationLock lock(*this);
    std::vector<DestinationProfile> profiles;
    if (hasAppliedMigrationLocked(10)) {
        // The CASE puts the photo profile first (0) and the others after it (1), whatever order
        // the rows were saved in.
        Statement statement = prepare(
            profileQuery("FROM destination_profiles ORDER BY CASE media_track WHEN 'photo' THEN 0 ELSE 1 END;"));
        while (statement.step()) profiles.push_back(decodeDestinationProfileRow(statement));
        return profiles;
    }
    // Before migration 10 the list has at most one entry: the legacy destination presented as a
    // video profile.
    if (auto video = loadDestinationProfileLocked(MediaTrack::video)) profiles.push_back(std::move(*video));
    return profiles;
}

std::optional<DestinationIdentity> QueuePlanningStore::loadLatestLegacyDestination() {
    OperationLock lock(*this);
    return loadLatestLegacyDestinationLocked();
}

std::optional<DestinationIdentity> QueuePlanningStore::loadLatestLegacyDestinationLocked() {
    // Both writers of this table set last_seen_at to the current time on insert and on update, so
    // the first row is the destination saved last. A bookmark refresh leaves that time alone and
    // does not change which row wins.
    Statement statement = prepare(
        "SELECT volume_uuid,expected_mount_point,destination_path,security_bookmark,filesystem,safety_reserve_bytes "
        "FROM destinations ORDER BY last_seen_at DESC LIMIT 1;");
    if (!statement.step()) return std::nullopt;
    DestinationIdentity identity;
    identity.volumeUUID = statement.text(0);
    identity.expectedMountPoint = statement.text(1);
    // A row without a path stands for the mount point itself: mount point /Volumes/A and a NULL
    // path give the destination /Volumes/A.
    identity.destinationPath = statement.optionalText(2).value_or(identity.expectedMountPoint);
    identity.bookmarkData = statement.blob(3);
    // Here a NULL filesystem becomes "unknown" and the identity survives, whereas
    // decodeDestinationProfileRow drops the whole identity in that case.
    identity.filesystem = statement.optionalText(4).value_or("unknown");
    identity.safetyReserveBytes = statement.int64(5);
    return identity;
}

std::optional<DestinationIdentity> QueuePlanningStore::loadDestination() {
    OperationLock lock(*this);
    if (hasAppliedMigrationLocked(10)) {
        // The video profile wins when it has an identity. With no profile, or one whose volume was
        // cleared, control falls through to the legacy table. The identity can be moved out
        // because the loaded profile is a local copy.
        if (auto video = loadDestinationProfileLocked(MediaTrack::video); video && video->identity) {
            return std::move(video->identity);
        }
    }
    return loadLatestLegacyDestinationLocked();
}

// Collects the folders known on one volume from profiles, legacy rows and job snapshots, and keeps
// the three lists apart so the caller can tell where a root came from. DISTINCT works within one
// list, so the same path may stand in more than one of them.
KnownDestinationRoots QueuePlanningStore::knownDestinationRoots(const std::string& volumeUUID) {
    OperationLock lock(*this);
    KnownDestinationRoots roots;
    {
        Statement statement = prepare(
            "SELECT DISTINCT destination_path FROM destination_profiles "
            "WHERE volume_uuid=?1 AND destination_path IS NOT NULL;");
        statement.bindText(1, volumeUUID);
        roots.profileRoots = textColumnLocked(statement);
    }
    {
        Statement statement = prepare(
            "SELECT DISTINCT destination_path FROM destinations WHERE volume_uuid=?1 AND destination_path IS NOT NULL;");
        statement.bindText(1, volumeUUID);
        roots.legacyRoots = textColumnLocked(statement);
    }
    {
        Statement statement = prepare(
            "SELECT DISTINCT destination_root_snapshot FROM jobs "
            "WHERE destination_volume_uuid_snapshot=?1 AND destination_root_snapshot IS NOT NULL;");
        statement.bindText(1, volumeUUID);
        roots.jobRoots = textColumnLocked(statement);
    }
    return roots;
}

// Reads the first column until the statement has no more rows. NULL values are skipped, so the
// result can be shorter than the row count. The caller holds the lock and has already bound the
// parameters.
std::vector<std::string> QueuePlanningStore::textColumnLocked(Statement& statement) {
    std::vector<std::string> values;
    while (statement.step()) {
        if (auto value = statement.optionalText(0)) values.push_back(std::move(*value));
    }
    return values;
}

std::vector<std::string> QueuePlanningStore::queryTextColumn(std::string_view sql) {
    OperationLock lock(*this);
    // Nothing is bound, so the SQL text has to be complete as passed in.
    Statement statement = prepare(sql);
    return textColumnLocked(statement);
}

std::vector<std::pair<std::string, std::optional<std::string>>>
QueuePlanningStore::queryTextPairs(std::string_view sql) {
    OperationLock lock(*this);
    Statement statement = prepare(sql);
    // The second value keeps a NULL as an empty optional, unlike textColumnLocked, which drops
    // such rows. The first value is read without a NULL check, so a query should put a column
    // there that is not NULL.
    std::vector<std::pair<std::string, std::optional<std::string>>> pairs;
    while (statement.step()) pairs.emplace_back(statement.text(0), statement.optionalText(1));
    return pairs;
}

// ---- Writing ----------------------------------------------------------------------------

void QueuePlanningStore::saveDestinationProfile(const DestinationProfile& profile) {
    OperationLock lock(*this);
    // One transaction covers the profile, its mirrored destination row, the archive volume and the
    // audit entry, so a failure in a later step does not leave a profile without its mirror.
    runTransaction([&](Tx&) { saveDestinationProfileLocked(profile); });
}

void QueuePlanningStore::saveDestinationProfile(Tx& tx, const DestinationProfile& profile) {
    // This form joins a transaction the caller has open, so that the profile can be saved together
    // with other changes; the commit stays with the caller.
    requireOwnTransaction(tx);
    saveDestinationProfileLocked(profile);
}

void QueuePlanningStore::saveDestinationProfileLocked(const DestinationProfile& profile) {
    if (!hasAppliedMigrationLocked(10)) {
        // Without the profiles table only a video profile with an identity can be kept, as a
        // legacy row. A photo profile, or one without an identity, is dropped with no error, and
        // no audit entry is written on this path.
        if (profile.mediaTrack == MediaTrack::video && profile.identity) insertLegacyDestinationLocked(*profile.identity);
        return;
    }
    {
        Statement upsert = prepare(
            "INSERT INTO destination_profiles(id,media_track,display_name,volume_uuid,expected_mount_point,"
            "destination_path,security_bookmark,filesystem,safety_reserve_bytes,temp_overhead_bytes,"
            "early_warning_hours,enabled,last_seen_at,updated_at) "
            "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,datetime('now'),datetime('now')) "
            "ON CONFLICT(id) DO UPDATE SET media_track=excluded.media_track,display_name=excluded.display_name,"
            "volume_uuid=excluded.volume_uuid,expected_mount_point=excluded.expected_mount_point,"
            "destination_path=excluded.destination_path,security_bookmark=excluded.security_bookmark,"
            "filesystem=excluded.filesystem,safety_reserve_bytes=excluded.safety_reserve_bytes,"
            "temp_overhead_bytes=excluded.temp_overhead_bytes,early_warning_hours=excluded.early_warning_hours,"
            "enabled=excluded.enabled,last_seen_at=excluded.last_seen_at,updated_at=excluded.updated_at;");
        // Parameters follow the order of kProfileColumns, shifted by one: the bookmark is column 6
        // when read and parameter 7 here. A new column has to be added in both places.
        upsert.bindText(1, profile.id).bindText(2, rawValue(profile.mediaTrack)).bindText(3, profile.displayName);
        if (const auto& identity = profile.identity) {
            upsert.bindText(4, identity->volumeUUID)
                .bindText(5, identity->expectedMountPoint)
                .bindText(6, identity->destinationPath)
                .bindBlob(7, identity->bookmarkData)
                .bindText(8, identity->filesystem)
                .bindInt(9, identity->safetyReserveBytes);
        } else {
            // The NULLs make decodeDestinationProfileRow return the profile without an identity.
            // The reserve is written as 0 instead of NULL.
            upsert.bindNull(4).bindNull(5).bindNull(6).bindNull(7).bindNull(8).bindInt(9, 0);
        }
        upsert.bindInt(10, profile.tempOverheadBytes)
            .bindInt(11, static_cast<std::int32_t>(profile.earlyWarningHours))
            .bindBool(12, profile.enabled);
        upsert.run();
    }
    // When the identity was cleared, this block is skipped and a destinations row from an earlier
    // save stays, so jobs that refer to it by id still find it.
    if (const auto& identity = profile.identity) {
        upsertDestinationRowLocked(profile.id, *identity);
        // The archive volume calls work from the volume UUID, so they need an identity as well as
        // migration 11.
        if (hasAppliedMigrationLocked(11)) {
            adoptArchiveVolumeFromCatalogLocked(identity->volumeUUID, identity->expectedMountPoint);
            insertArchiveVolumeLocked(*identity);
            ensureVolumeStickerNumberLocked(identity->volumeUUID);
        }
    }
    // Written inside the caller's transaction, so the entry disappears if the save is rolled back.
    // The volumeConfigured value tells a profile with a volume from one that was cleared.
    Statement audit = prepare(
        "INSERT INTO audit_log(timestamp,actor,event_type,entity_type,entity_id,details_json) "
        "VALUES(datetime('now'),'manager','destination_profile_saved','destination_profile',?1,"
        "json_object('mediaTrack',?2,'enabled',?3,'volumeConfigured',?4,'cloudMutation',false));");
    audit.bindText(1, profile.id)
        .bindText(2, rawValue(profile.mediaTrack))
        .bindBool(3, profile.enabled)
        .bindBool(4, profile.identity.has_value());
    audit.run();
}

void QueuePlanningStore::upsertDestinationRow(Tx& tx, const std::string& id,
                                              const DestinationIdentity& identity) {
    requireOwnTransaction(tx);
    upsertDestinationRowLocked(id, identity);
}

void QueuePlanningStore::upsertDestinationRowLocked(const std::string& id,
                                                    const DestinationIdentity& identity) {
    // On a conflict every column but the id is replaced, volume and path included, because the id
    // belongs to the profile and the profile may move. If a profile goes from volume A to volume
    // B, the same row then describes B.
    Statement upsert = prepare(
        "INSERT INTO destinations(id,volume_uuid,expected_mount_point,security_bookmark,filesystem,"
        "safety_reserve_bytes,last_seen_at,destination_path) VALUES(?1,?2,?3,?4,?5,?6,datetime('now'),?7) "
        "ON CONFLICT(id) DO UPDATE SET volume_uuid=excluded.volume_uuid,"
        "expected_mount_point=excluded.expected_mount_point,security_bookmark=excluded.security_bookmark,"
        "filesystem=excluded.filesystem,safety_reserve_bytes=excluded.safety_reserve_bytes,"
        "last_seen_at=excluded.last_seen_at,destination_path=excluded.destination_path;");
    upsert.bindText(1, id)
        .bindText(2, identity.volumeUUID)
        .bindText(3, identity.expectedMountPoint)
        .bindBlob(4, identity.bookmarkData)
        .bindText(5, identity.filesystem)
        .bindInt(6, identity.safetyReserveBytes)
        .bindText(7, identity.destinationPath);
    upsert.run();
}

void QueuePlanningStore::insertLegacyDestinationLocked(const DestinationIdentity& identity) {
    // Keyed by the volume; an existing row keeps its first destination path.
    Statement upsert = prepare(
        "INSERT INTO destinations(id,volume_uuid,expected_mount_point,security_bookmark,filesystem,"
        "safety_reserve_bytes,last_seen_at,destination_path) VALUES(?1,?2,?3,?4,?5,?6,datetime('now'),?7) "
        "ON CONFLICT(id) DO UPDATE SET expected_mount_point=excluded.expected_mount_point,"
        "security_bookmark=excluded.security_bookmark,filesystem=excluded.filesystem,"
        "safety_reserve_bytes=excluded.safety_reserve_bytes,last_seen_at=excluded.last_seen_at;");
    // The volume UUID is bound twice, as row id and as volume, so saving the same volume again
    // updates one row. Profile rows in this table use the profile's id instead.
    upsert.bindText(1, identity.volumeUUID)
        .bindText(2, identity.volumeUUID)
        .bindText(3, identity.expectedMountPoint)
        .bindBlob(4, identity.bookmarkData)
        .bindText(5, identity.filesystem)
        .bindInt(6, identity.safetyReserveBytes)
        .bindText(7, identity.destinationPath);
    upsert.run();
}

void QueuePlanningStore::saveDestination(const DestinationIdentity& identity) {
    OperationLock lock(*this);
    // Both writes succeed or fail together. After migration 10 this leaves two destinations rows,
    // one keyed by the volume and one by the profile id, and the saved profile's other fields are
    // replaced by what makeDefault gives.
    runTransaction([&](Tx&) {
        insertLegacyDestinationLocked(identity);
        if (hasAppliedMigrationLocked(10)) {
            saveDestinationProfileLocked(DestinationProfile::makeDefault(MediaTrack::video, identity));
        }
    });
}

void QueuePlanningStore::refreshSecurityBookmark(const std::string& volumeUUID,
                                                 const std::string& destinationRoot, const Bytes& bookmark) {
    OperationLock lock(*this);
    // The bookmark is copied in three tables, and all of them have to get the new bytes. Rows
    // match on volume and root together, since one volume can hold several destination folders.
    // The statements share one parameter order so the loop can bind them alike.
    static constexpr std::string_view kUpdates[] = {
        "UPDATE destination_profiles SET security_bookmark=?1 WHERE volume_uuid=?2 AND destination_path=?3;",
        "UPDATE destinations SET security_bookmark=?1 WHERE volume_uuid=?2 AND destination_path=?3;",
        "UPDATE jobs SET destination_security_bookmark_snapshot=?1 "
        "WHERE destination_volume_uuid_snapshot=?2 AND destination_root_snapshot=?3;",
    };
    for (std::string_view sql : kUpdates) {
        Statement update = prepare(sql);
        update.bindBlob(1, bookmark).bindText(2, volumeUUID).bindText(3, destinationRoot);
        update.run();
    }
}

}  // namespace vandrel
