// The settings section (SettingsView, 1400 × 900, the window's size, scrolled to its end so
// that the catalog and updates cards are in view), drawn offscreen with the software renderer
// over a scripted model whose catalog busy flag, update state and 100 history rows are
// published again every 0.25 s (the history open). In one
// process, each run on a fresh model, for 60 s per run (the first argument overrides the
// seconds):
//   empty     an empty window (a small spinner keeps it drawing); the same publishes
//   settings  the section
// Reported: the frame time (beforeSynchronizing to frameSwapped) p50/p99/max, the GUI-thread
// time of a publish, the peak resident memory of each run (VmHWM, reset before it), the
// presenter's share of a publish (bound less unbound), and the first frame of the section and
// of an empty section's screen (the stand-in), each the least of five showings.
#include "BenchPage.h"
#include "FrameStats.h"
#include "transfer/ResidentMemory.h"
#include "ui/ScriptedAppModel.h"
#include "ui/sections/SettingsViewPresenter.h"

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

const QByteArray kSettingsPage = benchsupport::spinnerPage(
    "import Vandrel.Sections", "SettingsView { anchors.fill: parent; model: page.model; shell: null }");
// An empty section: the screen bar alone.
const QByteArray kEmptySectionPage = benchsupport::spinnerPage(
    "import Vandrel.Design", "VandrelLocalScreenBar { width: parent.width; title: \"Настройки\" }");
const QSize kSize{1400, 900};

// Publish `round`: the busy flag flips, the update state walks its cases, 100 history rows
// (newest first) with a new one on top.
void publish(test::ScriptedAppModel& model, int round) {
    model.setCatalogSyncBusy(round % 2 == 1);
    namespace u = update_check;
    switch (round % 4) {
        case 0: model.setUpdateState(u::Checking{}); break;
        case 1: {
            UpdateCandidate c{"1.4." + std::to_string(round), "https://updates.example/d", "https://updates.example/p",
                              std::string(64, 'a'), std::string("Исправления и ускорение."), 57};
            model.setUpdateState(u::Available{c});
            break;
        }
        case 2: model.setUpdateState(u::Downloading{"1.4." + std::to_string(round)}); break;
        default: model.setUpdateState(u::UpToDate{}); break;
    }
    std::vector<CatalogSyncHistoryEntry> history;
    for (int i = 0; i < 100; ++i) {
        const int id = round + 100 - i;
        history.push_back({id, i % 3 ? "acknowledged" : "retry_scheduled", std::nullopt, 8,
                           i % 7 ? std::nullopt : std::optional<std::string>("catalog_http_503"),
                           "2026-12-16 04:" + std::to_string(10 + id % 50)});
    }
    model.setCatalogSyncHistory(std::move(history));
}

void seed(test::ScriptedAppModel& model) {
    model.setCatalogSyncSettings(CatalogSyncSettings{true, "https://catalog.example", "dev-1", std::nullopt});
    publish(model, 0);
}

// The section's content scrolled to its end (after a turn of the event loop, for the layout).
void scrollToEnd(QQuickItem& page) {
    QCoreApplication::processEvents();
    auto* scroll = page.findChild<QQuickItem*>("settingsScroll");
    auto* flickable = scroll ? scroll->property("contentItem").value<QQuickItem*>() : nullptr;
    if (!flickable) {
        std::fprintf(stderr, "settings: no scroll view\n");
        std::exit(1);
    }
    const double end = flickable->property("contentHeight").toDouble() - flickable->height();
    flickable->setProperty("contentY", std::max(0.0, end));
}

benchsupport::RunFigures run(QQmlEngine& engine, bool withSection, int seconds) {
    benchsupport::resetPeakResident();
    test::ScriptedAppModel model;
    seed(model);
    const benchsupport::ShownPage shown = benchsupport::showPage(
        engine, withSection ? kSettingsPage : benchsupport::spinnerPage(),
        {{"model", QVariant::fromValue<QObject*>(&model)}}, kSize);
    if (withSection) {
        QObject* card = shown.item()->findChild<QObject*>("onlineCatalogCard");
        if (!card) {
            std::fprintf(stderr, "settings: no catalog card\n");
            std::exit(1);
        }
        card->setProperty("historyExpanded", true);
        scrollToEnd(*shown.item());
    }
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
        seed(model);
        SettingsViewPresenter presenter;
        if (bound)
            presenter.setAppModel(&model);
        QElapsedTimer t;
        t.start();
        for (int i = 1; i <= 1000; ++i)
            publish(model, i);
        return double(t.nsecsElapsed()) / 1e3 / 1000;
    };
    return benchsupport::boundShareMicroseconds("settings presenter, publish", publishes);
}

} // namespace

int main(int argc, char** argv) {
    benchsupport::BenchApp app(argc, argv);
    const int seconds = app.argument(60);
    QQmlEngine& engine = app.engine();

    const benchsupport::RunFigures empty = run(engine, false, seconds);
    const benchsupport::RunFigures settings = run(engine, true, seconds);
    benchsupport::printRunTable({{"empty", &empty}, {"settings", &settings}});
    presenterMicroseconds();
    const auto firstFrame = [&](const QByteArray& page) {
        return benchsupport::leastFirstFrameMs<test::ScriptedAppModel>(engine, page, kSize, seed);
    };
    const double emptySection = firstFrame(kEmptySectionPage), section = firstFrame(kSettingsPage);
    std::printf("first frame: empty section %.1f ms, settings %.1f ms (+%.1f ms)\n", emptySection, section,
                section - emptySection);
    return 0;
}
