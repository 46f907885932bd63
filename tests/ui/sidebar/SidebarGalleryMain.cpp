// The sidebar column and the attention sheet drawn offscreen into PNGs for people to look at
// (not compared pixel by pixel), one per scene:
//   attention  jobs needing the user (a 300-character Cyrillic name among them), damaged
//              videos, a connected catalog with a long name, an update on offer
//   calm       an empty queue, nothing connected, a failed installation (its prefix once)
//   update     the update's confirmation
//   retire     a destructive confirmation with its cancel button focused from the keyboard
//   vandrel_ui_sidebar_gallery <SidebarGallery.qml> <out folder>
// Exit code 1 when a page logs any warning or a window cannot be grabbed.
#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ScriptedAppModel.h"
#include "gallery/ViewCapture.h"

Q_IMPORT_QML_PLUGIN(Vandrel_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Vandrel_ShellPlugin)

namespace vandrel::test {
namespace {

QueueSnapshot job(const std::string& id, std::string name, TransferState state,
                  std::optional<std::string> lastError = std::nullopt, MediaTrack track = MediaTrack::photo) {
    QueueSnapshot row;
    row.id = id;
    row.projectName = std::move(name);
    row.state = state;
    row.lastError = std::move(lastError);
    row.mediaTrack = track;
    return row;
}

void seedAttention(ScriptedAppModel& model) {
    // 300 characters of Cyrillic text.
    QString cut;
    while (cut.size() < 300) cut += QStringLiteral("Свадьба Анны и Сергея, усадьба Архангельское, банкет и прогулка ");
    cut.truncate(300);
    model.setQueue({
        job("1", "Выпускной 11 «Б»", TransferState::downloading),
        job("2", "Интервью для журнала", TransferState::failed_needs_attention,
            "ffprobe: moov atom not found (Invalid data found when processing input)", MediaTrack::video),
        job("3", cut.toStdString(), TransferState::insufficient_space),
        job("4", "Корпоратив «Северсталь»", TransferState::waiting_for_disk),
        job("5", "Показ коллекции", TransferState::waiting_for_network),
        job("6", "Юбилей", TransferState::failed_needs_attention, "Соединение разорвано сервером"),
    });
    std::vector<SourceUnplayableFile> damaged;
    for (int i = 1; i <= 7; ++i)
        damaged.push_back({"Съёмка " + std::to_string(i), "/Видео/2024/Съёмка " + std::to_string(i) + "/C000" +
                                                              std::to_string(i) + ".MP4",
                           "2024-05-01"});
    model.setSourceUnplayableFiles(damaged);
    CatalogSyncSettings settings;
    settings.enabled = true;
    model.setCatalogSyncSettings(settings);
    model.setSharedCatalogName(cut.left(120).toStdString());
    model.setCatalogAccountLabel(std::string("anna.petrova@quorvex.ru"));
    model.setDropboxConnected(true);
    UpdateCandidate candidate;
    candidate.version = "1.4.0";
    candidate.build = 57;
    candidate.releaseNotes = "Пауза теперь дожидается контрольной точки.";
    model.setUpdateState(update_check::Available{candidate});
}

void seedCalm(ScriptedAppModel& model) {
    model.setUpdateState(update_check::Failed{
        "Обновление не установлено: на диске не хватает места. Очередь оставлена на безопасной паузе."});
}

bool drawScene(QGuiApplication& app, const QString& page, const QString& path, ScriptedAppModel& model,
               bool sheetOpen, bool confirmOpen, bool retireOpen = false) {
    QQuickView view;
    view.engine()->addImportPath("qrc:/");
    view.rootContext()->setContextProperty("appModel", &model);
    view.rootContext()->setContextProperty("sheetOpen", sheetOpen);
    view.rootContext()->setContextProperty("retireOpen", retireOpen);
    view.setResizeMode(QQuickView::SizeViewToRootObject);
    view.setColor(QColor(27, 27, 30));
    view.setSource(QUrl::fromLocalFile(page));
    if (view.status() != QQuickView::Ready) return false;
    return drawAndSave(app, view, path, [&view, confirmOpen] {
        // As a click on the offer would.
        if (confirmOpen) QMetaObject::invokeMethod(view.rootObject()->findChild<QObject*>("updateButton"), "clicked");
    });
}

}  // namespace
}  // namespace vandrel::test

int main(int argc, char** argv) {
    using namespace vandrel::test;
    installPageMessageHandler();
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: vandrel_ui_sidebar_gallery <SidebarGallery.qml> <out folder>\n");
        return 2;
    }
    countPageWarnings();
    const QString page = QString::fromLocal8Bit(argv[1]);
    const QString out = QString::fromLocal8Bit(argv[2]) + "/";

    ScriptedAppModel attention;
    seedAttention(attention);
    ScriptedAppModel calm;
    seedCalm(calm);
    const bool saved = drawScene(app, page, out + "sidebar-attention.png", attention, true, false) &&
                       drawScene(app, page, out + "sidebar-calm.png", calm, true, false) &&
                       drawScene(app, page, out + "sidebar-update.png", attention, false, true) &&
                       drawScene(app, page, out + "sidebar-retire.png", calm, false, false, true);
    if (!saved) return 1;
    if (!pageWarnings().isEmpty()) {
        std::fprintf(stderr, "%lld warning(s) while drawing the sidebar and sheet\n", static_cast<long long>(pageWarnings().size()));
        return 1;
    }
    return 0;
}
