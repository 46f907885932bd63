// The overview under Qt Quick Test, offscreen: the modules Vandrel.Design, Vandrel.Shell and
// Vandrel.Sections from the binary's resources and a `driver` that seeds a scripted model
// with a manual clock (OverviewDriver.h).
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

#include "sections/OverviewDriver.h"

Q_IMPORT_QML_PLUGIN(Vandrel_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Vandrel_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Vandrel_SectionsPlugin)

namespace vandrel::test {

class OverviewQuickSetup : public QObject {
    Q_OBJECT

public slots:
    void qmlEngineAvailable(QQmlEngine* engine) {
        engine->addImportPath("qrc:/");
        engine->rootContext()->setContextProperty("driver", &driver_);
    }

private:
    OverviewDriver driver_;
};

}  // namespace vandrel::test

QUICK_TEST_MAIN_WITH_SETUP(vandrel_ui_section_overview_quick_tests, vandrel::test::OverviewQuickSetup)

#include "OverviewQuickSetup.moc"
