#pragma once
// QueueScreenPresenter: the queue screen's list and texts for the selected track, from the
// model through QueueDerivations and QueueScreenItems, and the screen's commands.
//
// `filter` (a filter's title, "Осталось" until set) and `query` are the screen's own state,
// set from QML (a new filter publishes the list afresh); every other value follows the model: the presenter recomputes at once on the
// change signals of every property it reads (no timer, no cache) and republishes `items`
// through a RecordListModel, so only the items that changed are touched; `changed` is emitted
// only when a text or flag shown outside the list differs. GUI thread only; the model is not
// owned and may go away (the screen then shows an empty "Осталось" list and the commands do
// nothing).
//
// Commands name jobs and files by id and act on the snapshot the model publishes at the
// moment of the call; an id that is no longer published sends nothing.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <string>
#include <vector>

#include "ui/screens/QueueDerivations.h"
#include "ui/screens/QueueScreenItems.h"

class QAbstractListModel;

namespace vandrel {

class AppModel;

class QueueScreenPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* model READ model WRITE setModel NOTIFY modelChanged)
    // A filter's title; any other text is ignored.
    Q_PROPERTY(QString filter READ filter WRITE setFilter NOTIFY changed)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY changed)
    Q_PROPERTY(QStringList filters READ filters CONSTANT)
    Q_PROPERTY(QString track READ track NOTIFY changed)  // "video" or "photo"
    Q_PROPERTY(QAbstractListModel* items READ items CONSTANT)
    Q_PROPERTY(int visibleCount READ visibleCount NOTIFY changed)  // projects listed
    Q_PROPERTY(QString remainingText READ remainingText NOTIFY changed)  // "" hides it
    Q_PROPERTY(QString monitorError READ monitorError NOTIFY changed)
    Q_PROPERTY(bool monitorBannerVisible READ monitorBannerVisible NOTIFY changed)
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY changed)
    Q_PROPERTY(QString emptyDescription READ emptyDescription NOTIFY changed)
    Q_PROPERTY(QString emptySymbol READ emptySymbol CONSTANT)
    Q_PROPERTY(bool manualOrderNotice READ manualOrderNotice NOTIFY changed)

public:
    explicit QueueScreenPresenter(QObject* parent = nullptr);

    QObject* model() const;
    void setModel(QObject* model);
    void setAppModel(AppModel* model);

    QString filter() const { return q(rawValue(filter_)); }
    void setFilter(const QString& raw);
    QString query() const { return QString::fromStdString(query_); }
    void setQuery(const QString& query);
    QStringList filters() const;
    QString track() const { return q(rawValue(view_.track)); }
    QAbstractListModel* items() const;
    int visibleCount() const { return int(view_.visible.size()); }
    QString remainingText() const { return QString::fromStdString(view_.remaining.value_or("")); }
    QString monitorError() const { return QString::fromStdString(view_.monitorError.value_or("")); }
    bool monitorBannerVisible() const { return view_.monitorError.has_value(); }
    QString emptyTitle() const { return QString::fromStdString(view_.empty.title); }
    QString emptyDescription() const { return QString::fromStdString(view_.empty.description); }
    QString emptySymbol() const { return q(kQueueEmptySymbol); }
    bool manualOrderNotice() const { return view_.manualOrder; }
    // The listed jobs' ids, in order (for tests).
    const std::vector<std::string>& visibleJobIDs() const { return view_.visible; }
    const RecordListModel<QueueScreenItem>& itemModel() const { return *items_; }

    // The screen came into view: the archive locations reloaded (with an engine), then the
    // order pins.
    Q_INVOKABLE void appear();
    // selectedArchiveTrack from the picker ("video" / "photo"; anything else is ignored).
    Q_INVOKABLE void chooseTrack(const QString& raw);
    // restoreAutomaticQueueOrder for the track selected now.
    Q_INVOKABLE void restoreAutomaticOrder();
    // toggleQueueJobFiles with expand = the job is not expanded now.
    Q_INVOKABLE void toggle(const QString& jobID);
    // A menu item's command by its raw value ("retry", "defer", "restore", "openFolder").
    Q_INVOKABLE void perform(const QString& jobID, const QString& command);
    Q_INVOKABLE void loadMore(const QString& jobID);
    // revealVerifiedFile of a loaded file that canRevealFile allows.
    Q_INVOKABLE void revealFile(const QString& jobID, const QString& fileID);
    // A row's payload dropped onto the row of `targetJobID`: with an engine, the listed ids
    // and the track taken now, trackOrderAfterDrop sent to moveQueueProject. Returns whether
    // anything was sent.
    Q_INVOKABLE bool dropJob(const QString& draggedText, const QString& targetJobID);

signals:
    void modelChanged();
    void changed();

private:
    struct View {
        QueueFilter filter = QueueFilter::pending;
        std::string query;
        MediaTrack track = MediaTrack::video;
        std::optional<std::string> remaining;
        std::optional<std::string> monitorError;
        QueueEmptyState empty;
        bool manualOrder = false;
        std::vector<std::string> visible;
        bool operator==(const View&) const = default;
    };
    static QString q(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }
    const QueueSnapshot* job(const std::string& id) const;
    void recompute();
    // A new filter: the list published afresh from empty (it starts at the top).
    void restartList();

    QPointer<AppModel> model_;
    QueueFilter filter_ = QueueFilter::pending;
    std::string query_;
    View view_;
    RecordListModel<QueueScreenItem>* items_;
    bool published_ = false;
};

}  // namespace vandrel
