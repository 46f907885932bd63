// The archive and storage screen (RetentionView with its own presenter, 1100 × 900), drawn
// offscreen with the software renderer over a scripted model holding 8,000 loaded folders of
// the reservation tree (2,000 top-level ones, 30 of them open with 200 subfolders each), 100
// search results and 500 checked folders. Every 0.5 s a page of 200 more subfolders arrives
// for one of the open folders (its loading mark cleared in the same turn), every 0.75 s a
// folder is checked or unchecked, every 5 s the window is resized across 1050 (1100 ↔ 1000),
// 125 ms after the pages' turn so that no page's frame carries the relayout, while the tree
// scrolls to and fro. In one process, each run on a fresh model, for 60 s per run (the first
// argument overrides the seconds):
//   empty  an empty window (a small spinner keeps it drawing); the same publishes and resizes
//   view   the screen
// Reported: the frame time (beforeSynchronizing to frameSwapped) p50/p99/max, the GUI-thread
// time of a publish (the model's setters), the peak resident memory of each run (VmHWM, reset
// before it); for the screen the time from a page or check to the next swapped frame
// (p50/p99/max), the same from a resize, and its first frame against the first frame of the
// screen over an empty model. Then the presenter's share of a page and of a check (bound less
// unbound, the rows' update run at once).
#include "BenchPage.h"
#include "FrameStats.h"
#include "transfer/ResidentMemory.h"
#include "ui/ScriptedAppModel.h"
#include "ui/sections/RetentionViewPresenter.h"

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

const QByteArray kViewPage = benchsupport::spinnerPage(
    "import Vandrel.Sections", "RetentionView { anchors.fill: parent; model: page.model; shell: null }");

constexpr int kTop = 2000, kOpen = 30, kPage = 200, kResults = 100, kChecked = 500;

DropboxSourceFolder folder(const std::string& id, const std::string& path) {
    std::string lower = path;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    return {id, path.substr(path.find_last_of('/') + 1), path, lower};
}

std::string openKey(int i) { return "/клиенты " + std::to_string(i * 60) + "/передано"; }

std::vector<DropboxSourceFolder> page(int i, int number) {
    std::vector<DropboxSourceFolder> out;
    for (int j = 0; j < kPage; ++j) {
        const std::string n = std::to_string(number * kPage + j);
        out.push_back(folder("id:" + std::to_string(i) + "-" + n,
                             "/Клиенты " + std::to_string(i * 60) + "/Передано/Съёмка " + n));
    }
    return out;
}

void seed(test::ScriptedAppModel& model) {
    std::vector<DropboxSourceFolder> top;
    for (int i = 0; i < kTop; ++i)
        top.push_back(folder("id:t" + std::to_string(i), "/Клиенты " + std::to_string(i) + "/Передано"));
    app_model_types::FoldersByPath children;
    std::set<std::string> expanded, hasMore{""};
    app_model_types::FolderById checked;
    std::vector<DropboxSourceFolder> results;
    for (int i = 0; i < kOpen; ++i) {
        children[openKey(i)] = page(i, 0);
        expanded.insert(top[std::size_t(i * 60)].id);
        hasMore.insert(openKey(i));
    }
    for (int i = 0; i < kChecked; ++i) {
        const auto& f = children[openKey(i % kOpen)][std::size_t(i / kOpen)];
        checked.emplace(f.id, f);
    }
    for (int i = 0; i < kResults; ++i) results.push_back(top[std::size_t(i * 7)]);
    children[""] = std::move(top);
    model.setRetentionFolderChildren(std::move(children));
    model.setRetentionExpandedFolders(std::move(expanded));
    model.setRetentionFolderHasMore(std::move(hasMore));
    model.setRetentionSelectedFolders(std::move(checked));
    model.setRetentionSearchQuery("Клиенты");
    model.setRetentionSearchResults(std::move(results));
}

// The model's publishes: a page for folder `pages % 30` (appended, its mark cleared), or a
// check (a folder of the tree's top level checked, and unchecked the next time).
struct Publisher {
    test::ScriptedAppModel& model;
    int pages = 0, checks = 0;
    std::vector<int> numbers = std::vector<int>(kOpen, 1);

    void nextPage() {
        const int i = pages++ % kOpen;
        auto children = model.retentionFolderChildren();
        auto& list = children[openKey(i)];
        for (auto& f : page(i, numbers[std::size_t(i)]++)) list.push_back(std::move(f));
        model.setRetentionFolderChildren(std::move(children));
        auto loading = model.retentionLoadingPaths();
        loading.erase(openKey(i));
        loading.insert(openKey((i + 1) % kOpen));
        model.setRetentionLoadingPaths(std::move(loading));
    }
    void nextCheck() {
        auto checked = model.retentionSelectedFolders();
        const auto& f = model.retentionFolderChildren().at("")[std::size_t(1 + (checks++ / 2) * 13 % (kTop - 1))];
        if (!checked.erase(f.id)) checked.emplace(f.id, f);
        model.setRetentionSelectedFolders(std::move(checked));
    }
};

struct ViewRun {
    benchsupport::RunFigures figures;
    benchsupport::Stats toFrame;
    benchsupport::Stats resizeToFrame;
    double firstFrameMs = 0;
    int rows = 0;
};

ViewRun run(QQmlEngine& engine, bool withView, int seconds) {
    benchsupport::resetPeakResident();
    test::ScriptedAppModel model;
    seed(model);
    QElapsedTimer opening;
    opening.start();
    const benchsupport::ShownPage shown = benchsupport::showPage(
        engine, withView ? kViewPage : benchsupport::spinnerPage(), {{"model", QVariant::fromValue<QObject*>(&model)}},
        {1100, 900});
    double firstFrameMs = -1;
    QObject::connect(
        shown.window.get(), &QQuickWindow::frameSwapped, shown.window.get(),
        [&] {
            if (firstFrameMs < 0) firstFrameMs = double(opening.nsecsElapsed()) / 1e6;
        },
        Qt::DirectConnection);
    QObject* list = shown.item()->findChild<QObject*>("folderTree");
    RetentionViewPresenter* presenter = nullptr;
    if (withView) {
        if (QObject* view = shown.item()->findChild<QObject*>("retentionScroll"); view && view->parent())
            presenter = qvariant_cast<RetentionViewPresenter*>(view->parent()->property("presenter"));
        if (!list || !presenter) {
            std::fprintf(stderr, "view: no list or presenter\n");
            std::exit(1);
        }
    }
    std::vector<double> frameMs, publishUs, toFrameMs, resizeToFrameMs;
    benchsupport::recordFrameTimes(*shown.window, frameMs);
    QElapsedTimer sinceChange, sinceResize;
    QObject::connect(
        shown.window.get(), &QQuickWindow::frameSwapped, shown.window.get(),
        [&] {
            if (sinceChange.isValid()) toFrameMs.push_back(double(sinceChange.nsecsElapsed()) / 1e6);
            if (sinceResize.isValid()) resizeToFrameMs.push_back(double(sinceResize.nsecsElapsed()) / 1e6);
            sinceChange.invalidate();
            sinceResize.invalidate();
        },
        Qt::DirectConnection);

    Publisher publisher{model};
    const auto publish = [&](auto&& change) {
        QElapsedTimer t;
        t.start();
        if (withView && !sinceChange.isValid()) sinceChange.start();
        change();
        publishUs.push_back(double(t.nsecsElapsed()) / 1e3);
    };
    QTimer pages, checks, resizes, scroller;
    // Precise timers keep the resizes' offset from the pages' turn for the whole run (a coarse
    // timeout may move by 5 % and bring the two into one turn again).
    for (QTimer* timer : {&pages, &checks, &resizes}) timer->setTimerType(Qt::PreciseTimer);
    pages.setInterval(500);
    checks.setInterval(750);
    resizes.setInterval(5000);
    QObject::connect(&pages, &QTimer::timeout, [&] { publish([&] { publisher.nextPage(); }); });
    QObject::connect(&checks, &QTimer::timeout, [&] { publish([&] { publisher.nextCheck(); }); });
    bool narrow = false;
    QObject::connect(&resizes, &QTimer::timeout, [&] {
        narrow = !narrow;
        if (withView && !sinceResize.isValid()) sinceResize.start();
        const QSize size(narrow ? 1000 : 1100, 900);
        shown.window->resize(size);
        shown.item()->setSize(QSizeF(size));
    });
    benchsupport::scrollToAndFro(scroller, list);
    pages.start();
    checks.start();
    QTimer::singleShot(125, Qt::PreciseTimer, &resizes, [&resizes] { resizes.start(); });
    scroller.start();
    benchsupport::pumpEvents(seconds);
    pages.stop();
    checks.stop();
    resizes.stop();
    scroller.stop();
    ViewRun result{{benchsupport::stats(frameMs), benchsupport::stats(publishUs), benchsupport::statusKiB("VmHWM:")},
                   benchsupport::stats(toFrameMs), benchsupport::stats(resizeToFrameMs), firstFrameMs,
                   presenter ? presenter->folderRowList().rowCount() : 0};
    if (presenter && presenter->folderTreeRebuilds() > 2) {
        std::fprintf(stderr, "view: rebuilt %d times\n", presenter->folderTreeRebuilds());
        std::exit(1);
    }
    shown.window->close();
    return result;
}

// Microseconds of the presenter's work per page and per check (bound less unbound; the rows'
// update run at once), 60 of each in turn.
void presenterMicroseconds() {
    for (const bool pages : {true, false}) {
        const auto publishes = [pages](bool bound) {
            test::ScriptedAppModel model;
            seed(model);
            RetentionViewPresenter presenter;
            if (bound) presenter.setAppModel(&model);
            Publisher publisher{model};
            double spent = 0;
            for (int i = 0; i < 60; ++i) {
                QElapsedTimer t;
                t.start();
                if (pages) publisher.nextPage();
                else publisher.nextCheck();
                presenter.flushFolderTree();
                spent += double(t.nsecsElapsed());
            }
            return spent / 1e3 / 60;
        };
        benchsupport::boundShareMicroseconds(pages ? "view presenter, page" : "view presenter, check", publishes);
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchsupport::BenchApp app(argc, argv);
    const int seconds = app.argument(60);
    QQmlEngine& engine = app.engine();

    double emptySection = 0, loadedSection = 0;
    {
        test::ScriptedAppModel bare;
        emptySection = benchsupport::firstFrameMs(engine, kViewPage, &bare, {1100, 900});
        test::ScriptedAppModel loaded;
        seed(loaded);
        loadedSection = benchsupport::firstFrameMs(engine, kViewPage, &loaded, {1100, 900});
    }
    const ViewRun empty = run(engine, false, seconds);
    const ViewRun view = run(engine, true, seconds);
    benchsupport::printRunTable({{"empty", &empty.figures}, {"view", &view.figures}});
    std::printf("page or check to frame: p50 %.2f ms, p99 %.2f ms, max %.2f ms (%zu; %d rows at the end)\n",
                view.toFrame.p50, view.toFrame.p99, view.toFrame.max, view.toFrame.count, view.rows);
    std::printf("resize across 1050 to frame: p50 %.2f ms, p99 %.2f ms, max %.2f ms (%zu)\n", view.resizeToFrame.p50,
                view.resizeToFrame.p99, view.resizeToFrame.max, view.resizeToFrame.count);
    std::printf("first frame: the screen over the loaded model %.1f ms, over an empty model %.1f ms\n", loadedSection,
                emptySection);
    presenterMicroseconds();
    return 0;
}
