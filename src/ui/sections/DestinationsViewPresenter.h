#pragma once
// DestinationsViewPresenter: what the destinations screen of the layout by sections
// (DestinationsView.qml) shows on its track cards, its year folders' box, its duplicate
// folders, its same-volume warning and its other-disk box, and what their controls do,
// decided from the model through DestinationsViewDerivations.h. All shown values form one
// state, worked out again at each change of a model field it reads (the profiles, the queue
// overviews, the year setting, the pending retarget and its flags, the volume name, the scan
// and its last summary, the duplicate groups and their flag). The two cards are signalled
// apart (`cardsChanged`, each card's values in place, so the screen keeps its cards), and
// only when one differs; so is everything else (`changed`). The duplicate groups are a list
// model (DuplicateGroupRows) that signals only the groups that differ.
//
// Commands call the model: a card's button chooseArchiveDestination(track), asked at the
// model's next turn of the event loop (the folder panel it opens may outlive the button);
// the year switch setYearGroupingEnabled (a refused value comes back through the model's property); the box's
// buttons retargetQueueToNewDisk, renameArchiveVolume, startFullLocalArchiveScan(track,
// false, false) and commitDiskReplacement, each only while its button is enabled; "Отмена"
// writes pendingDestinationRetarget absent and calls nothing; the name field writes
// replacementVolumeName. A copy's keep calls resolveDuplicateFolders once with the group as
// the model holds it now (nothing when the group is gone or the copy may no longer be kept
// alone); a reveal asks the model's file manager.
//
// The archive disks' catalog card (LocalArchiveCatalogDerivations.h) is fed apart
// (`catalogChanged`, from the check flags, their progress records, the last summary, the
// error and the automatic check): `catalog` holds its header, lines and bars; `catalogDisks`
// one row a disk (archiveVolumes' order at first; a disk already shown keeps its row, so saving
// a sticker moves none: keptDiskOrder; each with its sticker draft); `catalogFolders` the
// folders the search keeps. One look a folder is made at each publish of archiveFolders
// (its texts and the lower-cased NFC forms the search compares); a search only compares them
// and hands the matching looks, in order, to the list: no store query. A search removes and
// inserts the runs of rows that leave or enter the list where they stand; one of more than 64
// runs (or a republish changing more than 64 rows) empties the list first and fills it again
// (two signals, not one a run: a list of thousands would otherwise handle each run apart). The search text is the
// card's own (searchFolders at each edit; the card starts it empty). The card's commands: the
// quick check startQuickCatalogCheck(video) while idle; the full scan, once confirmed,
// startFullLocalArchiveScan(video, false, false) while idle; the stop the model's
// stopFullLocalArchiveScan (it does nothing once the scan ended); a sticker edit writes the
// whole text into archiveVolumeStickerDrafts under the disk's UUID; "Сохранить"
// setDiskStickerNumber with the disk as the model lists it.
//
// GUI thread only; the model is not owned and may go away (the screen then shows the state
// of an empty model and the commands do nothing). `lastPublishNanoseconds` is the duration of
// the last recomputation (for the bench).
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <cstdint>
#include <vector>

#include "model/ArchiveVolume.h"
#include "ui/sections/DuplicateGroupRows.h"

#include "app_model/RecordListModel.h"
#include "ui/sections/LocalArchiveCatalogDerivations.h"

#include <memory>

namespace vandrel {

class AppModel;

// A folder row of the catalog card: the look made at the folders' publish, shared between
// the presenter's looks and the list's rows (a search copies no texts).
struct CatalogFolderRow {
    std::shared_ptr<const ArchiveFolderLook> look;
    bool operator==(const CatalogFolderRow& other) const { return look == other.look || *look == *other.look; }
};

template <>
struct RowFace<ArchiveDiskLook> {
    static std::string id(const ArchiveDiskLook& row) { return row.volumeUUID; }
    static const RoleTable<ArchiveDiskLook>& roles();
    static const DerivedRoleTable<ArchiveDiskLook>& derived();
    static std::uint64_t timeKey(const ArchiveDiskLook&, SystemTime) { return 0; }
};

template <>
struct RowFace<CatalogFolderRow> {
    static std::string id(const CatalogFolderRow& row) { return row.look->id; }
    static const RoleTable<CatalogFolderRow>& roles();
    static const DerivedRoleTable<CatalogFolderRow>& derived();
    static std::uint64_t timeKey(const CatalogFolderRow&, SystemTime) { return 0; }
};

class DestinationsViewPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The shared AppModel (a QObject to QML).
    Q_PROPERTY(QObject* model READ model WRITE setModel NOTIFY modelChanged)
    // Each card: {track ("photo", "video"), title, symbol, stateText, stateColor (a theme
    // token), folder, volume, filesystem, queueRowsShown, freeText, reservedText, queueText,
    // currentShown, currentProject, noticeShown, notice, buttonTitle, accessibleName}.
    Q_PROPERTY(QVariantMap photoCard READ photoCard NOTIFY cardsChanged)
    Q_PROPERTY(QVariantMap videoCard READ videoCard NOTIFY cardsChanged)
    Q_PROPERTY(QString yearHelpText READ yearHelpText CONSTANT)
    Q_PROPERTY(bool yearGroupingEnabled READ yearGroupingEnabled NOTIFY changed)
    Q_PROPERTY(bool sameVolumeWarningShown READ sameVolumeWarningShown NOTIFY changed)
    Q_PROPERTY(bool duplicatesShown READ duplicatesShown NOTIFY changed)
    // One row a group, in the model's order (DuplicateGroupRows).
    Q_PROPERTY(QAbstractListModel* duplicateGroups READ duplicateGroups CONSTANT)
    Q_PROPERTY(bool duplicateResolutionPending READ duplicateResolutionPending NOTIFY changed)
    // The other-disk box.
    Q_PROPERTY(bool retargetShown READ retargetShown NOTIFY changed)
    Q_PROPERTY(QString retargetTitle READ retargetTitle NOTIFY changed)
    Q_PROPERTY(bool retargetEnabled READ retargetEnabled NOTIFY changed) // also "Отмена"
    Q_PROPERTY(QString replacementVolumeName READ replacementVolumeName NOTIFY changed)
    Q_PROPERTY(QString renameTitle READ renameTitle NOTIFY changed)
    Q_PROPERTY(bool renameEnabled READ renameEnabled NOTIFY changed)
    Q_PROPERTY(QString checkTitle READ checkTitle NOTIFY changed)
    Q_PROPERTY(bool checkEnabled READ checkEnabled NOTIFY changed)
    Q_PROPERTY(QString commitTitle READ commitTitle NOTIFY changed)
    Q_PROPERTY(bool commitEnabled READ commitEnabled NOTIFY changed)
    // The catalog card: {header ("idle", "quick", "full"), checksEnabled, quickTitle, autoLine,
    // quickShown, quickDeterminate, quickValue, quickTotal, quickLine, quickPath, fullShown,
    // fullDeterminate, fullValue, fullTotal, fullPhase, fullLine, fullPath, resultShown,
    // resultLine, errorShown, errorText, disksEmpty, foldersShown, noMatch}.
    Q_PROPERTY(QVariantMap catalog READ catalog NOTIFY catalogChanged)
    // Rows {volumeUUID, title, mountLine, mountPath, countsLine, draft}.
    Q_PROPERTY(QAbstractListModel* catalogDisks READ catalogDisks CONSTANT)
    // Rows {folderID, name, diskTitle, countsLine}.
    Q_PROPERTY(QAbstractListModel* catalogFolders READ catalogFolders CONSTANT)

public:
    struct State {
        bool yearGroupingEnabled = true;
        bool sameVolumeWarningShown = false;
        bool duplicatesShown = false;
        bool duplicateResolutionPending = false;
        bool retargetShown = false;
        QString retargetTitle;
        bool retargetEnabled = true;
        QString replacementVolumeName;
        QString renameTitle;
        bool renameEnabled = true;
        QString checkTitle;
        bool checkEnabled = true;
        QString commitTitle;
        bool commitEnabled = false;
        bool operator==(const State&) const = default;
    };

    explicit DestinationsViewPresenter(QObject* parent = nullptr);

    QObject* model() const;
    void setModel(QObject* model);
    void setAppModel(AppModel* model);

    const State& state() const { return state_; }
    QVariantMap photoCard() const { return photoCard_; }
    QVariantMap videoCard() const { return videoCard_; }
    // Both cards, photo first.
    QVariantList cards() const { return {photoCard_, videoCard_}; }
    static QString yearHelpText();
    bool yearGroupingEnabled() const { return state_.yearGroupingEnabled; }
    bool sameVolumeWarningShown() const { return state_.sameVolumeWarningShown; }
    bool duplicatesShown() const { return state_.duplicatesShown; }
    QAbstractListModel* duplicateGroups() const { return duplicateRows_; }
    const DuplicateGroupRows& duplicateRows() const { return *duplicateRows_; }
    bool duplicateResolutionPending() const { return state_.duplicateResolutionPending; }
    bool retargetShown() const { return state_.retargetShown; }
    QString retargetTitle() const { return state_.retargetTitle; }
    bool retargetEnabled() const { return state_.retargetEnabled; }
    QString replacementVolumeName() const { return state_.replacementVolumeName; }
    QString renameTitle() const { return state_.renameTitle; }
    bool renameEnabled() const { return state_.renameEnabled; }
    QString checkTitle() const { return state_.checkTitle; }
    bool checkEnabled() const { return state_.checkEnabled; }
    QString commitTitle() const { return state_.commitTitle; }
    bool commitEnabled() const { return state_.commitEnabled; }
    std::int64_t lastPublishNanoseconds() const { return lastPublishNanoseconds_; }
    QVariantMap catalog() const { return catalog_; }
    QAbstractListModel* catalogDisks() const { return diskRows_; }
    QAbstractListModel* catalogFolders() const { return folderRows_; }
    const RecordListModel<ArchiveDiskLook>& diskRows() const { return *diskRows_; }
    const RecordListModel<CatalogFolderRow>& folderRows() const { return *folderRows_; }
    // The duration of the last folder search (for the bench).
    std::int64_t lastSearchNanoseconds() const { return lastSearchNanoseconds_; }

    // The layout by the width offered to the scroll area, and the grid's columns in the
    // column's width with its spacing.
    Q_INVOKABLE static bool compactFor(double width);
    Q_INVOKABLE static int spacingFor(double width);
    Q_INVOKABLE static int paddingFor(double width);
    Q_INVOKABLE static int columnsFor(double width, double spacing);

    // A card's button, by the track's raw value (an unknown one is ignored).
    Q_INVOKABLE void chooseFolder(const QString& track);
    Q_INVOKABLE void setYearGrouping(bool enabled);
    Q_INVOKABLE void retarget();
    Q_INVOKABLE void cancelRetarget();
    Q_INVOKABLE void editVolumeName(const QString& text);
    Q_INVOKABLE void renameVolume();
    Q_INVOKABLE void checkNewDisk();
    Q_INVOKABLE void commitReplacement();
    // The keep confirmation's texts, and its confirmation (the group by its name).
    Q_INVOKABLE static QString keepTitle(const QString& groupName);
    Q_INVOKABLE static QString keepMessage(const QString& keepPath);
    Q_INVOKABLE void keepOnly(const QString& groupName, const QString& keepPath);
    Q_INVOKABLE void reveal(const QString& path);
    // The catalog card's commands.
    Q_INVOKABLE void quickCheck();
    Q_INVOKABLE void startFullScan();
    Q_INVOKABLE void stopFullScan();
    Q_INVOKABLE void editSticker(const QString& volumeUUID, const QString& text);
    Q_INVOKABLE void saveSticker(const QString& volumeUUID);
    Q_INVOKABLE void searchFolders(const QString& text);

signals:
    void modelChanged();
    void changed();
    void cardsChanged();
    void catalogChanged();

private:
    void refresh();
    // The duplicate groups' rows, each made again only when it differs from the one shown.
    void refreshDuplicates();
    State stateOf(const AppModel* model) const;
    // The catalog card's values, its disks, its folder looks (then the search) and the search.
    void refreshCatalog();
    void refreshDisks();
    void refreshFolderLooks();
    void refreshFolderRows(std::string_view previousQuery);
    void followCatalog();
    CatalogCheckHeader catalogHeader() const;

    QPointer<AppModel> model_;
    State state_;
    QVariantMap photoCard_, videoCard_;
    DuplicateGroupRows* duplicateRows_;
    QVariantMap catalog_;
    RecordListModel<ArchiveDiskLook>* diskRows_;
    RecordListModel<CatalogFolderRow>* folderRows_;
    std::vector<std::shared_ptr<const ArchiveFolderLook>> folderLooks_;
    std::vector<bool> folderListed_;  // per look: in the list now
    std::string folderQuery_;  // prepared (folderSearchQuery)
    std::int64_t lastSearchNanoseconds_ = 0;
    std::int64_t lastPublishNanoseconds_ = 0;
};

} // namespace vandrel
