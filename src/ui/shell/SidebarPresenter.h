#pragma once
// SidebarPresenter: everything the sidebar column shows (SidebarTexts.h decides it), bound by
// VandrelSidebarColumn.qml.
//
// It follows the change signals of the model properties it reads (queue, the catalog
// settings, name and account, the cloud connection and label, the update state) and
// recomputes that part at once; each group signals only when one of its values changed, so a
// queue refresh that leaves the counts alone redraws nothing. The version line is read once.
// installUpdate() reads the update state at the press: only while it is `available` does it
// call AppModel::installUpdate with that candidate. GUI thread only; the model is not owned
// and may go away (the presenter then keeps its last values and calls nothing).
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <optional>

#include "ui/shell/SidebarTexts.h"

namespace vandrel {

class AppModel;

class SidebarPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The shared AppModel (a QObject to QML).
    Q_PROPERTY(QObject* model READ model WRITE setModel NOTIFY modelChanged)
    // The five route buttons in order: {"title": raw value, "symbol": symbol name}.
    Q_PROPERTY(QVariantList routes READ routes CONSTANT)
    // The queue badge's number, "" while nothing remains (no badge).
    Q_PROPERTY(QString queueBadge READ queueBadge NOTIFY countsChanged)
    Q_PROPERTY(int attentionCount READ attentionCount NOTIFY countsChanged)
    // "Требует внимания · N" ("" while N is 0: no entry).
    Q_PROPERTY(QString attentionText READ attentionText NOTIFY countsChanged)
    Q_PROPERTY(bool catalogOk READ catalogOk NOTIFY statusChanged)
    Q_PROPERTY(QString catalogValue READ catalogValue NOTIFY statusChanged)
    Q_PROPERTY(bool accountPresent READ accountPresent NOTIFY statusChanged)
    Q_PROPERTY(QString accountValue READ accountValue NOTIFY statusChanged)
    Q_PROPERTY(bool cloudOk READ cloudOk NOTIFY statusChanged)
    Q_PROPERTY(QString cloudValue READ cloudValue NOTIFY statusChanged)
    Q_PROPERTY(QString versionLine READ versionLine NOTIFY modelChanged)
    // "none", "available", "progress" or "failed".
    Q_PROPERTY(QString updateKind READ updateKind NOTIFY updateChanged)
    Q_PROPERTY(QString updateText READ updateText NOTIFY updateChanged)
    Q_PROPERTY(QString confirmationTitle READ confirmationTitle NOTIFY updateChanged)
    Q_PROPERTY(QString confirmationMessage READ confirmationMessage NOTIFY updateChanged)

public:
    explicit SidebarPresenter(QObject* parent = nullptr);

    QObject* model() const;
    void setModel(QObject* model);
    void setAppModel(AppModel* model);

    static QVariantList routes();
    QString queueBadge() const;
    int attentionCount() const { return int(attentionCount_); }
    QString attentionText() const;
    bool catalogOk() const { return catalog_.ok; }
    QString catalogValue() const { return QString::fromStdString(catalog_.value); }
    bool accountPresent() const { return account_.has_value(); }
    QString accountValue() const { return account_ ? QString::fromStdString(account_->value) : QString(); }
    bool cloudOk() const { return cloud_.ok; }
    QString cloudValue() const { return QString::fromStdString(cloud_.value); }
    QString versionLine() const { return versionLine_; }
    QString updateKind() const;
    QString updateText() const { return QString::fromStdString(update_.text); }
    QString confirmationTitle() const { return QString::fromStdString(update_.confirmationTitle); }
    QString confirmationMessage() const { return QString::fromStdString(update_.confirmationMessage); }
    std::int64_t remainingCount() const { return remainingCount_; }

    // "Обновить" in the confirmation: installs the candidate the model offers now, if any.
    Q_INVOKABLE void installUpdate();

signals:
    void modelChanged();
    void countsChanged();
    void statusChanged();
    void updateChanged();

private:
    void refreshCounts();
    void refreshStatus();
    void refreshUpdate();

    QPointer<AppModel> model_;
    std::int64_t remainingCount_ = 0;
    std::int64_t attentionCount_ = 0;
    SidebarStatusRow catalog_ = catalogStatusRow(std::nullopt, std::nullopt);
    std::optional<SidebarStatusRow> account_;
    SidebarStatusRow cloud_ = cloudStatusRow(false, std::nullopt);
    QString versionLine_;
    SidebarUpdateSection update_;
};

}  // namespace vandrel
