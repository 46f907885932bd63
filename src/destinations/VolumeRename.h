#pragma once
// Giving a mounted archive disk a new name (its file-system label) through UDisks2, with no
// command-line tool. Nothing here touches the database; following the volume to its new
// mount point is the engine's (VandrelCore::followArchiveVolumePath).
//
// Order: the name rule (trimmed; 1-48 user-perceived characters; no "/", ":", line feed,
// carriage return or NUL), then the label rule of the volume's file system, and only then
// the bus, so a refused name never reaches the system. A label change keeps the mount point
// on Linux, so a volume that UDisks2 mounted itself (below /media/<user> or
// /run/media/<user>) is unmounted and mounted again through it, to reappear at the path of
// its new name.
#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vandrel {

class VolumeRenameError : public std::runtime_error {
public:
    // Declaration order is part of the contract.
    enum class Kind { rejected, invalidName, volumeUnavailable, labelNotAllowed, renamedNotRemounted };

    // "Система отклонила переименование тома (код <code>)." — code in UDisks2's error
    // enumeration (NotAuthorized 3, DeviceBusy 14).
    static VolumeRenameError rejected(int code);
    // "Название тома должно содержать 1–48 символов и не может включать /, : или перенос строки."
    static VolumeRenameError invalidName();
    // "Не удалось открыть подключённый том для переименования."
    static VolumeRenameError volumeUnavailable();
    // "Для файловой системы <fs> название тома должно быть <rule>."
    static VolumeRenameError labelNotAllowed(const std::string& filesystem, const std::string& rule);
    // The label was changed but the system refused to unmount or mount the volume again:
    // "Том переименован, но система не подключила его заново (код <code>). Отключите диск и
    // подключите его снова, чтобы он появился под новым названием."
    static VolumeRenameError renamedNotRemounted(int code);

    Kind kind() const noexcept { return kind_; }
    int code() const noexcept { return code_; }  // rejected and renamedNotRemounted only; else 0

private:
    VolumeRenameError(Kind kind, int code, const std::string& message)
        : std::runtime_error(message), kind_(kind), code_(code) {}
    Kind kind_;
    int code_;
};

// The name to give: `requested` without white space and line breaks at either end. Throws
// invalidName when it is empty, longer than 48 user-perceived characters, not UTF-8, or
// holds "/", ":", a line feed, a carriage return or NUL.
std::string checkedVolumeName(std::string_view requested);

// The rule of `filesystemType` (as the mount table names it) that `label` breaks, as the
// end of labelNotAllowed's sentence ("не длиннее 16 байт"); nothing when the label fits or
// the type has no rule of ours. vfat: at most 11 ASCII characters, none of
// " * + , . / : ; < = > ? [ \ ] | or a control character; exfat: 11 UTF-16 units;
// ext2/3/4: 16 bytes; xfs: 12 bytes; ntfs (ntfs3): 128 UTF-16 units; btrfs: 255 bytes.
std::optional<std::string> labelRuleViolation(std::string_view filesystemType, std::string_view label);

class VolumeRenamer {
public:
    struct Options {
        std::filesystem::path mountInfo = "/proc/self/mountinfo";
        std::chrono::milliseconds timeout{60000};  // per bus call
    };

    VolumeRenamer() : VolumeRenamer(Options{}) {}
    explicit VolumeRenamer(Options options) : options_(std::move(options)) {}

    // Renames the volume mounted at `volumeURL` (its mount point). Throws only
    // VolumeRenameError: invalidName and labelNotAllowed before anything is asked;
    // volumeUnavailable when `volumeURL` is no mount point of a block device, there is no
    // system bus or UDisks2 knows no such device; rejected with UDisks2's code for its
    // refusals (a time-out is its TimedOut, 12). Once the label is changed, a refused unmount
    // or mount is renamedNotRemounted; a volume left unmounted by a refused mount is mounted
    // once more first (when that succeeds, the rename succeeded).
    void rename(const std::filesystem::path& volumeURL, const std::string& to) const;

private:
    Options options_;
};

}  // namespace vandrel
