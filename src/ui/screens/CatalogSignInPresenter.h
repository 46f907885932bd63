#pragma once
// CatalogSignInPresenter: what the catalog sign-in screen shows and does, from the model
// through signInView (CatalogDerivations.h). It follows the change signals of the catalog
// state it reads and recomputes at once; `changed` is emitted only when something shown
// differs. GUI thread only; the model is not owned and may go away (the screen then shows
// the intro phase and the commands do nothing).
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "ui/screens/CatalogDerivations.h"

namespace vandrel {

class AppModel;

class CatalogSignInPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(bool bannerVisible READ bannerVisible NOTIFY changed)
    Q_PROPERTY(QString bannerTitle READ bannerTitle CONSTANT)
    Q_PROPERTY(QString bannerDetail READ bannerDetail NOTIFY changed)
    Q_PROPERTY(bool waiting READ waiting NOTIFY changed)
    Q_PROPERTY(QString connectLabel READ connectLabel NOTIFY changed)
    Q_PROPERTY(bool buttonsEnabled READ buttonsEnabled NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)  // "" hides the line
    Q_PROPERTY(bool bypassOffered READ bypassOffered NOTIFY changed)
    Q_PROPERTY(QString versionText READ versionText NOTIFY changed)

public:
    explicit CatalogSignInPresenter(QObject* parent = nullptr);

    QObject* model() const;
    void setModel(QObject* model);

    bool bannerVisible() const { return view_.bannerDetail.has_value(); }
    QString bannerTitle() const { return q(std::string(kSignInBannerTitle)); }
    QString bannerDetail() const { return q(view_.bannerDetail.value_or("")); }
    bool waiting() const { return view_.waiting; }
    QString connectLabel() const { return q(view_.connectLabel); }
    bool buttonsEnabled() const { return view_.buttonsEnabled; }
    QString message() const { return q(view_.message); }
    bool bypassOffered() const { return view_.bypassOffered; }
    QString versionText() const { return q(view_.versionText); }

    // connectCatalogDevice ("Подключить к каталогу…" and "Начать заново").
    Q_INVOKABLE void connectDevice();
    // pollCatalogAuthorization.
    Q_INVOKABLE void poll();
    // reopenCatalogApprovalPage (the model checks the page before it opens it).
    Q_INVOKABLE void reopenApprovalPage();
    // catalogGateBypassed set.
    Q_INVOKABLE void bypass();

signals:
    void modelChanged();
    void changed();

private:
    static QString q(const std::string& text) { return QString::fromStdString(text); }
    void recompute();

    QPointer<AppModel> model_;
    SignInView view_;
};

}  // namespace vandrel
