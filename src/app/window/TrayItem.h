#pragma once
// The tray item of the ordinary start (shown only where the desktop has a system tray:
// QSystemTrayIcon::isSystemTrayAvailable()). Icon: the theme's "drive-harddisk", else a
// drawn disk. Its menu, top to bottom: a disabled entry showing the model's recovery
// message (it follows the model), a separator, "Открыть Vandrel" (calls `open`) and
// "Выход" (calls `quit`). GUI thread only.
#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>

namespace vandrel {
class AppModel;
}

namespace vandrel::app {

inline constexpr const char* kOpenActionText = "Открыть Vandrel";
inline constexpr const char* kQuitActionText = "Выход";

class TrayItem : public QObject {
    Q_OBJECT

public:
    TrayItem(AppModel& model, std::function<void()> open, std::function<void()> quit, QObject* parent = nullptr);

    // The texts of the menu's entries in order (a separator as ""), for tests.
    QStringList menuTexts() const;
    QSystemTrayIcon& icon() { return icon_; }

private:
    std::unique_ptr<QMenu> menu_;
    QAction* recovery_ = nullptr;
    QSystemTrayIcon icon_;
};

}  // namespace vandrel::app
