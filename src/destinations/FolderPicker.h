#pragma once
// The open panel through which the user picks a destination folder. The window layer
// implements it with the toolkit's folder dialog; tests script it.
#include <filesystem>
#include <optional>
#include <string>

namespace vandrel {

struct FolderPickerRequest {
    std::string title;
    std::string message;
    std::string prompt;  // the button
    bool canChooseDirectories = true;
    bool canChooseFiles = false;
    bool canCreateDirectories = true;
    bool allowsMultipleSelection = false;
};

class FolderPicker {
public:
    virtual ~FolderPicker() = default;
    // Runs the panel modally; nullopt when the user cancelled or chose nothing.
    virtual std::optional<std::filesystem::path> pickFolder(const FolderPickerRequest& request) = 0;
};

}  // namespace vandrel
