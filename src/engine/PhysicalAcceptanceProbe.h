#pragma once
// The file-system steps of the physical acceptance: a probe written on the archive disk up
// to a durable checkpoint, the disk's absence recorded, and on the same disk's return the
// probe continued from its checkpoint and its fingerprints confirmed. The engine persists
// the status between the steps (VandrelCore::preparePhysicalAcceptance and its siblings);
// the steps hold nothing between calls.
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "model/AcceptanceRecords.h"
#include "model/DestinationIdentity.h"
#include "support/Time.h"

namespace vandrel {

// The refusals of the probe steps; what() is the text the user sees.
class PhysicalAcceptanceError : public std::runtime_error {
public:
    enum class Kind {
        activeChromeDownload,  // name: a browser download in progress in the destination folder
        wrongVolume,
        checkpointMissing,
        finalAppearedEarly,
        checkpointHashMismatch,
        finalHashMismatch,
    };
    // Any kind but activeChromeDownload.
    static PhysicalAcceptanceError make(Kind kind);
    static PhysicalAcceptanceError activeChromeDownload(const std::string& name);
    Kind kind() const noexcept { return kind_; }

private:
    PhysicalAcceptanceError(Kind kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}
    Kind kind_;
};

// The name, as listed, of the first entry directly in `folder` (hidden ones included, no
// recursion, links not followed) whose lower-case name ends in ".crdownload"; nullopt when
// there is none. A listing failure is thrown (FileSystemError).
std::optional<std::string> findActiveChromeDownload(const std::filesystem::path& folder);

class PhysicalAcceptanceProbe {
public:
    virtual ~PhysicalAcceptanceProbe() = default;
    // Refuses a browser download in progress at the top of `folder` (activeChromeDownload,
    // nothing written); then writes the probe's first block durably in
    // `folder`/.vandrel-hardware-acceptance (made without following links; an earlier probe
    // discarded); the status in readyToDetach with the identity's volume, mount point and
    // folder, the probe paths, the checkpoint and final fingerprints.
    virtual PhysicalAcceptanceStatus prepare(const std::filesystem::path& folder,
                                             const DestinationIdentity& identity) = 0;
    // readyToDetach: the status in waitingForDisk with the detach time; the final probe
    // already there is finalAppearedEarly. Any other phase: the status unchanged.
    virtual PhysicalAcceptanceStatus awaitDisk(const PhysicalAcceptanceStatus& status) = 0;
    // The same volume UUID, nothing at the final name, the partial a regular file (a link
    // is not followed) of the checkpoint's size (missing, a link or another length:
    // checkpointMissing) and fingerprint, the second block appended durably, the final
    // fingerprint confirmed and the probe moved to its final name (its folder
    // synchronised): the status in passed with the return time.
    virtual PhysicalAcceptanceStatus verify(const PhysicalAcceptanceStatus& status, const std::string& volumeUUID) = 0;
};

// The probe on the real file system; `now` gives the times written into the status.
class FileSystemAcceptanceProbe final : public PhysicalAcceptanceProbe {
public:
    static constexpr std::int64_t kBlockBytes = 1'048'576;
    explicit FileSystemAcceptanceProbe(std::function<SystemTime()> now);

    PhysicalAcceptanceStatus prepare(const std::filesystem::path& folder, const DestinationIdentity& identity) override;
    PhysicalAcceptanceStatus awaitDisk(const PhysicalAcceptanceStatus& status) override;
    PhysicalAcceptanceStatus verify(const PhysicalAcceptanceStatus& status, const std::string& volumeUUID) override;

private:
    std::function<SystemTime()> now_;
};

}  // namespace vandrel
