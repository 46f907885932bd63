// The history section's screen (HistoryView) over a full journal, drawn offscreen with the
// software renderer.
//
// The journal holds 500 rows (what a reload reads): mixed events, every seventh with a long
// reason, half with a byte count, most with a file. Runs, in one process, each on a fresh
// scripted model, for 60 s of scrolling (the first argument overrides the seconds):
//   empty     an empty window (a small spinner alone)
//   journal   the history screen, its list scrolled by 40 px every 50 ms, down and back up
// Reported: the frame time (beforeSynchronizing to frameSwapped) p50/p99/max and the peak
// resident memory of each run (VmHWM, reset before it). Then a search typed one letter at a
// time and taken back (the query set as the field does, 300 keystrokes), from the keystroke to
// its frame: over the 500 rows, and over an empty journal as the baseline, in the same process.
// Last, the presenter's share of a reload's publication (500 rows, one new at the top and the
// oldest gone): the publish with the presenter bound less the same without it.
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchPage.h"
#include "FrameStats.h"
#include "transfer/ResidentMemory.h"
#include "ui/ScriptedAppModel.h"
#include "ui/sections/HistoryViewPresenter.h"

using vandrel::benchsupport::Stats;

Q_IMPORT_QML_PLUGIN(Vandrel_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Vandrel_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Vandrel_SectionsPlugin)

using namespace vandrel;

namespace {

constexpr int kRows = 500;

const QByteArray kHistoryPage = benchsupport::spinnerPage(
    "import Vandrel.Sections", "HistoryView { anchors.fill: parent; model: page.model; shell: null }");

HistoryRow journalRow(std::int64_t id) {
    static const char* events[] = {"chunk_completed", "verified",       "retry_backoff", "download_failed",
                                   "paused",          "queue_resumed",  "partial_checkpoint_relocated",
                                   "started",         "disk_check_done"};
    HistoryRow row;
    row.id = id;
    row.jobID = "job:" + std::to_string(id / 40) + "-съёмка-москва";
    if (id % 5) row.fileID = "id:" + std::to_string(100000 + id);
    row.event = events[id % 9];
    row.timestamp = "2026-12-15 10:" + std::to_string(10 + id % 50) + ":" + std::to_string(10 + id % 49);
    if (id % 2) row.bytes = 4'000'000 * id;
    if (id % 7 == 0)
        row.reason = "Dropbox вернул ошибку сети при чтении части файла " + std::to_string(id) + ": " +
                     std::string(400, 'x');
    return row;
}

// The newest `kRows` rows below `top`, newest first.
std::vector<HistoryRow> journal(std::int64_t top) {
    std::vector<HistoryRow> rows;
    for (std::int64_t id = top; id > top - kRows; --id) rows.push_back(journalRow(id));
    return rows;
}

HistoryViewPresenter* presenterOf(QQuickItem* page) { return page->findChild<HistoryViewPresenter*>(); }

benchsupport::RunFigures scrollRun(QQmlEngine& engine, const char* name, bool withHistory, int seconds) {
    benchsupport::resetPeakResident();
    test::ScriptedAppModel model;
    model.setHistory(journal(10'000));
    const benchsupport::ShownPage shown =
        benchsupport::showPage(engine, withHistory ? kHistoryPage : benchsupport::spinnerPage(),
                               {{"model", QVariant::fromValue<QObject*>(&model)}}, {1400, 900});
    QQuickWindow& window = *shown.window;
    QQuickItem* list = shown.item()->findChild<QQuickItem*>("journal");
    if (withHistory && (!list || list->property("count").toInt() != kRows)) {
        std::fprintf(stderr, "%s: the journal is not shown\n", name);
        std::exit(1);
    }
    benchsupport::pumpEvents(1);
    std::vector<double> frameMs;
    benchsupport::recordFrameTimes(window, frameMs);
    QTimer scroller;
    benchsupport::scrollToAndFro(scroller, list);
    scroller.start();
    benchsupport::pumpEvents(seconds);
    scroller.stop();
    benchsupport::RunFigures result{benchsupport::stats(frameMs), {}, benchsupport::statusKiB("VmHWM:")};
    window.close();
    return result;
}

// A search typed into the field one letter at a time and taken back: keystroke to frame.
Stats keystrokes(QQmlEngine& engine, bool withRows) {
    test::ScriptedAppModel model;
    if (withRows) model.setHistory(journal(10'000));
    const benchsupport::ShownPage shown =
        benchsupport::showPage(engine, kHistoryPage, {{"model", QVariant::fromValue<QObject*>(&model)}}, {1400, 900});
    HistoryViewPresenter* presenter = presenterOf(shown.item());
    if (!presenter) {
        std::fprintf(stderr, "no history presenter\n");
        std::exit(1);
    }
    benchsupport::pumpEvents(1);
    const std::string word = "download_failed";
    std::vector<std::string> queries;
    for (std::size_t n = 1; n <= word.size(); ++n) queries.push_back(word.substr(0, n));
    for (std::size_t n = word.size(); n-- > 0;) queries.push_back(word.substr(0, n));
    std::vector<double> ms;
    for (int i = 0; i < 300; ++i)
        ms.push_back(benchsupport::timeToFrame(
            *shown.window, [&] { presenter->setQuery(QString::fromStdString(queries[std::size_t(i) % queries.size()])); }));
    shown.window->close();
    return benchsupport::stats(ms);
}

// Microseconds of the presenter's work per reload's publication.
double presenterMicroseconds() {
    const auto publishes = [](bool bound) {
        test::ScriptedAppModel model;
        HistoryViewPresenter presenter;
        if (bound) presenter.setAppModel(&model);
        std::vector<std::vector<HistoryRow>> reloads;
        for (int i = 1; i <= 200; ++i) reloads.push_back(journal(10'000 + i));
        QElapsedTimer t;
        t.start();
        for (auto& rows : reloads) model.setHistory(std::move(rows));
        return double(t.nsecsElapsed()) / 1e3 / 200;
    };
    return benchsupport::boundShareMicroseconds("history presenter", publishes);
}

}  // namespace

int main(int argc, char** argv) {
    benchsupport::BenchApp app(argc, argv);
    const int seconds = app.argument(60);
    QQmlEngine& engine = app.engine();

    const benchsupport::RunFigures empty = scrollRun(engine, "empty", false, seconds);
    const benchsupport::RunFigures scrolled = scrollRun(engine, "journal", true, seconds);
    benchsupport::printRunTable({{"empty", &empty}, {"journal", &scrolled}});

    const Stats baseline = keystrokes(engine, false);
    const Stats full = keystrokes(engine, true);
    std::printf("search keystroke to frame, empty journal: p50 %.1f ms, p99 %.1f ms, max %.1f ms\n", baseline.p50,
                baseline.p99, baseline.max);
    std::printf("search keystroke to frame, 500 rows:      p50 %.1f ms, p99 %.1f ms, max %.1f ms\n", full.p50, full.p99,
                full.max);
    presenterMicroseconds();
    return 0;
}
