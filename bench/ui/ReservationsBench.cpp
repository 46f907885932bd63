// The client reservations card (ClientReservationsCard with the archive and storage screen's
// presenter, 1100 × 900), drawn offscreen with the software renderer over a scripted model
// holding 1,000 reservations of 5 protected folders each. Every 0.75 s one reservation
// changes (a folder's state, in turn), while the list scrolls to and fro. In one process,
// each run on a fresh model, for 60 s per run (the first argument overrides the seconds):
//   empty  an empty window (a small spinner keeps it drawing); the same publishes
//   card   the card
// Reported: the frame time (beforeSynchronizing to frameSwapped) p50/p99/max, the GUI-thread
// time of a publish, the peak resident memory of each run (VmHWM, reset before it); the
// presenter's share of a publish (bound less unbound); the time from asking for the editor to
// its first frame against an empty sheet's (a bare popup of the same size on the same flag).
#include "BenchPage.h"
#include "FrameStats.h"
#include "transfer/ResidentMemory.h"
#include "ui/ScriptedAppModel.h"
#include "ui/sections/RetentionViewPresenter.h"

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

const QByteArray kCardPage = benchsupport::spinnerPage(
    "import Vandrel.Sections",
    "ClientReservationsCard { x: 20; y: 20; width: 400; presenter: logic }",
    "RetentionViewPresenter { id: logic; model: page.model }");
// The editor as the screen presents it, and a bare popup of the same size on the same flag.
const QByteArray kSheetPage = benchsupport::spinnerPage(
    "import Vandrel.Sections",
    "Loader { active: logic.reservationEditorShown; sourceComponent: ReservationEditorSheet { presenter: logic } }",
    "RetentionViewPresenter { id: logic; model: page.model }");
const QByteArray kBareSheetPage = benchsupport::spinnerPage(
    "import QtQuick.Controls\nimport Vandrel.Sections",
    "Loader { active: logic.reservationEditorShown; sourceComponent: Popup { parent: Overlay.overlay; "
    "width: 640; height: 560; modal: true; background: Rectangle { color: \"#2c2c2e\" }\n"
    "Component.onCompleted: open() } }",
    "RetentionViewPresenter { id: logic; model: page.model }");

constexpr int kReservations = 1000, kFolders = 5;

RetentionReservation reservation(int i, SystemTime now) {
    RetentionReservation r;
    r.id = "manual-reservation:" + std::to_string(i);
    r.projectName = "Съёмка " + std::to_string(i);
    r.clientName = "Клиент " + std::to_string(i % 97);
    r.clientAccessStartedAt = now - std::chrono::hours(24 * (i % 40));
    r.retainUntil = now + std::chrono::hours(24 * (i % 90 - 10));
    if (i % 3 == 0) r.comment = "Обещали хранить до конца сезона";
    for (int j = 0; j < kFolders; ++j) {
        ProtectedDropboxFolder f;
        f.id = r.id + "/" + std::to_string(j);
        f.savedPathDisplay = "/Клиенты/Клиент " + std::to_string(i % 97) + "/Съёмка " + std::to_string(i) + "/Папка " +
                             std::to_string(j);
        r.folders.push_back(std::move(f));
    }
    return r;
}

void seed(test::ScriptedAppModel& model) {
    std::vector<RetentionReservation> list;
    for (int i = 0; i < kReservations; ++i) list.push_back(reservation(i, model.clock().now()));
    model.setReservations(std::move(list));
}

// One reservation changed a publish: the next one's next folder takes the next state.
struct Publisher {
    test::ScriptedAppModel& model;
    int changes = 0;

    void next() {
        auto list = model.reservations();
        const int n = changes++;
        auto& folder = list[std::size_t(n * 37 % kReservations)].folders[std::size_t(n % kFolders)];
        folder.state = ProtectedFolderState((int(folder.state) + 1) % 4);
        if (folder.state == ProtectedFolderState::moved) folder.observedPathDisplay = "/Архив" + folder.savedPathDisplay;
        model.setReservations(std::move(list));
    }
};

benchsupport::RunFigures run(QQmlEngine& engine, bool withCard, int seconds) {
    benchsupport::resetPeakResident();
    test::ScriptedAppModel model;
    seed(model);
    const benchsupport::ShownPage shown =
        benchsupport::showPage(engine, withCard ? kCardPage : benchsupport::spinnerPage(),
                               {{"model", QVariant::fromValue<QObject*>(&model)}}, {1100, 900});
    QObject* list = shown.item()->findChild<QObject*>("reservationList");
    if (withCard && !list) {
        std::fprintf(stderr, "card: no list\n");
        std::exit(1);
    }
    std::vector<double> frameMs, publishUs;
    benchsupport::recordFrameTimes(*shown.window, frameMs);
    Publisher publisher{model};
    QTimer changes, scroller;
    changes.setInterval(750);
    QObject::connect(&changes, &QTimer::timeout, [&] {
        QElapsedTimer t;
        t.start();
        publisher.next();
        publishUs.push_back(double(t.nsecsElapsed()) / 1e3);
    });
    benchsupport::scrollToAndFro(scroller, list);
    changes.start();
    scroller.start();
    benchsupport::pumpEvents(seconds);
    changes.stop();
    scroller.stop();
    benchsupport::RunFigures figures{benchsupport::stats(frameMs), benchsupport::stats(publishUs),
                                     benchsupport::statusKiB("VmHWM:")};
    shown.window->close();
    return figures;
}

// The milliseconds from asking for the editor to its first frame on `qml` (least of five).
double sheetOpening(QQmlEngine& engine, const QByteArray& qml) {
    double best = 1e18;
    for (int round = 0; round < 5; ++round) {
        test::ScriptedAppModel model;
        seed(model);
        const benchsupport::ShownPage shown =
            benchsupport::showPage(engine, qml, {{"model", QVariant::fromValue<QObject*>(&model)}}, {1100, 900});
        benchsupport::pumpEvents(1);
        const RetentionReservation first = model.reservations().front();
        best = std::min(best, benchsupport::timeToFrame(*shown.window, [&] { model.editReservation(first); }));
        shown.window->close();
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    benchsupport::BenchApp app(argc, argv);
    const int seconds = app.argument(60);
    QQmlEngine& engine = app.engine();

    const double sheet = sheetOpening(engine, kSheetPage);
    const double bareSheet = sheetOpening(engine, kBareSheetPage);
    const benchsupport::RunFigures empty = run(engine, false, seconds);
    const benchsupport::RunFigures card = run(engine, true, seconds);
    benchsupport::printRunTable({{"empty", &empty}, {"card", &card}});
    std::printf("editor to its first frame: %.1f ms, an empty sheet %.1f ms\n", sheet, bareSheet);
    benchsupport::boundShareMicroseconds("card presenter, one reservation changed", [](bool bound) {
        test::ScriptedAppModel model;
        seed(model);
        RetentionViewPresenter presenter;
        if (bound) presenter.setAppModel(&model);
        Publisher publisher{model};
        double spent = 0;
        for (int i = 0; i < 60; ++i) {
            QElapsedTimer t;
            t.start();
            publisher.next();
            spent += double(t.nsecsElapsed());
        }
        return spent / 1e3 / 60;
    });
    return 0;
}
