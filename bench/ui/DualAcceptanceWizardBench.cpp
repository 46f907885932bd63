// The two-disk acceptance sheet (DualVolumeAcceptanceWizardView, 920 × 760) drawn offscreen
// with the software renderer over a scripted model whose wizard state cycles through all six
// phases, one step every 0.25 s (destinations, paths, estimates, fixture metadata, the busy
// flag, a report and an error text as each phase would hold them). In one process, each run on
// a fresh model, for 60 s per run (the first argument overrides the seconds):
//   empty    an empty window of the sheet's size (a small spinner keeps it drawing); the same publishes
//   wizard   the sheet
// Reported: the frame time (beforeSynchronizing to frameSwapped) p50/p99/max, the GUI-thread
// time of a publish, the peak resident memory of each run (VmHWM, reset before it), the
// presenter's share of a publish (bound less unbound), and the first frame of the sheet and of
// an empty sheet, each the least of five showings.
#include "BenchPage.h"
#include "FrameStats.h"
#include "transfer/ResidentMemory.h"
#include "ui/ScriptedAppModel.h"
#include "ui/sections/DualAcceptancePresenter.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

Q_IMPORT_QML_PLUGIN(Vandrel_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Vandrel_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Vandrel_SectionsPlugin)

using namespace vandrel;

namespace {

const QByteArray kWizardPage = benchsupport::spinnerPage(
    "import Vandrel.Sections", "DualVolumeAcceptanceWizardView { anchors.fill: parent; model: page.model }");
const QSize kSize{920, 760};
constexpr std::int64_t kMiB = 1'048'576;

// Publish `round`: the phase after round % 6 and what that phase holds.
void publish(test::ScriptedAppModel& model, int round) {
    using P = DualVolumeAcceptancePhase;
    constexpr P kPhases[] = {P::selectDestinations, P::selectFixtures, P::readyForConfirmation,
                             P::running,            P::passed,         P::failed};
    const P phase = kPhases[round % 6];
    const bool chosen = phase != P::selectDestinations;
    AppModel::IdentitiesByTrack identities;
    AppModel::PreflightsByTrack preflights;
    if (chosen) {
        for (MediaTrack track : {MediaTrack::photo, MediaTrack::video}) {
            DestinationIdentity identity;
            identity.volumeUUID = track == MediaTrack::photo ? "5A1C-0E12" : "5A1C-0E15";
            identities[track] = identity;
            AcceptanceDestinationPreflight preflight;
            preflight.mediaTrack = track;
            preflight.destinationPath = "/media/studio/Test " + std::to_string(round) + "/Acceptance";
            preflight.filesystem = "ext4";
            preflight.freeBytes = 2'000'000'000'000 - round;
            preflight.writable = true;
            preflights[track] = preflight;
        }
    }
    model.setDualAcceptanceDestinations(identities);
    model.setDualAcceptancePreflights(preflights);
    model.setDualAcceptancePhotoPath(chosen ? "/Shoots/2026-05-01 Свадьба/IMG_" + std::to_string(round) + ".CR3" : "");
    model.setDualAcceptanceVideoPath(chosen ? "/Shoots/2026-05-01 Свадьба/clip_" + std::to_string(round) + ".MOV" : "");
    model.setDualAcceptancePhotoEstimatedBytes(9 * kMiB + round);
    model.setDualAcceptanceVideoEstimatedBytes(10 * kMiB + round);
    AppModel::FixturesByTrack fixtures;
    if (phase == P::readyForConfirmation || phase == P::running || phase == P::passed) {
        fixtures[MediaTrack::photo] = {MediaTrack::photo, "id:p", "r1", model.dualAcceptancePhotoPath(), 9 * kMiB, ""};
        fixtures[MediaTrack::video] = {MediaTrack::video, "id:v", "r1", model.dualAcceptanceVideoPath(), 10 * kMiB, ""};
    }
    model.setDualAcceptanceFixtureMetadata(fixtures);
    model.setDualAcceptanceRunning(phase == P::running);
    std::optional<DualVolumeAcceptanceReport> report;
    if (phase == P::passed || phase == P::failed) {
        report.emplace();
        report->result = phase == P::passed ? "passed" : "failed";
        report->photo.fixtureBytes = 9 * kMiB;
        report->video.fixtureBytes = 10 * kMiB;
    }
    model.setDualAcceptanceReport(report);
    model.setDualAcceptanceError(phase == P::failed ? std::optional<std::string>("Dropbox metadata недоступна: " +
                                                                                  std::to_string(round))
                                                    : std::nullopt);
    model.setDualAcceptancePhase(phase);
}

benchsupport::RunFigures run(QQmlEngine& engine, bool withWizard, int seconds) {
    benchsupport::resetPeakResident();
    test::ScriptedAppModel model;
    publish(model, 0);
    const benchsupport::ShownPage shown = benchsupport::showPage(
        engine, withWizard ? kWizardPage : benchsupport::spinnerPage(), {{"model", QVariant::fromValue<QObject*>(&model)}},
        kSize);
    std::vector<double> frameMs, publishUs;
    benchsupport::recordFrameTimes(*shown.window, frameMs);
    benchsupport::TimedPublisher publisher(250, [&](int round) { publish(model, round); }, publishUs);
    publisher.start();
    benchsupport::pumpEvents(seconds);
    publisher.stop();
    benchsupport::RunFigures result{benchsupport::stats(frameMs), benchsupport::stats(publishUs),
                                    benchsupport::statusKiB("VmHWM:")};
    shown.window->close();
    return result;
}

// Microseconds of the presenter's work per publish (bound less unbound).
double presenterMicroseconds() {
    const auto publishes = [](bool bound) {
        test::ScriptedAppModel model;
        publish(model, 0);
        DualAcceptancePresenter presenter;
        if (bound)
            presenter.setAppModel(&model);
        QElapsedTimer t;
        t.start();
        for (int i = 1; i <= 1000; ++i)
            publish(model, i);
        return double(t.nsecsElapsed()) / 1e3 / 1000;
    };
    return benchsupport::boundShareMicroseconds("wizard presenter, publish", publishes);
}

} // namespace

int main(int argc, char** argv) {
    benchsupport::BenchApp app(argc, argv);
    const int seconds = app.argument(60);
    QQmlEngine& engine = app.engine();

    const benchsupport::RunFigures empty = run(engine, false, seconds);
    const benchsupport::RunFigures wizard = run(engine, true, seconds);
    benchsupport::printRunTable({{"empty", &empty}, {"wizard", &wizard}});
    presenterMicroseconds();
    const auto firstFrame = [&](const QByteArray& page) {
        return benchsupport::leastFirstFrameMs<test::ScriptedAppModel>(engine, page, kSize, [](auto& m) { publish(m, 2); });
    };
    const double emptySheet = firstFrame(benchsupport::spinnerPage()), sheet = firstFrame(kWizardPage);
    std::printf("first frame: empty sheet %.1f ms, wizard %.1f ms (+%.1f ms)\n", emptySheet, sheet, sheet - emptySheet);
    return 0;
}
