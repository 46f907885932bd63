#include "app/window/FolderDialogPicker.h"

#include <pwd.h>
#include <unistd.h>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QThread>
#include <QUrl>
#include <QtDebug>

#include <memory>

namespace vandrel {

namespace {

// The dialog itself; its properties are set when it is made.
constexpr const char* kPanelQml = R"(
import QtQuick
import QtQuick.Dialogs

FolderDialog {
    modality: Qt.ApplicationModal
}
)";

// The window the panel belongs to: the focused Qt Quick window, else the first visible one.
QQuickWindow* panelWindow() {
    if (auto* focused = qobject_cast<QQuickWindow*>(QGuiApplication::focusWindow())) return focused;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        auto* quick = qobject_cast<QQuickWindow*>(window);
        if (quick && quick->isVisible()) return quick;
    }
    return nullptr;
}

// Where the desktop mounts removable disks for this user, else the home folder.
QUrl startFolder() {
    QString user;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_name) user = QString::fromLocal8Bit(entry->pw_name);
    QStringList candidates;
    if (!user.isEmpty()) candidates << QStringLiteral("/run/media/") + user << QStringLiteral("/media/") + user;
    candidates << QStringLiteral("/media");
    for (const QString& folder : candidates)
        if (QDir(folder).exists()) return QUrl::fromLocalFile(folder);
    return QUrl::fromLocalFile(QDir::homePath());
}

// The panel's keys. Return in its path field (Ctrl+L) on a folder that exists chooses that
// folder and ends the wait, as the folder panels of the desktops do. Qt's own panel would only
// open the folder and highlight its first subfolder for its accept button (on a new ext4 disk
// its lost+found). Return or Enter on a focused button of the panel (its accept and cancel
// buttons, the path bar's) clicks that button, as Space does: Qt Quick's buttons take Space
// alone, so a focused «Отмена» cancels on Return as well. The folder entries keep Qt's own
// Return (the folder opened).
//
// The folder chosen is the one the panel shows, unless the manager picked one of its rows
// (a press on the list, or a move through it by the keys) while that folder was shown: Qt's
// panel highlights a row of every folder it opens and would otherwise answer with it.
class PanelKeys final : public QObject {
public:
    PanelKeys(QEventLoop& loop, QObject& dialog) : loop_(loop), dialog_(&dialog) {}

    // Watches the keys of Qt's own panel, drawn in `window` (a desktop's panel has none
    // there): the window's, which reach it before its focused item, and the path field's.
    // The bar of that field lies on the window's colour: its own fill is white, which leaves
    // the folders of the path, in the window palette's light text, unreadable.
    void watch(QQuickWindow& window) {
        QList<QQuickItem*> items{window.contentItem()};
        while (!items.isEmpty()) {
            QQuickItem* item = items.takeLast();
            if (item->inherits("QQuickFolderBreadcrumbBar")) {
                if (auto* field = item->property("textField").value<QObject*>()) field->installEventFilter(this);
                if (auto* fill = item->property("background").value<QObject*>()) fill->setProperty("color", window.color());
                // The panel: the popup that holds the bar.
                QQuickItem* panel = item;
                while (panel && !panel->inherits("QQuickPopupItem")) panel = panel->parentItem();
                panel_ = panel;
                window_ = &window;
                list_ = fileList(panel);
                window.installEventFilter(this);
                continue;
            }
            items.append(item->childItems());
        }
    }
    const std::optional<QString>& chosen() const { return chosen_; }
    // Whether the manager picked a row of the folder the panel shows now.
    bool rowPickedInShownFolder() const { return rowPickedIn_ && *rowPickedIn_ == shownFolder(); }
    QUrl shownFolder() const { return dialog_ ? dialog_->property("currentFolder").toUrl() : QUrl(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_) notePickedRow(*event);
        if (event->type() != QEvent::KeyPress) return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
        if (watched == window_) return clickFocusedButton();
        const QFileInfo typed(watched->property("text").toString());
        if (typed.isRelative() || !typed.isDir()) return false;  // the panel's own answer
        chosen_ = typed.absoluteFilePath();
        loop_.quit();
        return true;
    }

private:
    // The panel's list of folders: its first list view.
    static QQuickItem* fileList(QQuickItem* panel) {
        QList<QQuickItem*> items{panel};
        while (!items.isEmpty()) {
            QQuickItem* item = items.takeFirst();
            if (!item) continue;
            if (item->inherits("QQuickListView")) return item;
            items.append(item->childItems());
        }
        return nullptr;
    }

    // A press on the list, or a key that moves through it while it has the focus: a row
    // picked in the folder shown at that moment (a double click opens the row, and the
    // folder it opens is then shown with no row picked).
    void notePickedRow(const QEvent& event) {
        if (!list_ || !window_) return;
        bool picked = false;
        if (event.type() == QEvent::MouseButtonPress) {
            const auto& press = static_cast<const QMouseEvent&>(event);
            picked = list_->isVisible() && list_->contains(list_->mapFromScene(press.scenePosition()));
        } else if (event.type() == QEvent::KeyPress) {
            switch (static_cast<const QKeyEvent&>(event).key()) {
                case Qt::Key_Up:
                case Qt::Key_Down:
                case Qt::Key_PageUp:
                case Qt::Key_PageDown:
                case Qt::Key_Home:
                case Qt::Key_End: {
                    QQuickItem* focused = window_->activeFocusItem();
                    picked = focused && (focused == list_ || list_->isAncestorOf(focused));
                    break;
                }
                default: break;
            }
        }
        if (picked) rowPickedIn_ = shownFolder();
    }

    // Clicks the panel's focused button; whether there was one.
    bool clickFocusedButton() {
        QQuickItem* focused = window_ ? window_->activeFocusItem() : nullptr;
        if (!focused || !panel_ || !panel_->isAncestorOf(focused)) return false;
        if (!focused->inherits("QQuickAbstractButton") || focused->inherits("QQuickItemDelegate")) return false;
        if (!focused->isEnabled()) return false;
        QMetaObject::invokeMethod(focused, "clicked");
        return true;
    }

    QEventLoop& loop_;
    QPointer<QQuickWindow> window_;
    QPointer<QQuickItem> panel_;
    QPointer<QQuickItem> list_;
    QPointer<QObject> dialog_;
    std::optional<QUrl> rowPickedIn_;
    std::optional<QString> chosen_;
};

std::optional<std::filesystem::path> showPanel(const FolderPickerRequest& request) {
    QQuickWindow* window = panelWindow();
    QQmlEngine* engine = window ? qmlEngine(window) : nullptr;
    if (!engine) return std::nullopt;
    QQmlComponent component(engine);
    // A local address (qrc): the component then loads at once. Under any other scheme the
    // engine loads its imports later, as for a network address, and the component is not
    // ready here.
    component.setData(kPanelQml, QUrl(QStringLiteral("qrc:/vandrel/FolderPanel.qml")));
    // A component that did not load cannot be made (Qt 6.4 crashes when asked to).
    if (!component.isReady()) {
        qWarning().noquote() << "Папку выбрать нельзя: панель не загружена:" << component.status()
                             << component.errorString();
        return std::nullopt;
    }
    std::unique_ptr<QObject> panel(component.createWithInitialProperties({
        {QStringLiteral("parentWindow"), QVariant::fromValue<QWindow*>(window)},
        {QStringLiteral("title"), QString::fromStdString(request.title)},
        {QStringLiteral("acceptLabel"), QString::fromStdString(request.prompt)},
        {QStringLiteral("rejectLabel"), QStringLiteral("Отмена")},
        {QStringLiteral("currentFolder"), startFolder()},
    }));
    if (!panel) {
        qWarning().noquote() << "Папку выбрать нельзя: панель не создана:" << component.errorString();
        return std::nullopt;
    }
    // Either answer ends the wait (as does the window going away); `result` says which.
    QEventLoop loop;
    QObject::connect(panel.get(), SIGNAL(accepted()), &loop, SLOT(quit()));
    QObject::connect(panel.get(), SIGNAL(rejected()), &loop, SLOT(quit()));
    QObject::connect(window, &QObject::destroyed, &loop, &QEventLoop::quit);
    QMetaObject::invokeMethod(panel.get(), "open");
    PanelKeys keys(loop, *panel);
    keys.watch(*window);
    loop.exec(QEventLoop::DialogExec);
    if (keys.chosen()) {
        QMetaObject::invokeMethod(panel.get(), "close");
        return std::filesystem::path(QFile::encodeName(*keys.chosen()).toStdString());
    }
    constexpr int kAccepted = 1;  // FolderDialog's StandardCode
    if (panel->property("result").toInt() != kAccepted) return std::nullopt;
    const QUrl folder =
        keys.rowPickedInShownFolder() ? panel->property("selectedFolder").toUrl() : keys.shownFolder();
    if (!folder.isLocalFile() || folder.toLocalFile().isEmpty()) return std::nullopt;
    return std::filesystem::path(QFile::encodeName(folder.toLocalFile()).toStdString());
}

}  // namespace

std::optional<std::filesystem::path> FolderDialogPicker::pickFolder(const FolderPickerRequest& request) {
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!application) return std::nullopt;
    if (QThread::currentThread() == application->thread()) return showPanel(request);
    std::optional<std::filesystem::path> chosen;
    QMetaObject::invokeMethod(application, [&] { chosen = showPanel(request); }, Qt::BlockingQueuedConnection);
    return chosen;
}

}  // namespace vandrel
