#pragma once
// Where the user wants a file saved: the platform's modal save dialog, behind a small
// interface so that the view model stays free of widgets and tests script the answer.
// Called on the GUI thread; blocks until the dialog closes.
#include <filesystem>
#include <optional>
#include <string>

namespace vandrel {

class SaveLocationChooser {
public:
    virtual ~SaveLocationChooser() = default;
    // Shows a modal save dialog whose file-name field holds `proposedName` (no other
    // settings). The chosen file's location, or nothing when the dialog was cancelled or
    // gave no location.
    virtual std::optional<std::filesystem::path> chooseSaveLocation(const std::string& proposedName) = 0;
};

}  // namespace vandrel
