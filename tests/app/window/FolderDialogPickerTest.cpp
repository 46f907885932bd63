// The folder panel over a Qt Quick window of its own (on the test's X server): it is made and
// opened, its path field's Return chooses an absolute folder that exists and leaves any other
// text to the panel, closing it answers nothing, and Return on its focused «Отмена» cancels.
// The panel is answered from inside its wait, as the user does, once it shows its path field.
#include <QCoreApplication>
#include <QKeyEvent>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "app/window/FolderDialogPicker.h"
#include "support/TempDir.h"

namespace vandrel::test {
namespace {

namespace fs = std::filesystem;

// The path field of the panel drawn in `window`, once there.
QQuickItem* pathField(QQuickWindow& window) {
    QList<QQuickItem*> items{window.contentItem()};
    while (!items.isEmpty()) {
        QQuickItem* item = items.takeLast();
        if (item->inherits("QQuickFolderBreadcrumbBar")) return item->property("textField").value<QQuickItem*>();
        items.append(item->childItems());
    }
    return nullptr;
}

class FolderDialogPickerTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine_.loadData("import QtQuick\nWindow { width: 800; height: 600; visible: true }");
        ASSERT_EQ(engine_.rootObjects().size(), 1);
        window_ = qobject_cast<QQuickWindow*>(engine_.rootObjects().front());
        ASSERT_NE(window_, nullptr);
    }

    // Asks the picker and, from inside its wait, runs `answer` on the panel's path field once
    // the panel shows it (checked at each turn of the event loop); the picker's answer.
    std::optional<fs::path> pick(const std::function<void(QQuickItem&)>& answer) {
        bool answered = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QQuickItem* field = pathField(*window_);
            if (answered || !field) return;
            answered = true;
            answer(*field);
        });
        poll.start(0);
        auto chosen = FolderDialogPicker().pickFolder({"Выберите папку: Video archive", "", "Выбрать эту папку"});
        EXPECT_TRUE(answered) << "the panel showed no path field";
        return chosen;
    }
    static void pressReturn(QQuickItem& field) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(&field, &press);
    }
    // Closes the panel drawn in the window (its cancel).
    void closePanel() {
        QList<QQuickItem*> items{window_->contentItem()};
        while (!items.isEmpty()) {
            QQuickItem* item = items.takeLast();
            if (item->inherits("QQuickPopupItem")) {
                QMetaObject::invokeMethod(item->parent(), "reject");
                return;
            }
            items.append(item->childItems());
        }
        ADD_FAILURE() << "no panel to close";
    }

    // The panel's button labelled `text`, once the panel shows it.
    QQuickItem* panelButton(const QString& text) const {
        QList<QQuickItem*> items{window_->contentItem()};
        while (!items.isEmpty()) {
            QQuickItem* item = items.takeLast();
            if (item->inherits("QQuickAbstractButton") && item->property("text").toString() == text) return item;
            items.append(item->childItems());
        }
        return nullptr;
    }

    // The panel itself (the dialog drawn in the window), once there.
    QObject* panelDialog() const {
        QList<QQuickItem*> items{window_->contentItem()};
        while (!items.isEmpty()) {
            QQuickItem* item = items.takeLast();
            if (item->inherits("QQuickPopupItem")) return item->parent();
            items.append(item->childItems());
        }
        return nullptr;
    }
    // The panel's row of `folder`, once the panel lists it.
    QQuickItem* panelRow(const fs::path& folder) const {
        QList<QQuickItem*> items{window_->contentItem()};
        while (!items.isEmpty()) {
            QQuickItem* item = items.takeLast();
            if (item->inherits("QQuickItemDelegate") && item->isVisible() &&
                fs::path(item->property("file").toUrl().toLocalFile().toStdString()) == folder)
                return item;
            items.append(item->childItems());
        }
        return nullptr;
    }
    QPoint centreOf(QQuickItem& item) const {
        return item.mapToScene(QPointF(item.width() / 2, item.height() / 2)).toPoint();
    }
    // The panel opened at `parent`, then `disk` opened by a double click on its row: whether
    // the panel then shows the disk with its rows.
    bool doubleClickInto(const fs::path& parent, const fs::path& disk, const fs::path& firstRow) {
        QObject* dialog = panelDialog();
        if (!dialog) return false;
        dialog->setProperty("currentFolder", QUrl::fromLocalFile(QString::fromStdString(parent.string())));
        if (!QTest::qWaitFor([&] { return panelRow(disk) != nullptr; }, 10000)) return false;
        QTest::mouseDClick(window_, Qt::LeftButton, Qt::NoModifier, centreOf(*panelRow(disk)));
        return QTest::qWaitFor([&] { return panelRow(firstRow) != nullptr; }, 10000);
    }
    void clickAccept() {
        QQuickItem* accept = panelButton(QStringLiteral("Выбрать эту папку"));
        ASSERT_NE(accept, nullptr);
        QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier, centreOf(*accept));
    }

    QQmlApplicationEngine engine_;
    QQuickWindow* window_ = nullptr;
    TempDir dir_;
};

TEST_F(FolderDialogPickerTest, ReturnInThePathFieldChoosesAnAbsoluteFolderThatExists) {
    const fs::path disk = fs::canonical(dir_.path()) / "Studio Local";
    fs::create_directories(disk / "lost+found");
    const auto chosen = pick([&](QQuickItem& field) {
        field.setProperty("text", QString::fromStdString(disk.string()));
        pressReturn(field);
        closePanel();  // ends the wait even when Return did not
    });
    EXPECT_EQ(chosen, disk);
}

TEST_F(FolderDialogPickerTest, OtherTextIsLeftToThePanelAndClosingItAnswersNothing) {
    fs::create_directories(dir_ / "folder");
    std::ofstream(dir_ / "file") << "x";
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"relative", "folder"},
        {"missing", (dir_ / "missing").string()},
        {"a file", (dir_ / "file").string()},
    };
    for (const auto& row : cases) {
        const auto chosen = pick([&](QQuickItem& field) {
            field.setProperty("text", QString::fromStdString(row.text));
            pressReturn(field);
            closePanel();
        });
        EXPECT_EQ(chosen, std::nullopt) << row.name;
    }
}

TEST_F(FolderDialogPickerTest, ReturnOnItsFocusedCancelButtonCancelsThePanel) {
    int rejections = -1;
    const auto chosen = pick([&](QQuickItem&) {
        QQuickItem* cancel = panelButton(QStringLiteral("Отмена"));
        ASSERT_NE(cancel, nullptr);
        QObject* dialog = cancel;
        while (dialog && !dialog->inherits("QQuickDialog")) dialog = dialog->parent();
        ASSERT_NE(dialog, nullptr);
        QSignalSpy rejected(dialog, SIGNAL(rejected()));
        cancel->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(window_, Qt::Key_Return);
        rejections = static_cast<int>(rejected.count());
        if (rejections == 0) closePanel();  // ends the wait all the same
    });
    EXPECT_EQ(rejections, 1) << "Return on the focused «Отмена» cancels";
    EXPECT_EQ(chosen, std::nullopt);
}

// Qt's panel highlights the first row of every folder it opens ("lost+found" on a new ext4
// disk): its accept button takes the folder shown unless a row of it was picked there.
TEST_F(FolderDialogPickerTest, ItsAcceptButtonTakesTheFolderShownUnlessARowWasPickedThere) {
    const fs::path media = fs::canonical(dir_.path());
    const fs::path disk = media / "Studio Local";
    fs::create_directories(disk / "lost+found");
    fs::create_directories(disk / "Projects");
    for (const bool pickRow : {false, true}) {
        SCOPED_TRACE(pickRow ? "a row picked" : "no row picked");
        const auto chosen = pick([&](QQuickItem&) {
            if (!doubleClickInto(media, disk, disk / "lost+found")) {
                ADD_FAILURE() << "the panel did not open the disk";
                closePanel();
                return;
            }
            if (pickRow) QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier, centreOf(*panelRow(disk / "Projects")));
            clickAccept();
            if (panelDialog() && panelDialog()->property("visible").toBool()) closePanel();
        });
        EXPECT_EQ(chosen, pickRow ? disk / "Projects" : disk);
    }
}

}  // namespace
}  // namespace vandrel::test
