// The folder panel over a Qt Quick window of its own (on the test's X server): it is made and
// opened, its path field's Return chooses an absolute folder that exists and leaves any other
// text to the panel, closing it answers nothing, Return on its focused «Отмена» cancels, and
// names that look like markup show as typed.
// The panel is answered from inside its wait, as the user does, once it shows its path field.
#include <QCoreApplication>
#include <QKeyEvent>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <algorithm>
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

// Qt's panel names folders (its entries, its path's buttons) through texts of the automatic
// format: a disk labelled like markup shows as typed, plain in every text that shows it.
TEST_F(FolderDialogPickerTest, NamesThatLookLikeMarkupShowAsTyped) {
    const fs::path disk = fs::canonical(dir_.path()) / "<h1>Gamma<hr>";
    fs::create_directories(disk / "<b>Сезон</b>");
    int showing = 0;
    QStringList notPlain;
    const auto chosen = pick([&](QQuickItem& field) {
        QObject* dialog = &field;
        while (dialog && !dialog->inherits("QQuickFolderDialogImpl")) dialog = dialog->parent();
        ASSERT_NE(dialog, nullptr);
        dialog->setProperty("currentFolder", QUrl::fromLocalFile(QString::fromStdString(disk.string())));
        // Both names shown, each drawn in a frame since.
        const auto namesShown = [&] {
            QList<QQuickItem*> texts;
            QList<QQuickItem*> items{window_->contentItem()};
            while (!items.isEmpty()) {
                QQuickItem* item = items.takeLast();
                const QString text = item->property("text").toString();
                if (item->inherits("QQuickText") && item->isVisible() &&
                    (text.contains("<h1>") || text.contains("<b>")))
                    texts.append(item);
                items.append(item->childItems());
            }
            return texts;
        };
        const auto bothShown = [&] {
            const auto texts = namesShown();
            return std::any_of(texts.begin(), texts.end(), [](QQuickItem* t) { return t->property("text").toString().contains("<h1>"); }) &&
                   std::any_of(texts.begin(), texts.end(), [](QQuickItem* t) { return t->property("text").toString().contains("<b>"); });
        };
        EXPECT_TRUE(QTest::qWaitFor(bothShown, 10000)) << "the panel shows the folder and its subfolder";
        QSignalSpy frames(window_, &QQuickWindow::frameSwapped);
        window_->update();
        EXPECT_TRUE(frames.wait(10000));
        for (QQuickItem* text : namesShown()) {
            ++showing;
            if (text->property("textFormat").toInt() != Qt::PlainText) notPlain << text->property("text").toString();
        }
        closePanel();
    });
    EXPECT_EQ(chosen, std::nullopt);
    EXPECT_GE(showing, 2);
    EXPECT_TRUE(notPlain.isEmpty()) << notPlain.join(", ").toStdString();
}

}  // namespace
}  // namespace vandrel::test
