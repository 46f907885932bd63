// The layout by sections under a changing queue, drawn offscreen with the software renderer.
//
// A queue of 2,000 projects (video and photo alternating, every 20th needing the user) is
// published again every 0.75 s with 5 % of its rows changed (one in twenty moves between
// queued and verified, so the sidebar's queue counter moves), one project added and one
// removed, for 60 s per run (the first argument overrides the seconds). A small spinner runs
// in both runs, so the window draws continuously. Runs, in one process, each on a fresh
// scripted model:
//   baseline   an empty window (the spinner alone); the same publishes
//   sections   the layout by sections (header, sidebar, the overview's screen)
//   header     the same, with the video track's transfer figures published beside the queue
//              and the island cycling its phases (running, needs attention, a pause in
//              flight); the header's figures and island must keep their geometry (checked at
//              every publish; a change fails the bench)
// Reported: the frame time (beforeSynchronizing to frameSwapped) p50/p99/max, the GUI-thread
// time of one publish with the window bound to the model (the sidebar's presenter is what
// follows the queue), and the peak resident memory of each run (VmHWM, reset before it) with
// what the resident memory was made of at the run's end (anonymous, file-backed, heap in use:
// the first run that shows text or controls also maps the libraries that draw them).
// Last, the sidebar's and the header's presenters' own work at a publish alone: recomputed over
// the 2,000-project queue (mean of 1,000 publishes of a queue whose count changes each time).
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "BenchPage.h"
#include "FrameStats.h"
#include "transfer/ResidentMemory.h"
#include "ui/ScriptedAppModel.h"
#include "ui/sections/GlobalHeaderPresenter.h"
#include "ui/sections/SectionSidebarPresenter.h"

Q_IMPORT_QML_PLUGIN(Vandrel_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Vandrel_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Vandrel_SectionsPlugin)

using namespace vandrel;

namespace {

const QByteArray kSectionsPage = benchsupport::spinnerPage(
    "import Vandrel.Sections", "SectionedLayout { anchors.fill: parent; model: page.model }");

QueueSnapshot project(int n) {
    QueueSnapshot row;
    row.id = "job-" + std::to_string(n);
    row.projectID = "project-" + std::to_string(n);
    row.projectName = "Съёмка " + std::to_string(n) + " · Москва, студия на Садовой";
    row.mediaTrack = n % 2 ? MediaTrack::photo : MediaTrack::video;
    row.state = n % 20 == 0 ? TransferState::failed_needs_attention : TransferState::queued;
    row.bytesTotal = 40'000'000'000LL + n;
    row.selectedFiles = 400;
    return row;
}

enum class Run { baseline, sections, header };

// The header's figures and island: their scene rectangles.
QList<QRectF> headerGeometry(QQuickItem* root) {
    QList<QRectF> out;
    for (const char* name : {"performanceCluster", "transferIsland", "mainButton", "islandStatus"}) {
        auto* item = root->findChild<QQuickItem*>(name);
        if (!item) {
            std::fprintf(stderr, "no %s in the header\n", name);
            std::exit(1);
        }
        out.push_back(item->mapRectToScene(QRectF(0, 0, item->width(), item->height())));
    }
    return out;
}

PerformanceSnapshot performanceAt(int round) {
    PerformanceSnapshot snapshot;
    snapshot.currentNetworkBytesPerSecond = 40'000 + 3'700'000.0 * (round % 37);
    snapshot.average30SecondNetworkBytesPerSecond = 90'000 + 1'100'000.0 * (round % 53);
    snapshot.currentDurableWriteBytesPerSecond = 999'000'000.0 / (1 + round % 11);
    snapshot.average30SecondDurableWriteBytesPerSecond = 35'000'000 + 1'000.0 * round;
    snapshot.bottleneck = static_cast<PerformanceBottleneck>(round % 8);
    return snapshot;
}

benchsupport::RunFigures run(QQmlEngine& engine, Run kind, int seconds, benchsupport::ResidentParts& parts) {
    const bool withSections = kind != Run::baseline;
    benchsupport::resetPeakResident();
    test::ScriptedAppModel model;
    std::vector<QueueSnapshot> queue;
    for (int n = 0; n < 2000; ++n) queue.push_back(project(n));
    int next = 2000;
    model.setQueue(queue);
    model.setManagerQueueAuthorized(true);

    const benchsupport::ShownPage shown =
        benchsupport::showPage(engine, withSections ? kSectionsPage : benchsupport::spinnerPage(),
                               {{"model", QVariant::fromValue<QObject*>(&model)}}, {1400, 900});
    QQuickWindow& window = *shown.window;
    QList<QRectF> geometry;
    bool geometryKept = true;

    std::vector<double> frameMs, publishUs;
    benchsupport::recordFrameTimes(window, frameMs);

    int round = 0;
    QTimer publisher;
    publisher.setInterval(750);
    QObject::connect(&publisher, &QTimer::timeout, [&] {
        ++round;
        // 5 % changed (spread over the queue), the first removed, one added at the end.
        for (std::size_t i = round % 20; i < queue.size(); i += 20) {
            queue[i].bytesCompleted += 1'000'000;
            queue[i].verifiedFiles = queue[i].verifiedFiles ? 0 : queue[i].selectedFiles;
            queue[i].state = queue[i].verifiedFiles ? TransferState::verified : TransferState::queued;
        }
        queue.erase(queue.begin());
        queue.push_back(project(next++));
        QElapsedTimer t;
        t.start();
        model.setQueue(queue);
        if (kind == Run::header) {
            model.setVideoPerformance(performanceAt(round));
            model.setPauseCommandInFlight(round % 3 == 2);
            model.setActiveTransferTracks(round % 3 == 0 ? std::set<MediaTrack>{MediaTrack::video}
                                                         : std::set<MediaTrack>{});
        }
        publishUs.push_back(double(t.nsecsElapsed()) / 1e3);
        if (kind == Run::header) {
            // Taken at the first publish, when the window has laid itself out.
            const QList<QRectF> now = headerGeometry(shown.item());
            if (geometry.isEmpty()) geometry = now;
            if (now != geometry) {
                for (qsizetype i = 0; i < now.size(); ++i)
                    if (now[i] != geometry[i])
                        std::fprintf(stderr, "header item %lld: %g,%g %gx%g → %g,%g %gx%g\n", (long long)i,
                                     geometry[i].x(), geometry[i].y(), geometry[i].width(), geometry[i].height(),
                                     now[i].x(), now[i].y(), now[i].width(), now[i].height());
                geometryKept = false;
            }
        }
    });
    publisher.start();

    benchsupport::pumpEvents(seconds);
    publisher.stop();
    benchsupport::RunFigures result{benchsupport::stats(frameMs), benchsupport::stats(publishUs),
                                    benchsupport::statusKiB("VmHWM:")};
    parts = benchsupport::residentParts();
    window.close();
    if (!geometryKept) {
        std::fprintf(stderr, "the header's figures or island moved\n");
        std::exit(1);
    }
    return result;
}

// Microseconds of a presenter's refresh per publish: the model's publish with the presenter
// bound, less the same publish without it (the least of five interleaved rounds each, as the
// machine's other work only adds). `withFigures` publishes the video track's figures as well.
template <class Presenter>
double presenterMicroseconds(const char* name, bool withFigures) {
    std::vector<QueueSnapshot> queue;
    for (int n = 0; n < 2000; ++n) queue.push_back(project(n));
    const auto publishes = [&](bool bound) {
        test::ScriptedAppModel model;
        Presenter presenter;
        if (bound) presenter.setAppModel(&model);
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < 1000; ++i) {
            queue[std::size_t(i % 2000)].state = i % 2 ? TransferState::verified : TransferState::queued;
            queue[std::size_t(i % 2000)].verifiedFiles = i % 2 ? 400 : 0;
            model.setQueue(queue);
            if (withFigures) model.setVideoPerformance(performanceAt(i));
        }
        return double(t.nsecsElapsed()) / 1e3 / 1000;
    };
    return benchsupport::boundShareMicroseconds((std::string(name) + " presenter").c_str(), publishes);
}

}  // namespace

int main(int argc, char** argv) {
    benchsupport::BenchApp app(argc, argv);
    const int seconds = app.argument(60);
    QQmlEngine& engine = app.engine();

    benchsupport::ResidentParts baselineParts, sectionsParts, headerParts;
    const benchsupport::RunFigures baseline = run(engine, Run::baseline, seconds, baselineParts);
    const benchsupport::RunFigures sections = run(engine, Run::sections, seconds, sectionsParts);
    const benchsupport::RunFigures header = run(engine, Run::header, seconds, headerParts);

    benchsupport::printRunTable({{"baseline", &baseline}, {"sections", &sections}, {"header", &header}});
    benchsupport::printResidentParts({{"baseline", &baselineParts}, {"sections", &sectionsParts}, {"header", &headerParts}});
    presenterMicroseconds<SectionSidebarPresenter>("sidebar", false);
    presenterMicroseconds<GlobalHeaderPresenter>("header", true);
    return 0;
}
