/*
 * Tells the list models how to read each record type: what identifies a row, which roles QML can
 * bind to, and which number tracks its time-dependent values. RecordListModel calls id and timeKey
 * while assign diffs rows, and reads the role tables in roleNames and data. A role's number is its
 * place in the plain table, continued into the derived one, so table order matters. The tables are
 * built on first use and then shared by all models of that type.
 */
#include "app_model/RowFaces.h"

#include "app_model/QmlFace.h"

namespace vandrel {

namespace {
// One role per field: the role's name is the field's name, its value the field's face.
#define ROLE(T, field) Role<T>{#field, [](const T& r) { return toQmlVariant(r.field); }}

// One empty table per T, static because it is returned by reference. With it, data() finds no
// derived role and gives an invalid QVariant for numbers past the plain roles.
template <class T>
const DerivedRoleTable<T>& noDerivedRoles() {
    static const DerivedRoleTable<T> none;
    return none;
}
}  // namespace

// assign matches old and new rows by this key: a record whose id changes is removed and inserted
// as another row, not updated in place.
std::string RowFace<QueueSnapshot>::id(const QueueSnapshot& row) { return row.id; }
const RoleTable<QueueSnapshot>& RowFace<QueueSnapshot>::roles() {
    using T = QueueSnapshot;
    static const RoleTable<T> table{
        ROLE(T, id), ROLE(T, projectID), ROLE(T, projectName), ROLE(T, eventDate), ROLE(T, fallbackDateReason),
        ROLE(T, state), ROLE(T, currentFile), ROLE(T, currentChunk), ROLE(T, chunkCount), ROLE(T, bytesCompleted),
        ROLE(T, bytesTotal), ROLE(T, speedBytesPerSecond), ROLE(T, etaSeconds), ROLE(T, lastActivityAt),
        ROLE(T, lastByteAt), ROLE(T, retryAt), ROLE(T, retryCount), ROLE(T, lastError),
        ROLE(T, durableBytesCompleted), ROLE(T, lastVerifiedAt), ROLE(T, selectedFiles), ROLE(T, verifiedFiles),
        ROLE(T, mediaTrack), ROLE(T, destinationProfileID), ROLE(T, bufferBytes), ROLE(T, bufferCapacity),
        ROLE(T, pipelinePhase), ROLE(T, pendingVerifications)};
    return table;
}
// For an otherwise equal row, assign sends dataChanged only when this key differs, so it has to
// follow all four derived roles below. A derived role that gains another input from the context
// needs that input in the key too, or the list keeps showing the old value.
std::uint64_t RowFace<QueueSnapshot>::timeKey(const QueueSnapshot& row, const QueueRowContext& context) {
    return queueJobStatusKey(row, context);
}
const DerivedRoleTable<QueueSnapshot>& RowFace<QueueSnapshot>::derived() {
    using C = QueueRowContext;
    // data() passes the context stored by the last assign, not the current time, so a row's
    // derived roles agree with each other and with its key however late QML reads them. The 28
    // plain roles fill offsets 0 to 27, so statusTitle is offset 28, role Qt::UserRole + 29.
    static const DerivedRoleTable<QueueSnapshot> table{
        {"statusTitle", [](const QueueSnapshot& r, const C& c) { return QVariant(toQml(r.statusTitle(c.now))); }},
        {"recentTransferActivity",
         [](const QueueSnapshot& r, const C& c) { return QVariant(r.hasRecentTransferActivity(c.now)); }},
        {"statusWord",
         [](const QueueSnapshot& r, const C& c) {
             // The length is passed along because a string_view need not end in a null character.
             const std::string_view word = queueJobStatusWord(r, c);
             return QVariant(QString::fromUtf8(word.data(), qsizetype(word.size())));
         }},
        {"statusColor",
         [](const QueueSnapshot& r, const C& c) {
             const std::string_view token = rawValue(queueJobStatusColor(r, c));
             return QVariant(QString::fromUtf8(token.data(), qsizetype(token.size())));
         }}};
    return table;
}

// A constant key fits a row without derived roles: old and new keys are both 0, so the record's ==
// alone decides whether it changed.
std::uint64_t RowFace<QueueFileSnapshot>::timeKey(const QueueFileSnapshot&, SystemTime) { return 0; }
std::string RowFace<QueueFileSnapshot>::id(const QueueFileSnapshot& row) { return row.id; }
const RoleTable<QueueFileSnapshot>& RowFace<QueueFileSnapshot>::roles() {
    using T = QueueFileSnapshot;
    // statusText comes from a method yet is a plain role, since it needs only the row and no time;
    // it is announced when the row compares unequal.
    static const RoleTable<T> table{
        ROLE(T, id),          ROLE(T, projectID),       ROLE(T, displayPath), ROLE(T, size),
        ROLE(T, included),    ROLE(T, exclusionReason), ROLE(T, verificationState),
        ROLE(T, durableBytes), ROLE(T, isCurrent),      ROLE(T, localPath),   ROLE(T, localFileExists),
        ROLE(T, localStatus), ROLE(T, duplicateOfPath),
        Role<T>{"statusText", [](const T& r) { return QVariant(toQml(r.statusText())); }}};
    return table;
}
const DerivedRoleTable<QueueFileSnapshot>& RowFace<QueueFileSnapshot>::derived() {
    return noDerivedRoles<QueueFileSnapshot>();
}

std::uint64_t RowFace<InventoryRow>::timeKey(const InventoryRow&, SystemTime) { return 0; }
std::string RowFace<InventoryRow>::id(const InventoryRow& row) { return row.id; }
const RoleTable<InventoryRow>& RowFace<InventoryRow>::roles() {
    using T = InventoryRow;
    static const RoleTable<T> table{ROLE(T, id),         ROLE(T, projectName), ROLE(T, eventDate),
                                    ROLE(T, sourceLabels), ROLE(T, cloudFiles), ROLE(T, cloudBytes),
                                    ROLE(T, localFiles), ROLE(T, localBytes),  ROLE(T, status)};
    return table;
}
const DerivedRoleTable<InventoryRow>& RowFace<InventoryRow>::derived() { return noDerivedRoles<InventoryRow>(); }

std::uint64_t RowFace<ArchiveVolumeSnapshot>::timeKey(const ArchiveVolumeSnapshot&, SystemTime) { return 0; }
// Volumes are matched by UUID, so a new mount path or display name leaves the row in place instead
// of replacing it.
std::string RowFace<ArchiveVolumeSnapshot>::id(const ArchiveVolumeSnapshot& row) { return row.volumeUUID; }
const RoleTable<ArchiveVolumeSnapshot>& RowFace<ArchiveVolumeSnapshot>::roles() {
    using T = ArchiveVolumeSnapshot;
    static const RoleTable<T> table{ROLE(T, volumeUUID),  ROLE(T, displayName),       ROLE(T, stickerNumber),
                                    ROLE(T, mountPath),   ROLE(T, filesystem),        ROLE(T, roots),
                                    ROLE(T, presentFiles), ROLE(T, presentBytes),     ROLE(T, matchedCloudFiles),
                                    ROLE(T, lastScanCompletedAt)};
    return table;
}
const DerivedRoleTable<ArchiveVolumeSnapshot>& RowFace<ArchiveVolumeSnapshot>::derived() {
    return noDerivedRoles<ArchiveVolumeSnapshot>();
}

std::uint64_t RowFace<ArchiveFolderSnapshot>::timeKey(const ArchiveFolderSnapshot&, SystemTime) { return 0; }
std::string RowFace<ArchiveFolderSnapshot>::id(const ArchiveFolderSnapshot& row) { return row.identity(); }
const RoleTable<ArchiveFolderSnapshot>& RowFace<ArchiveFolderSnapshot>::roles() {
    using T = ArchiveFolderSnapshot;
    static const RoleTable<T> table{ROLE(T, volumeUUID), ROLE(T, volumeDisplayName), ROLE(T, stickerNumber),
                                    ROLE(T, rootPath),   ROLE(T, folderName),        ROLE(T, fileCount),
                                    ROLE(T, totalBytes), ROLE(T, lastSeenAt)};
    return table;
}
const DerivedRoleTable<ArchiveFolderSnapshot>& RowFace<ArchiveFolderSnapshot>::derived() {
    return noDerivedRoles<ArchiveFolderSnapshot>();
}

std::uint64_t RowFace<HistoryRow>::timeKey(const HistoryRow&, SystemTime) { return 0; }
// The diff needs a string key, so the number is written out: 42 becomes "42". The id role is built
// from the field itself.
std::string RowFace<HistoryRow>::id(const HistoryRow& row) { return std::to_string(row.id); }
const RoleTable<HistoryRow>& RowFace<HistoryRow>::roles() {
    using T = HistoryRow;
    static const RoleTable<T> table{ROLE(T, id),        ROLE(T, jobID), ROLE(T, fileID),  ROLE(T, event),
                                    ROLE(T, timestamp), ROLE(T, bytes), ROLE(T, retries), ROLE(T, reason)};
    return table;
}
const DerivedRoleTable<HistoryRow>& RowFace<HistoryRow>::derived() { return noDerivedRoles<HistoryRow>(); }

std::string RowFace<RetentionReservation>::id(const RetentionReservation& row) { return row.id; }
const RoleTable<RetentionReservation>& RowFace<RetentionReservation>::roles() {
    using T = RetentionReservation;
    static const RoleTable<T> table{ROLE(T, id),           ROLE(T, projectID),    ROLE(T, projectName),
                                    ROLE(T, clientName),   ROLE(T, createdAt),    ROLE(T, clientAccessStartedAt),
                                    ROLE(T, retainUntil),  ROLE(T, manualStatus), ROLE(T, comment),
                                    ROLE(T, keptForNow),   ROLE(T, clientFinished), ROLE(T, cleanupApproved)};
    return table;
}
// Reservation lists are short: the key is the deadline text itself (hashed).
std::uint64_t RowFace<RetentionReservation>::timeKey(const RetentionReservation& row, SystemTime now) {
    // Equal texts hash equally, so a refresh that leaves the wording alone sends nothing for an
    // unchanged row. std::hash need only repeat its results within one run of the program, which
    // is enough because the keys live in memory.
    return std::hash<std::string>{}(row.deadlineText(now));
}
const DerivedRoleTable<RetentionReservation>& RowFace<RetentionReservation>::derived() {
    // The 12 plain roles take offsets 0 to 11, so data() reaches deadlineText at offset 12, as
    // entry 12 - 12 = 0 of this table.
    static const DerivedRoleTable<RetentionReservation> table{
        {"deadlineText",
         [](const RetentionReservation& r, SystemTime now) { return QVariant(toQml(r.deadlineText(now))); }}};
    return table;
}

std::uint64_t RowFace<ArchiveCatalogSearchHit>::timeKey(const ArchiveCatalogSearchHit&, SystemTime) { return 0; }
// Hits that share an identity() within one assign collapse into the first of them, so the search
// order decides which is shown.
std::string RowFace<ArchiveCatalogSearchHit>::id(const ArchiveCatalogSearchHit& row) { return row.identity(); }
const RoleTable<ArchiveCatalogSearchHit>& RowFace<ArchiveCatalogSearchHit>::roles() {
    using T = ArchiveCatalogSearchHit;
    static const RoleTable<T> table{ROLE(T, volumeUUID), ROLE(T, rootPath),  ROLE(T, relativePath),
                                    ROLE(T, name),       ROLE(T, isFolder),  ROLE(T, fileCount),
                                    ROLE(T, totalBytes)};
    return table;
}
const DerivedRoleTable<ArchiveCatalogSearchHit>& RowFace<ArchiveCatalogSearchHit>::derived() {
    return noDerivedRoles<ArchiveCatalogSearchHit>();
}

#undef ROLE

}  // namespace vandrel
