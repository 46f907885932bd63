// The catalog screen under a large company catalog, drawn offscreen with the software renderer.
//
// A scripted model holds 300 disks (50 indexed here, 250 known from the shared catalog with 400
// projects each), the first disk's section open 6 levels deep through folders of 5,000 entries
// each, and 400 search hits. Every 0.75 s the mounted set and one listing are republished (the
// mounted set alternately with and without the first disk; the deepest listing with one entry
// renamed) while the list scrolls up and down, for 60 s per run (the first argument overrides
// the seconds). A small spinner runs on the page in both runs. Runs, in one process:
//   baseline   an empty window over the same model and publishes
//   screen     the catalog screen
// Reported: frame time (beforeSynchronizing to frameSwapped) p50/p99/max, the GUI-thread time
// of one publish (the model's setters, the presenter's recompute and the list's update, also
// when they wait for the next turn of the event loop), the peak resident set
// after each run (VmHWM), and keystroke to frame (a query set, to the next frame swapped).
// Then the presenter's share of a publish: the same publishes with and without a presenter
// attached, alternating, without QML; and the presenter's own time in those publishes.
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "BenchPage.h"
#include "FrameStats.h"
#include "app_model/AppModelHelpers.h"
#include "transfer/ResidentMemory.h"
#include "ui/ScriptedAppModel.h"
#include "ui/screens/CatalogScreenPresenter.h"

Q_IMPORT_QML_PLUGIN(Vandrel_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Vandrel_ScreensPlugin)

using namespace vandrel;

namespace {

using benchsupport::recordFrameTimes;
using benchsupport::Stats;
using benchsupport::stats;

constexpr const char* kRoot = "/media/archive/Video";

ArchiveCatalogEntry entry(const std::string& relative, const std::string& name, bool folder) {
    ArchiveCatalogEntry e;
    e.volumeUUID = "VOL-0";
    e.rootPath = kRoot;
    e.relativePath = relative;
    e.name = name;
    e.kind = folder ? ArchiveCatalogEntry::Kind::folder : ArchiveCatalogEntry::Kind::file;
    e.fileCount = folder ? 5'000 : 1;
    e.totalBytes = folder ? 5'000'000'000'000 : 40'000'000;
    e.absolutePath = std::string(kRoot) + "/" + relative;
    return e;
}

struct Catalog {
    std::map<std::string, std::vector<ArchiveCatalogEntry>> entries;
    std::string deepestKey;
    std::set<std::string> expanded{"volume|VOL-0"};

    Catalog() {
        std::string directory;
        for (int depth = 0; depth < 6; ++depth) {
            std::vector<ArchiveCatalogEntry> level;
            const std::string prefix = directory.empty() ? "" : directory + "/";
            const std::string next = prefix + "Папка " + std::to_string(depth + 1);
            level.push_back(entry(next, "Папка " + std::to_string(depth + 1), true));
            for (int i = 1; i < 5'000; ++i) {
                const std::string name = "clip_" + std::to_string(depth) + "_" + std::to_string(i) + ".mov";
                level.push_back(entry(prefix + name, name, false));
            }
            deepestKey = catalogListingKey("VOL-0", kRoot, directory);
            entries[deepestKey] = std::move(level);
            if (depth < 5) expanded.insert(catalogListingKey("VOL-0", kRoot, next));
            directory = next;
        }
    }
};

void seed(test::ScriptedAppModel& model, const Catalog& catalog) {
    std::vector<ArchiveVolumeSnapshot> locals;
    for (int i = 0; i < 50; ++i) {
        ArchiveVolumeSnapshot v;
        v.volumeUUID = "VOL-" + std::to_string(i);
        v.displayName = "Archive " + std::to_string(i);
        v.stickerNumber = std::to_string(i + 1);
        v.presentFiles = 30'000;
        v.presentBytes = 4'000'000'000'000;
        locals.push_back(std::move(v));
    }
    std::vector<SharedCatalogVolume> shared;
    for (int i = 0; i < 250; ++i) {
        SharedCatalogVolume s;
        s.volumeUUID = "SHARED-" + std::to_string(i);
        s.displayName = "Studio " + std::to_string(i);
        s.stickerNumber = std::to_string(100 + i);
        for (int p = 0; p < 400; ++p)
            s.projects.push_back({"Съёмка " + std::to_string(i) + "-" + std::to_string(p), "Video/" + std::to_string(p),
                                  "120", "1", "2024-05-01T10:00:00Z"});
        shared.push_back(std::move(s));
    }
    std::vector<ArchiveCatalogSearchHit> hits;
    for (int i = 0; i < 400; ++i)
        hits.push_back({"VOL-" + std::to_string(i % 50), kRoot, "Папка 1/clip_" + std::to_string(i) + ".mov",
                        "clip_" + std::to_string(i) + ".mov", false, 1, 40'000'000});
    model.setArchiveVolumes(locals);
    model.setSharedCatalogVolumes(shared);
    model.setCatalogRoots({{"VOL-0", {{"VOL-0", kRoot, 30'000, 1}}}});
    model.setCatalogEntries(catalog.entries);
    model.setCatalogExpanded(catalog.expanded);
    model.setCatalogSearchResults(hits);
    model.setMountedVolumeUUIDs({"VOL-0"});
}

// One publish of the runs: the mounted set (with the first disk on even steps) and the
// deepest listing with one entry renamed, then the work the screen left for the next turn of
// the event loop; returns its time in µs (the copy of the listings made before it), and adds
// the time of that last part to `postedUs` when given.
double publish(test::ScriptedAppModel& model, const Catalog& catalog, int step, double* postedUs = nullptr) {
    auto entries = model.catalogEntries();
    entries[catalog.deepestKey][1].name = "renamed_" + std::to_string(step) + ".mov";
    QElapsedTimer t;
    t.start();
    model.setMountedVolumeUUIDs(step % 2 ? std::set<std::string>{} : std::set<std::string>{"VOL-0"});
    model.setCatalogEntries(std::move(entries));
    const qint64 published = t.nsecsElapsed();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    if (postedUs) *postedUs += double(t.nsecsElapsed() - published) / 1e3;
    return double(t.nsecsElapsed()) / 1e3;
}

struct ShareResult {
    Stats with, without;
    Stats presenter;  // the presenter's own time in each publish
};

// The publish times of a model with a presenter attached and of one without, alternating;
// and the presenter's own time in each publish: its slots on the two change signals (timed
// from a slot connected before its own to one connected after) and the work it left for the
// next turn of the event loop.
ShareResult presenterShare(int publishes) {
    Catalog catalog;
    test::ScriptedAppModel watched, unwatched;
    seed(watched, catalog);
    seed(unwatched, catalog);
    constexpr void (AppModel::*kPublished[])() = {&AppModel::mountedVolumeUUIDsChanged,
                                                  &AppModel::catalogEntriesChanged};
    QElapsedTimer inSlots;
    double slotsUs = 0;
    for (auto signal : kPublished) QObject::connect(&watched, signal, [&] { inSlots.start(); });
    CatalogScreenPresenter presenter;
    presenter.setModel(&watched);
    for (auto signal : kPublished)
        QObject::connect(&watched, signal, [&] { slotsUs += double(inSlots.nsecsElapsed()) / 1e3; });
    std::vector<double> with, without, own;
    for (int i = 0; i < 2 * publishes; ++i) {
        if (i % 2 == 0) {
            slotsUs = 0;
            double postedUs = 0;
            with.push_back(publish(watched, catalog, i / 2, &postedUs));
            own.push_back(slotsUs + postedUs);
        } else {
            without.push_back(publish(unwatched, catalog, i / 2));
        }
    }
    return {stats(with), stats(without), stats(own)};
}

struct RunResult {
    Stats frames;
    Stats publish;
    Stats keystroke;
    long peakKiB = 0;
};

RunResult run(QQmlEngine& engine, const QByteArray& page, int seconds) {
    test::ScriptedAppModel model;
    Catalog catalog;
    seed(model, catalog);

    const benchsupport::ShownPage shown =
        benchsupport::showPage(engine, page, {{"model", QVariant::fromValue<QObject*>(&model)}}, {1040, 900});
    QQuickWindow& window = *shown.window;
    QObject* root = shown.root.get();

    std::vector<double> frameMs, publishUs;
    recordFrameTimes(window, frameMs);

    int step = 0;
    QTimer publisher;
    publisher.setInterval(750);
    QObject::connect(&publisher, &QTimer::timeout, [&] { publishUs.push_back(publish(model, catalog, ++step)); });
    publisher.start();
    QObject* list = root->findChild<QObject*>("diskList");
    QTimer scroller;
    scroller.setInterval(16);
    double direction = 40;
    QObject::connect(&scroller, &QTimer::timeout, [&] {
        if (!list) return;
        const double y = list->property("contentY").toDouble() + direction;
        const double end = list->property("contentHeight").toDouble() - 600;
        if (y < 0 || y > std::min(end, 200'000.0)) direction = -direction;
        list->setProperty("contentY", std::clamp(y, 0.0, std::max(0.0, end)));
    });
    scroller.start();

    benchsupport::pumpEvents(seconds);
    publisher.stop();
    scroller.stop();

    // Keystroke to frame: a query set, then the next frame swapped.
    std::vector<double> keystrokeMs;
    // Typing a name that few shared projects hold, clearing it (the open tree again), and a
    // file name (the model's 400 hits).
    const char* queries[] = {"С", "Св", "Сва", "Свад", "", "c", "cl", "clip_1", ""};
    for (int round = 0; round < 3; ++round) {
        for (const char* q : queries) {
            bool swapped = false;
            auto connection =
                QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] { swapped = true; });
            QElapsedTimer t;
            t.start();
            root->setProperty("query", QString::fromUtf8(q));
            window.requestUpdate();
            while (!swapped && t.elapsed() < 5'000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            keystrokeMs.push_back(double(t.nsecsElapsed()) / 1e6);
            QObject::disconnect(connection);
        }
    }
    return {stats(frameMs), stats(publishUs), stats(keystrokeMs), benchsupport::statusKiB("VmHWM:")};
}

}  // namespace

int main(int argc, char** argv) {
    benchsupport::BenchApp app(argc, argv);
    const int seconds = app.argument(60);
    QQmlEngine& engine = app.engine();

    const RunResult baseline = run(engine, benchsupport::spinnerPage("", "", "property string query"), seconds);
    const RunResult screen = run(engine,
                                 benchsupport::spinnerPage("import Vandrel.Screens",
                                                           "CatalogScreen { id: screen; anchors.fill: parent; "
                                                           "model: page.model; shell: null }",
                                                           "property alias query: screen.query"),
                                 seconds);

    std::printf("run       frames  frame p50 ms  p99 ms  max ms   publish mean us  p99 us   key→frame p50 ms  max ms"
                "   peak RSS MiB\n");
    for (const auto& [name, r] : {std::pair{"baseline", baseline}, std::pair{"screen", screen}}) {
        std::printf("%-9s %6zu  %12.2f  %6.2f  %6.2f   %15.1f  %6.1f   %16.2f  %6.2f   %12.1f\n", name, r.frames.count,
                    r.frames.p50, r.frames.p99, r.frames.max, r.publish.mean, r.publish.p99, r.keystroke.p50,
                    r.keystroke.max, double(r.peakKiB) / 1024);
    }
    const auto [with, without, own] = presenterShare(200);
    std::printf("publish without QML: with presenter mean %.1f us (p99 %.1f), without %.1f us (p99 %.1f); "
                "presenter share %.1f us; the presenter's own time mean %.1f us (p50 %.1f, p99 %.1f)\n",
                with.mean, with.p99, without.mean, without.p99, with.mean - without.mean, own.mean, own.p50, own.p99);
    return 0;
}
