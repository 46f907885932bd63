// The main window's shell under a changing queue, drawn offscreen with the software renderer.
//
// A queue of 2,000 projects (100 of them needing the user: failed, waiting for a disk or a
// new disk, short of space) is published again every 0.75 s with 5 % of its rows changed,
// one project added and one removed, for 60 s per run (the first argument overrides the
// seconds). A small spinner runs in both runs, so the window draws continuously. Runs, in
// one process, each on a fresh scripted model:
//   baseline   an empty window (the spinner alone); the same publishes
//   shell      the shell (sidebar column, the archive screen, the banner) with the attention
//              sheet open
// Reported: the frame time (beforeSynchronizing to frameSwapped) p50/p99/max, the GUI-thread
// time of one publish with the window bound to the model, and the peak resident memory of
// each run (VmHWM, reset before it).
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "BenchPage.h"
#include "FrameStats.h"
#include "transfer/ResidentMemory.h"
#include "ui/ScriptedAppModel.h"

Q_IMPORT_QML_PLUGIN(Vandrel_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Vandrel_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Vandrel_ScreensPlugin)

using namespace vandrel;

namespace {

const QByteArray kShellPage =
    benchsupport::spinnerPage("import Vandrel.Shell", "VandrelShell { id: view; anchors.fill: parent; model: page.model }",
                              "property alias view: view");

using benchsupport::Stats;
using benchsupport::stats;

// The queue: project n, every 20th in one of the four attention states.
QueueSnapshot project(int n) {
    constexpr std::array attention = {TransferState::failed_needs_attention, TransferState::waiting_for_disk,
                                      TransferState::waiting_for_new_disk, TransferState::insufficient_space};
    QueueSnapshot row;
    row.id = "job-" + std::to_string(n);
    row.projectID = "project-" + std::to_string(n);
    row.projectName = "Съёмка " + std::to_string(n) + " · Москва, студия на Садовой";
    row.mediaTrack = n % 2 ? MediaTrack::photo : MediaTrack::video;
    row.state = n % 20 == 0 ? attention[(n / 20) % 4] : TransferState::queued;
    if (row.state == TransferState::failed_needs_attention) row.lastError = "ffprobe smoke check failed: moov atom not found";
    row.bytesTotal = 40'000'000'000LL + n;
    row.selectedFiles = 400;
    return row;
}

using RunResult = benchsupport::RunFigures;

RunResult run(QQmlEngine& engine, bool withShell, int seconds) {
    benchsupport::resetPeakResident();
    test::ScriptedAppModel model;
    model.setCatalogEverPaired(true);
    std::vector<QueueSnapshot> queue;
    for (int n = 0; n < 2000; ++n) queue.push_back(project(n));
    int next = 2000;
    model.setQueue(queue);

    const benchsupport::ShownPage shown =
        benchsupport::showPage(engine, withShell ? kShellPage : benchsupport::spinnerPage(),
                               {{"model", QVariant::fromValue<QObject*>(&model)}}, {1400, 900});
    QQuickWindow& window = *shown.window;
    if (withShell) {
        QObject* state = shown.root->property("view").value<QObject*>()->property("shellState").value<QObject*>();
        state->setProperty("attentionSheet", true);
    }

    std::vector<double> frameMs, publishUs;
    benchsupport::recordFrameTimes(window, frameMs);

    int round = 0;
    QTimer publisher;
    publisher.setInterval(750);
    QObject::connect(&publisher, &QTimer::timeout, [&] {
        ++round;
        // 5 % changed (spread over the queue), the first removed, one added at the end.
        for (std::size_t i = round % 20; i < queue.size(); i += 20) queue[i].bytesCompleted += 1'000'000;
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
    RunResult result{stats(frameMs), stats(publishUs), benchsupport::statusKiB("VmHWM:")};
    window.close();
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    benchsupport::BenchApp app(argc, argv);
    const int seconds = app.argument(60);
    QQmlEngine& engine = app.engine();

    const RunResult baseline = run(engine, false, seconds);
    const RunResult shell = run(engine, true, seconds);

    benchsupport::printRunTable({{"baseline", &baseline}, {"shell", &shell}});
    return 0;
}
