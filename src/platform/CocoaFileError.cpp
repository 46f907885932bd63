/*
 * Turns an error code and a path into the Russian message that the exception carries. The public
 * constructor composes the text from the code and the item's name, while withText passes a ready
 * text through the private constructor. Either way the code is stored beside the message.
 */
#include "platform/CocoaFileError.h"

namespace vandrel {

namespace {

std::string itemName(const std::filesystem::path& path) {
    std::filesystem::path trimmed = path;
    // A trailing slash leaves the file name empty: "/a/b/" becomes "/a/b" and yields "b". For "/"
    // no name remains, so the whole path is shown.
    if (!trimmed.has_filename() && trimmed.has_parent_path()) trimmed = trimmed.parent_path();
    const std::string name = trimmed.filename().string();
    return name.empty() ? trimmed.string() : name;
}

std::string systemText(CocoaFileError::Code code, const std::filesystem::path& path) {
    const std::string name = "«" + itemName(path) + "»";
    switch (code) {
        case CocoaFileError::Code::fileNoSuchFile: return "Файл " + name + " не существует.";
        case CocoaFileError::Code::fileReadUnknown: return "Не удалось открыть файл " + name + ".";
        case CocoaFileError::Code::fileReadNoPermission:
            return "Файл " + name + " не удалось открыть, так как у Вас нет разрешения на его просмотр.";
        case CocoaFileError::Code::fileReadCorruptFile:
            return "Не удалось открыть файл " + name + ", так как он имеет неправильный формат.";
        case CocoaFileError::Code::fileWriteUnknown: return "Не удалось сохранить файл " + name + ".";
        case CocoaFileError::Code::fileWriteNoPermission:
            return "Не удалось сохранить файл " + name + ", так как у Вас нет разрешения.";
        case CocoaFileError::Code::featureUnsupported: return "Функция не поддерживается для " + name + ".";
    }
    // Reached only by a value outside the enumerators, as the switch has no default.
    return "Не удалось выполнить операцию с файлом " + name + ".";
}

}  // namespace

CocoaFileError::CocoaFileError(Code code, const std::filesystem::path& path)
    : std::runtime_error(systemText(code, path)), code_(code) {}

// The unnamed bool is ignored; it only sets this overload apart from the one taking a path.
CocoaFileError::CocoaFileError(Code code, const std::string& text, bool) : std::runtime_error(text), code_(code) {}

CocoaFileError CocoaFileError::withText(Code code, const std::string& text) { return CocoaFileError(code, text, true); }

}  // namespace vandrel
