// The destinations section (DestinationsView), drawn offscreen with the software renderer
// over a scripted model that republishes both tracks' queue overviews and 200 duplicate
// groups of three copies every 0.75 s (each publish changes a figure, so the cards and the
// groups' rows are made again), while the window is resized across the compact boundary
// (1040 ↔ 1400 wide) every 5 s. In one process, each run on a fresh model, for 60 s per run
// (the first argument overrides the seconds):
//   empty         an empty window (a small spinner keeps it drawing); the same publishes
//   destinations  the section
// Reported: the frame time (beforeSynchronizing to frameSwapped) p50/p99/max, the GUI-thread
// time of a publish, the peak resident memory of each run (VmHWM, reset before it), the time
// from a resize to the next swapped frame (p50/p99/max), and the presenter's share of a
// publish (bound less unbound).
#include "BenchPage.h"
#include "FrameStats.h"
#include "transfer/ResidentMemory.h"
#include "ui/ScriptedAppModel.h"
#include "ui/sections/DestinationsViewPresenter.h"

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

const QByteArray kDestinationsPage = benchsupport::spinnerPage(
    "import Vandrel.Sections", "DestinationsView { anchors.fill: parent; model: page.model; shell: null }");

DestinationProfile profileOn(MediaTrack track, const std::string& uuid) {
    DestinationIdentity identity;
    identity.volumeUUID = uuid;
    identity.expectedMountPoint = "/media/studio/" + uuid;
    identity.destinationPath = "/media/studio/" + uuid + "/RAW " + std::string(rawValue(track)) + "/2026";
    identity.filesystem = "ext4";
    return DestinationProfile::makeDefault(track, identity);
}

// Publish `round`: both overviews and the 200 groups, one figure moved by the round.
void publish(test::ScriptedAppModel& model, int round) {
    app_model_types::OverviewsByTrack overviews;
    for (MediaTrack track : kAllMediaTracks) {
        TrackQueueOverview& o = overviews[track];
        o.mediaTrack = track;
        o.health = DestinationHealth::connected;
        o.freeBytes = 4'000'000'000'000 - std::int64_t(round) * 1'000'000;
        o.reservedBytes = 800'000'000'000;
        o.readyProjects = 10 + round;
        o.remainingProjects = 400;
        o.currentProject = "2026-03-14 Свадьба Петровых";
    }
    model.setTrackQueueOverviews(std::move(overviews));
    std::vector<DuplicateFolderGroup> groups;
    groups.reserve(200);
    for (int g = 0; g < 200; ++g) {
        DuplicateFolderGroup group{"2025-11-" + std::to_string(10 + g % 20) + " Проект " + std::to_string(g), {}};
        for (const char* disk : {"A", "B", "C"}) {
            DuplicateFolderCopy c;
            c.path = std::string("/media/studio/") + disk + "/RAW video/2025/" + group.name;
            c.fileCount = c.hashedFiles = c.coveredByOthers = 120 + (g == round % 200 ? round : 0);
            c.totalBytes = 250'000'000'000;
            group.copies.push_back(std::move(c));
        }
        for (auto& c : group.copies)
            for (const auto& other : group.copies)
                if (other.path != c.path) c.coveredByCopy[other.path] = c.fileCount;
        groups.push_back(std::move(group));
    }
    model.setDuplicateFolderGroups(std::move(groups));
}

void seed(test::ScriptedAppModel& model) {
    model.setDestinationProfiles({{MediaTrack::photo, profileOn(MediaTrack::photo, "A")},
                                  {MediaTrack::video, profileOn(MediaTrack::video, "B")}});
    publish(model, 0);
}

struct DestinationsRun {
    benchsupport::RunFigures figures;
    benchsupport::Stats resizeToFrame;
};

DestinationsRun run(QQmlEngine& engine, bool withSection, int seconds) {
    benchsupport::resetPeakResident();
    test::ScriptedAppModel model;
    seed(model);
    const benchsupport::ShownPage shown =
        benchsupport::showPage(engine, withSection ? kDestinationsPage : benchsupport::spinnerPage(),
                               {{"model", QVariant::fromValue<QObject*>(&model)}}, {1400, 900});
    if (withSection && !shown.item()->findChild<QQuickItem*>("destinationsColumn")) {
        std::fprintf(stderr, "destinations: no column\n");
        std::exit(1);
    }
    std::vector<double> frameMs, publishUs, resizeMs;
    benchsupport::recordFrameTimes(*shown.window, frameMs);
    benchsupport::MarkToFrame resizeToFrame(*shown.window, resizeMs);

    int resizes = 0;
    benchsupport::TimedPublisher publisher(750, [&](int round) { publish(model, round); }, publishUs);
    QTimer resizer;
    resizer.setInterval(5000);
    QObject::connect(&resizer, &QTimer::timeout, [&] {
        resizeToFrame.mark();
        shown.window->resize(++resizes % 2 ? 1040 : 1400, 900);
        shown.window->update();
    });
    publisher.start();
    resizer.start();
    benchsupport::pumpEvents(seconds);
    publisher.stop();
    resizer.stop();
    DestinationsRun result{
        {benchsupport::stats(frameMs), benchsupport::stats(publishUs), benchsupport::statusKiB("VmHWM:")},
        benchsupport::stats(resizeMs)};
    shown.window->close();
    return result;
}

// Microseconds of the presenter's work per publish (bound less unbound).
double presenterMicroseconds() {
    const auto publishes = [](bool bound) {
        test::ScriptedAppModel model;
        seed(model);
        DestinationsViewPresenter presenter;
        if (bound)
            presenter.setAppModel(&model);
        QElapsedTimer t;
        t.start();
        for (int i = 1; i <= 100; ++i)
            publish(model, i);
        return double(t.nsecsElapsed()) / 1e3 / 100;
    };
    return benchsupport::boundShareMicroseconds("destinations presenter, publish", publishes);
}

} // namespace

int main(int argc, char** argv) {
    benchsupport::BenchApp app(argc, argv);
    const int seconds = app.argument(60);
    QQmlEngine& engine = app.engine();

    const DestinationsRun empty = run(engine, false, seconds);
    const DestinationsRun destinations = run(engine, true, seconds);
    benchsupport::printRunTable({{"empty", &empty.figures}, {"destin.", &destinations.figures}});
    std::printf("resize across 1050 to frame: p50 %.2f ms, p99 %.2f ms, max %.2f ms (%zu resizes)\n",
                destinations.resizeToFrame.p50, destinations.resizeToFrame.p99, destinations.resizeToFrame.max,
                destinations.resizeToFrame.count);
    presenterMicroseconds();
    return 0;
}
