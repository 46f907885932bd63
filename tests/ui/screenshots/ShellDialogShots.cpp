// The window's confirmations as the shell raises them over a scripted model, drawn offscreen
// (software renderer) at the window's smallest size and saved as PNGs for people to look at (not
// compared pixel by pixel).
//   vandrel_ui_shell_dialog_shots <out folder> [state…]
// States: start, move, commit, fill (the archive screen's fill offer), retire (the destructive
// accept), retireLong (a disk name with no space to wrap at), update (the sidebar's), and
// retireFocus and commitFocus (the cancel or the accept button reached with Tab: the focus
// ring); without states, all of them. Each is saved as
// dialog-<state>.png. Exit code 1 when drawing logs any warning, or a state cannot be drawn,
// its dialog does not open or its picture cannot be saved.
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "ArchivePanelsFixtures.h"
#include "ScreenShot.h"
#include "ScriptedAppModel.h"
#include "app_model/SystemEventForwarder.h"
#include "sidebar/SidebarModelDriver.h"

Q_IMPORT_QML_PLUGIN(Vandrel_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Vandrel_ScreensPlugin)
Q_IMPORT_QML_PLUGIN(Vandrel_ShellPlugin)

namespace {

using vandrel::test::ScriptedAppModel;

QObject* named(QObject* root, const char* name) {
    QObject* found = root->findChild<QObject*>(QString::fromLatin1(name));
    if (!found) std::fprintf(stderr, "nothing named %s\n", name);
    return found;
}

// A button of an open dialog reached from the keyboard, as Tab reaches it.
bool focusButton(QObject* dialog, const char* button) {
    auto* content = dialog->property("contentItem").value<QQuickItem*>();
    auto* item = content ? content->findChild<QQuickItem*>(QString::fromLatin1(button)) : nullptr;
    if (!item) return false;
    item->forceActiveFocus(Qt::TabFocusReason);
    return true;
}

struct Shot {
    const char* dialog;                                      // the confirmation's object name
    std::function<void(ScriptedAppModel&)> seed;             // before the shell is made
    std::function<bool(ScriptedAppModel&, QObject&)> raise;  // on the shown shell
    const char* focus = nullptr;                             // the button given the focus, if any
};

bool raiseRetireNamed(ScriptedAppModel& m, const std::string& name) {
    vandrel::ArchiveVolumeSnapshot disk;
    disk.volumeUUID = "U-1";
    disk.displayName = name;
    disk.stickerNumber = "07 video";
    disk.presentFiles = 1'234;
    disk.presentBytes = 56'000'000'000;
    m.setVolumePendingForget(disk);
    return true;
}

bool raiseRetire(ScriptedAppModel& m, QObject&) { return raiseRetireNamed(m, "Архив"); }

bool raiseCommit(ScriptedAppModel& m, QObject&) {
    vandrel::QueuePreparationSummary preparation;
    preparation.eligibleProjects = 21;
    m.setQueuePreparation(preparation);
    return m.setProperty("showQueueCommitConfirmation", true);
}

const std::map<QString, Shot>& shots() {
    static const std::map<QString, Shot> table = {
        {"start", {"startConfirmation", [](auto&) {},
                   [](auto& m, auto&) {
                       return m.setProperty("pendingPlaybackTrack", "photo") &&
                              m.setProperty("showContinuousQueueConfirmation", true);
                   }}},
        {"move", {"moveConfirmation", [](auto&) {},
                  [](auto& m, auto&) {
                      return m.setProperty("retargetTrack", "video") && m.setProperty("showRetargetConfirmation", true);
                  }}},
        {"commit", {"commitConfirmation", [](auto&) {}, raiseCommit}},
        {"commitFocus", {"commitConfirmation", [](auto&) {}, raiseCommit, "acceptButton"}},
        {"fill", {"fillDialog", [](auto& m) { vandrel::test::seedArchivePanelsState(m, "panelsCapacity"); },
                  [](auto&, auto& shell) {
                      QObject* presenter = named(&shell, "archivePresenter");
                      return presenter && QMetaObject::invokeMethod(presenter, "requestCapacityFill");
                  }}},
        {"retire", {"retireConfirmation", [](auto&) {}, raiseRetire}},
        {"retireFocus", {"retireConfirmation", [](auto&) {}, raiseRetire, "cancelButton"}},
        {"retireLong", {"retireConfirmation", [](auto&) {},
                        [](auto& m, auto&) {
                            return raiseRetireNamed(m, "Архивный_диск_без_пробелов_с_очень_длинным_названием_"
                                                       "от_производителя_WD_Elements_Desktop_20TB");
                        }}},
        {"update",
         {"updateConfirmation",
          [](auto& m) {
              vandrel::test::scriptUpdateState(
                  m, {{"state", "available"},
                      {"version", "1.4.0"},
                      {"releaseNotes", "Быстрее сверка дисков. Исправлена пауза при смене диска."}});
          },
          [](auto&, auto& shell) {
              QObject* button = named(&shell, "updateButton");
              return button && QMetaObject::invokeMethod(button, "clicked");
          }}},
    };
    return table;
}

void settle() {
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

bool shoot(const QDir& out, const QString& state) {
    const auto found = shots().find(state);
    if (found == shots().end()) return false;
    const Shot& shot = found->second;
    auto model = std::make_unique<ScriptedAppModel>();
    model->setCatalogEverPaired(true);
    vandrel::SystemEventForwarder forwarder(model->mountDelivery());
    model->systemEvents = &forwarder;
    shot.seed(*model);
    bool ok = false;
    {
        QQuickView view;
        view.engine()->addImportPath("qrc:/");
        view.setInitialProperties({{"model", QVariant::fromValue<QObject*>(model.get())}});
        view.setColor(QColor(27, 27, 30));
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(1040, 700);
        view.setSource(QUrl("qrc:/Vandrel/Shell/VandrelShell.qml"));
        if (view.status() != QQuickView::Ready) return false;
        view.show();
        settle();
        // The window's smallest size: the shell's own (taller while the banner shows).
        QQuickItem& shell = *view.rootObject();
        view.resize(int(shell.implicitWidth()), int(shell.implicitHeight()));
        settle();
        if (!shot.raise(*model, shell)) return false;
        settle();
        QObject* dialog = named(&shell, shot.dialog);
        if (!dialog || !dialog->property("opened").toBool()) {
            std::fprintf(stderr, "%s: %s did not open\n", qPrintable(state), shot.dialog);
            return false;
        }
        if (shot.focus && !focusButton(dialog, shot.focus)) return false;
        ok = vandrel::test::saveViewShot(view, out.filePath("dialog-" + state + ".png"), 2);
    }
    model->systemEvents = nullptr;
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    QStringList all;
    for (const auto& [name, shot] : shots()) all.push_back(name);
    return vandrel::test::runShots(argc, argv, "vandrel_ui_shell_dialog_shots", all, shoot);
}
