// The drive wizard in each of its pages, drawn offscreen (software renderer) over scripted
// models and saved as PNGs for people to look at (not compared pixel by pixel).
//   vandrel_ui_drive_wizard_shots <out folder> [state…]
// Without states: intent, setup, setupLong, checkRunning, checkResult, checkFailed,
// replacementForm, replacementQuick, replacementFull, replacementMany, replacementDone,
// replacementNothing; each saved as drivewizard-<state>.png at the sheet's 700 × 600. Exit code
// 1 when drawing logs any warning or a state cannot be drawn or saved.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include <functional>
#include <map>

#include "DriveWizardFixtures.h"
#include "ui/screens/DriveWizardPresenter.h"
#include "ui/shell/ShellState.h"

// Renders the drive wizard's pages to PNG files from a table that pairs each state name with two
// callbacks. For a state, shoot builds a new model, driver and shell, runs the seed callback,
// loads the QML view, and hands the wizard state found on its root object to the act callback.
// Only then is the view shown, grabbed and saved. The message handler and main share one warning
// counter, so a warning during any state makes the whole run exit with 1, even when its picture
// was saved.
Q_IMPORT_QML_PLUGIN(Vandrel_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Vandrel_ScreensPlugin)
Q_IMPORT_QML_PLUGIN(Vandrel_ShellPlugin)

namespace {

using vandrel::DriveWizardState;
using vandrel::test::DriveWizardDriver;
using vandrel::test::ScriptedAppModel;

int warningCount = 0;

// Installing a handler replaces Qt's own output, so the text is printed here. Debug and info
// messages are printed but not counted; warnings, criticals and fatals are.
void recordMessage(QtMsgType type, const QMessageLogContext&, const QString& text) {
    std::fprintf(stderr, "%s\n", qPrintable(text));
    if (type != QtDebugMsg && type != QtInfoMsg) ++warningCount;
}

// Repeats word until the text is long enough, then cuts it to exactly length UTF-16 units,
// possibly mid-word. With the 14-character "длинная-папка/" and 300, 22 copies give 308 and the
// last 8 are dropped. The word must not be empty, or the loop would not end.
QString longText(const QString& word, int length) {
    QString out;
    while (out.size() < length) out += word;
    return out.left(length);
}

// A mounted video disk "NEW" and two disks it may replace.
void seedBase(DriveWizardDriver& d) {
    d.setProfile("video", "Видеоархив 2026", "NEW", "/media/archive/NEW/RAW video/2026");
    d.setMounted({"NEW", "DISK-1"});
    d.setVolumes(2, "Архив ");
    d.setBinding("DISK-0", "Архив 10", 21);
}

// Two phases are needed because the wizard state comes from the loaded QML root: seed can reach
// only the driver and model, while act can also drive the wizard.
struct Shot {
    std::function<void(DriveWizardDriver&, ScriptedAppModel&)> seed;   // before the sheet opens
    std::function<void(DriveWizardState&, DriveWizardDriver&, ScriptedAppModel&)> act;  // on the open sheet
};

void toReplacement(DriveWizardState& w) {
    w.chooseIntent(2);
    w.continueFromSetup();
}
void toCheck(DriveWizardState& w) {
    w.chooseIntent(0);
    w.continueFromSetup();
}

// Built on the first call and kept until the program ends, so iterators into it stay valid. The
// map sorts by name, so a run without arguments starts with checkFailed, not intent.
const std::map<QString, Shot>& shots() {
    static const std::map<QString, Shot> table = {
        {"intent", {[](auto& d, auto&) { seedBase(d); }, [](auto&, auto&, auto&) {}}},
        {"setup", {[](auto& d, auto&) { seedBase(d); d.setRetarget("video"); },
                   [](auto& w, auto&, auto&) { w.chooseIntent(1); }}},
        {"setupLong",
         {[](auto& d, auto&) {
              d.setProfile("video", longText("Очень длинное имя диска ", 120), "NEW",
                           "/media/" + longText("длинная-папка/", 300));
              d.setMounted({});
          },
          [](auto& w, auto&, auto&) { w.chooseIntent(0); }}},
        {"checkRunning",
         {[](auto& d, auto&) { seedBase(d); },
          [](auto& w, auto&, auto& m) {
              toCheck(w);
              w.startCheck();
              m.setInventoryRunning(true);
              // The qualified name calls the AppModel version directly, whatever ScriptedAppModel
              // declares under the same name.
              m.AppModel::setActivity("Смотрим, что есть в Dropbox", "Dropbox · подготовка", 0.3, false);
          }}},
        {"checkResult",
         {[](auto& d, auto&) { seedBase(d); },
          [](auto& w, auto& d, auto&) {
              toCheck(w);
              w.startCheck();
              // The figures are scripted after startCheck, so the wizard has already started its
              // check when they arrive.
              d.setQuickCheck(1200);
              d.setPlan(5, 14, 23456, 1.85e12);
          }}},
        {"checkFailed",
         {[](auto& d, auto&) { seedBase(d); d.setPlan(1, 2, 2, 2); },
          [](auto& w, auto& d, auto&) {
              toCheck(w);
              w.startCheck();
              d.setError("inventory", "Dropbox не ответил: превышено время ожидания (сеть недоступна).");
          }}},
        {"replacementForm", {[](auto& d, auto&) { seedBase(d); }, [](auto& w, auto&, auto&) { toReplacement(w); }}},
        {"replacementQuick",
         {[](auto& d, auto&) { seedBase(d); },
          [](auto& w, auto& d, auto&) {
              toReplacement(w);
              w.startComparison(true);
              // The third argument matches the flag given to startComparison: true here, false in
              // replacementFull.
              d.setSummary("NEW", "DISK-0", true, 12000, 6100);
          }}},
        {"replacementFull",
         {[](auto& d, auto&) { seedBase(d); },
          [](auto& w, auto& d, auto&) {
              toReplacement(w);
              w.startComparison(false);
              d.setSummary("NEW", "DISK-0", false, 12000, 12000);
          }}},
        {"replacementMany",
         {[](auto& d, auto&) {
              seedBase(d);
              d.setProfile("video", "", "NEW", "/media/" + longText("архивная-папка/", 300));
              // The phrase is 40 characters long, so 8 copies (320) are cut to 300; the added
              // space makes the prefix 301.
              d.setVolumes(100, longText("Архивный диск с очень длинным названием ", 300) + " ");
          },
          [](auto& w, auto&, auto&) { toReplacement(w); }}},
        {"replacementDone",
         {[](auto& d, auto&) { seedBase(d); },
          [](auto& w, auto& d, auto&) {
              toReplacement(w);
              d.setReplacementResult(12, 1500, 20);
          }}},
        {"replacementNothing",
         {[](auto& d, auto&) {
              seedBase(d);
              d.setVolumes(0, "");
              d.setBinding("NEW", "Новый", 1);
          },
          [](auto& w, auto&, auto&) { toReplacement(w); }}},
    };
    return table;
}

// An unknown state name returns false before anything is drawn. The view gets raw pointers to
// model and shell, so it is declared after them and destroyed first.
bool shoot(const QString& state, const QString& file) {
    const auto found = shots().find(state);
    if (found == shots().end()) return false;
    ScriptedAppModel model;
    DriveWizardDriver driver([&model] { return &model; });
    found->second.seed(driver, model);
    vandrel::ShellState shell;
    shell.setDriveWizard(true);
    QQuickView view;
    view.engine()->addImportPath("qrc:/");
    // Initial properties take effect when the root object is created, so they have to be set
    // before setSource.
    view.setInitialProperties({{"model", QVariant::fromValue<QObject*>(&model)},
                               {"shell", QVariant::fromValue<QObject*>(&shell)}});
    view.setColor(QColor(27, 27, 30));
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(700, 600);
    view.setSource(QUrl("qrc:/Vandrel/Screens/DriveWizardView.qml"));
    if (view.status() != QQuickView::Ready) return false;
    auto* wizard = view.rootObject()->property("wizardState").value<DriveWizardState*>();
    if (!wizard) return false;
    // Runs before the view is shown, so the first frame already starts from the requested page.
    found->second.act(*wizard, driver, model);
    view.show();
    // Gives bindings, layout and animations up to 20 passes of at most about 20 ms each, roughly
    // 400 ms, before the grab.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const QImage image = view.grabWindow();
    if (image.isNull() || !image.save(file)) return false;
    std::printf("%s: %dx%d\n", qPrintable(file), image.width(), image.height());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    qInstallMessageHandler(recordMessage);
    // The graphics API has to be chosen before the first Quick window is created.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: vandrel_ui_drive_wizard_shots <out folder> [state…]\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QStringList states;
    for (int i = 2; i < argc; ++i) states.push_back(QString::fromLocal8Bit(argv[i]));
    if (states.isEmpty()) {
        for (const auto& [name, shot] : shots()) states.push_back(name);
    }
    warningCount = 0;  // the platform's own start-up notes are not the wizard's
    bool ok = true;
    // shoot stands left of && so that later states are still drawn after one has failed.
    for (const QString& state : states) ok = shoot(state, out.filePath("drivewizard-" + state + ".png")) && ok;
    if (warningCount > 0) std::fprintf(stderr, "%d warning(s) while drawing\n", warningCount);
    return ok && warningCount == 0 ? 0 : 1;
}
