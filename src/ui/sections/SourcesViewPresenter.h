#pragma once
// SourcesViewPresenter: what the sources screen of the layout by sections (SourcesView.qml)
// shows on its cards and what its buttons do, decided from the model through
// SourcesViewDerivations.h. All shown values form one state, worked out again at each change
// of a model field it reads (the queue, the inventory and its progress, the plan and its
// flags, the acceptance records, the cloud connection and its redirect mode, the destinations
// and the source configuration). Two groups are signalled apart, each only when one of its
// shown values differs: `progressChanged` for the refresh's progress (the steps, the bar and
// what stands below it, the running line), which a running refresh reports many times a
// second, and `changed` for everything else.
//
// Commands call the model: edits of the configuration go through its editSourceConfiguration
// (a copy changed in one field, published, saved); a format box calls setVideoExtensions or
// setPhotoExtensions. The exclusion terms are parsed from every text the field reports. The
// commit button only raises the model's showQueueCommitConfirmation; the dialog's ways out
// write it false, its confirmation runs commitQueue. The App Console link is opened by the
// model's openWebPage (off the GUI thread).
//
// The source folder tree card (SourcesViewPresenterFolderTree.cpp): its rows are a
// RecordListModel<FolderTreeItem> kept by a FolderTreeList, brought up to date at most once
// per event-loop turn after the tree's properties or the configuration changed, touching only
// the rows that changed; its header values are signalled by `folderTreeChanged`. The folder
// commands name the folder by its id (the row shown for it); "Обновить только список папок"
// and the error box's retry start the model's refresh and leave it running.
//
// GUI thread only; the model is not owned and may go away (the screen then shows the state
// of an empty model and the commands do nothing). `lastPublishNanoseconds` is the duration of
// the last recomputation (for the bench).
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <cstdint>
#include <memory>
#include <optional>

#include "app_model/RecordListModel.h"
#include "model/SourceConfiguration.h"
#include "model/SourceFolderStates.h"
#include "ui/sections/FolderTreeItems.h"

namespace vandrel {

class AppModel;

class SourcesViewPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The shared AppModel (a QObject to QML).
    Q_PROPERTY(QObject* model READ model WRITE setModel NOTIFY modelChanged)
    // The address of the cloud vendor's page that lists the user's apps.
    Q_PROPERTY(QString appConsoleAddress READ appConsoleAddress CONSTANT)
    // "Custom scheme", "Loopback PKCE" (the picker's entries).
    Q_PROPERTY(QStringList redirectModes READ redirectModes CONSTANT)
    // [{raw, label}] of the three profiles, in order.
    Q_PROPERTY(QVariantList mediaProfiles READ mediaProfiles CONSTANT)
    Q_PROPERTY(QStringList videoFormats READ videoFormats CONSTANT)
    Q_PROPERTY(QStringList photoFormats READ photoFormats CONSTANT)
    // [{title, detail, icon, mark, badge, detailShown, liveDetail, opacity, accessibleName (the
    // title, badge, shown explanation and live line joined by ". ")}] of the three steps.
    Q_PROPERTY(QVariantList stepRows READ stepRows NOTIFY progressChanged)

    Q_PROPERTY(bool stoppedTransferShown READ stoppedTransferShown NOTIFY changed)
    Q_PROPERTY(QString stoppedTransferMessage READ stoppedTransferMessage NOTIFY changed)
    Q_PROPERTY(bool formatChangeShown READ formatChangeShown NOTIFY changed)
    // "refreshNeeded", "refreshing" or "upToDate".
    Q_PROPERTY(QString formatChangeState READ formatChangeState NOTIFY changed)
    Q_PROPERTY(QString refreshingText READ refreshingText NOTIFY progressChanged)
    Q_PROPERTY(QString upToDateTitle READ upToDateTitle NOTIFY changed)
    Q_PROPERTY(bool previewAllowed READ previewAllowed NOTIFY changed)
    Q_PROPERTY(bool queuePreparing READ queuePreparing NOTIFY changed)
    Q_PROPERTY(QString queuePreparationError READ queuePreparationError NOTIFY changed) // "" none
    Q_PROPERTY(bool connected READ connected NOTIFY changed)
    Q_PROPERTY(QString redirectMode READ redirectMode NOTIFY changed)
    // Its place in redirectModes.
    Q_PROPERTY(int redirectModeIndex READ redirectModeIndex NOTIFY changed)
    Q_PROPERTY(QString redirectLine READ redirectLine NOTIFY changed)
    // "video_raw", "photo_raw" or "photo_video".
    Q_PROPERTY(QString mediaProfile READ mediaProfile NOTIFY changed)
    Q_PROPERTY(bool videoFormatsShown READ videoFormatsShown NOTIFY changed)
    Q_PROPERTY(bool photoFormatsShown READ photoFormatsShown NOTIFY changed)
    // One flag per name of videoFormats / photoFormats.
    Q_PROPERTY(QVariantList videoFormatsOn READ videoFormatsOn NOTIFY changed)
    Q_PROPERTY(QVariantList photoFormatsOn READ photoFormatsOn NOTIFY changed)
    // The stored terms joined by ", ".
    Q_PROPERTY(QString exclusionTermsText READ exclusionTermsText NOTIFY changed)
    Q_PROPERTY(bool refreshBlocked READ refreshBlocked NOTIFY changed)
    Q_PROPERTY(QString refreshTitle READ refreshTitle NOTIFY changed)
    Q_PROPERTY(bool hasProgress READ hasProgress NOTIFY progressChanged)
    Q_PROPERTY(double barValue READ barValue NOTIFY progressChanged)
    // "stop", "outcome" or "".
    Q_PROPERTY(QString progressFooter READ progressFooter NOTIFY progressChanged)
    Q_PROPERTY(QString outcomeText READ outcomeText NOTIFY progressChanged)
    Q_PROPERTY(bool hasPlan READ hasPlan NOTIFY changed)
    Q_PROPERTY(QString foundText READ foundText NOTIFY changed)
    Q_PROPERTY(QString eligibleText READ eligibleText NOTIFY changed)
    Q_PROPERTY(QString excludedText READ excludedText NOTIFY changed)
    Q_PROPERTY(bool commitEnabled READ commitEnabled NOTIFY changed)
    Q_PROPERTY(QString commitButtonTitle READ commitButtonTitle NOTIFY changed)
    Q_PROPERTY(QString commitDialogTitle READ commitDialogTitle NOTIFY changed)
    Q_PROPERTY(bool commitConfirmationShown READ commitConfirmationShown NOTIFY changed)
    Q_PROPERTY(QString inventoryErrorMessage READ inventoryErrorMessage NOTIFY changed) // "" none
    // The source folder tree card: its rows (roles at RowFace<FolderTreeItem>), the list
    // button's state, which of spinner / tree / empty text shows, the error box's text ("" none)
    // and "Исключено вручную: N".
    Q_PROPERTY(QObject* folderRows READ folderRows CONSTANT)
    Q_PROPERTY(bool folderListLoading READ folderListLoading NOTIFY folderTreeChanged)
    Q_PROPERTY(bool folderListRefreshEnabled READ folderListRefreshEnabled NOTIFY folderTreeChanged)
    Q_PROPERTY(bool folderTreeShown READ folderTreeShown NOTIFY folderTreeChanged)
    Q_PROPERTY(QString folderListError READ folderListError NOTIFY folderTreeChanged)
    Q_PROPERTY(QString excludedFoldersText READ excludedFoldersText NOTIFY folderTreeChanged)

public:
    // Every shown value that changes with the model.
    struct State {
        QVariantList stepRows;
        bool stoppedTransferShown = false;
        QString stoppedTransferMessage;
        bool formatChangeShown = false;
        QString formatChangeState, refreshingText, upToDateTitle;
        bool previewAllowed = false, queuePreparing = false;
        QString queuePreparationError;
        bool connected = false;
        QString redirectMode, redirectLine, mediaProfile;
        int redirectModeIndex = 1;
        bool videoFormatsShown = true, photoFormatsShown = false;
        QVariantList videoFormatsOn, photoFormatsOn;
        QString exclusionTermsText;
        bool refreshBlocked = true;
        QString refreshTitle;
        bool hasProgress = false;
        double barValue = 0;
        QString progressFooter, outcomeText;
        bool hasPlan = false;
        QString foundText, eligibleText, excludedText;
        bool commitEnabled = false;
        QString commitButtonTitle, commitDialogTitle;
        bool commitConfirmationShown = false;
        QString inventoryErrorMessage;
        bool operator==(const State&) const = default;
    };

    // The folder tree card's values besides its rows.
    struct FolderTreeHeader {
        bool loading = false, refreshEnabled = false, treeShown = false;
        QString error, excludedText;
        bool operator==(const FolderTreeHeader&) const = default;
    };

    explicit SourcesViewPresenter(QObject* parent = nullptr);
    ~SourcesViewPresenter() override;

    QObject* model() const;
    void setModel(QObject* model);
    void setAppModel(AppModel* model);

    static QString appConsoleAddress();
    static QStringList redirectModes();
    static QVariantList mediaProfiles();
    static QStringList videoFormats();
    static QStringList photoFormats();

    const State& state() const { return state_; }
    QVariantList stepRows() const { return state_.stepRows; }
    bool stoppedTransferShown() const { return state_.stoppedTransferShown; }
    QString stoppedTransferMessage() const { return state_.stoppedTransferMessage; }
    bool formatChangeShown() const { return state_.formatChangeShown; }
    QString formatChangeState() const { return state_.formatChangeState; }
    QString refreshingText() const { return state_.refreshingText; }
    QString upToDateTitle() const { return state_.upToDateTitle; }
    bool previewAllowed() const { return state_.previewAllowed; }
    bool queuePreparing() const { return state_.queuePreparing; }
    QString queuePreparationError() const { return state_.queuePreparationError; }
    bool connected() const { return state_.connected; }
    QString redirectMode() const { return state_.redirectMode; }
    QString redirectLine() const { return state_.redirectLine; }
    int redirectModeIndex() const { return state_.redirectModeIndex; }
    QString mediaProfile() const { return state_.mediaProfile; }
    bool videoFormatsShown() const { return state_.videoFormatsShown; }
    bool photoFormatsShown() const { return state_.photoFormatsShown; }
    QVariantList videoFormatsOn() const { return state_.videoFormatsOn; }
    QVariantList photoFormatsOn() const { return state_.photoFormatsOn; }
    QString exclusionTermsText() const { return state_.exclusionTermsText; }
    bool refreshBlocked() const { return state_.refreshBlocked; }
    QString refreshTitle() const { return state_.refreshTitle; }
    bool hasProgress() const { return state_.hasProgress; }
    double barValue() const { return state_.barValue; }
    QString progressFooter() const { return state_.progressFooter; }
    QString outcomeText() const { return state_.outcomeText; }
    bool hasPlan() const { return state_.hasPlan; }
    QString foundText() const { return state_.foundText; }
    QString eligibleText() const { return state_.eligibleText; }
    QString excludedText() const { return state_.excludedText; }
    bool commitEnabled() const { return state_.commitEnabled; }
    QString commitButtonTitle() const { return state_.commitButtonTitle; }
    QString commitDialogTitle() const { return state_.commitDialogTitle; }
    bool commitConfirmationShown() const { return state_.commitConfirmationShown; }
    QString inventoryErrorMessage() const { return state_.inventoryErrorMessage; }
    std::int64_t lastPublishNanoseconds() const { return lastPublishNanoseconds_; }
    QObject* folderRows() const;
    const RecordListModel<FolderTreeItem>& folderRowList() const { return *folderRows_; }
    bool folderListLoading() const { return folderHeader_.loading; }
    bool folderListRefreshEnabled() const { return folderHeader_.refreshEnabled; }
    bool folderTreeShown() const { return folderHeader_.treeShown; }
    QString folderListError() const { return folderHeader_.error; }
    QString excludedFoldersText() const { return folderHeader_.excludedText; }
    // The duration of the last update of the folder tree's rows and header, and how many
    // updates rebuilt the rows whole (for tests and the bench).
    std::int64_t lastFolderTreeNanoseconds() const { return lastFolderTreeNanoseconds_; }
    int folderTreeRebuilds() const { return folderTree_.rebuilds(); }
    // Runs a scheduled folder tree update now (tests and the bench).
    void flushFolderTree();

    // The profile by its raw value (an unknown one is ignored).
    Q_INVOKABLE void chooseMediaProfile(const QString& raw);
    Q_INVOKABLE void setVideoFormat(const QString& name, bool on);
    Q_INVOKABLE void setPhotoFormat(const QString& name, bool on);
    // The card's whole list in display order, or an empty list; then saved.
    Q_INVOKABLE void selectAllVideoFormats();
    Q_INVOKABLE void clearVideoFormats();
    Q_INVOKABLE void selectAllPhotoFormats();
    Q_INVOKABLE void clearPhotoFormats();
    // The field's text parsed and stored as the exclusion terms.
    Q_INVOKABLE void editExclusionTerms(const QString& text);
    // A picker entry (an unknown one is ignored); nothing else starts.
    Q_INVOKABLE void chooseRedirectMode(const QString& raw);
    Q_INVOKABLE void connectDropbox();
    Q_INVOKABLE void openAppConsole();
    Q_INVOKABLE void startInventory();
    Q_INVOKABLE void stopInventory();
    Q_INVOKABLE void prepareQueuePreview();
    Q_INVOKABLE void findReplacementForVideo();
    Q_INVOKABLE void requestQueueCommit();
    // The dialog closed: confirmed (the flag cleared, then commitQueue) or in any other way.
    Q_INVOKABLE void confirmQueueCommit();
    Q_INVOKABLE void closeQueueCommitConfirmation();
    // The folder tree card's controls.
    Q_INVOKABLE void refreshFolderList();
    Q_INVOKABLE void toggleFolderExpanded(const QString& folderID);
    Q_INVOKABLE void toggleFolderIncluded(const QString& folderID);
    Q_INVOKABLE void loadMoreSubfolders(const QString& folderID);
    Q_INVOKABLE void retrySubfolders(const QString& folderID);
    Q_INVOKABLE void loadMoreRootFolders();

signals:
    void modelChanged();
    void changed();
    // The refresh's progress group alone (steps, bar, footer, outcome, running line).
    void progressChanged();
    void folderTreeChanged();

private:
    void refresh();
    State stateOf(const AppModel* model) const;

    QPointer<AppModel> model_;
    State state_;
    std::int64_t lastPublishNanoseconds_ = 0;

    // The folder tree (SourcesViewPresenterFolderTree.cpp).
    void connectFolderTree();
    void scheduleFolderTree();
    void updateFolderTree();
    // The shown folder row of this id, or null.
    const FolderTreeItem* shownFolder(const QString& folderID) const;
    std::unique_ptr<RecordListModel<FolderTreeItem>> folderRows_;
    RecordListFolderTreeSink folderSink_;
    FolderTreeList folderTree_;
    FolderTreeChanges folderChanges_;
    bool folderTreeScheduled_ = false;
    SourceConfiguration shownConfiguration_;
    std::optional<SourceFolderStates> folderStates_;  // of shownConfiguration_
    FolderTreeHeader folderHeader_;
    std::int64_t lastFolderTreeNanoseconds_ = 0;
};

} // namespace vandrel
