#pragma once
// The platform's file errors of the Cocoa domain ("NSCocoaErrorDomain") with their codes:
// what destination choice and resolution throw when a folder is missing, unreadable, not
// writable or its bookmark is not ours. what() is the user-facing Russian text, which names
// the item by its last path component.
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vandrel {

class CocoaFileError : public std::runtime_error {
public:
    enum class Code : int {
        fileNoSuchFile = 4,
        fileReadUnknown = 256,
        fileReadNoPermission = 257,
        fileReadCorruptFile = 259,
        fileWriteUnknown = 512,
        fileWriteNoPermission = 513,
        featureUnsupported = 3328,
    };

    static constexpr std::string_view kDomain = "NSCocoaErrorDomain";

    // The system's text of the code for the item at `path`.
    CocoaFileError(Code code, const std::filesystem::path& path);
    // A text of our own for the code.
    static CocoaFileError withText(Code code, const std::string& text);

    std::string_view domain() const noexcept { return kDomain; }
    Code code() const noexcept { return code_; }
    int codeValue() const noexcept { return static_cast<int>(code_); }

private:
    CocoaFileError(Code code, const std::string& text, bool);
    Code code_;
};

}  // namespace vandrel
