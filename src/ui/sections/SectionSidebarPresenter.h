#pragma once
// SectionSidebarPresenter: what the sidebar of the layout by sections shows (VandrelSidebar.qml)
// and the address of the screen its host loads.
//
// `groups`: the two groups in order, each {"title", "rows": [{"index", "title", "symbol",
// "digit", "warningCounter"}]}, index being the section's position in kAllSidebarSections.
// `counters`: one text per section by index (plain digits, "" for none): the queue row's is
// remainingVideoQueueCount of the model's queue, the history row's the recovery's
// needsAttention (warningCounter: drawn in the warning colour); 0 or less shows none, and
// the other rows have none. `selectedIndex` is the selection's position, -1 with none (no row highlighted);
// `screenSource` the selection's screen (SectionSources.h; the overview's with none) and
// `screenTitle` its title. The version line "Версия V · сборка B" and its accessible name
// "Версия приложения V, сборка B" are read once per model.
//
// It follows the model's queue, recovery and selection and signals a group (counters,
// selection) only when one of its values changed. select(i) sets the model's selection to
// section i; any other index changes nothing. GUI thread only; the model is not owned and may
// go away (the presenter then shows no counters and no selection and sets nothing).
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <optional>

#include "model/DisplayTexts.h"

namespace vandrel {

class AppModel;

class SectionSidebarPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The shared AppModel (a QObject to QML).
    Q_PROPERTY(QObject* model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(QVariantList groups READ groups CONSTANT)
    Q_PROPERTY(QStringList counters READ counters NOTIFY countersChanged)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY selectionChanged)
    Q_PROPERTY(QString screenSource READ screenSource NOTIFY selectionChanged)
    Q_PROPERTY(QString screenTitle READ screenTitle NOTIFY selectionChanged)
    Q_PROPERTY(QString versionLine READ versionLine NOTIFY modelChanged)
    Q_PROPERTY(QString versionAccessibleName READ versionAccessibleName NOTIFY modelChanged)

public:
    explicit SectionSidebarPresenter(QObject* parent = nullptr);

    QObject* model() const;
    void setModel(QObject* model);
    void setAppModel(AppModel* model);

    static QVariantList groups();
    QStringList counters() const;
    int selectedIndex() const;
    QString screenSource() const;
    QString screenTitle() const;
    QString versionLine() const { return versionLine_; }
    QString versionAccessibleName() const { return versionAccessibleName_; }
    std::int64_t queueCount() const { return queueCount_; }
    std::int64_t historyCount() const { return historyCount_; }
    std::optional<SidebarSection> selection() const { return selection_; }

    Q_INVOKABLE void select(int index);

signals:
    void modelChanged();
    void countersChanged();
    void selectionChanged();

private:
    void refreshCounters();
    void refreshSelection();

    QPointer<AppModel> model_;
    std::int64_t queueCount_ = 0;
    std::int64_t historyCount_ = 0;
    std::optional<SidebarSection> selection_;
    QString versionLine_;
    QString versionAccessibleName_;
};

}  // namespace vandrel
