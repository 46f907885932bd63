// The sources section (SourcesView, 1400 × 900), drawn offscreen with the software renderer
// over a scripted model whose catalog refresh reports its progress every 20 ms while the
// exclusion terms' field takes a key every 100 ms (each key parsed and stored by the
// presenter). In one process, each run on a fresh model, for 60 s per run (the first argument
// overrides the seconds):
//   empty    an empty window (a small spinner keeps it drawing); the same reports and keys
//   sources  the section, its terms field focused
// Reported: the frame time (beforeSynchronizing to frameSwapped) p50/p99/max, the GUI-thread
// time of a report, the peak resident memory of each run (VmHWM, reset before it) and, for
// the section, the time from a key to the next swapped frame (p50/p99/max). Then the
// presenter's share of a report (bound less unbound), and the first frame of the section and
// of an empty section's screen (the stand-in), each the least of five showings.
#include "BenchPage.h"
#include "FrameStats.h"
#include "transfer/ResidentMemory.h"
#include "ui/ScriptedAppModel.h"
#include "ui/sections/SourcesFixtures.h"
#include "ui/sections/SourcesViewPresenter.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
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

const QByteArray kSourcesPage = benchsupport::spinnerPage(
    "import Vandrel.Sections", "SourcesView { anchors.fill: parent; model: page.model; shell: null }");
// An empty section: the screen bar alone.
const QByteArray kEmptySectionPage = benchsupport::spinnerPage(
    "import Vandrel.Design", "VandrelLocalScreenBar { width: parent.width; title: \"Источники\" }");

// Report `round` of a refresh reading its 40 folders.
InventoryProgress report(int round) {
    InventoryProgress p;
    p.phase = "Dropbox · читаем папки";
    p.currentSource = "/Заказы 2026/Съёмка " + std::to_string(round % 40);
    p.completedSources = round % 40;
    p.totalSources = 40;
    p.discoveredFiles = 1000 + 17 * round;
    p.currentSourceFiles = round % 300;
    return p;
}

// Ready to refresh (SourcesFixtures.h), both formats' cards, a refresh running.
void seed(test::ScriptedAppModel& model) {
    test::seedReadyToRefresh(model);
    SourceConfiguration configuration = model.sourceConfiguration();
    configuration.mediaProfile = SourceConfiguration::MediaProfile::photoVideo;
    model.setSourceConfiguration(configuration);
    model.setInventoryRunning(true);
    model.setInventoryProgress(report(0));
}

struct SourcesRun {
    benchsupport::RunFigures figures;
    benchsupport::Stats keyToFrame;
};

SourcesRun run(QQmlEngine& engine, bool withSection, int seconds) {
    benchsupport::resetPeakResident();
    test::ScriptedAppModel model;
    seed(model);
    const benchsupport::ShownPage shown =
        benchsupport::showPage(engine, withSection ? kSourcesPage : benchsupport::spinnerPage(),
                               {{"model", QVariant::fromValue<QObject*>(&model)}}, {1400, 900});
    QQuickItem* field = shown.item()->findChild<QQuickItem*>("termsField");
    if (withSection && !field) {
        std::fprintf(stderr, "sources: no terms field\n");
        std::exit(1);
    }
    if (field)
        field->forceActiveFocus();
    std::vector<double> frameMs, publishUs, keyMs;
    benchsupport::recordFrameTimes(*shown.window, frameMs);
    benchsupport::MarkToFrame keyToFrame(*shown.window, keyMs);

    int round = 0, keys = 0;
    QTimer reporter, typist;
    reporter.setInterval(20);
    QObject::connect(&reporter, &QTimer::timeout, [&] {
        InventoryProgress next = report(++round);
        QElapsedTimer t;
        t.start();
        model.setInventoryProgress(std::move(next));
        publishUs.push_back(double(t.nsecsElapsed()) / 1e3);
    });
    // "raw, proxy, final, " typed again and again (a comma and a space every few letters).
    const QString text = QStringLiteral("raw, proxy, final, ");
    typist.setInterval(100);
    QObject::connect(&typist, &QTimer::timeout, [&] {
        const QChar c = text.at(keys++ % text.size());
        const int code = c == ','   ? Qt::Key_Comma
                         : c == ' ' ? Qt::Key_Space
                                    : Qt::Key_A + (c.unicode() - 'a');
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, QString(c));
        if (withSection)
            keyToFrame.mark();
        QCoreApplication::sendEvent(shown.window.get(), &press);
        QCoreApplication::sendEvent(shown.window.get(), &release);
        if (withSection)
            shown.window->update();
    });
    reporter.start();
    typist.start();
    benchsupport::pumpEvents(seconds);
    reporter.stop();
    typist.stop();
    if (withSection && model.sourceConfiguration().excludedPathTerms.empty()) {
        std::fprintf(stderr, "sources: the typed terms were not stored\n");
        std::exit(1);
    }
    SourcesRun result{
        {benchsupport::stats(frameMs), benchsupport::stats(publishUs), benchsupport::statusKiB("VmHWM:")},
        benchsupport::stats(keyMs)};
    shown.window->close();
    return result;
}

// Microseconds of the presenter's work per progress report (bound less unbound).
double presenterMicroseconds() {
    const auto publishes = [](bool bound) {
        test::ScriptedAppModel model;
        seed(model);
        SourcesViewPresenter presenter;
        if (bound)
            presenter.setAppModel(&model);
        QElapsedTimer t;
        t.start();
        for (int i = 1; i <= 1000; ++i)
            model.setInventoryProgress(report(i));
        return double(t.nsecsElapsed()) / 1e3 / 1000;
    };
    return benchsupport::boundShareMicroseconds("sources presenter, progress report", publishes);
}

} // namespace

int main(int argc, char** argv) {
    benchsupport::BenchApp app(argc, argv);
    const int seconds = app.argument(60);
    QQmlEngine& engine = app.engine();

    const SourcesRun empty = run(engine, false, seconds);
    const SourcesRun sources = run(engine, true, seconds);
    benchsupport::printRunTable({{"empty", &empty.figures}, {"sources", &sources.figures}});
    std::printf("key to frame: p50 %.2f ms, p99 %.2f ms, max %.2f ms (%zu keys)\n", sources.keyToFrame.p50,
                sources.keyToFrame.p99, sources.keyToFrame.max, sources.keyToFrame.count);
    presenterMicroseconds();
    const auto firstFrame = [&](const QByteArray& page) {
        return benchsupport::leastFirstFrameMs<test::ScriptedAppModel>(engine, page, {1400, 900}, seed);
    };
    const double emptySection = firstFrame(kEmptySectionPage), section = firstFrame(kSourcesPage);
    std::printf("first frame: empty section %.1f ms, sources %.1f ms (+%.1f ms)\n", emptySection, section,
                section - emptySection);
    return 0;
}
