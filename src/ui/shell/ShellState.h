#pragma once
// ShellState: the shell's own state, which the screens get as `shell`: the selected route
// and the flags of the drive wizard and attention sheets.
//
// The route is read from the model's user defaults ("vandrelRoute") when the model is set:
// `route` is the route whose raw value is canonically equal to the stored text, or
// "Архивирование" when nothing or no route is stored; a stored text that is no route is
// kept until a route is chosen. selectRoute() accepts a text canonically equal to one of the
// five raw values, shows it and, when the stored text differs, stores its raw value through
// the model's DefaultsWriter. `screenSource` is the address of the route's screen
// (ScreenSources.h). Both flags start false; screens and sheets set them. GUI thread only.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <string>

#include "ui/shell/VandrelRoute.h"

namespace vandrel {

class AppModel;

class ShellState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(QString route READ route WRITE selectRoute NOTIFY routeChanged)
    Q_PROPERTY(int routeIndex READ routeIndex NOTIFY routeChanged)
    Q_PROPERTY(QStringList routes READ routes CONSTANT)
    Q_PROPERTY(QString screenSource READ screenSource NOTIFY routeChanged)
    Q_PROPERTY(QString signInSource READ signInSource CONSTANT)
    Q_PROPERTY(QString driveWizardSource READ driveWizardSource CONSTANT)
    Q_PROPERTY(bool driveWizard READ driveWizard WRITE setDriveWizard NOTIFY driveWizardChanged)
    Q_PROPERTY(bool attentionSheet READ attentionSheet WRITE setAttentionSheet NOTIFY attentionSheetChanged)

public:
    explicit ShellState(QObject* parent = nullptr);

    QObject* model() const;
    void setModel(QObject* model);

    QString route() const;
    VandrelRoute currentRoute() const { return route_; }
    int routeIndex() const { return static_cast<int>(route_); }
    QStringList routes() const;
    QString screenSource() const;
    QString signInSource() const;
    QString driveWizardSource() const;
    // The stored text as read or last written (none: nothing stored).
    const std::optional<std::string>& storedRoute() const { return stored_; }

    // Any other text changes nothing.
    Q_INVOKABLE void selectRoute(const QString& route);
    // The route at that position of `routes`; any other index changes nothing.
    Q_INVOKABLE void selectRouteAt(int index);

    bool driveWizard() const { return driveWizard_; }
    void setDriveWizard(bool shown);
    bool attentionSheet() const { return attentionSheet_; }
    void setAttentionSheet(bool shown);

signals:
    void modelChanged();
    void routeChanged();
    void driveWizardChanged();
    void attentionSheetChanged();

private:
    QPointer<AppModel> model_;
    QPointer<QObject> modelObject_;
    VandrelRoute route_ = kDefaultVandrelRoute;
    std::optional<std::string> stored_;
    bool driveWizard_ = false;
    bool attentionSheet_ = false;
};

}  // namespace vandrel
