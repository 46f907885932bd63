#pragma once
// The save dialog of the window's exports: Qt's file dialog in save mode, modal, its file-name
// field holding the proposed name, nothing else set. Needs a QApplication; GUI thread only.
#include "app_model/SaveLocationChooser.h"

namespace vandrel {

class FileDialogSaveLocationChooser final : public SaveLocationChooser {
public:
    std::optional<std::filesystem::path> chooseSaveLocation(const std::string& proposedName) override;
};

}  // namespace vandrel
