#pragma once
// A failure of the operating system's file layer: the errno value, what was attempted
// and on which path. Errors that wrap another one carry it as a nested exception
// (std::throw_with_nested), which plays the part of an "underlying error".
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vandrel {

class FileSystemError : public std::runtime_error {
public:
    // `operation` names what failed ("lstat", "open", ...); the text is
    // "<operation> <path>: <description of errno>", never translated.
    FileSystemError(int errnoValue, std::string_view operation, const std::filesystem::path& path);

    // Every FileSystemError belongs to the POSIX error domain.
    static constexpr std::string_view kDomain = "NSPOSIXErrorDomain";
    std::string_view domain() const noexcept { return kDomain; }
    int code() const noexcept { return code_; }
    const std::filesystem::path& path() const noexcept { return path_; }

private:
    int code_;
    std::filesystem::path path_;
};

// True when the error is a POSIX error with `code` (a FileSystemError, or a
// std::system_error of the generic or system category), or, failing that, when the
// exception nested in it answers true, recursively.
bool hasPOSIXErrorCode(const std::exception& error, int code);
bool hasPOSIXErrorCode(const std::exception_ptr& error, int code);

}  // namespace vandrel
