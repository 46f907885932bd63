// The save dialog offscreen: it opens with the proposed name, gives the chosen file when
// accepted and nothing when cancelled.
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include "app/window/FileDialogSaveLocationChooser.h"
#include "support/TempDir.h"

namespace vandrel::test {
namespace {

// Once the modal dialog shows, reads its name field and accepts (into `folder`) or rejects.
void answerDialog(bool accept, const QString& folder, QString& seenName) {
    QTimer::singleShot(0, [=, &seenName] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) return answerDialog(accept, folder, seenName);  // not shown yet
        if (auto* name = dialog->findChild<QLineEdit*>("fileNameEdit")) seenName = name->text();
        if (!accept) return dialog->reject();
        dialog->setDirectory(folder);
        dialog->selectFile(folder + "/chosen.json");
        static_cast<QDialog*>(dialog)->accept();  // the file dialog's own accept, through its public base
    });
}

TEST(SaveDialog, GivesTheChosenFileOrNothing) {
    TempDir dir;
    const QString folder = QString::fromStdString(dir.path().string());
    FileDialogSaveLocationChooser chooser;
    QString seen;
    answerDialog(true, folder, seen);
    const auto chosen = chooser.chooseSaveLocation("Vandrel-acceptance-report.json");
    EXPECT_EQ(seen, "Vandrel-acceptance-report.json");
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(*chosen, dir.path() / "chosen.json");

    answerDialog(false, folder, seen);
    EXPECT_EQ(chooser.chooseSaveLocation("Vandrel-acceptance-report.json"), std::nullopt);
}

}  // namespace
}  // namespace vandrel::test

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
