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
    "Контрольная точка сохранена. Теперь безопасно извлеките архивный диск через Finder.";
constexpr const char* kDetachedMessage = "Ждём архивный диск — финальный файл не создан. Подключите тот же диск.";
constexpr const char* kPassedMessage =
    "Проверка архивного диска пройдена: UUID совпал, продолжение началось с контрольной точки, отпечаток подтверждён.";

// Appends one block of `byte` to `file` (created when `create`) and forces it to stable storage.
void appendBlock(const fs::path& file, char byte, bool create) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT | O_EXCL : 0),
                          0644);
    if (fd < 0) throw FileSystemError(errno, "open", file);
    const std::vector<char> block(FileSystemAcceptanceProbe::kBlockBytes, byte);
    std::size_t written = 0;
    while (written < block.size()) {
        const ssize_t n = ::write(fd, block.data() + written, block.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            ::close(fd);
            throw FileSystemError(error, "write", file);
        }
        written += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        throw FileSystemError(error, "fsync", file);
    }
    if (::close(fd) != 0) throw FileSystemError(errno, "close", file);
}

// `status` moved on to `phase` with `message`, stamped `now` in `stamp` and in updatedAt.
PhysicalAcceptanceStatus advanced(const PhysicalAcceptanceStatus& status, PhysicalAcceptancePhase phase,
                                  const char* message, std::optional<SystemTime> PhysicalAcceptanceStatus::*stamp,
                                  SystemTime now) {
    PhysicalAcceptanceStatus next = status;
    next.phase = phase;
    next.*stamp = now;
    next.message = message;
    next.updatedAt = now;
    return next;
}

bool entryExists(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

}  // namespace

PhysicalAcceptanceError PhysicalAcceptanceError::make(Kind kind) {
    switch (kind) {
        case Kind::wrongVolume:
            return {kind, "Подключён другой диск или изменился Volume UUID. Продолжение заблокировано."};
        case Kind::checkpointMissing:
            return {kind, "Файл .partial или durable checkpoint отсутствует. Продолжение заблокировано."};
        case Kind::finalAppearedEarly:
            return {kind, "Финальный probe появился до полной проверки. Тест остановлен."};
        case Kind::checkpointHashMismatch:
            return {kind, "Содержимое .partial не совпало с durable checkpoint."};
        case Kind::finalHashMismatch:
            break;
    }
    return {Kind::finalHashMismatch, "Финальный hash после продолжения не совпал."};
}

FileSystemAcceptanceProbe::FileSystemAcceptanceProbe(std::function<SystemTime()> now) : now_(std::move(now)) {}

PhysicalAcceptanceStatus FileSystemAcceptanceProbe::prepare(const fs::path& folder,
                                                            const DestinationIdentity& identity) {
    const fs::path work = folder / kWorkFolder;
    fs::create_directories(work);
    std::error_code ignored;
    fs::remove(work / kPartialName, ignored);
    fs::remove(work / kFinalName, ignored);
    appendBlock(work / kPartialName, 0x41, true);
    platform::synchronizeDirectory(work);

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
    status.checkpointHash = contentHash(work / kPartialName);
    status.expectedFinalHash = inMemoryContentHash(expected.data(), expected.size());
    status.message = kPreparedMessage;
    status.updatedAt = now_();
    return status;
}

PhysicalAcceptanceStatus FileSystemAcceptanceProbe::awaitDisk(const PhysicalAcceptanceStatus& status) {
    if (status.phase != PhysicalAcceptancePhase::readyToDetach) return status;
    if (entryExists(status.finalPath))
        throw PhysicalAcceptanceError::make(PhysicalAcceptanceError::Kind::finalAppearedEarly);
    return advanced(status, PhysicalAcceptancePhase::waitingForDisk, kDetachedMessage,
                    &PhysicalAcceptanceStatus::detachedAt, now_());
}

PhysicalAcceptanceStatus FileSystemAcceptanceProbe::verify(const PhysicalAcceptanceStatus& status,
                                                           const std::string& volumeUUID) {
    using Kind = PhysicalAcceptanceError::Kind;
    if (volumeUUID != status.expectedVolumeUUID) throw PhysicalAcceptanceError::make(Kind::wrongVolume);
    if (entryExists(status.finalPath)) throw PhysicalAcceptanceError::make(Kind::finalAppearedEarly);
    std::error_code sizeError;
    const std::uintmax_t size = fs::file_size(status.partialPath, sizeError);
    if (sizeError || static_cast<std::int64_t>(size) != status.durableOffset)
        throw PhysicalAcceptanceError::make(Kind::checkpointMissing);
    if (contentHash(status.partialPath) != status.checkpointHash)
        throw PhysicalAcceptanceError::make(Kind::checkpointHashMismatch);
    appendBlock(status.partialPath, 0x42, false);
    if (contentHash(status.partialPath) != status.expectedFinalHash)
        throw PhysicalAcceptanceError::make(Kind::finalHashMismatch);
    platform::moveItemNoReplace(status.partialPath, status.finalPath);
    return advanced(status, PhysicalAcceptancePhase::passed, kPassedMessage, &PhysicalAcceptanceStatus::reattachedAt,
                    now_());
}

}  // namespace vandrel
