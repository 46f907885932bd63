// The source folder tree card (its own SourcesViewPresenter, 1400 × 900), drawn offscreen with
// the software renderer over a scripted model holding 2,000 top-level folders, 30 of them open
// with 200 subfolders each (8,000 rows). Every 0.5 s a page of 200 more subfolders arrives for
// one of the open folders (its loading mark cleared in the same turn), every 0.75 s a folder's
// page starts (its loading mark set: the tick), while the tree scrolls to and fro; so the list
// grows to some 32,000 rows in a minute. In one process, each run on a fresh model, for 60 s
// per run (the first argument overrides the seconds):
//   empty  an empty window (a small spinner keeps it drawing); the same pages and ticks
//   tree   the card
// Reported: the frame time (beforeSynchronizing to frameSwapped) p50/p99/max, the GUI-thread
// time of a publish (the model's setters), the peak resident memory of each run (VmHWM, reset
// before it); for the card the presenter's update per publish (mean/p99/max, measured inside
// the presenter) and the time from a page or tick to the next swapped frame (p50/p99/max).
// Then the presenter's share of a page and of a tick (bound less unbound, the update run at
// once).
#include "BenchPage.h"
#include "FrameStats.h"
#include "transfer/ResidentMemory.h"
#include "ui/ScriptedAppModel.h"
#include "ui/sections/SourcesViewPresenter.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <cstdio>
#include <string>
#include <vector>

Q_IMPORT_QML_PLUGIN(Vandrel_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Vandrel_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Vandrel_SectionsPlugin)

using namespace vandrel;

namespace {

const QByteArray kTreePage = benchsupport::spinnerPage(
    "import Vandrel.Sections",
    "SourceFolderTreeCard { width: parent.width; presenter: SourcesViewPresenter { model: page.model } }");

constexpr int kTop = 2000, kOpen = 30, kPage = 200;

DropboxSourceFolder folder(const std::string& id, const std::string& path) {
    std::string lower = path;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    return {id, path.substr(path.find_last_of('/') + 1), path, lower};
}

std::string openKey(int i) { return "/заказы " + std::to_string(i * 60) + "/съёмка"; }

// The pages so far of the open folder `i`.
std::vector<DropboxSourceFolder> page(int i, int number) {
    std::vector<DropboxSourceFolder> out;
    for (int j = 0; j < kPage; ++j) {
        const std::string n = std::to_string(number * kPage + j);
        out.push_back(folder("id:" + std::to_string(i) + "-" + n,
                             "/Заказы " + std::to_string(i * 60) + "/Съёмка/День " + n));
    }
    return out;
}

// The tree: 2,000 top-level folders "/Заказы N/Съёмка" (their path has two parts, so the open
// ones sit one level down), 30 open with one page each; a chosen root and an exclusion.
void seed(test::ScriptedAppModel& model) {
    model.setDropboxConnected(true);
    std::vector<DropboxSourceFolder> top;
    for (int i = 0; i < kTop; ++i)
        top.push_back(folder("id:t" + std::to_string(i), "/Заказы " + std::to_string(i) + "/Съёмка"));
    app_model_types::FoldersByPath children;
    std::set<std::string> expanded, hasMore{""};
    for (int i = 0; i < kOpen; ++i) {
        children[openKey(i)] = page(i, 0);
        expanded.insert(top[std::size_t(i * 60)].id);
        hasMore.insert(openKey(i));
    }
    SourceConfiguration configuration;
    configuration.setFolderSelected(top[0], true);
    configuration.setFolderIncluded(children[openKey(0)][3], false);
    model.setAvailableDropboxFolders(std::move(top));
    model.setSourceFolderChildren(std::move(children));
    model.setSourceExpandedFolders(std::move(expanded));
    model.setSourceFolderHasMore(std::move(hasMore));
    model.setSourceConfiguration(configuration);
}

// The model's publishes: a page for folder `round % 30` (appended, its mark cleared) or a
// tick (the next folder's mark set).
struct Publisher {
    test::ScriptedAppModel& model;
    int pages = 0, ticks = 0;
    std::vector<int> numbers = std::vector<int>(kOpen, 1);

    void nextPage() {
        const int i = pages++ % kOpen;
        auto children = model.sourceFolderChildren();
        auto& list = children[openKey(i)];
        for (auto& f : page(i, numbers[std::size_t(i)]++)) list.push_back(std::move(f));
        model.setSourceFolderChildren(std::move(children));
        auto loading = model.sourceTreeLoadingPaths();
        loading.erase(openKey(i));
        model.setSourceTreeLoadingPaths(std::move(loading));
    }
    void nextTick() {
        auto loading = model.sourceTreeLoadingPaths();
        loading.insert(openKey((ticks++ + 1) % kOpen));
        model.setSourceTreeLoadingPaths(std::move(loading));
    }
};

struct TreeRun {
    benchsupport::RunFigures figures;
    benchsupport::Stats presenter, toFrame;
    int rows = 0;
};

TreeRun run(QQmlEngine& engine, bool withCard, int seconds) {
    benchsupport::resetPeakResident();
    test::ScriptedAppModel model;
    seed(model);
    const benchsupport::ShownPage shown = benchsupport::showPage(
        engine, withCard ? kTreePage : benchsupport::spinnerPage(), {{"model", QVariant::fromValue<QObject*>(&model)}},
        {1400, 900});
    QObject* list = shown.item()->findChild<QObject*>("folderTree");
    SourcesViewPresenter* presenter = nullptr;
    if (withCard) {
        for (QQuickItem* child : shown.item()->childItems())
            if (auto* p = qvariant_cast<SourcesViewPresenter*>(child->property("presenter"))) presenter = p;
        if (!list || !presenter) {
            std::fprintf(stderr, "tree: no list or presenter\n");
            std::exit(1);
        }
    }
    std::vector<double> frameMs, publishUs, presenterUs, toFrameMs;
    benchsupport::recordFrameTimes(*shown.window, frameMs);
    QElapsedTimer sinceChange;
    QObject::connect(
        shown.window.get(), &QQuickWindow::frameSwapped, shown.window.get(),
        [&] {
            if (sinceChange.isValid()) toFrameMs.push_back(double(sinceChange.nsecsElapsed()) / 1e6);
            sinceChange.invalidate();
        },
        Qt::DirectConnection);

    Publisher publisher{model};
    const auto publish = [&](auto&& change) {
        QElapsedTimer t;
        t.start();
        if (withCard && !sinceChange.isValid()) sinceChange.start();
        change();
        publishUs.push_back(double(t.nsecsElapsed()) / 1e3);
        if (presenter) {
            // Posted after the presenter's own update of this turn, so it reads that one.
            QTimer::singleShot(0, presenter, [&presenterUs, presenter] {
                presenterUs.push_back(double(presenter->lastFolderTreeNanoseconds()) / 1e3);
            });
        }
    };
    QTimer pages, ticks, scroller;
    pages.setInterval(500);
    ticks.setInterval(750);
    QObject::connect(&pages, &QTimer::timeout, [&] { publish([&] { publisher.nextPage(); }); });
    QObject::connect(&ticks, &QTimer::timeout, [&] { publish([&] { publisher.nextTick(); }); });
    benchsupport::scrollToAndFro(scroller, list);
    pages.start();
    ticks.start();
    scroller.start();
    benchsupport::pumpEvents(seconds);
    pages.stop();
    ticks.stop();
    scroller.stop();
    TreeRun result{{benchsupport::stats(frameMs), benchsupport::stats(publishUs), benchsupport::statusKiB("VmHWM:")},
                   benchsupport::stats(presenterUs), benchsupport::stats(toFrameMs),
                   presenter ? presenter->folderRowList().rowCount() : 0};
    if (presenter && presenter->folderTreeRebuilds() > 2) {
        std::fprintf(stderr, "tree: rebuilt %d times\n", presenter->folderTreeRebuilds());
        std::exit(1);
    }
    shown.window->close();
    return result;
}

// Microseconds of the presenter's work per page and per tick (bound less unbound; its update
// run at once), 60 of each in turn.
void presenterMicroseconds() {
    for (const bool pages : {true, false}) {
        const auto publishes = [pages](bool bound) {
            test::ScriptedAppModel model;
            seed(model);
            SourcesViewPresenter presenter;
            if (bound) presenter.setAppModel(&model);
            Publisher publisher{model};
            double spent = 0;
            for (int i = 0; i < 60; ++i) {
                QElapsedTimer t;
                if (!pages) t.start();
                publisher.nextTick();
                presenter.flushFolderTree();
                if (pages) t.start();
                else spent += double(t.nsecsElapsed());
                publisher.nextPage();
                presenter.flushFolderTree();
                if (pages) spent += double(t.nsecsElapsed());
            }
            return spent / 1e3 / 60;
        };
        benchsupport::boundShareMicroseconds(pages ? "tree presenter, page" : "tree presenter, tick", publishes);
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchsupport::BenchApp app(argc, argv);
    const int seconds = app.argument(60);
    QQmlEngine& engine = app.engine();

    const TreeRun empty = run(engine, false, seconds);
    const TreeRun tree = run(engine, true, seconds);
    benchsupport::printRunTable({{"empty", &empty.figures}, {"tree", &tree.figures}});
    std::printf("presenter update: mean %.1f us, p99 %.1f us, max %.1f us (%zu publishes, %d rows at the end)\n",
                tree.presenter.mean, tree.presenter.p99, tree.presenter.max, tree.presenter.count, tree.rows);
    std::printf("page or tick to frame: p50 %.2f ms, p99 %.2f ms, max %.2f ms (%zu)\n", tree.toFrame.p50,
                tree.toFrame.p99, tree.toFrame.max, tree.toFrame.count);
    presenterMicroseconds();
    return 0;
}
