// The settings screen with 2,000 listed cloud folders, drawn offscreen with the software
// renderer, against an empty page in the same run.
//
// Measured, each repeated (the first argument overrides the 15 repeats) and reported as
// median and maximum, in ms:
//   baseline   an empty page (the route's empty stand-in): creation to its first frame
//   route      the settings screen (source card open, 2,000 folders): creation to its first frame
//   tick       one folder ticked (the configuration published) to the next frame, with the
//              rows of the list model that changed
//   open       a closed card opened (the catalog card; the source card with its folders) to
//              the next frame
//   derivation the folder rows of 2,000 listed folders computed alone (no Qt)
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "BenchPage.h"
#include "FrameStats.h"
#include "ui/SettingsFixtures.h"
#include "ui/screens/SettingsPresenter.h"

Q_IMPORT_QML_PLUGIN(Vandrel_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Vandrel_ScreensPlugin)

using namespace vandrel;

namespace {

constexpr const char* kBaseline = R"(
import QtQuick
Rectangle {
    property var model
    property var shell
    color: "#1b1b1e"
    Text { x: 20; y: 20; text: "Настройки"; color: "white" }
}
)";

constexpr const char* kScreen = R"(
import QtQuick
import Vandrel.Screens
SettingsScreen {
}
)";

// A window showing one page; frames counted as they are swapped.
class Page {
public:
    Page(QQmlEngine& engine, const char* source, QObject* model) {
        window_.resize(1040, 900);
        window_.show();
        QObject::connect(&window_, &QQuickWindow::frameSwapped, &window_, [this] { ++frames_; });
        settle();
        QElapsedTimer clock;
        clock.start();
        QQmlComponent component(&engine);
        component.setData(source, QUrl("qrc:/bench/Page.qml"));
        root_.reset(component.createWithInitialProperties(
            {{"model", QVariant::fromValue(model)}, {"shell", QVariant::fromValue<QObject*>(nullptr)}}));
        if (!root_) {
            for (const auto& e : component.errors()) std::fprintf(stderr, "%s\n", qPrintable(e.toString()));
            std::exit(1);
        }
        auto* item = qobject_cast<QQuickItem*>(root_.get());
        item->setParentItem(window_.contentItem());
        item->setSize(QSizeF(1040, 900));
        firstFrameMs_ = untilNextFrame(clock);
    }

    double firstFrameMs() const { return firstFrameMs_; }
    QObject* root() const { return root_.get(); }

    // The time from `clock`'s start to the next swapped frame.
    double untilNextFrame(const QElapsedTimer& clock) {
        const int seen = frames_;
        window_.contentItem()->update();
        while (frames_ == seen) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return double(clock.nsecsElapsed()) / 1e6;
    }
    void settle() {
        for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

private:
    QQuickWindow window_;
    std::unique_ptr<QObject> root_;
    int frames_ = 0;
    double firstFrameMs_ = 0;
};

QVariantMap twoThousandFolders() {
    return {{"connected", true}, {"listed", 2'000}, {"selected", QStringList{"id:10", "id:20"}}, {"hasMore", true}};
}

}  // namespace

int main(int argc, char** argv) {
    benchsupport::BenchApp app(argc, argv);
    const int repeats = app.argument(15);
    QQmlEngine& engine = app.engine();

    std::vector<double> baseline, route, tick, openCatalog, openSource;
    std::vector<double> changedRows;
    for (int r = 0; r < repeats; ++r) {
        test::ScriptedAppModel model;
        test::seedSettingsState(model, twoThousandFolders());
        {
            Page page(engine, kBaseline, &model);
            baseline.push_back(page.firstFrameMs());
        }
        Page page(engine, kScreen, &model);
        route.push_back(page.firstFrameMs());
        page.settle();

        // A tick: the folder of the 30th listed row selected through the presenter.
        auto* presenter = page.root()->findChild<SettingsPresenter*>();
        const int changedBefore = presenter->folderRowModel().counts().changed +
                                  presenter->folderRowModel().counts().moved +
                                  presenter->folderRowModel().counts().inserted +
                                  presenter->folderRowModel().counts().removed;
        QElapsedTimer clock;
        clock.start();
        presenter->setFolderSelected("id:" + QString::number(30 + r), true);
        tick.push_back(page.untilNextFrame(clock));
        const auto& counts = presenter->folderRowModel().counts();
        changedRows.push_back(counts.changed + counts.moved + counts.inserted + counts.removed - changedBefore);
        page.settle();

        clock.restart();
        page.root()->setProperty("syncOpen", true);
        openCatalog.push_back(page.untilNextFrame(clock));
        page.settle();

        page.root()->setProperty("dropboxOpen", false);
        page.settle();
        clock.restart();
        page.root()->setProperty("dropboxOpen", true);
        openSource.push_back(page.untilNextFrame(clock));
    }

    // The derivation alone (no Qt): the rows of 2,000 listed folders with two selected.
    std::vector<double> derivation;
    {
        test::ScriptedAppModel model;
        test::seedSettingsState(model, twoThousandFolders());
        for (int r = 0; r < repeats; ++r) {
            QElapsedTimer clock;
            clock.start();
            const auto rows = sourceFolderRows(model.sourceConfiguration(), model.availableDropboxFolders());
            derivation.push_back(double(clock.nsecsElapsed()) / 1e6);
            if (rows.size() != 2'000) std::exit(1);
        }
    }

    std::printf("ms (%d repeats)                      median     max\n", repeats);
    const auto line = [](const char* name, const std::vector<double>& values) {
        const auto s = benchsupport::stats(values);
        std::printf("%-36s %7.1f %7.1f\n", name, s.p50, s.max);
    };
    line("baseline: empty page to first frame", baseline);
    line("route: 2,000 folders to first frame", route);
    line("tick: to next frame", tick);
    line("open catalog card: to next frame", openCatalog);
    line("open source card: to next frame", openSource);
    line("rows of 2,000 folders (derivation)", derivation);
    std::printf("rows announced per tick: median %.0f, max %.0f\n", benchsupport::stats(changedRows).p50,
                benchsupport::stats(changedRows).max);
    return 0;
}
