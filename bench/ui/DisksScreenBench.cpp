// The disks screen with 300 company disks (40 retired), 20 of them connected (simulated
// volumes in a temporary folder).
//
// A scripted model republishes the mounted set, the tracks' overviews and the sticker drafts
// every 0.75 s for 60 s per run (the first argument overrides the seconds) while the page
// scrolls, drawn offscreen with the software renderer; a small spinner keeps both runs
// drawing. Each run also gives the GUI thread's pauses (gaps between ticks of a 4 ms timer:
// the cards made while scrolling, the publishes, the frames). Runs, in one process:
//   baseline   an empty window over the same model and publishes
//   screen     the disks screen
// Then: the presenter's share of a publish (a followed model's minus a lonely one's, no QML), the time
// from a keystroke in a sticker field to the next frame, and the GUI thread's longest stall
// (a 4 ms probe timer) while every volume read blocks for 5 s.
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "BenchPage.h"
#include "FrameStats.h"
#include "ui/ArchiveFixtures.h"
#include "ui/DisksFixtures.h"
#include "ui/screens/DisksScreenPresenter.h"

Q_IMPORT_QML_PLUGIN(Vandrel_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Vandrel_ScreensPlugin)

using namespace vandrel;

namespace {

constexpr const char* kScreen = R"(
import QtQuick
import Vandrel.Screens
Rectangle {
    id: page
    property var model
    property var shell
    color: "#1b1b1e"
    DisksScreen { objectName: "screen"; anchors.fill: parent; model: page.model; shell: page.shell }
    Rectangle {
        width: 6; height: 6; color: "#0a84ff"
        RotationAnimation on rotation { from: 0; to: 360; duration: 1000; loops: Animation.Infinite }
    }
}
)";

using benchsupport::recordFrameTimes;
using benchsupport::Stats;
using benchsupport::stats;

// 300 local disks (every seventh also known to the catalog, 40 retired), 20 of them plugged.
struct Fleet {
    QTemporaryDir dir;
    std::shared_ptr<platform::SimulatedVolumes> simulated = std::make_shared<platform::SimulatedVolumes>();
    std::shared_ptr<test::HeldVolumes> volumes = std::make_shared<test::HeldVolumes>();
    std::vector<ArchiveVolumeSnapshot> local;
    std::vector<SharedCatalogVolume> shared;
    std::set<std::string> mounted;
    int step = 0;

    Fleet() {
        volumes->inner = simulated;
        const std::filesystem::path root = dir.path().toStdString();
        for (int i = 0; i < 300; ++i) {
            const std::string uuid = "DISK-" + std::to_string(1000 + i);
            auto v = test::diskRecord(uuid, "Архив " + std::to_string(i), std::to_string(i + 1) + " photo",
                                      (root / uuid).string());
            v.presentFiles = 1000 + i;
            v.presentBytes = std::int64_t(i) * 1'000'000'000;
            local.push_back(v);
            if (i % 7 == 0 || i >= 260)
                shared.push_back(test::catalogDisk(uuid, v.displayName, v.stickerNumber, 3, i >= 260));
            if (i < 20) {
                platform::SimulatedVolume s;
                s.volumeUUID = uuid;
                s.mountPoint = root / uuid;
                s.totalBytes = 2'000'000'000'000;
                s.freeBytes = 100'000'000'000 * (i + 1);
                simulated->add(s);
                mounted.insert(uuid);
            }
        }
    }
    void seed(test::ScriptedAppModel& m) const {
        m.logDiskCommands();
        m.setArchiveVolumes(local);
        m.setSharedCatalogVolumes(shared);
        m.setMountedVolumeUUIDs(mounted);
        m.setDestinationProfiles({{MediaTrack::photo, test::diskProfile(MediaTrack::photo, "DISK-1000", "/x")}});
    }
    // The mounted set (one disk in or out), the overviews and one draft changed.
    void publish(test::ScriptedAppModel& m) {
        ++step;
        auto set = mounted;
        if (step % 2) set.erase("DISK-1019");
        m.setMountedVolumeUUIDs(set);
        AppModel::OverviewsByTrack overviews;
        overviews[MediaTrack::photo].freeBytes = 1'000'000'000 + step;
        m.setTrackQueueOverviews(overviews);
        auto drafts = m.archiveVolumeStickerDrafts();
        drafts["DISK-10" + std::to_string(10 + step % 80)] = std::to_string(step % 99) + " photo";
        m.setArchiveVolumeStickerDrafts(drafts);
    }
};

struct RunResult {
    Stats frames;
    Stats publish;
    Stats gaps;  // between ticks of a 4 ms probe timer: the GUI thread's pauses
};

// Records the gaps between ticks of a 4 ms timer (ms) while `probe` runs.
void recordGaps(QTimer& probe, std::vector<double>& gapMs) {
    auto since = std::make_shared<QElapsedTimer>();
    probe.setInterval(4);
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [since, &gapMs] {
        if (since->isValid()) gapMs.push_back(double(since->nsecsElapsed()) / 1e6);
        since->restart();
    });
}

// A page over the model and the shell in a shown 1040 × 900 window.
benchsupport::ShownPage showPage(QQmlEngine& engine, const QByteArray& page, QObject* model, QObject* shell) {
    return benchsupport::showPage(engine, page,
                                  {{"model", QVariant::fromValue(model)}, {"shell", QVariant::fromValue(shell)}},
                                  {1040, 900});
}

RunResult run(QQmlEngine& engine, const QByteArray& pageSource, int seconds) {
    Fleet fleet;
    test::ScriptedAppModel model(std::make_shared<ManualClock>(), fleet.volumes);
    fleet.seed(model);
    const auto shell = test::shellStandIn();
    const benchsupport::ShownPage page = showPage(engine, pageSource, &model, shell.get());
    QQuickWindow& window = *page.window;
    QQuickItem* item = page.item();

    std::vector<double> frameMs, publishUs, gapMs;
    recordFrameTimes(window, frameMs);
    auto* flick = item->findChild<QQuickItem*>("screen");
    QTimer publisher, scroller, probe;
    recordGaps(probe, gapMs);
    publisher.setInterval(750);
    QObject::connect(&publisher, &QTimer::timeout, [&] {
        QElapsedTimer t;
        t.start();
        fleet.publish(model);
        publishUs.push_back(double(t.nsecsElapsed()) / 1e3);
    });
    // Scrolls the content down and up (the ScrollView's flickable).
    int y = 0, dy = 40;
    scroller.setInterval(16);
    QObject::connect(&scroller, &QTimer::timeout, [&] {
        if (!flick) return;
        auto* content = flick->property("contentItem").value<QQuickItem*>();
        if (!content) return;
        const double max = std::max(0.0, content->property("contentHeight").toDouble() - 900);
        y += dy;
        if (y < 0 || y > max) dy = -dy, y = std::clamp(y, 0, int(max));
        content->setProperty("contentY", y);
    });
    publisher.start();
    scroller.start();
    probe.start();
    benchsupport::pumpEvents(seconds);
    return {stats(frameMs), stats(publishUs), stats(gapMs)};
}

// The time of a publish of a model a presenter follows and of one nobody follows, taken in
// turns (the followed one's occupancy reads answered between publishes, as on screen), and
// the cards computed per followed publish.
struct Share {
    Stats with, without;
    double cardsPerPublish = 0;
};
Share presenterShare(int publishes) {
    Fleet followedFleet, lonelyFleet;
    test::ScriptedAppModel followed(std::make_shared<ManualClock>(), followedFleet.volumes);
    test::ScriptedAppModel lonely(std::make_shared<ManualClock>(), lonelyFleet.volumes);
    followedFleet.seed(followed);
    lonelyFleet.seed(lonely);
    DisksScreenPresenter presenter;
    presenter.setAppModel(&followed);
    std::vector<double> with, without;
    int cards = 0;
    for (int i = 0; i < publishes; ++i) {
        const bool attached = i % 2 == 0;
        const int computedBefore = presenter.cardComputeCount();
        QElapsedTimer t;
        t.start();
        if (attached)
            followedFleet.publish(followed);
        else
            lonelyFleet.publish(lonely);
        (attached ? with : without).push_back(double(t.nsecsElapsed()) / 1e3);
        cards += presenter.cardComputeCount() - computedBefore;
        for (int turn = 0; turn < 5; ++turn) QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    }
    return {stats(with), stats(without), with.empty() ? 0.0 : double(cards) / double(with.size())};
}

// The first item named `name` among the visual descendants of `item`.
QQuickItem* findItem(QQuickItem* item, const QString& name) {
    if (item->objectName() == name) return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = findItem(child, name)) return found;
    return nullptr;
}

// Keystrokes into the first card's number field, each to the next frame swapped.
Stats keystrokeToFrame(QQmlEngine& engine, int keys) {
    Fleet fleet;
    test::ScriptedAppModel model(std::make_shared<ManualClock>(), fleet.volumes);
    fleet.seed(model);
    const auto shell = test::shellStandIn();
    const benchsupport::ShownPage page = showPage(engine, kScreen, &model, shell.get());
    QQuickWindow& window = *page.window;
    QQuickItem* item = page.item();
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QQuickItem* field = findItem(item, "stickerNumberField");
    if (!field) return {};
    field->forceActiveFocus();
    std::vector<double> ms;
    for (int i = 0; i < keys; ++i) {
        QElapsedTimer t;
        bool swapped = false;
        auto c = QObject::connect(&window, &QQuickWindow::frameSwapped, [&] { swapped = true; });
        t.start();
        const int key = Qt::Key_0 + i % 10;
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(QChar('0' + i % 10)));
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(QChar('0' + i % 10)));
        QCoreApplication::sendEvent(&window, &press);
        QCoreApplication::sendEvent(&window, &release);
        while (!swapped && t.elapsed() < 2000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
        QObject::disconnect(c);
    }
    return stats(ms);
}

// The longest gap between ticks of a 4 ms timer while the screen publishes and every volume
// read blocks for 5 s.
double stallWithBlockedVolumes(QQmlEngine& engine, int seconds) {
    Fleet fleet;
    fleet.volumes->beforeRead = [] { std::this_thread::sleep_for(std::chrono::seconds(5)); };
    test::ScriptedAppModel model(std::make_shared<ManualClock>(), fleet.volumes);
    fleet.seed(model);
    const auto shell = test::shellStandIn();
    const benchsupport::ShownPage page = showPage(engine, kScreen, &model, shell.get());
    QTimer publisher, probe;
    publisher.setInterval(750);
    QObject::connect(&publisher, &QTimer::timeout, [&] { fleet.publish(model); });
    std::vector<double> gapMs;
    recordGaps(probe, gapMs);
    publisher.start();
    probe.start();
    benchsupport::pumpEvents(seconds);
    publisher.stop();
    probe.stop();
    return stats(gapMs).max;
}

}  // namespace

int main(int argc, char** argv) {
    benchsupport::BenchApp app(argc, argv);
    const int seconds = app.argument(60);
    QQmlEngine& engine = app.engine();

    const RunResult baseline = run(engine, benchsupport::spinnerPage(), seconds);
    const RunResult screen = run(engine, kScreen, seconds);
    const Share share = presenterShare(200);
    const Stats keys = keystrokeToFrame(engine, 60);
    const double stall = stallWithBlockedVolumes(engine, std::min(seconds, 12));

    std::printf("run       frames  frame p50 ms  p99 ms  max ms   publish mean us  p99 us   GUI gap p99 ms  max ms\n");
    for (const auto& [name, r] : {std::pair{"baseline", baseline}, std::pair{"screen", screen}})
        std::printf("%-9s %6zu  %12.2f  %6.2f  %6.2f   %15.1f  %6.1f   %14.2f  %6.2f\n", name, r.frames.count,
                    r.frames.p50, r.frames.p99, r.frames.max, r.publish.mean, r.publish.p99, r.gaps.p99, r.gaps.max);
    std::printf("publish of 300 disks: with presenter p50 %.1f us, mean %.1f us (p99 %.1f), without p50 %.1f us, "
                "mean %.1f us (p99 %.1f); presenter share p50 %.1f us, mean %.1f us; %.1f cards computed a publish\n",
                share.with.p50, share.with.mean, share.with.p99, share.without.p50, share.without.mean,
                share.without.p99, share.with.p50 - share.without.p50, share.with.mean - share.without.mean,
                share.cardsPerPublish);
    std::printf("keystroke to frame: p50 %.2f ms, p99 %.2f ms, max %.2f ms (%zu keys)\n", keys.p50, keys.p99,
                keys.max, keys.count);
    std::printf("GUI stall with volume reads blocking 5 s (4 ms probe): longest gap %.2f ms\n", stall);
    return 0;
}
