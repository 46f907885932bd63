#pragma once
// The failures of the installer helper, its lock and its swap. `what()` is the text the
// helper prints after "Vandrel updater: ".
#include <stdexcept>
#include <string>
#include <string_view>

namespace vandrel {

class UpdateInstallerError : public std::runtime_error {
public:
    enum class Kind {
        replacementFailed,  // with a detail text
        invalidArguments,
        currentApplicationMissing,
        packageInvalid,
        versionMismatch,
        signatureInvalid,
        parentDidNotExit,
        updaterAlreadyRunning,
    };
    explicit UpdateInstallerError(Kind kind, std::string_view detail = {});
    static UpdateInstallerError replacementFailed(std::string_view detail) {
        return UpdateInstallerError(Kind::replacementFailed, detail);
    }
    Kind kind() const noexcept { return kind_; }

private:
    Kind kind_;
};

// "Не удалось заменить приложение: " + detail for replacementFailed, else the case's text.
std::string updateInstallerErrorText(UpdateInstallerError::Kind kind, std::string_view detail = {});

}  // namespace vandrel
