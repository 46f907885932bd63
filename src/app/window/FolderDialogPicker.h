#pragma once
// The folder panel of the window's destination choices: Qt Quick's folder dialog
// (QtQuick.Dialogs FolderDialog: the desktop's own panel where the platform offers one, else
// Qt's, drawn in the window), application-modal over the window that has the focus (else the
// first visible one), titled with the request's title, its accept button the request's
// prompt and its cancel button "Отмена". It opens where the desktop mounts removable disks
// (/run/media/<user>, /media/<user> or /media, the first that exists), else in the home
// folder. The request's message and flags have no place in that dialog and are not shown.
//
// Contract:
// - pickFolder blocks its caller until the user answers: the chosen folder as a local path
//   (nullopt when cancelled, closed, or not a local folder). Nothing is checked: the folder
//   may lie anywhere and may be gone by the time it is used; the caller checks it, on a
//   worker (DestinationCoordinator::checkArchiveFolder).
// - The answer is the folder the panel's accept button chooses (in Qt's panel the highlighted
//   entry of the folder shown), or a folder typed into Qt's panel's path field (Ctrl+L) with
//   Return: an absolute path of an existing folder is chosen at once, as the desktops' folder
//   panels do (Qt's panel alone would open it and highlight its first subfolder, such as a
//   new ext4 disk's lost+found). Another typed text is left to the panel.
// - Qt's panel shows folder and disk names as plain text (FolderPanelPlainText.h).
// - Return or Enter on a focused button of Qt's panel clicks it, as Space does: a focused
//   «Отмена» cancels, a focused accept button chooses. The folder entries keep Qt's own keys.
// - On the GUI thread the panel runs in a nested event loop (as a modal dialog's exec()
//   does): timers, worker results and other tasks keep running while it is open, so the
//   caller must not hold anything those may change. From any other thread the call is handed
//   to the GUI thread and the calling thread waits for the answer; the GUI thread must then
//   not be waiting for that thread.
// - Without a QGuiApplication, a visible Qt Quick window or its QML engine, or when the
//   dialog cannot be made (QtQuick.Dialogs or Qt's panel's modules missing: the reason is
//   logged), the answer is nullopt at once.
#include "destinations/FolderPicker.h"

namespace vandrel {

class FolderDialogPicker final : public FolderPicker {
public:
    std::optional<std::filesystem::path> pickFolder(const FolderPickerRequest& request) override;
};

}  // namespace vandrel
