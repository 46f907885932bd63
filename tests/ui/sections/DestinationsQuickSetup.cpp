// The destinations section under Qt Quick Test, offscreen: the modules Vandrel.Design, Vandrel.Shell and
// Vandrel.Sections from the binary's resources and a `driver` that seeds a scripted model
// with a manual clock (DestinationsDriver.h).
#include "sections/DestinationsDriver.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

Q_IMPORT_QML_PLUGIN(Vandrel_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Vandrel_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Vandrel_SectionsPlugin)

namespace vandrel::test {

class DestinationsQuickSetup : public QObject {
    Q_OBJECT

public slots:
    void qmlEngineAvailable(QQmlEngine* engine) {
        engine->addImportPath("qrc:/");
        engine->rootContext()->setContextProperty("driver", &driver_);
    }

private:
    DestinationsDriver driver_;
};

} // namespace vandrel::test

QUICK_TEST_MAIN_WITH_SETUP(vandrel_ui_section_destinations_quick_tests, vandrel::test::DestinationsQuickSetup)

#include "DestinationsQuickSetup.moc"
