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
// results by `resultsChanged`, the summary by `selectionChanged`, and its paths also by
// `selectionPathsChanged`, only when the list of paths differs (a check that leaves the first
// four folders as they were does not make their lines again).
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
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "app_model/RecordListModel.h"
#include "app_model/TimerSource.h"
#include "ui/sections/FolderTreeItems.h"
#include "ui/sections/RetentionViewDerivations.h"
#include "ui/sections/ReservationRowFace.h"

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
    Q_PROPERTY(QStringList selectionPaths READ selectionPaths NOTIFY selectionPathsChanged)
    Q_PROPERTY(QString selectionOverflowText READ selectionOverflowText NOTIFY selectionChanged)  // "" none
    Q_PROPERTY(bool reservationEnabled READ reservationEnabled NOTIFY changed)
    // The reservation editor's flag (the model's showReservationEditor).
    Q_PROPERTY(bool reservationEditorShown READ reservationEditorShown NOTIFY changed)
    // ---- The client reservations card and the reservation editor --------------------------
    // (RetentionViewPresenterReservations.cpp). The rows (roles at RowFace<ReservationRowLook>)
    // are the model's reservations in its order, their texts on the model's clock; a row is
    // made again only when its reservation changed or the day did (they are all recomputed at
    // the next local midnight, on the model's timer source, so a card left open overnight, or
    // while the machine slept, shows today's counts).
    Q_PROPERTY(QObject* reservationRows READ reservationRows CONSTANT)
    Q_PROPERTY(bool reservationsEmpty READ reservationsEmpty NOTIFY reservationsChanged)
    Q_PROPERTY(bool pathCheckPending READ pathCheckPending NOTIFY reservationsChanged)
    Q_PROPERTY(bool pathCheckEnabled READ pathCheckEnabled NOTIFY reservationsChanged)
    // The ten entries: [{text, separator, destructive}], the same for every row.
    Q_PROPERTY(QVariantList reservationMenu READ reservationMenu CONSTANT)
    // The editor: its fields write the model; the dates are written through chooseAccessDay
    // and chooseCustomEndDay ({year, month 1…12, day, text}). Its folders (the checked ones,
    // the nested dropped) are worked out only while the editor is shown, at once when it
    // opens; while it is hidden they stay as it last showed them (empty before it opened).
    Q_PROPERTY(QString editorTitle READ editorTitle NOTIFY editorChanged)
    Q_PROPERTY(bool editorIsNew READ editorIsNew NOTIFY editorChanged)
    Q_PROPERTY(QString editorFolderTitle READ editorFolderTitle NOTIFY editorChanged)
    Q_PROPERTY(QStringList editorFolderPaths READ editorFolderPaths NOTIFY editorChanged)
    Q_PROPERTY(QString editorClient READ editorClient WRITE setEditorClient NOTIFY editorChanged)
    Q_PROPERTY(QString editorProject READ editorProject WRITE setEditorProject NOTIFY editorChanged)
    Q_PROPERTY(QString editorNote READ editorNote WRITE setEditorNote NOTIFY editorChanged)
    Q_PROPERTY(QStringList presetTitles READ presetTitles CONSTANT)
    Q_PROPERTY(int presetIndex READ presetIndex NOTIFY editorChanged)
    Q_PROPERTY(bool customEndShown READ customEndShown NOTIFY editorChanged)
    Q_PROPERTY(QString endDateText READ endDateText NOTIFY editorChanged)
    Q_PROPERTY(QVariantMap accessDay READ accessDay NOTIFY editorChanged)
    Q_PROPERTY(QVariantMap customEndDay READ customEndDay NOTIFY editorChanged)
    Q_PROPERTY(bool editorPending READ editorPending NOTIFY editorChanged)
    Q_PROPERTY(bool editorButtonsEnabled READ editorButtonsEnabled NOTIFY editorChanged)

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

    // ---- The client reservations card and the reservation editor --------------------------
    struct EditorState {
        bool editing = false;
        ReservationEditorFolders folders;
        QString client, project, note;
        int presetIndex = 1;
        QString endDateText;
        QVariantMap accessDay, customEndDay;
        bool pending = false;
        bool operator==(const EditorState&) const = default;
    };
    QObject* reservationRows() const;
    const RecordListModel<ReservationRowLook>& reservationRowList() const { return *reservationRows_; }
    bool reservationsEmpty() const { return reservationCount_ == 0; }
    bool pathCheckPending() const { return pathCheckPending_; }
    bool pathCheckEnabled() const { return checkReservationPathsEnabled(pathCheckPending_, reservationCount_); }
    static QVariantList reservationMenu();
    const EditorState& editorState() const { return editor_; }
    QString editorTitle() const;
    bool editorIsNew() const { return !editor_.editing; }
    QString editorFolderTitle() const;
    QStringList editorFolderPaths() const;
    QString editorClient() const { return editor_.client; }
    QString editorProject() const { return editor_.project; }
    QString editorNote() const { return editor_.note; }
    void setEditorClient(const QString& text);
    void setEditorProject(const QString& text);
    void setEditorNote(const QString& text);
    static QStringList presetTitles();
    int presetIndex() const { return editor_.presetIndex; }
    bool customEndShown() const;
    QString endDateText() const { return editor_.endDateText; }
    QVariantMap accessDay() const { return editor_.accessDay; }
    QVariantMap customEndDay() const { return editor_.customEndDay; }
    bool editorPending() const { return editor_.pending; }
    bool editorButtonsEnabled() const { return reservationEditorButtonsEnabled(editor_.pending); }
    // The duration of the last recomputation of the rows (for the bench).
    std::int64_t lastReservationsNanoseconds() const { return lastReservationsNanoseconds_; }
    // The rows recomputed as at the next local midnight's passing (the timer calls it).
    void refreshReservationDay();

    Q_INVOKABLE void checkPaths();
    // The entry at `index` of reservationMenu for the reservation `id`: edit opens the editor;
    // extend, hold and client finished start a task awaiting the model's command with the
    // engine (nothing without one); the delete entry does nothing here (the card asks first).
    Q_INVOKABLE void chooseReservationEntry(const QString& id, int index);
    Q_INVOKABLE static bool isDeleteEntry(int index);
    Q_INVOKABLE void deleteReservation(const QString& id);
    Q_INVOKABLE void choosePreset(int index);
    Q_INVOKABLE void chooseAccessDay(int year, int month, int day);
    Q_INVOKABLE void chooseCustomEndDay(int year, int month, int day);
    Q_INVOKABLE void saveReservation();

signals:
    void modelChanged();
    void changed();
    void resultsChanged();
    void selectionChanged();
    void selectionPathsChanged();
    void reservationsChanged();
    void editorChanged();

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
    std::set<std::string> shownChecks_;  // the ids of the checks the rows show
    std::int64_t lastPublishNanoseconds_ = 0;

    // The client reservations card and the reservation editor.
    void connectReservations();
    void refreshReservations();
    void refreshEditor();
    void scheduleReservationDay();
    void stopReservationDay();
    std::unique_ptr<RecordListModel<ReservationRowLook>> reservationRows_;
    std::vector<RetentionReservation> shownReservations_;  // what the rows show, in their order
    SystemTime rowDay_{};  // the local midnight the looks were made on
    std::size_t reservationCount_ = 0;
    bool pathCheckPending_ = false;
    EditorState editor_;
    std::shared_ptr<TimerSource> dayTimers_;  // the source of the pending day timer
    TimerSource::TimerId dayTimer_ = 0;       // 0: none pending
    SystemTime dayTimerMidnight_{};           // the midnight it waits for
    std::int64_t lastReservationsNanoseconds_ = 0;
};

}  // namespace vandrel
