/*
 * Renames a mounted volume by changing its file-system label through UDisks2. The requested name,
 * the mount entry and the label limits of the file system are checked in that order before the bus
 * is contacted, and the first failure decides the error thrown. After the label change, a volume
 * below UDisks2's own mount folders is unmounted and mounted again. From that point a refusal is
 * reported as renamedNotRemounted, because the new name is already in place.
 */
#include "destinations/VolumeRename.h"

#include "platform/MountTable.h"
#include "platform/UDisks2.h"
#include "support/Unicode.h"

namespace vandrel {

namespace fs = std::filesystem;

VolumeRenameError VolumeRenameError::rejected(int code) {
    return {Kind::rejected, code, "Система отклонила переименование тома (код " + std::to_string(code) + ")."};
}

VolumeRenameError VolumeRenameError::renamedNotRemounted(int code) {
    return {Kind::renamedNotRemounted, code,
            "Том переименован, но система не подключила его заново (код " + std::to_string(code) +
                "). Отключите диск и подключите его снова, чтобы он появился под новым названием."};
}

VolumeRenameError VolumeRenameError::invalidName() {
    return {Kind::invalidName, 0,
            "Название тома должно содержать 1–48 символов и не может включать /, : или перенос строки."};
}

VolumeRenameError VolumeRenameError::volumeUnavailable() {
    return {Kind::volumeUnavailable, 0, "Не удалось открыть подключённый том для переименования."};
}

VolumeRenameError VolumeRenameError::labelNotAllowed(const std::string& filesystem, const std::string& rule) {
    return {Kind::labelNotAllowed, 0, "Для файловой системы " + filesystem + " название тома должно быть " + rule + "."};
}

std::string checkedVolumeName(std::string_view requested) {
    constexpr std::size_t kMaximumCharacters = 48;
    // Invalid UTF-8 is turned away before trimming and counting, which treat the bytes as text.
    if (!unicode::isValidUtf8(requested)) throw VolumeRenameError::invalidName();
    std::string name = unicode::trimmed(requested);
    // Trimming has already run, so a line feed at the end is dropped and only an inner one is
    // refused. The explicit length 5 keeps NUL in the searched set; a plain literal would end
    // before it.
    if (name.empty() || unicode::graphemeCount(name) > kMaximumCharacters ||
        name.find_first_of(std::string_view("/:\n\r\0", 5)) != std::string::npos)
        throw VolumeRenameError::invalidName();
    return name;
}

namespace {

std::size_t utf16Units(std::string_view text) {
    std::size_t units = 0;
    // A code point above U+FFFF needs a surrogate pair, so six such emoji make 12 units and break
    // exfat's limit of 11.
    for (char32_t cp : unicode::toUtf32(text)) units += cp > 0xFFFF ? 2 : 1;
    return units;
}

std::string notLongerThan(std::size_t count, std::string_view unit) {
    return "не длиннее " + std::to_string(count) + " " + std::string(unit);
}

}  // namespace

std::optional<std::string> labelRuleViolation(std::string_view type, std::string_view label) {
    if (type == "vfat") {
        constexpr std::string_view kForbidden = "\"*+,./:;<=>?[\\]|";
        // Counting bytes is enough here: the loop refuses every byte outside 0x20 to 0x7E, so a
        // Cyrillic label fails at any length.
        bool allowed = label.size() <= 11;
        for (unsigned char c : label)
            allowed = allowed && c >= 0x20 && c < 0x7F && kForbidden.find(static_cast<char>(c)) == std::string_view::npos;
        if (allowed) return std::nullopt;
        return notLongerThan(11, "знаков ASCII, без \" * + , . / : ; < = > ? [ \\ ] |");
    }
    if (type == "exfat") {
        if (utf16Units(label) <= 11) return std::nullopt;
        return notLongerThan(11, "знаков UTF-16");
    }
    if (type == "ntfs" || type == "ntfs3") {
        if (utf16Units(label) <= 128) return std::nullopt;
        return notLongerThan(128, "знаков UTF-16");
    }
    // Zero means no rule, so a type not listed here passes. The limits are in UTF-8 bytes: nine
    // Cyrillic letters take 18 and do not fit the 16 of ext4.
    std::size_t maximumBytes = 0;
    if (type == "ext2" || type == "ext3" || type == "ext4") maximumBytes = 16;
    else if (type == "xfs") maximumBytes = 12;
    else if (type == "btrfs") maximumBytes = 255;
    if (maximumBytes == 0 || label.size() <= maximumBytes) return std::nullopt;
    return notLongerThan(maximumBytes, "байт");
}

namespace {

// Whether UDisks2 chose this mount point: /media/<user>/<name> or /run/media/<user>/<name>.
bool mountedByUDisks2(const fs::path& mountPoint) {
    // Exactly two levels are removed: /media/user/disk leads to /media and matches, while
    // /media/disk leads to the root and does not.
    const fs::path base = mountPoint.parent_path().parent_path();
    return !mountPoint.parent_path().filename().empty() && (base == "/media" || base == "/run/media");
}

}  // namespace

void VolumeRenamer::rename(const fs::path& volumeURL, const std::string& to) const {
    const std::string name = checkedVolumeName(to);

    std::error_code error;
    // Links are resolved because the path is compared below, as text, with the mount point in the
    // mount table.
    fs::path mountPoint = fs::weakly_canonical(volumeURL, error);
    if (error) mountPoint = volumeURL.lexically_normal();
    if (!mountPoint.has_filename() && mountPoint != mountPoint.root_path())
        mountPoint = mountPoint.parent_path();  // a trailing "/"
    const auto entry = platform::mountEntryForPath(platform::readMountInfo(options_.mountInfo), mountPoint.string());
    // The match must be exact, so a folder inside a volume is refused instead of renaming the
    // volume around it. Sources outside /dev/, such as network shares, are refused too.
    if (!entry || entry->mountPoint != mountPoint.string() || !entry->source.starts_with("/dev/"))
        throw VolumeRenameError::volumeUnavailable();
    if (auto rule = labelRuleViolation(entry->filesystemType, name))
        throw VolumeRenameError::labelNotAllowed(entry->filesystemType, *rule);

    // Declared outside the try block so that the same connection and object path serve the unmount
    // and mount below.
    std::optional<platform::UDisks2Client> udisks;
    std::string object;
    try {
        udisks.emplace(options_.timeout);
        object = udisks->resolveBlockDevice(entry->source);
        udisks->setLabel(object, name);
    } catch (const platform::UDisks2Error& refusal) {
        if (refusal.kind() == platform::UDisks2Error::Kind::unavailable) throw VolumeRenameError::volumeUnavailable();
        throw VolumeRenameError::rejected(refusal.code());
    }
    // A volume mounted elsewhere keeps its mount point, and the rename is complete here.
    if (!mountedByUDisks2(mountPoint)) return;

    // The name has changed whatever happens now: a refusal here is no refusal of the rename.
    try {
        udisks->unmount(object);
    } catch (const platform::UDisks2Error& refusal) {
        throw VolumeRenameError::renamedNotRemounted(refusal.code());  // still mounted where it was
    }
    // An archive disk is never left unmounted by a rename: a refused mount is tried once more.
    int code = 0;
    // Two attempts in all, without a pause; the first success ends the rename, and after two
    // refusals the code of the second is reported.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            udisks->mount(object);
            return;
        } catch (const platform::UDisks2Error& refusal) {
            code = refusal.code();
        }
    }
    throw VolumeRenameError::renamedNotRemounted(code);
}

}  // namespace vandrel
