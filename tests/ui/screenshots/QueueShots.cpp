// The queue screen in a few states, drawn offscreen (software renderer) over the seeded
// scripted model (QueueFixtures.h) and saved as PNGs for people to look at (not compared pixel
// by pixel).
//   vandrel_ui_queue_shots <out folder>
// States, each saved as queue-<state>.png at 1040 × 760: pending (the seeded list with the
// notice and the remaining work), all (every project of the track), expanded (a failed job
// open with its error, files and the load-more button, the monitor banner above), loading
// (a job open while its first page loads), pageError (a failed page load), empty (a search
// without hits), done ("Готово" without a finished project of the photo track), longNames (a
// 300-character name and long disk names, also at 720 wide as queue-longNames-narrow.png).
// Exit code 1 when drawing logs any warning or a state cannot be drawn or saved.
#include <QDir>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include <functional>
#include <string>

#include "QueueFixtures.h"
#include "ScreenShot.h"

Q_IMPORT_QML_PLUGIN(Vandrel_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Vandrel_ScreensPlugin)

namespace {

using vandrel::test::ScriptedAppModel;

struct Shot {
    QString state;
    QString filter = "Осталось";
    QString query;
    std::function<void(ScriptedAppModel&)> seed = [](ScriptedAppModel&) {};
};

bool shoot(const Shot& shot, const QString& file, QSize size) {
    ScriptedAppModel model;
    vandrel::test::seedQueueScreen(model);
    shot.seed(model);
    QObject shell;
    return vandrel::test::shootScreen("qrc:/Vandrel/Screens/QueueScreen.qml",
                                         {{"model", QVariant::fromValue<QObject*>(&model)},
                                          {"shell", QVariant::fromValue<QObject*>(&shell)},
                                          {"filter", shot.filter},
                                          {"query", shot.query}},
                                         size, file);
}

void expand(ScriptedAppModel& m, const std::string& jobID) { m.setExpandedQueueJobs({jobID}); }

}  // namespace

int main(int argc, char** argv) {
    qInstallMessageHandler(vandrel::test::recordShotMessage);
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: vandrel_ui_queue_shots <out folder>\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    const std::vector<Shot> shots{
        {"pending"},
        {"all", "Все"},
        {"expanded", "Осталось", "",
         [](ScriptedAppModel& m) {
             expand(m, "b");
             vandrel::test::publishQueueFiles(m, "b", 250, 600);
             m.setQueueMonitorError("Мониторинг очереди: database is locked");
         }},
        {"loading", "Осталось", "",
         [](ScriptedAppModel& m) {
             expand(m, "e");
             m.setQueueFilesLoading({"e"});
         }},
        {"pageError", "Осталось", "",
         [](ScriptedAppModel& m) {
             expand(m, "e");
             m.setQueueFilesErrors({{"e", "Очередь недоступна: database disk image is malformed"}});
         }},
        {"empty", "Осталось", "нет такого"},
        {"done", "Готово", "", [](ScriptedAppModel& m) { m.setSelectedArchiveTrack(vandrel::MediaTrack::photo); }},
        {"longNames", "Все", "",
         [](ScriptedAppModel& m) {
             auto queue = m.queue();
             std::string name;
             for (int i = 0; i < 30; ++i) name += "Свадьба Ив";  // 300 characters
             queue[0].projectName = name;
             queue[1].projectName = "Корпоратив компании «Северные металлургические заводы» в загородном клубе";
             m.setQueue(queue);
             auto locations = m.projectArchiveLocations();
             for (auto& location : locations) location.volumeDisplayName += " — архив свадеб и корпоративов 2024";
             m.setProjectArchiveLocations(locations);
             expand(m, "a");
             auto files = vandrel::test::queueScreenFiles("a", 0, 3);
             files[0].displayPath = "/Съёмки/" + name + "/" + name + ".mov";
             m.setQueueFiles({{"a", files}});
             m.setQueueFileTotals({{"a", 3}});
         }},
    };
    vandrel::test::shotWarnings() = 0;  // the platform's own start-up notes are not the screen's
    bool ok = true;
    for (const Shot& shot : shots) {
        ok = shoot(shot, out.filePath("queue-" + shot.state + ".png"), {1040, 760}) && ok;
        if (shot.state == "longNames") ok = shoot(shot, out.filePath("queue-longNames-narrow.png"), {720, 760}) && ok;
    }
    const int warnings = vandrel::test::shotWarnings();
    if (warnings > 0) std::fprintf(stderr, "%d warning(s) while drawing\n", warnings);
    return ok && warnings == 0 ? 0 : 1;
}
