#pragma once
// HistoryViewPresenter: what the history section's screen (HistoryView.qml) shows of the
// model's journal, and its commands.
//
// `query` (the search field) and `onlyAttention` ("Только ошибки") are the screen's own state,
// empty and off when it is made, not stored. `rows` lists the journal rows the filter keeps
// (HistoryDerivations.h), in the model's order, each an item keyed by the journal row's id
// with its texts decided here; `hasRows` is whether the list is not empty (the empty state
// shows otherwise). The list follows the model's history and the two view values; a row whose
// texts did not change is not touched. Each publish of the history prepares the rows' texts
// once, and the first search after it their search fields, so a keystroke only compares. `lastPublishNanoseconds` is the
// duration of the last rebuild (for the bench).
//
// screenShown() and refresh() ask the model for the newest journal rows
// (reloadHistoryInBackground: a task of its own, nothing without an engine); the list shows
// them once the model publishes them. exportDiagnostics() is the model's: its save dialog,
// the export written on a worker, a failure in the model's error text. GUI thread only; the
// model is not owned and may go away (an empty list then, commands send nothing).
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app_model/RecordListModel.h"
#include "ui/sections/HistoryDerivations.h"

class QAbstractListModel;

namespace vandrel {

class AppModel;

template <>
struct RowFace<HistoryEventItem> {
    static std::string id(const HistoryEventItem& item) { return std::to_string(item.id); }
    static const RoleTable<HistoryEventItem>& roles();
    static const DerivedRoleTable<HistoryEventItem>& derived();
    static std::uint64_t timeKey(const HistoryEventItem&, SystemTime) { return 0; }
};

class HistoryViewPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The shared AppModel (a QObject to QML).
    Q_PROPERTY(QObject* model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(QString screenTitle READ screenTitle CONSTANT)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(bool onlyAttention READ onlyAttention WRITE setOnlyAttention NOTIFY onlyAttentionChanged)
    Q_PROPERTY(QAbstractListModel* rows READ rows CONSTANT)
    Q_PROPERTY(bool hasRows READ hasRows NOTIFY hasRowsChanged)

public:
    explicit HistoryViewPresenter(QObject* parent = nullptr);

    QObject* model() const;
    void setModel(QObject* model);
    void setAppModel(AppModel* model);

    static QString screenTitle();
    QString query() const { return query_; }
    void setQuery(const QString& query);
    bool onlyAttention() const { return onlyAttention_; }
    void setOnlyAttention(bool on);
    QAbstractListModel* rows() const;
    const RecordListModel<HistoryEventItem>& rowModel() const { return *rows_; }
    bool hasRows() const { return hasRows_; }
    std::int64_t lastPublishNanoseconds() const { return lastPublishNanoseconds_; }

    Q_INVOKABLE void screenShown();
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void exportDiagnostics();

signals:
    void modelChanged();
    void queryChanged();
    void onlyAttentionChanged();
    void hasRowsChanged();

private:
    // The journal's items, prepared once per publish of the model's history (the search fields
    // dropped, to be prepared again at the next search).
    void refreshJournal();
    void refreshRows();

    QPointer<AppModel> model_;
    QString query_;
    bool onlyAttention_ = false;
    std::vector<HistoryEventItem> items_;
    std::vector<HistorySearchFields> searchFields_;
    RecordListModel<HistoryEventItem>* rows_;
    bool hasRows_ = false;
    std::int64_t lastPublishNanoseconds_ = 0;
};

}  // namespace vandrel
