#pragma once
// RetentionViewPresenter: what the archive and storage screen of the layout by sections
// (RetentionView.qml) shows and what its controls do, decided from the model through
// RetentionViewDerivations.h. The screen holds the reservation folder tree card, the place of
// the client reservations card and the place of the reservation editor (shown while the
// model's showReservationEditor holds).
//
// The tree's rows are a RecordListModel<FolderTreeItem> kept by a FolderTreeList with the
// reservation tree's rules (the top level is the children entry under the empty key; checks
// by folder id from retentionSelectedFolders), brought up to date at most once per event-loop
// turn after a tree property or the checks changed, touching only the rows that changed. The
// other values (the tree area's state, the root's error, the search line and its results, the
// summary of the checked folders, the reservation button) form one state, worked out again
// at each change of a field they read and signalled by `changed` only when one differs; the
// results by `resultsChanged`, the summary by `selectionChanged`.
//
// `appear()` is the screen's appearance, run once when the screen is made (the host makes it
// anew at each showing): reloadReservations, then reloadRetentionFolders(false) (nothing
// while the root has an entry, even an empty one); it awaits nothing. Commands call the
// model: "Обновить" reloadRetentionFolders(true); Return, "Найти" and the search error's
// "Повторить" searchRetentionFolders; "Перейти" jumpToRetentionPath with the query as typed;
// the root error's "Повторить" retryRetentionFolderChildren(""); the top level's further-page
// button loadRetentionFolderChildren("", false); a folder's chevron, check, "Повторить" and
// "Показать ещё…" by the folder's id (the row shown for it, for a check also a result);
// "Показать" of a result only writes retentionJumpedFolder; the reservation button
// beginReservationDraft. The search field writes retentionSearchQuery.
//
// GUI thread only; the model is not owned and may go away (the screen then shows the state of
// an empty model and the commands do nothing). `lastPublishNanoseconds` is the duration of the
// last recomputation of the state or the rows (for the bench).
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app_model/RecordListModel.h"
#include "ui/sections/FolderTreeItems.h"
#include "ui/sections/RetentionViewDerivations.h"

namespace vandrel {

class AppModel;

class RetentionViewPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The shared AppModel (a QObject to QML).
    Q_PROPERTY(QObject* model READ model WRITE setModel NOTIFY modelChanged)
    // The tree's items (roles at RowFace<FolderTreeItem>; `checked` the folder's check).
    Q_PROPERTY(QObject* folderRows READ folderRows CONSTANT)
    // "rootLoading", "rootError", "list" or "empty".
    Q_PROPERTY(QString treeArea READ treeArea NOTIFY changed)
    Q_PROPERTY(QString rootError READ rootError NOTIFY changed)
    Q_PROPERTY(bool refreshEnabled READ refreshEnabled NOTIFY changed)
    Q_PROPERTY(QString searchQuery READ searchQuery NOTIFY changed)
    Q_PROPERTY(bool searchRunning READ searchRunning NOTIFY changed)
    Q_PROPERTY(bool searchEnabled READ searchEnabled NOTIFY changed)
    Q_PROPERTY(QString searchError READ searchError NOTIFY changed)  // "" none
    Q_PROPERTY(bool searchErrorShown READ searchErrorShown NOTIFY changed)
    // The results in the model's order, as folder items (roles folderID, name, pathDisplay,
    // checked; RowFace<FolderTreeItem>): a check changes only its row.
    Q_PROPERTY(QObject* searchResults READ searchResults CONSTANT)
    Q_PROPERTY(bool searchResultsShown READ searchResultsShown NOTIFY resultsChanged)
    Q_PROPERTY(QString selectionCountText READ selectionCountText NOTIFY selectionChanged)
    Q_PROPERTY(QStringList selectionPaths READ selectionPaths NOTIFY selectionChanged)
    Q_PROPERTY(QString selectionOverflowText READ selectionOverflowText NOTIFY selectionChanged)  // "" none
    Q_PROPERTY(bool reservationEnabled READ reservationEnabled NOTIFY changed)
    // The reservation editor's flag (the model's showReservationEditor).
    Q_PROPERTY(bool reservationEditorShown READ reservationEditorShown NOTIFY changed)

public:
    struct State {
        RetentionTreeArea area = RetentionTreeArea::empty;
        QString rootError;
        bool refreshEnabled = true;
        QString searchQuery;
        bool searchRunning = false;
        bool searchEnabled = false;
        std::optional<QString> searchError;
        bool reservationEnabled = false;
        bool reservationEditorShown = false;
        bool operator==(const State&) const = default;
    };

    explicit RetentionViewPresenter(QObject* parent = nullptr);
    ~RetentionViewPresenter() override;

    QObject* model() const;
    void setModel(QObject* model);
    void setAppModel(AppModel* model);

    const State& state() const { return state_; }
    QObject* folderRows() const;
    const RecordListModel<FolderTreeItem>& folderRowList() const { return *folderRows_; }
    QString treeArea() const;
    QString rootError() const { return state_.rootError; }
    bool refreshEnabled() const { return state_.refreshEnabled; }
    QString searchQuery() const { return state_.searchQuery; }
    bool searchRunning() const { return state_.searchRunning; }
    bool searchEnabled() const { return state_.searchEnabled; }
    QString searchError() const { return state_.searchError.value_or(QString()); }
    bool searchErrorShown() const { return state_.searchError.has_value(); }
    QObject* searchResults() const;
    const RecordListModel<FolderTreeItem>& resultRowList() const { return *resultRows_; }
    bool searchResultsShown() const { return resultRows_->rowCount() > 0; }
    const RetentionSelectionSummary& selection() const { return selection_; }
    QString selectionCountText() const;
    QStringList selectionPaths() const;
    QString selectionOverflowText() const;
    bool reservationEnabled() const { return state_.reservationEnabled; }
    bool reservationEditorShown() const { return state_.reservationEditorShown; }
    std::int64_t lastPublishNanoseconds() const { return lastPublishNanoseconds_; }
    int folderTreeRebuilds() const { return folderTree_.rebuilds(); }
    // Runs a scheduled update of the rows now (tests and the bench).
    void flushFolderTree();

    // The layout by the width of the content area: compact below 1050 (12 between the blocks,
    // 16 around them), else 16 and 20.
    Q_INVOKABLE static bool compactFor(double width);
    Q_INVOKABLE static int spacingFor(double width);
    Q_INVOKABLE static int paddingFor(double width);

    Q_INVOKABLE void appear();
    Q_INVOKABLE void refreshFolders();
    Q_INVOKABLE void setSearchQuery(const QString& text);
    Q_INVOKABLE void search();
    Q_INVOKABLE void jump();
    Q_INVOKABLE void retryRoot();
    Q_INVOKABLE void loadMoreRootFolders();
    Q_INVOKABLE void toggleFolderExpanded(const QString& folderID);
    Q_INVOKABLE void toggleFolderChecked(const QString& folderID);
    Q_INVOKABLE void retrySubfolders(const QString& folderID);
    Q_INVOKABLE void loadMoreSubfolders(const QString& folderID);
    Q_INVOKABLE void showResult(const QString& folderID);
    Q_INVOKABLE void beginReservation();
    // Any way the editor is closed: the flag written false.
    Q_INVOKABLE void dismissReservationEditor();

signals:
    void modelChanged();
    void changed();
    void resultsChanged();
    void selectionChanged();

private:
    void refresh();
    void refreshResults();
    void refreshSelection();
    void connectFolderTree();
    void scheduleFolderTree();
    void updateFolderTree();
    State stateOf(const AppModel* model) const;
    // The folder of this id shown as a row, else found among the results; null when neither.
    const DropboxSourceFolder* shownFolder(const QString& folderID) const;

    QPointer<AppModel> model_;
    State state_;
    std::unique_ptr<RecordListModel<FolderTreeItem>> resultRows_;
    RetentionSelectionSummary selection_;
    std::unique_ptr<RecordListModel<FolderTreeItem>> folderRows_;
    RecordListFolderTreeSink folderSink_;
    FolderTreeList folderTree_;
    FolderTreeChanges folderChanges_;
    bool folderTreeScheduled_ = false;
    std::map<std::string, DropboxSourceFolder> shownChecks_;  // the checks the rows show
    std::int64_t lastPublishNanoseconds_ = 0;
};

}  // namespace vandrel
