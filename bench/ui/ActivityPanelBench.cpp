// The activity panel on a busy page while a full scan publishes its progress.
//
// A page of a screen bar, 10 panels, 3 banners and the activity panel is drawn offscreen with
// the software renderer while the scan's progress record is published every 100 ms and the
// model's clock moves with it (the panel's 1 s clock ticks too), for 60 s per run (the first
// argument overrides the seconds). A small spinner runs on the page in both runs, so the
// window draws continuously either way. Runs, in one process:
//   baseline   every busy flag off (the panel is hidden; the same records are published)
//   active     the full scan running (panel shown, its texts and bar change on each publish)
// Reported: the frame time (beforeSynchronizing to frameSwapped) p50/p99/max, the GUI-thread
// time of one publish with the page bound to it, and the presenter alone per publish (a
// presenter over its own model, no QML).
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
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "BenchPage.h"
#include "FrameStats.h"
#include "ui/ScriptedAppModel.h"
#include "ui/design/ActivityPanelPresenter.h"

Q_IMPORT_QML_PLUGIN(Vandrel_DesignPlugin)

using namespace vandrel;

namespace {

constexpr const char* kPage = R"(
import QtQuick
import QtQuick.Layouts
import Vandrel.Design

Rectangle {
    width: 1040
    height: 1400
    color: VandrelTheme.canvas

    Rectangle {
        width: 6; height: 6; color: VandrelTheme.accent
        RotationAnimation on rotation { from: 0; to: 360; duration: 1000; loops: Animation.Infinite }
    }

    ColumnLayout {
        x: 20; y: 20; width: 1000; spacing: 10

        VandrelLocalScreenBar { title: "Архив"; subtitle: "Диски, папки и проверки архива" }
        VandrelActivityPanel { model: benchModel }
        Repeater {
            model: 3
            VandrelBanner {
                required property int index
                tone: index; title: "Баннер " + index; detail: "Подробности баннера, которые переносятся по словам."
                actionTitle: "Действие"
            }
        }
        Repeater {
            model: 10
            VandrelPanel {
                required property int index
                RowLayout {
                    anchors.left: parent.left; anchors.right: parent.right
                    VandrelSectionTitle { title: "Панель " + index; subtitle: "Строка пояснения" }
                    VandrelStatusChip { title: "На диске"; color: VandrelTheme.success }
                    VandrelSecondaryButton { text: "Открыть" }
                }
            }
        }
    }
}
)";

using benchsupport::Stats;
using benchsupport::stats;

LocalArchiveScanProgress progressAt(int step) {
    LocalArchiveScanProgress p;
    p.phase = LocalArchiveScanProgress::Phase::hashing;
    p.discoveredFiles = 250'000 + step;
    p.totalCloudFiles = 1'000'000;
    p.processedCloudFiles = std::min(1'000'000, step * 37);
    p.matchedCloudFiles = p.processedCloudFiles * 9 / 10;
    return p;
}

struct RunResult {
    Stats frames;
    Stats publish;
};

RunResult run(QQmlEngine& engine, bool active, int seconds) {
    test::ScriptedAppModel model;
    model.setActivity("Сверяем контрольные суммы", "", std::nullopt, false);
    if (active) model.setLocalArchiveScanRunning(true);
    engine.rootContext()->setContextProperty("benchModel", &model);

    QQmlComponent component(&engine);
    component.setData(kPage, QUrl("qrc:/bench/Page.qml"));
    std::unique_ptr<QObject> root(component.create());
    if (!root) {
        for (const auto& e : component.errors()) std::fprintf(stderr, "%s\n", qPrintable(e.toString()));
        std::exit(1);
    }
    QQuickWindow window;
    window.resize(1040, 1400);
    auto* item = qobject_cast<QQuickItem*>(root.get());
    item->setParentItem(window.contentItem());
    window.show();

    std::vector<double> frameMs, publishUs;
    benchsupport::recordFrameTimes(window, frameMs);

    int step = 0;
    QTimer publisher;
    publisher.setInterval(100);
    QObject::connect(&publisher, &QTimer::timeout, [&] {
        model.manualClock().advance(std::chrono::milliseconds(100));
        QElapsedTimer t;
        t.start();
        model.setLocalArchiveScanProgress(progressAt(++step));
        publishUs.push_back(double(t.nsecsElapsed()) / 1e3);
    });
    publisher.start();

    benchsupport::pumpEvents(seconds);
    publisher.stop();
    engine.rootContext()->setContextProperty("benchModel", nullptr);
    return {stats(frameMs), stats(publishUs)};
}

Stats presenterAlone(int publishes) {
    test::ScriptedAppModel model;
    model.setActivity("Сверяем контрольные суммы", "", std::nullopt, false);
    model.setLocalArchiveScanRunning(true);
    ActivityPanelPresenter presenter;
    presenter.setAppModel(&model);
    std::vector<double> us;
    for (int i = 1; i <= publishes; ++i) {
        QElapsedTimer t;
        t.start();
        model.setLocalArchiveScanProgress(progressAt(i));
        us.push_back(double(t.nsecsElapsed()) / 1e3);
    }
    return stats(us);
}

}  // namespace

int main(int argc, char** argv) {
    benchsupport::BenchApp app(argc, argv);
    const int seconds = app.argument(60);
    QQmlEngine& engine = app.engine();

    const RunResult baseline = run(engine, false, seconds);
    const RunResult active = run(engine, true, seconds);
    const Stats alone = presenterAlone(20'000);

    std::printf("run       frames  frame p50 ms  p99 ms  max ms   publish mean us  p99 us\n");
    for (const auto& [name, r] : {std::pair{"baseline", baseline}, std::pair{"active", active}}) {
        std::printf("%-9s %6zu  %12.2f  %6.2f  %6.2f   %15.1f  %6.1f\n", name, r.frames.count, r.frames.p50,
                    r.frames.p99, r.frames.max, r.publish.mean, r.publish.p99);
    }
    std::printf("presenter alone: %zu publishes, mean %.2f us, p99 %.2f us, max %.2f us\n", alone.count, alone.mean,
                alone.p99, alone.max);
    return 0;
}
