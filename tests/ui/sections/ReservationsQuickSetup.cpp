// The client reservations card and the reservation editor under Qt Quick Test, offscreen: the modules Vandrel.Design, Vandrel.Shell and
// Vandrel.Sections from the binary's resources and a `driver` that seeds a scripted model
// with a manual clock (ReservationsDriver.h).
#include "sections/ReservationsDriver.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

Q_IMPORT_QML_PLUGIN(Vandrel_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Vandrel_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Vandrel_SectionsPlugin)

namespace vandrel::test {

class ReservationsQuickSetup : public QObject {
    Q_OBJECT

public slots:
    void qmlEngineAvailable(QQmlEngine* engine) {
        engine->addImportPath("qrc:/");
        engine->rootContext()->setContextProperty("driver", &driver_);
    }

private:
    ReservationsDriver driver_;
};

} // namespace vandrel::test

QUICK_TEST_MAIN_WITH_SETUP(vandrel_ui_section_reservations_quick_tests, vandrel::test::ReservationsQuickSetup)

#include "ReservationsQuickSetup.moc"
