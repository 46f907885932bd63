// The tray item (see TrayItem.h).
#include "app/window/TrayItem.h"

#include <QIcon>
#include <QPainter>
#include <QPixmap>

#include "app_model/AppModel.h"

namespace vandrel::app {

namespace {

// A disk drawn in the tray's own colours when the theme has no "drive-harddisk".
QIcon drawnDiskIcon() {
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor("#d7dbe2"), 4));
    painter.setBrush(QColor("#394150"));
    // The 4-pixel pen is centred on the edge, so the outline reaches 2 pixels beyond the
    // rectangle: x from 4 to 60 and y from 14 to 50, inside the 64 × 64 pixmap.
    painter.drawRoundedRect(QRectF(6, 16, 52, 32), 6, 6);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor("#4ade80"));
    painter.drawEllipse(QPointF(46, 32), 4, 4);
    return QIcon(pixmap);
}

// A menu entry shows "&" as a mnemonic marker unless it is doubled.
QString menuText(const std::string& text) { return QString::fromStdString(text).replace('&', "&&"); }

}  // namespace

TrayItem::TrayItem(AppModel& model, std::function<void()> open, std::function<void()> quit, QObject* parent)
    : QObject(parent), menu_(std::make_unique<QMenu>()) {
    recovery_ = menu_->addAction(menuText(model.recovery().message));
    recovery_->setEnabled(false);
    menu_->addSeparator();
    connect(menu_->addAction(QString::fromUtf8(kOpenActionText)), &QAction::triggered, this, std::move(open));
    connect(menu_->addAction(QString::fromUtf8(kQuitActionText)), &QAction::triggered, this, std::move(quit));
    // With this item as context the connection ends when the item goes, so the lambda never
    // touches a destroyed action; the model is the sender, so its reference is valid whenever the
    // signal fires.
    connect(&model, &AppModel::recoveryChanged, this,
            [this, &model] { recovery_->setText(menuText(model.recovery().message)); });
    icon_.setIcon(QIcon::fromTheme("drive-harddisk", drawnDiskIcon()));
    icon_.setToolTip("Vandrel");
    // The icon does not take ownership of the menu. menu_ is declared before icon_, so the icon is
    // destroyed first and never outlives its menu.
    icon_.setContextMenu(menu_.get());
    icon_.show();
}

// Undoes the doubling of menuText: a message "A & B" is held as "A && B" and returned as "A & B".
QStringList TrayItem::menuTexts() const {
    QStringList texts;
    for (const QAction* action : menu_->actions())
        texts << (action->isSeparator() ? QString() : QString(action->text()).replace("&&", "&"));
    return texts;
}

}  // namespace vandrel::app
