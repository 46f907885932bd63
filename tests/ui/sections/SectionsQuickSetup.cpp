// The layout by sections under Qt Quick Test, offscreen: the modules Vandrel.Design,
// Vandrel.Shell and Vandrel.Sections from the binary's resources and a `driver` that seeds a
// scripted model (the sidebar's driver, with the recovery, the selection and the system
// events besides, and the journal).
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

#include <memory>

#include "app_model/SystemEventForwarder.h"
#include "sidebar/SidebarModelDriver.h"
#include "sections/HeaderModelDriver.h"
#include "PerformanceDriver.h"
#include "sections/HistoryDriver.h"

Q_IMPORT_QML_PLUGIN(Vandrel_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Vandrel_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Vandrel_SectionsPlugin)

namespace vandrel::test {

class SectionsDriver : public SidebarModelDriver {
    Q_OBJECT

public:
    SectionsDriver() { fresh(); }

    // A fresh model (on the overview) with the system events the layout attaches to.
    Q_INVOKABLE void fresh() {
        forwarder_.reset();
        reset();
        forwarder_ = std::make_unique<SystemEventForwarder>(scripted().mountDelivery());
        scripted().systemEvents = forwarder_.get();
    }
    Q_INVOKABLE void setNeedsAttention(double count) {
        scripted().setRecovery(RecoverySummary{0, 0, 0, static_cast<std::int64_t>(count), "Recovery"});
    }
    // A title, or null for none.
    Q_INVOKABLE void setSelection(const QVariant& title) {
        if (title.isNull() || !title.isValid()) return scripted().setSelection(std::nullopt);
        scripted().setSelection(sidebarSectionFromRaw(title.toString().toStdString()));
    }
    // The selected title, "" for none.
    Q_INVOKABLE QString selection() const {
        const auto section = scripted().selection();
        return section ? QString::fromUtf8(rawValue(*section).data(), qsizetype(rawValue(*section).size())) : QString();
    }
    Q_INVOKABLE int attached() const { return forwarder_ ? forwarder_->attachedCount() : 0; }

private:
    std::unique_ptr<SystemEventForwarder> forwarder_;
};

class SectionsQuickSetup : public QObject {
    Q_OBJECT

public slots:
    void qmlEngineAvailable(QQmlEngine* engine) {
        engine->addImportPath("qrc:/");
        engine->rootContext()->setContextProperty("driver", &driver_);
        engine->rootContext()->setContextProperty("headerDriver", &headerDriver_);
        engine->rootContext()->setContextProperty("performanceDriver", &performanceDriver_);
        engine->rootContext()->setContextProperty("historyDriver", &historyDriver_);
    }

private:
    SectionsDriver driver_;
    HeaderModelDriver headerDriver_{driver_};
    PerformanceDriver performanceDriver_{driver_};
    HistoryDriver historyDriver_{driver_};
};

}  // namespace vandrel::test

QUICK_TEST_MAIN_WITH_SETUP(vandrel_ui_sections_quick_tests, vandrel::test::SectionsQuickSetup)

#include "SectionsQuickSetup.moc"
