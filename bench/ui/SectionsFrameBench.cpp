// The layout by sections under a changing queue, drawn offscreen with the software renderer.
//
// A queue of 2,000 projects (video and photo alternating, every 20th needing the user) is
// published again every 0.75 s with 5 % of its rows changed (one in twenty moves between
// queued and verified, so the sidebar's queue counter moves), one project added and one
// removed, for 60 s per run (the first argument overrides the seconds). A small spinner runs
// in both runs, so the window draws continuously. Runs, in one process, each on a fresh
// scripted model:
//   baseline   an empty window (the spinner alone); the same publishes
//   sections   the layout by sections (header strip, sidebar, the overview's screen)
// Reported: the frame time (beforeSynchronizing to frameSwapped) p50/p99/max, the GUI-thread
// time of one publish with the window bound to the model (the sidebar's presenter is what
// follows the queue), and the peak resident memory of each run (VmHWM, reset before it).
// Last, the sidebar presenter's own work at a publish alone: its counters recomputed over the
// 2,000-project queue (mean of 1,000 publishes of a queue whose count changes each time).
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <string>
#include <vector>

#include "BenchPage.h"
#include "FrameStats.h"
#include "transfer/ResidentMemory.h"
#include "ui/ScriptedAppModel.h"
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

benchsupport::RunFigures run(QQmlEngine& engine, bool withSections, int seconds) {
    benchsupport::resetPeakResident();
    test::ScriptedAppModel model;
    std::vector<QueueSnapshot> queue;
    for (int n = 0; n < 2000; ++n) queue.push_back(project(n));
    int next = 2000;
    model.setQueue(queue);

    const benchsupport::ShownPage shown =
        benchsupport::showPage(engine, withSections ? kSectionsPage : benchsupport::spinnerPage(),
                               {{"model", QVariant::fromValue<QObject*>(&model)}}, {1400, 900});
    QQuickWindow& window = *shown.window;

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
        publishUs.push_back(double(t.nsecsElapsed()) / 1e3);
    });
    publisher.start();

    benchsupport::pumpEvents(seconds);
    publisher.stop();
    benchsupport::RunFigures result{benchsupport::stats(frameMs), benchsupport::stats(publishUs),
                                    benchsupport::statusKiB("VmHWM:")};
    window.close();
    return result;
}

// Microseconds of the presenter's refresh per publish: the model's publish with the presenter
// bound, less the same publish without it (the least of five interleaved rounds each, as the
// machine's other work only adds).
double presenterMicroseconds() {
    std::vector<QueueSnapshot> queue;
    for (int n = 0; n < 2000; ++n) queue.push_back(project(n));
    const auto publishes = [&](bool bound) {
        test::ScriptedAppModel model;
        SectionSidebarPresenter presenter;
        if (bound) presenter.setAppModel(&model);
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < 1000; ++i) {
            queue[std::size_t(i % 2000)].state = i % 2 ? TransferState::verified : TransferState::queued;
            queue[std::size_t(i % 2000)].verifiedFiles = i % 2 ? 400 : 0;
            model.setQueue(queue);
        }
        return double(t.nsecsElapsed()) / 1e3 / 1000;
    };
    return benchsupport::presenterMicroseconds("sidebar presenter", publishes);
}

}  // namespace

int main(int argc, char** argv) {
    benchsupport::BenchApp app(argc, argv);
    const int seconds = app.argument(60);
    QQmlEngine& engine = app.engine();

    const benchsupport::RunFigures baseline = run(engine, false, seconds);
    const benchsupport::RunFigures sections = run(engine, true, seconds);

    benchsupport::printRunTable({{"baseline", &baseline}, {"sections", &sections}});
    presenterMicroseconds();
    return 0;
}
