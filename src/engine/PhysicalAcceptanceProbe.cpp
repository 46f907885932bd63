/*
 * Writes a two-block probe file in stages around the removal of a disk, to show that a write can
 * continue from its checkpoint afterwards. prepare leaves a one-block partial and a status holding
 * its paths, size and hashes; awaitDisk records the absence, and verify checks the partial against
 * that status, appends the second block and moves the file to its final name. The status is the
 * only link between the steps, so each must receive the one returned before it. Refusals and
 * system errors leave as exceptions.
 */
#include "engine/PhysicalAcceptanceProbe.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

#include "platform/FileOps.h"
#include "platform/FileSystemError.h"
#include "transfer/ContentHasher.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;

constexpr const char* kWorkFolder = ".vandrel-hardware-acceptance";
constexpr const char* kPartialName = "disk-recovery-probe.bin.partial";
constexpr const char* kFinalName = "disk-recovery-probe.bin.verified";
constexpr const char* kPreparedMessage =
    "Контрольная точка сохранена. Теперь безопасно извлеките архивный диск через файловый менеджер.";
constexpr const char* kDetachedMessage = "Ждём архивный диск — финальный файл не создан. Подключите тот же диск.";
constexpr const char* kPassedMessage =
    "Проверка архивного диска пройдена: UUID совпал, продолжение началось с контрольной точки, отпечаток подтверждён.";

// Appends one block of `byte` to `file` (created when `create`) and forces it to stable storage.
void appendBlock(const fs::path& file, char byte, bool create) {
    // O_EXCL makes the first block fail on a name that already exists, and O_NOFOLLOW refuses a
    // link in the last path component. O_APPEND puts the second block straight after the first
    // without a seek.
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT | O_EXCL : 0),
                          0644);
    if (fd < 0) throw FileSystemError(errno, "open", file);
    const std::vector<char> block(FileSystemAcceptanceProbe::kBlockBytes, byte);
    std::size_t written = 0;
    // A single write may accept fewer bytes than asked, so the loop continues from `written`; a
    // call interrupted before writing anything is simply repeated.
    while (written < block.size()) {
        const ssize_t n = ::write(fd, block.data() + written, block.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A return of zero sets no errno, so EIO stands in for it.
            const int error = n < 0 ? errno : EIO;
            ::close(fd);
            throw FileSystemError(error, "write", file);
        }
        written += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) {
        // Saved first, because close may overwrite errno.
        const int error = errno;
        ::close(fd);
        throw FileSystemError(error, "fsync", file);
    }
    // The descriptor is not closed again here, but a late error reported by close still fails the
    // step.
    if (::close(fd) != 0) throw FileSystemError(errno, "close", file);
}

// `status` moved on to `phase` with `message`, stamped `now` in `stamp` and in updatedAt.
PhysicalAcceptanceStatus advanced(const PhysicalAcceptanceStatus& status, PhysicalAcceptancePhase phase,
                                  const char* message, std::optional<SystemTime> PhysicalAcceptanceStatus::*stamp,
                                  SystemTime now) {
    PhysicalAcceptanceStatus next = status;
    next.phase = phase;
    // `stamp` is a pointer to member, which lets one function fill detachedAt for awaitDisk and
    // reattachedAt for verify.
    next.*stamp = now;
    next.message = message;
    next.updatedAt = now;
    return next;
}

// Removes `name` in `folder`, relative to the folder opened without following a link;
// errors are ignored (a first run finds nothing).
void unlinkIn(const fs::path& folder, const char* name) {
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) return;
    ::unlinkat(dir, name, 0);
    ::close(dir);
}

// The marker compared in lower case; only ASCII letters lower-case to its letters.
bool endsWithDownloadMarker(const std::string& name) {
    static constexpr std::string_view kMarker = ".crdownload";
    if (name.size() < kMarker.size()) return false;
    // For "a.CRDOWNLOAD", 12 characters against a marker of 11, the tail starts at index 1. The
    // size check above keeps this subtraction from wrapping around.
    const std::string_view tail = std::string_view(name).substr(name.size() - kMarker.size());
    return std::equal(tail.begin(), tail.end(), kMarker.begin(), [](char c, char marker) {
        return (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == marker;
    });
}

}  // namespace

std::optional<std::string> findActiveChromeDownload(const fs::path& folder) {
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) throw FileSystemError(error.value(), "opendir", folder);
    for (const fs::directory_entry& entry : entries) {
        const std::string name = entry.path().filename().string();
        if (endsWithDownloadMarker(name)) return name;
    }
    return std::nullopt;
}

PhysicalAcceptanceError PhysicalAcceptanceError::activeChromeDownload(const std::string& name) {
    return {Kind::activeChromeDownload,
            "Нельзя извлекать архивный диск: активна загрузка Chrome " + name + ". Дождитесь её окончания."};
}

PhysicalAcceptanceError PhysicalAcceptanceError::make(Kind kind) {
    switch (kind) {
        case Kind::activeChromeDownload:
            return activeChromeDownload("");
        case Kind::wrongVolume:
            return {kind, "Подключён другой диск или изменился Volume UUID. Продолжение заблокировано."};
        case Kind::checkpointMissing:
            return {kind, "Файл .partial или durable checkpoint отсутствует. Продолжение заблокировано."};
        case Kind::finalAppearedEarly:
            return {kind, "Финальный probe появился до полной проверки. Тест остановлен."};
        case Kind::checkpointHashMismatch:
            return {kind, "Содержимое .partial не совпало с durable checkpoint."};
        case Kind::finalHashMismatch:
            // Leaves the switch for the return below, which also gives the function a result after
            // the switch.
            break;
    }
    return {Kind::finalHashMismatch, "Финальный hash после продолжения не совпал."};
}

FileSystemAcceptanceProbe::FileSystemAcceptanceProbe(std::function<SystemTime()> now) : now_(std::move(now)) {}

PhysicalAcceptanceStatus FileSystemAcceptanceProbe::prepare(const fs::path& folder,
                                                            const DestinationIdentity& identity) {
    // Checked before the work folder is made, so a refusal leaves the disk as it was.
    if (const std::optional<std::string> download = findActiveChromeDownload(folder))
        throw PhysicalAcceptanceError::activeChromeDownload(*download);
    const fs::path work = folder / kWorkFolder;
    platform::createDirectoriesBelow(folder, work);
    // Both leftovers must go: an old partial would make the exclusive create below fail, and an
    // old final file would make awaitDisk and verify refuse.
    unlinkIn(work, kPartialName);
    unlinkIn(work, kFinalName);
    appendBlock(work / kPartialName, 0x41, true);
    // The fsync in appendBlock covers the file's contents; its name lives in the directory, which
    // needs its own synchronisation to survive the disk's removal.
    platform::synchronizeDirectory(work);

    // The finished probe is built in memory: bytes 0 to 1,048,575 are 0x41 and the next 1,048,576
    // are 0x42. Its hash is thus known before the second block exists on disk and owes nothing to
    // what the disk returns.
    std::vector<char> expected(2 * kBlockBytes, 0x41);
    std::fill(expected.begin() + kBlockBytes, expected.end(), 0x42);
    PhysicalAcceptanceStatus status;
    status.phase = PhysicalAcceptancePhase::readyToDetach;
    status.expectedVolumeUUID = identity.volumeUUID;
    status.expectedMountPoint = identity.expectedMountPoint;
    status.destinationPath = identity.destinationPath;
    status.partialPath = (work / kPartialName).string();
    status.finalPath = (work / kFinalName).string();
    status.durableOffset = kBlockBytes;
    // Hashed from the file rather than from memory, after the block was synchronised; verify
    // compares the reattached partial with this value.
    status.checkpointHash = contentHash(work / kPartialName);
    status.expectedFinalHash = inMemoryContentHash(expected.data(), expected.size());
    status.message = kPreparedMessage;
    status.updatedAt = now_();
    return status;
}

PhysicalAcceptanceStatus FileSystemAcceptanceProbe::awaitDisk(const PhysicalAcceptanceStatus& status) {
    // A repeated call in waitingForDisk returns here, so the first detachedAt is kept.
    if (status.phase != PhysicalAcceptancePhase::readyToDetach) return status;
    if (platform::itemExists(status.finalPath))
        throw PhysicalAcceptanceError::make(PhysicalAcceptanceError::Kind::finalAppearedEarly);
    return advanced(status, PhysicalAcceptancePhase::waitingForDisk, kDetachedMessage,
                    &PhysicalAcceptanceStatus::detachedAt, now_());
}

PhysicalAcceptanceStatus FileSystemAcceptanceProbe::verify(const PhysicalAcceptanceStatus& status,
                                                           const std::string& volumeUUID) {
    using Kind = PhysicalAcceptanceError::Kind;
    // The volume is compared before any path is examined, so a different disk mounted at the same
    // place is neither read nor written.
    if (volumeUUID != status.expectedVolumeUUID) throw PhysicalAcceptanceError::make(Kind::wrongVolume);
    if (platform::itemExists(status.finalPath)) throw PhysicalAcceptanceError::make(Kind::finalAppearedEarly);
    // Missing, not a regular file (a link is not followed) or of another length.
    if (platform::regularFileSize(status.partialPath) != status.durableOffset)
        throw PhysicalAcceptanceError::make(Kind::checkpointMissing);
    // The size matched, but the bytes may still differ; this must pass before the append, which
    // changes the file being checked.
    if (contentHash(status.partialPath) != status.checkpointHash)
        throw PhysicalAcceptanceError::make(Kind::checkpointHashMismatch);
    appendBlock(status.partialPath, 0x42, false);
    // The whole file is read again, not just the new block: 2,097,152 bytes must match the hash
    // computed in prepare.
    if (contentHash(status.partialPath) != status.expectedFinalHash)
        throw PhysicalAcceptanceError::make(Kind::finalHashMismatch);
    // The final name appears only after both hashes matched. The move refuses to replace a file
    // that turned up since the check above, and the folder is synchronised so that the rename
    // itself is durable.
    platform::moveItemNoReplace(status.partialPath, status.finalPath);
    platform::synchronizeDirectory(fs::path(status.finalPath).parent_path());
    return advanced(status, PhysicalAcceptancePhase::passed, kPassedMessage, &PhysicalAcceptanceStatus::reattachedAt,
                    now_());
}

}  // namespace vandrel
