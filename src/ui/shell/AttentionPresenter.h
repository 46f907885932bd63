#pragma once
// AttentionPresenter: what the attention sheet shows (AttentionStates.h decides it), bound by
// AttentionSheet.qml.
//
// rows: the queue's jobs in an attention state, in queue order, as a list model diffed by the
// job's id: a queue refresh removes, inserts and moves rows and signals a change only for a
// row whose name, state or last error changed, so the list's delegates are not rebuilt per
// refresh. The banners' texts follow the queue (the video message, read through the model)
// and sourceUnplayableFiles; each property group signals only when it changed.
//
// The actions read the model at the press: retry(id) and defer(id) call
// AppModel::retryFailedProject / deferProject with the job as the queue holds it now, and
// nothing when the job has left the queue (the model's methods decide the rest).
// videoAction() retries the first video job needing attention when its error is a playback
// probe failure (nothing when there is none), else starts the exact-replacement search of the
// video track. GUI thread only; the model is not owned and may go away (the list then
// empties and the actions do nothing).
#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <string>

#include "app_model/RecordListModel.h"
#include "model/QueueRecords.h"
#include "model/TransferState.h"

namespace vandrel {

class AppModel;

// One row of the sheet: the fields of its job it shows.
struct AttentionRow {
    std::string id;
    std::string projectName;
    TransferState state = TransferState::failed_needs_attention;
    std::optional<std::string> lastError;

    bool operator==(const AttentionRow&) const = default;
};

// Roles: "jobID", "projectName", "explanation", "lastError" ("" when absent), "tint" (a colour
// token's name), "symbol", "actions" ("none", "attachDisk", "retryOrDefer").
template <>
struct RowFace<AttentionRow> {
    static std::string id(const AttentionRow& row) { return row.id; }
    static const RoleTable<AttentionRow>& roles();
    static const DerivedRoleTable<AttentionRow>& derived();
    static std::uint64_t timeKey(const AttentionRow&, SystemTime) { return 0; }
};

class AttentionPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The shared AppModel (a QObject to QML).
    Q_PROPERTY(QObject* model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(QAbstractListModel* rows READ rowsQml CONSTANT)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // The video banner's detail ("" without one) and its action's title.
    Q_PROPERTY(QString videoMessage READ videoMessage NOTIFY videoChanged)
    Q_PROPERTY(QString videoActionTitle READ videoActionTitle NOTIFY videoChanged)
    // The damaged-in-cloud banner ("" titles: no banner).
    Q_PROPERTY(QString damagedTitle READ damagedTitle NOTIFY damagedChanged)
    Q_PROPERTY(QString damagedDetail READ damagedDetail NOTIFY damagedChanged)
    // No attention row and no video message: the success banner "Активных проблем нет".
    Q_PROPERTY(bool allClear READ allClear NOTIFY allClearChanged)

public:
    explicit AttentionPresenter(QObject* parent = nullptr);

    QObject* model() const;
    void setModel(QObject* model);
    void setAppModel(AppModel* model);

    const RecordListModel<AttentionRow>& rowModel() const { return *rows_; }
    QAbstractListModel* rowsQml() const { return rows_; }
    int count() const { return int(rows_->rows().size()); }
    QString videoMessage() const { return videoMessage_; }
    QString videoActionTitle() const { return videoActionTitle_; }
    QString damagedTitle() const { return damagedTitle_; }
    QString damagedDetail() const { return damagedDetail_; }
    bool allClear() const { return allClear_; }

    Q_INVOKABLE void retry(const QString& id);
    Q_INVOKABLE void defer(const QString& id);
    Q_INVOKABLE void videoAction();

signals:
    void modelChanged();
    void countChanged();
    void videoChanged();
    void damagedChanged();
    void allClearChanged();

private:
    void refreshQueue();
    void refreshDamaged();
    // The job of that id as the queue holds it now.
    std::optional<QueueSnapshot> jobNow(const QString& id) const;

    QPointer<AppModel> model_;
    RecordListModel<AttentionRow>* rows_ = new RecordListModel<AttentionRow>(this);
    QString videoMessage_;
    QString videoActionTitle_;
    QString damagedTitle_;
    QString damagedDetail_;
    bool allClear_ = true;
};

}  // namespace vandrel
