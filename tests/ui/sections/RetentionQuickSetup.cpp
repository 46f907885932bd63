// The archive and storage section under Qt Quick Test, offscreen: the modules Vandrel.Design, Vandrel.Shell and
// Vandrel.Sections from the binary's resources and a `driver` that seeds a scripted model
// with a manual clock (RetentionDriver.h).
#include "sections/RetentionDriver.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

Q_IMPORT_QML_PLUGIN(Vandrel_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Vandrel_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Vandrel_SectionsPlugin)

namespace vandrel::test {

class RetentionQuickSetup : public QObject {
    Q_OBJECT

public slots:
    void qmlEngineAvailable(QQmlEngine* engine) {
        engine->addImportPath("qrc:/");
        engine->rootContext()->setContextProperty("driver", &driver_);
    }

private:
    RetentionDriver driver_;
};

} // namespace vandrel::test

QUICK_TEST_MAIN_WITH_SETUP(vandrel_ui_section_retention_quick_tests, vandrel::test::RetentionQuickSetup)

#include "RetentionQuickSetup.moc"
