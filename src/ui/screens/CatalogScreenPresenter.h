#pragma once
// CatalogScreenPresenter: what the catalog screen shows and does, from the model through
// CatalogDerivations and CatalogRows: the connection header, the choice of content (empty
// state, disk list, search results), the disk list's rows and the search's rows (two list
// models diffed by identity), and the commands of the header, the search, the trees, the
// duplicate shoots and the rename plan.
//
// It follows the change signals of every model property it reads. The header, the content
// and the search's rows are recomputed at once; the disk list once per turn of the event
// loop however many values were republished in it (at once when the list starts showing,
// and before listRows(), publishCount() and rowIndex() answer), keeping the rows of every
// tree level whose listing did not change (CatalogLevelCache). `changed` is emitted only
// when a header value or the content differs, the row models notify their own changes
// (only the one shown is kept up to date; the other is derived anew when it shows). GUI
// thread only; the model is not owned and may go away (the screen then shows the empty
// state and the commands do nothing).
//
// The screen's own state is the query (set by the screen; a change after the first one
// searches) and the local levels it asked for: a level asked for whose load ended without
// a listing shows the model's error instead of a progress indicator; pressing a folder or
// section forgets those failures, so re-opening asks again.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ui/screens/CatalogDerivations.h"
#include "ui/screens/CatalogRowModel.h"

namespace vandrel {

class AppModel;

class CatalogScreenPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(bool connected READ connected NOTIFY changed)
    Q_PROPERTY(QString headerDotColor READ headerDotColor NOTIFY changed)
    Q_PROPERTY(QString headerStatus READ headerStatus NOTIFY changed)
    Q_PROPERTY(QString headerStatusColor READ headerStatusColor NOTIFY changed)
    Q_PROPERTY(QString headerDetail READ headerDetail NOTIFY changed)
    Q_PROPERTY(bool headerDetailEmphasized READ headerDetailEmphasized NOTIFY changed)
    Q_PROPERTY(QString headerTooltip READ headerTooltip NOTIFY changed)
    Q_PROPERTY(bool headerButtonEnabled READ headerButtonEnabled NOTIFY changed)
    Q_PROPERTY(bool searchRunning READ searchRunning NOTIFY changed)
    // "empty", "list" or "results".
    Q_PROPERTY(QString content READ content NOTIFY changed)
    Q_PROPERTY(bool keepPending READ keepPending NOTIFY changed)  // duplicateResolutionPending
    Q_PROPERTY(QString revealTarget READ revealTarget NOTIFY revealTargetChanged)  // "" for none
    Q_PROPERTY(QAbstractListModel* rows READ rows CONSTANT)
    Q_PROPERTY(QAbstractListModel* results READ results CONSTANT)

public:
    explicit CatalogScreenPresenter(QObject* parent = nullptr);

    QObject* model() const;
    void setModel(QObject* model);
    QString query() const { return query_; }
    void setQuery(const QString& query);

    bool connected() const { return view_.header.connected; }
    QString headerDotColor() const { return q(view_.header.dotColor); }
    QString headerStatus() const { return q(view_.header.status); }
    QString headerStatusColor() const { return q(view_.header.statusColor); }
    QString headerDetail() const { return q(view_.header.detail); }
    bool headerDetailEmphasized() const { return view_.header.detailEmphasized; }
    QString headerTooltip() const { return q(view_.header.tooltip); }
    bool headerButtonEnabled() const { return view_.buttonEnabled; }
    bool searchRunning() const { return view_.searchRunning; }
    QString content() const;
    bool keepPending() const { return view_.keepPending; }
    QString revealTarget() const { return q(revealTarget_); }
    QAbstractListModel* rows() { return &rows_; }
    QAbstractListModel* results() { return &results_; }
    const CatalogRowModel& listRows();
    const CatalogRowModel& searchRows() const { return results_; }
    // How many recomputes published a change (for tests and benchmarks).
    int publishCount();

    // The refresh on appearance: the disk catalog (with an engine), the mounted set, the
    // device status report and the duplicate groups.
    Q_INVOKABLE void appear();
    // "Выйти" of the sign-out confirmation: revokeCatalogDevice with the access revoked.
    Q_INVOKABLE void signOut();
    // "Подключить": catalogGateBypassed cleared, then connectCatalogDevice.
    Q_INVOKABLE void connectDevice();
    // A shared card's or volume section's header pressed.
    Q_INVOKABLE void toggleSharedCard(const QString& volumeUUID);
    Q_INVOKABLE void toggleVolume(const QString& volumeUUID);
    Q_INVOKABLE void toggleRemoteFolder(const QString& volumeUUID, const QString& path);
    // A local folder row pressed: toggleArchiveCatalogFolder, then the highlight ends when
    // the row was the revealed one.
    Q_INVOKABLE void toggleLocalFolder(const QString& volumeUUID, const QString& rootPath, const QString& directory);
    // A level's indicator made: its listing asked for (remote when rootPath is not given).
    Q_INVOKABLE void loadRemoteLevel(const QString& volumeUUID, const QString& path);
    Q_INVOKABLE void loadLocalLevel(const QString& volumeUUID, const QString& rootPath, const QString& directory);
    // A local hit clicked (by its identity): revealInArchiveCatalog, then queryCleared (the
    // screen empties its query, which brings the disk list back).
    Q_INVOKABLE void chooseHit(const QString& hitId);
    // "Оставить эту…": keepRequested for the screen's confirmation.
    Q_INVOKABLE void requestKeep(const QString& groupName, const QString& keepPath);
    // The row index of an identity in the disk list, or -1.
    Q_INVOKABLE int rowIndex(const QString& id);
    // The desktop: the file manager showing the path selected; the path on the clipboard.
    Q_INVOKABLE void showInFileManager(const QString& path);
    Q_INVOKABLE void copyPath(const QString& path);
    // The keep-one-copy dialog's texts and its destructive button (the group by name).
    Q_INVOKABLE QString keepTitle(const QString& groupName) const;
    Q_INVOKABLE QString keepMessage(const QString& keepPath) const;
    Q_INVOKABLE void keepOnly(const QString& groupName, const QString& keepPath);
    Q_INVOKABLE void applyRenamePlan();

signals:
    void modelChanged();
    void queryChanged();
    void changed();
    void revealTargetChanged();
    void queryCleared();
    void keepRequested(const QString& groupName, const QString& keepPath);

private:
    struct View {
        CatalogHeader header;
        bool buttonEnabled = true;
        bool searchRunning = false;
        CatalogContent content = CatalogContent::empty;
        bool keepPending = false;
        bool operator==(const View&) const = default;
    };
    static QString q(const std::string& text) { return QString::fromStdString(text); }
    static std::string s(const QString& text) { return text.toStdString(); }
    void recompute();
    // The disk list's rows made now (returns whether they changed); at the next turn of the
    // event loop (once).
    bool refreshList();
    void scheduleList();
    void refreshPendingList();
    void forgetFailedLevels();
    // The derivations over the disk records and the shared records, made again only after
    // those records were published (the list's recompute at every other change reuses them).
    void refreshDerivedRecords();

    QPointer<AppModel> model_;
    QString query_;
    View view_;
    std::string revealTarget_;
    std::set<std::string> askedLevels_;
    bool disksStale_ = true;    // the disk records (the order without the mounted set)
    bool mountedStale_ = true;  // the mounted set
    bool sharedStale_ = true;
    std::vector<CatalogDisk> orderedDisks_;  // without the mounted set
    std::vector<CatalogDisk> disks_;
    std::int64_t retiredCount_ = 0;
    std::optional<CatalogBannerText> crossDiskWarning_;
    std::map<std::string, SharedCardTexts> sharedCards_;
    SearchableProjectNames projectNames_;
    CatalogTextMemo texts_;
    CatalogLevelCache levels_;
    std::uint64_t listingsVersion_ = 1;
    bool listPending_ = false;
    CatalogRowModel rows_;
    CatalogRowModel results_;
    int publishCount_ = 0;
};

}  // namespace vandrel
