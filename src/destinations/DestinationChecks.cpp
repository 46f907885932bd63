// The checks before writing to a destination: free space, volume identity, the write
// preflight and the file-system type. Nothing here keeps state between calls.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "destinations/DestinationCoordinator.h"
#include "model/TransferContracts.h"
#include "platform/CocoaFileError.h"
#include "platform/FileOps.h"
#include "platform/FileSystemError.h"
#include "support/Codec.h"
#include "support/Unicode.h"

namespace vandrel {

namespace fs = std::filesystem;
using Code = CocoaFileError::Code;

std::string DestinationCoordinator::noReplaceUnsupportedText(std::string_view filesystemType) {
    return "Файловая система " + std::string(filesystemType) +
           " не поддерживает перемещение без перезаписи — подключите диск драйвером ядра или выберите другой диск.";
}

std::int64_t DestinationCoordinator::freeBytes(const fs::path& folder, std::optional<std::int64_t> knownCapacity) {
    // Zero or a negative figure counts as unknown, and the file system is asked instead.
    if (knownCapacity && *knownCapacity >= 1) return *knownCapacity;
    return volumes_.freeBytes(folder);
}

void DestinationCoordinator::verifyVolume(const fs::path& folder, const DestinationIdentity& identity,
                                          std::int64_t requiredBytes) {
    const auto values = volumes_.resourceValues(folder);
    // Each optional is tested before it is read, so the order of the conditions matters. The
    // writability question comes last and is asked only when the volume itself matches.
    if (!values.volumeUUID || *values.volumeUUID != identity.volumeUUID || !values.volumePath ||
        *values.volumePath != identity.expectedMountPoint || values.readOnly.value_or(false) ||
        !volumes_.isWritable(folder))
        throw TransferEngineError::diskUnavailable();
    const std::int64_t free = freeBytes(folder, values.availableCapacityForImportantUsage);
    // Exactly enough is accepted: 10 GB required with a 5 GB reserve passes at 15 GB free and
    // fails one byte below. The error carries the sum including the reserve, not the bare request.
    const std::int64_t required = requiredBytes + identity.safetyReserveBytes;
    if (free < required) throw TransferEngineError::insufficientSpace(free, required);
}

void DestinationCoordinator::preflightWrite(const fs::path& folder) {
    // Asked first so that a lack of permission is reported as such; the failed open below would
    // give fileWriteUnknown.
    if (!volumes_.isWritable(folder)) throw CocoaFileError(Code::fileWriteNoPermission, folder);
    // The fresh UUID keeps two preflights in the same folder from meeting on one name.
    const std::string name = std::string(kPreflightPrefix) + unicode::lowercased(uuidString());
    const fs::path file = folder / name;
    const fs::path moved = folder / (name + ".moved");

    // Opened outside the try block on purpose of ownership: if the name already exists, O_EXCL
    // makes the open fail, and the cleanup below must not delete a file that this call did not
    // create.
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw CocoaFileError(Code::fileWriteUnknown, file);
    try {
        std::string_view rest = kPreflightContent;
        while (!rest.empty()) {
            const ssize_t n = ::write(fd, rest.data(), rest.size());
            // An interrupted write is repeated, and a short one continues with the remainder:
            // after 10 of the 36 bytes, 26 are left for the next round.
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw FileSystemError(errno, "write", file);
            rest.remove_prefix(static_cast<std::size_t>(n));
        }
        if (::fsync(fd) != 0) throw FileSystemError(errno, "fsync", file);
        // The descriptor is given up before close is called. Linux releases it even when close
        // reports an error, so a second close in the handler could hit a descriptor another thread
        // has just opened.
        const int closing = std::exchange(fd, -1);
        if (::close(closing) != 0) throw FileSystemError(errno, "close", file);
        try {
            platform::moveItemNoReplace(file, moved);
        } catch (const FileSystemError& error) {
            // These codes mean that the kernel or file system does not offer the move without
            // replacing, so the user gets a text naming the file system. Other failures of the
            // move pass on unchanged.
            if (error.code() == EINVAL || error.code() == ENOSYS || error.code() == EOPNOTSUPP)
                throw CocoaFileError::withText(Code::featureUnsupported,
                                               noReplaceUnsupportedText(filesystemType(folder)));
            throw;
        }
        if (::unlink(moved.c_str()) != 0) throw FileSystemError(errno, "unlink", moved);
    } catch (...) {
        // The failure may have come before or after the move, so both names are removed. Errors of
        // the cleanup are ignored to let the original exception through.
        if (fd >= 0) (void)::close(fd);
        (void)::unlink(file.c_str());
        (void)::unlink(moved.c_str());
        throw;
    }
}

std::string DestinationCoordinator::filesystemType(const fs::path& path) {
    // preflightWrite calls this while building its error text; an exception from here would take
    // the place of the error being reported.
    try {
        const auto values = volumes_.resourceValues(path);
        return values.filesystemType.empty() ? "unknown" : values.filesystemType;
    } catch (const std::exception&) {
        return "unknown";
    }
}

}  // namespace vandrel
