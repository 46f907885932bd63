/*
 * Builds the file layer's error text and answers whether an exception, or one nested inside it,
 * carries a given errno. The two hasPOSIXErrorCode overloads call each other: one inspects an
 * exception object, the other rethrows a pointer to obtain that object.
 */
#include "platform/FileSystemError.h"

#include <cstring>
#include <system_error>

namespace vandrel {

namespace {
std::string describe(int errnoValue) {
    // The untranslated description: messages must not depend on the user's locale.
    const char* text = ::strerrordesc_np(errnoValue);
    if (text != nullptr) return text;
    return "error " + std::to_string(errnoValue);
}
}  // namespace

FileSystemError::FileSystemError(int errnoValue, std::string_view operation, const std::filesystem::path& path)
    : std::runtime_error(std::string(operation) + " " + path.string() + ": " + describe(errnoValue)),
      code_(errnoValue),
      path_(path) {}

bool hasPOSIXErrorCode(const std::exception& error, int code) {
    if (const auto* fs = dynamic_cast<const FileSystemError*>(&error)) {
        if (fs->code() == code) return true;
    } else if (const auto* sys = dynamic_cast<const std::system_error*>(&error)) {
        // The number alone is not enough, since other categories use the same values with other
        // meanings.
        const auto& category = sys->code().category();
        if ((category == std::generic_category() || category == std::system_category()) &&
            sys->code().value() == code)
            return true;
    }
    if (const auto* nested = dynamic_cast<const std::nested_exception*>(&error)) {
        // A nested_exception created while nothing was being handled holds a null pointer, which
        // ends the search.
        if (nested->nested_ptr()) return hasPOSIXErrorCode(nested->nested_ptr(), code);
    }
    return false;
}

bool hasPOSIXErrorCode(const std::exception_ptr& error, int code) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return hasPOSIXErrorCode(e, code);
    } catch (...) {
        return false;
    }
}

}  // namespace vandrel
