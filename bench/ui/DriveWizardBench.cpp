// The drive wizard sheet under a busy model.
//
// A scripted model holds 300 catalogued disks and 2,000 jobs, both republished every 0.75 s
// (one disk's file count and 5 % of the jobs changed), and while the wizard's comparison runs
// the activity panel's progress moves every 100 ms; 30 s per run (the first argument overrides
// the seconds), drawn offscreen with the software renderer. A small spinner runs on the page
// in both runs, so the window draws continuously either way. Runs, in one process:
//   baseline   an empty 700 × 600 sheet over the same model and publishes
//   wizard     the drive wizard on its replacement page (300 candidates, comparison running)
// Reported: the time from creating the page to its first frame, frame time
// (beforeSynchronizing to frameSwapped) p50/p99/max, the GUI-thread time of one publish, and the
// wizard state's recompute per publish (a publish with the state attached minus one without).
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
#include "ui/ArchiveFixtures.h"
#include "ui/DriveWizardFixtures.h"
#include "ui/screens/DriveWizardPresenter.h"
#include "ui/shell/ShellState.h"

Q_IMPORT_QML_PLUGIN(Vandrel_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Vandrel_ScreensPlugin)
Q_IMPORT_QML_PLUGIN(Vandrel_ShellPlugin)

using namespace vandrel;

namespace {

const QByteArray kWizard = benchsupport::spinnerPage(
    "import Vandrel.Screens",
    "DriveWizardView { id: sheet; anchors.fill: parent; model: page.model; shell: page.shell }",
    "readonly property var wizard: sheet.wizardState");

using benchsupport::recordFrameTimes;
using benchsupport::Stats;
using benchsupport::stats;

// The published state: 300 disks, 2,000 jobs.
class World {
public:
    explicit World(test::ScriptedAppModel& model) : model_(model), driver_([&model] { return &model; }) {
        driver_.setProfile("video", "Видеоархив", "NEW", "/media/NEW/RAW video/2026");
        driver_.setMounted({"NEW"});
        driver_.setVolumes(300, "Архив ");
        volumes_ = model.archiveVolumes();
        for (int i = 0; i < 2'000; ++i) {
            jobs_.push_back(test::archiveJob(std::to_string(i), TransferState::queued,
                                             i % 2 ? MediaTrack::photo : MediaTrack::video));
        }
        model.setQueue(jobs_);
    }
    void step() {
        volumes_[step_ % volumes_.size()].presentFiles += 1;
        for (std::size_t i = step_ % 20; i < jobs_.size(); i += 20) jobs_[i].bytesCompleted += 1'000'000;
        ++step_;
        model_.setArchiveVolumes(volumes_);
        model_.setQueue(jobs_);
    }

private:
    test::ScriptedAppModel& model_;
    test::DriveWizardDriver driver_;
    std::vector<ArchiveVolumeSnapshot> volumes_;
    std::vector<QueueSnapshot> jobs_;
    std::size_t step_ = 0;
};

struct RunResult {
    double firstFrameMs = 0;
    Stats frames;
    Stats publish;
};

RunResult run(QQmlEngine& engine, const QByteArray& page, int seconds) {
    test::ScriptedAppModel model;
    World world(model);
    ShellState shell;
    shell.setDriveWizard(true);
    model.giveEngineToken();  // the comparison's activity shows as with an engine

    QQuickWindow window;
    window.resize(700, 600);
    window.show();
    std::vector<double> frameMs, publishUs;
    QElapsedTimer opening;
    opening.start();
    QQmlComponent component(&engine);
    component.setData(page, QUrl("qrc:/bench/Page.qml"));
    std::unique_ptr<QObject> root(component.createWithInitialProperties(
        {{"model", QVariant::fromValue<QObject*>(&model)}, {"shell", QVariant::fromValue<QObject*>(&shell)}}));
    if (!root) {
        for (const auto& e : component.errors()) std::fprintf(stderr, "%s\n", qPrintable(e.toString()));
        std::exit(1);
    }
    auto* item = qobject_cast<QQuickItem*>(root.get());
    item->setParentItem(window.contentItem());
    item->setSize(QSizeF(700, 600));
    if (auto* wizard = root->property("wizard").value<DriveWizardState*>()) {
        wizard->chooseIntent(2);
        wizard->continueFromSetup();
        wizard->startComparison(true);
    }
    model.setLocalArchiveScanRunning(true);
    double firstFrameMs = -1;
    QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] {
        if (firstFrameMs < 0) firstFrameMs = double(opening.nsecsElapsed()) / 1e6;
    }, Qt::DirectConnection);
    while (firstFrameMs < 0) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    recordFrameTimes(window, frameMs);

    QTimer publisher;
    publisher.setInterval(750);
    QObject::connect(&publisher, &QTimer::timeout, [&] {
        QElapsedTimer t;
        t.start();
        world.step();
        publishUs.push_back(double(t.nsecsElapsed()) / 1e3);
    });
    QTimer progress;
    progress.setInterval(100);
    double fraction = 0;
    QObject::connect(&progress, &QTimer::timeout, [&] {
        fraction = fraction >= 1 ? 0 : fraction + 0.01;
        model.AppModel::setActivity("Быстрая сверка нового диска", "Читаем список файлов на диске", fraction, false);
    });
    publisher.start();
    progress.start();
    benchsupport::pumpEvents(seconds);
    publisher.stop();
    progress.stop();
    model.setLocalArchiveScanRunning(false);
    return {firstFrameMs, stats(frameMs), stats(publishUs)};
}

// The mean time of a publish with and without the wizard's state attached, alternating.
std::pair<Stats, Stats> recomputeShare(int publishes) {
    test::ScriptedAppModel model;
    World world(model);
    DriveWizardState state;
    state.setAppModel(&model);
    state.appear();
    state.chooseIntent(2);
    state.continueFromSetup();
    std::vector<double> with, without;
    for (int i = 0; i < publishes; ++i) {
        const bool attached = i % 2 == 0;
        state.setAppModel(attached ? &model : nullptr);
        QElapsedTimer t;
        t.start();
        world.step();
        (attached ? with : without).push_back(double(t.nsecsElapsed()) / 1e3);
    }
    return {stats(with), stats(without)};
}

}  // namespace

int main(int argc, char** argv) {
    benchsupport::BenchApp app(argc, argv);
    const int seconds = app.argument(30);
    QQmlEngine& engine = app.engine();

    const RunResult baseline = run(engine, benchsupport::spinnerPage(), seconds);
    const RunResult wizard = run(engine, kWizard, seconds);
    const auto [with, without] = recomputeShare(400);

    std::printf("run       first frame ms  frames  frame p50 ms  p99 ms  max ms   publish mean us  p99 us\n");
    for (const auto& [name, r] : {std::pair{"baseline", baseline}, std::pair{"wizard", wizard}}) {
        std::printf("%-9s %14.1f  %6zu  %12.2f  %6.2f  %6.2f   %15.1f  %6.1f\n", name, r.firstFrameMs, r.frames.count,
                    r.frames.p50, r.frames.p99, r.frames.max, r.publish.mean, r.publish.p99);
    }
    std::printf("publish of 300 disks and 2,000 jobs: with the wizard's state mean %.1f us (p99 %.1f), without "
                "%.1f us (p99 %.1f); recompute %.1f us a publish\n",
                with.mean, with.p99, without.mean, without.p99, with.mean - without.mean);
    return 0;
}
