// The queue section's screen (QueueView) under a changing queue, drawn offscreen with the
// software renderer.
//
// A queue of 2,000 projects whose first row is downloading, with the active queue's totals.
// Every 0.75 s the model publishes the queue again with that row's bytes, speed, file and
// estimate changed, new totals, and the refresh stamp at the model's clock (advanced 0.75 s),
// for 60 s per run (the first argument overrides the seconds). The active card's details
// popover is open in both queue runs. Runs, in one process, each on a fresh scripted model:
//   empty      an empty window (a small spinner alone); the same publishes
//   unchanged  the queue screen; the same queue, totals and stamp published unchanged
//   changing   the queue screen; the publishes above
// Reported: the frame time (beforeSynchronizing to frameSwapped) p50/p99/max, the GUI-thread
// time of one publish, and the peak resident memory of each run (VmHWM, reset before it).
// The active and the aggregate card's geometry is read at every publish and must never
// change (the program fails otherwise). Last, the presenter's own work at a publish: the
// publish with the presenter bound less the same without it (least of five rounds of 1,000).
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchPage.h"
#include "FrameStats.h"
#include "transfer/ResidentMemory.h"
#include "ui/ScriptedAppModel.h"
#include "ui/sections/QueueViewPresenter.h"

Q_IMPORT_QML_PLUGIN(Vandrel_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Vandrel_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Vandrel_SectionsPlugin)

using namespace vandrel;

namespace {

const QByteArray kQueuePage = benchsupport::spinnerPage(
    "import Vandrel.Sections", "QueueView { anchors.fill: parent; model: page.model; shell: null }");

QueueSnapshot project(int n, SystemTime now) {
    QueueSnapshot row;
    row.id = "job-" + std::to_string(n);
    row.projectID = "project-" + std::to_string(n);
    row.projectName = "Съёмка " + std::to_string(n) + " · Москва, студия на Садовой";
    row.mediaTrack = n % 2 ? MediaTrack::photo : MediaTrack::video;
    row.state = n == 0 ? TransferState::downloading : TransferState::queued;
    row.bytesTotal = 40'000'000'000LL + n;
    row.selectedFiles = 400;
    if (n == 0) {
        row.lastByteAt = now;
        row.currentFile = "/Съёмки/2024/Съёмка 0/Камера A/C0001.MP4";
        row.bufferCapacity = 256'000'000;
        row.pipelinePhase = "network_buffer_and_disk_writer";
    }
    return row;
}

QueueAggregateSummary totals(int round) {
    QueueAggregateSummary s;
    s.totalProjects = 2000;
    s.remainingProjects = 2000 - round % 7;
    s.totalFiles = 800'000;
    s.verifiedFiles = round * 13;
    s.remainingBytes = 80'000'000'000'000LL - round * 1'000'000'000LL;
    s.activeQueueETA.status = StableETAEstimate::Status::ready;
    s.activeQueueETA.seconds = 90'000 - round * 7;
    s.activeQueueETA.basisMinutes = 10;
    return s;
}

// The first row moves on: bytes, speed, file, estimate and its last byte.
void advanceActiveRow(QueueSnapshot& row, int round, SystemTime now) {
    row.bytesCompleted += 9'000'000;
    row.durableBytesCompleted = row.bytesCompleted - 1'000'000;
    row.speedBytesPerSecond = 12'000'000.0 + (round % 10) * 123'456.0;
    row.currentFile = "/Съёмки/2024/Съёмка 0/Камера A/C" + std::to_string(1000 + round) + ".MP4";
    row.verifiedFiles = round % 400;
    row.currentChunk = round;
    row.bufferBytes = (round % 16) * 16'000'000;
    row.lastByteAt = now;
    StableETAEstimate eta;
    eta.status = StableETAEstimate::Status::ready;
    eta.seconds = 5400 - round;
    eta.basisMinutes = 10;
    row.etaEstimate = eta;
}

QRectF geometry(QQuickItem* item) { return item ? QRectF(item->mapToScene(QPointF()), item->size()) : QRectF(); }

benchsupport::RunFigures run(QQmlEngine& engine, const char* name, bool withQueue, bool changing, int seconds) {
    benchsupport::resetPeakResident();
    test::ScriptedAppModel model;
    const auto step = std::chrono::milliseconds(750);
    std::vector<QueueSnapshot> queue;
    for (int n = 0; n < 2000; ++n) queue.push_back(project(n, model.clock().now()));
    advanceActiveRow(queue[0], 0, model.clock().now());
    model.setQueue(queue);
    model.setQueueAggregate(totals(0));

    const benchsupport::ShownPage shown =
        benchsupport::showPage(engine, withQueue ? kQueuePage : benchsupport::spinnerPage(),
                               {{"model", QVariant::fromValue<QObject*>(&model)}}, {1400, 900});
    QQuickWindow& window = *shown.window;
    QQuickItem* active = shown.item()->findChild<QQuickItem*>("activeTransferCard");
    QQuickItem* aggregate = shown.item()->findChild<QQuickItem*>("queueAggregateCard");
    if (withQueue && (!active || !aggregate || !active->isVisible() || !aggregate->isVisible())) {
        std::fprintf(stderr, "%s: the cards are not shown\n", name);
        std::exit(1);
    }
    if (active) active->setProperty("showsDetails", true);
    benchsupport::pumpEvents(1);
    const QRectF activeAt = geometry(active), aggregateAt = geometry(aggregate);

    std::vector<double> frameMs, publishUs;
    benchsupport::recordFrameTimes(window, frameMs);

    int round = 0;
    bool moved = false;
    QTimer publisher;
    publisher.setInterval(750);
    QObject::connect(&publisher, &QTimer::timeout, [&] {
        ++round;
        model.manualClock().advance(step);
        if (changing) advanceActiveRow(queue[0], round, model.clock().now());
        QElapsedTimer t;
        t.start();
        model.setQueue(queue);
        model.setQueueAggregate(totals(changing ? round : 0));
        model.setQueueLastRefreshedAt(changing ? model.clock().now() : SystemTime{});
        publishUs.push_back(double(t.nsecsElapsed()) / 1e3);
        if (geometry(active) != activeAt || geometry(aggregate) != aggregateAt) moved = true;
    });
    publisher.start();

    benchsupport::pumpEvents(seconds);
    publisher.stop();
    if (moved) {
        std::fprintf(stderr, "%s: a card's geometry changed\n", name);
        std::exit(1);
    }
    if (active && !active->property("showsDetails").toBool()) {
        std::fprintf(stderr, "%s: the details popover closed\n", name);
        std::exit(1);
    }
    benchsupport::RunFigures result{benchsupport::stats(frameMs), benchsupport::stats(publishUs),
                                    benchsupport::statusKiB("VmHWM:")};
    window.close();
    return result;
}

// Microseconds of the presenter's work per publish (queue, totals and stamp changed).
double presenterMicroseconds() {
    const auto publishes = [](bool bound) {
        test::ScriptedAppModel model;
        std::vector<QueueSnapshot> queue;
        for (int n = 0; n < 2000; ++n) queue.push_back(project(n, model.clock().now()));
        QueueViewPresenter presenter;
        if (bound) presenter.setAppModel(&model);
        QElapsedTimer t;
        t.start();
        for (int i = 1; i <= 1000; ++i) {
            model.manualClock().advance(std::chrono::milliseconds(750));
            advanceActiveRow(queue[0], i, model.clock().now());
            model.setQueue(queue);
            model.setQueueAggregate(totals(i));
            model.setQueueLastRefreshedAt(model.clock().now());
        }
        return double(t.nsecsElapsed()) / 1e3 / 1000;
    };
    return benchsupport::boundShareMicroseconds("queue presenter", publishes);
}

}  // namespace

int main(int argc, char** argv) {
    benchsupport::BenchApp app(argc, argv);
    const int seconds = app.argument(60);
    QQmlEngine& engine = app.engine();

    const benchsupport::RunFigures empty = run(engine, "empty", false, true, seconds);
    const benchsupport::RunFigures unchanged = run(engine, "unchanged", true, false, seconds);
    const benchsupport::RunFigures changing = run(engine, "changing", true, true, seconds);

    benchsupport::printRunTable({{"empty", &empty}, {"unchanged", &unchanged}, {"changing", &changing}});
    presenterMicroseconds();
    return 0;
}
