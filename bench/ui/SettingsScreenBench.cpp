// The settings screen with 2,000 listed cloud folders, drawn offscreen with the software
// renderer, against an empty page in the same run.
//
// Measured, each repeated (the first argument overrides the 15 repeats) and reported as
// median and maximum, in ms:
//   baseline   an empty page (the route's empty stand-in): creation to its first frame
//   route      the settings screen (source card open, 2,000 folders): creation to its first frame
//   tick       one folder ticked (the configuration published) to the next frame, with the
//              rows of the list model that changed
//   open       a closed card opened (the catalog card; the source card with its folders) to
//              the next frame
//   derivation the folder rows of 2,000 listed folders computed alone (no Qt)
// and, in us, the GUI-thread time of one publish of a 2,000-job queue (the model's setter with
// everything that follows it at once), 40 per repeat:
//   publish    on the empty page (the baseline of the same run), on the settings screen, and on
//              the screen with its card presenters detached; the last two differ by the share
//              of the presenters, whose count is reported
//   presenters the same publish with no QML and 0, 1 or 5 card presenters following the model
//              (five: one per system card, as each card once made its own), alternating
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "BenchPage.h"
#include "FrameStats.h"
#include "ui/ArchiveFixtures.h"
#include "ui/SettingsFixtures.h"
#include "ui/screens/SettingsPresenter.h"
#include "ui/screens/SettingsSystemPresenter.h"

Q_IMPORT_QML_PLUGIN(Vandrel_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Vandrel_ScreensPlugin)

using namespace vandrel;

namespace {

constexpr const char* kBaseline = R"(
import QtQuick
Rectangle {
    property var model
    property var shell
    color: "#1b1b1e"
    Text { x: 20; y: 20; text: "Настройки"; color: "white" }
}
)";

constexpr const char* kScreen = R"(
import QtQuick
import Vandrel.Screens
SettingsScreen {
}
)";

// A window showing one page; frames counted as they are swapped.
class Page {
public:
    Page(QQmlEngine& engine, const char* source, QObject* model) {
        window_.resize(1040, 900);
        window_.show();
        QObject::connect(&window_, &QQuickWindow::frameSwapped, &window_, [this] { ++frames_; });
        settle();
        QElapsedTimer clock;
        clock.start();
        QQmlComponent component(&engine);
        component.setData(source, QUrl("qrc:/bench/Page.qml"));
        root_.reset(component.createWithInitialProperties(
            {{"model", QVariant::fromValue(model)}, {"shell", QVariant::fromValue<QObject*>(nullptr)}}));
        if (!root_) {
            for (const auto& e : component.errors()) std::fprintf(stderr, "%s\n", qPrintable(e.toString()));
            std::exit(1);
        }
        auto* item = qobject_cast<QQuickItem*>(root_.get());
        item->setParentItem(window_.contentItem());
        item->setSize(QSizeF(1040, 900));
        firstFrameMs_ = untilNextFrame(clock);
    }

    double firstFrameMs() const { return firstFrameMs_; }
    QObject* root() const { return root_.get(); }

    // The time from `clock`'s start to the next swapped frame.
    double untilNextFrame(const QElapsedTimer& clock) {
        const int seen = frames_;
        window_.contentItem()->update();
        while (frames_ == seen) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return double(clock.nsecsElapsed()) / 1e6;
    }
    void settle() {
        for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

private:
    QQuickWindow window_;
    std::unique_ptr<QObject> root_;
    int frames_ = 0;
    double firstFrameMs_ = 0;
};

QVariantMap twoThousandFolders() {
    return {{"connected", true}, {"listed", 2'000}, {"selected", QStringList{"id:10", "id:20"}}, {"hasMore", true}};
}

// A queue of 2,000 jobs of both tracks; each publish moves the bytes of every 20th job.
std::vector<QueueSnapshot> twoThousandJobs() {
    std::vector<QueueSnapshot> jobs;
    for (int i = 0; i < 2'000; ++i)
        jobs.push_back(test::archiveJob(std::to_string(i), TransferState::queued,
                                        i % 2 ? MediaTrack::photo : MediaTrack::video));
    return jobs;
}

double publishUs(test::ScriptedAppModel& model, std::vector<QueueSnapshot>& jobs, int round) {
    for (std::size_t i = std::size_t(round) % 20; i < jobs.size(); i += 20) jobs[i].bytesCompleted += 1'000'000;
    QElapsedTimer clock;
    clock.start();
    model.setQueue(jobs);
    return double(clock.nsecsElapsed()) / 1e3;
}

// Mean publish time with `count` presenters attached, for each count, rounds interleaved.
std::vector<benchsupport::Stats> presenterShares(const std::vector<int>& counts, int rounds) {
    test::ScriptedAppModel model;
    test::seedSettingsState(model, twoThousandFolders());
    auto jobs = twoThousandJobs();
    model.setQueue(jobs);
    std::vector<std::unique_ptr<SettingsSystemPresenter>> presenters;
    while (presenters.size() < std::size_t(*std::max_element(counts.begin(), counts.end())))
        presenters.push_back(std::make_unique<SettingsSystemPresenter>());
    std::vector<std::vector<double>> samples(counts.size());
    for (int i = 0; i < rounds; ++i) {
        const std::size_t which = std::size_t(i) % counts.size();
        for (std::size_t p = 0; p < presenters.size(); ++p)
            presenters[p]->setAppModel(p < std::size_t(counts[which]) ? &model : nullptr);
        samples[which].push_back(publishUs(model, jobs, i));
    }
    std::vector<benchsupport::Stats> out;
    for (const auto& values : samples) out.push_back(benchsupport::stats(values));
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    benchsupport::BenchApp app(argc, argv);
    const int repeats = app.argument(15);
    QQmlEngine& engine = app.engine();

    std::vector<double> baseline, route, tick, openCatalog, openSource;
    std::vector<double> changedRows;
    std::vector<double> publishBaseline, publishScreen, publishDetached;
    qsizetype presenterCount = 0;
    constexpr int kPublishes = 40;
    for (int r = 0; r < repeats; ++r) {
        test::ScriptedAppModel model;
        test::seedSettingsState(model, twoThousandFolders());
        auto jobs = twoThousandJobs();
        model.setQueue(jobs);
        {
            Page page(engine, kBaseline, &model);
            baseline.push_back(page.firstFrameMs());
            for (int i = 0; i < kPublishes; ++i) {
                publishBaseline.push_back(publishUs(model, jobs, i));
                page.settle();
            }
        }
        Page page(engine, kScreen, &model);
        route.push_back(page.firstFrameMs());
        page.settle();

        // A tick: the folder of the 30th listed row selected through the presenter.
        auto* presenter = page.root()->findChild<SettingsPresenter*>();
        const int changedBefore = presenter->folderRowModel().counts().changed +
                                  presenter->folderRowModel().counts().moved +
                                  presenter->folderRowModel().counts().inserted +
                                  presenter->folderRowModel().counts().removed;
        QElapsedTimer clock;
        clock.start();
        presenter->setFolderSelected("id:" + QString::number(30 + r), true);
        tick.push_back(page.untilNextFrame(clock));
        const auto& counts = presenter->folderRowModel().counts();
        changedRows.push_back(counts.changed + counts.moved + counts.inserted + counts.removed - changedBefore);
        page.settle();

        clock.restart();
        page.root()->setProperty("syncOpen", true);
        openCatalog.push_back(page.untilNextFrame(clock));
        page.settle();

        page.root()->setProperty("dropboxOpen", false);
        page.settle();
        clock.restart();
        page.root()->setProperty("dropboxOpen", true);
        openSource.push_back(page.untilNextFrame(clock));
        page.settle();

        // Publishes with the screen's card presenters following the model, and with them
        // detached, alternating.
        const auto presenters = page.root()->findChildren<SettingsSystemPresenter*>();
        presenterCount = presenters.size();
        for (int i = 0; i < 2 * kPublishes; ++i) {
            const bool attached = i % 2 == 0;
            for (auto* presenter : presenters) presenter->setAppModel(attached ? &model : nullptr);
            page.settle();
            (attached ? publishScreen : publishDetached).push_back(publishUs(model, jobs, i));
            page.settle();
        }
        for (auto* presenter : presenters) presenter->setAppModel(&model);
    }

    // The derivation alone (no Qt): the rows of 2,000 listed folders with two selected.
    std::vector<double> derivation;
    {
        test::ScriptedAppModel model;
        test::seedSettingsState(model, twoThousandFolders());
        for (int r = 0; r < repeats; ++r) {
            QElapsedTimer clock;
            clock.start();
            const auto rows = sourceFolderRows(model.sourceConfiguration(), model.availableDropboxFolders());
            derivation.push_back(double(clock.nsecsElapsed()) / 1e6);
            if (rows.size() != 2'000) std::exit(1);
        }
    }

    std::printf("ms (%d repeats)                      median     max\n", repeats);
    const auto line = [](const char* name, const std::vector<double>& values) {
        const auto s = benchsupport::stats(values);
        std::printf("%-36s %7.1f %7.1f\n", name, s.p50, s.max);
    };
    line("baseline: empty page to first frame", baseline);
    line("route: 2,000 folders to first frame", route);
    line("tick: to next frame", tick);
    line("open catalog card: to next frame", openCatalog);
    line("open source card: to next frame", openSource);
    line("rows of 2,000 folders (derivation)", derivation);
    const auto publish = [](const char* name, const std::vector<double>& values) {
        const auto s = benchsupport::stats(values);
        std::printf("%-36s %7.1f %7.1f (mean %.1f)\n", name, s.p50, s.max, s.mean);
    };
    std::printf("us, publish of 2,000 jobs (%d per repeat)\n", kPublishes);
    publish("publish: empty page", publishBaseline);
    publish("publish: settings screen", publishScreen);
    publish("publish: card presenters detached", publishDetached);
    std::printf("card presenters on the screen: %lld; their share of a publish: mean %.1f us, median %.1f us\n",
                static_cast<long long>(presenterCount),
                benchsupport::stats(publishScreen).mean - benchsupport::stats(publishDetached).mean,
                benchsupport::stats(publishScreen).p50 - benchsupport::stats(publishDetached).p50);
    const std::vector<int> counts{0, 1, 5};
    const auto shares = presenterShares(counts, 3 * 400);
    for (std::size_t i = 0; i < counts.size(); ++i)
        std::printf("publish, no QML, %d presenter(s): mean %.1f us, median %.1f us, share %.1f us\n", counts[i],
                    shares[i].mean, shares[i].p50, shares[i].mean - shares[0].mean);
    std::printf("rows announced per tick: median %.0f, max %.0f\n", benchsupport::stats(changedRows).p50,
                benchsupport::stats(changedRows).max);
    return 0;
}
