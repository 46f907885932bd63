/*
 * Runs Qt's save dialog and turns its answer into a path, or nullopt when the user cancels or no
 * file name comes back.
 */
#include "app/window/FileDialogSaveLocationChooser.h"

#include <QFileDialog>
#include <QString>
#include <QStringList>

namespace vandrel {

std::optional<std::filesystem::path> FileDialogSaveLocationChooser::chooseSaveLocation(
    const std::string& proposedName) {
    QFileDialog dialog;
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.selectFile(QString::fromStdString(proposedName));
    // exec() spins a nested event loop, so other GUI-thread work can run before it returns.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.front().isEmpty()) return std::nullopt;
    return std::filesystem::path(chosen.front().toStdString());
}

}  // namespace vandrel
