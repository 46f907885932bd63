// The sidebar column and the attention sheet under Qt Quick Test, offscreen: the modules
// Vandrel.Design and Vandrel.Shell from the binary's resources and a `driver` that seeds a
// scripted model and reads back the calls the interface made.
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

#include "SidebarModelDriver.h"

Q_IMPORT_QML_PLUGIN(Vandrel_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Vandrel_ShellPlugin)

namespace vandrel::test {

class SidebarQuickSetup : public QObject {
    Q_OBJECT

public slots:
    void qmlEngineAvailable(QQmlEngine* engine) {
        engine->addImportPath("qrc:/");
        engine->rootContext()->setContextProperty("driver", &driver_);
    }

private:
    SidebarModelDriver driver_;
};

}  // namespace vandrel::test

QUICK_TEST_MAIN_WITH_SETUP(vandrel_ui_sidebar_quick_tests, vandrel::test::SidebarQuickSetup)

#include "SidebarQuickSetup.moc"
