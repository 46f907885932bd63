#pragma once
// The file-system steps of the physical acceptance: a probe written on the archive disk up
// to a durable checkpoint, the disk's absence recorded, and on the same disk's return the
// probe continued from its checkpoint and its fingerprints confirmed. The engine persists
// the status between the steps (VandrelCore::preparePhysicalAcceptance and its siblings);
// the steps hold nothing between calls.
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include "model/AcceptanceRecords.h"
#include "model/DestinationIdentity.h"
#include "support/Time.h"

namespace vandrel {

// The refusals of the probe steps; what() is the text the user sees.
class PhysicalAcceptanceError : public std::runtime_error {
public:
    enum class Kind { wrongVolume, checkpointMissing, finalAppearedEarly, checkpointHashMismatch, finalHashMismatch };
    static PhysicalAcceptanceError make(Kind kind);
    Kind kind() const noexcept { return kind_; }

private:
    PhysicalAcceptanceError(Kind kind, const char* text) : std::runtime_error(text), kind_(kind) {}
    Kind kind_;
};

class PhysicalAcceptanceProbe {
public:
    virtual ~PhysicalAcceptanceProbe() = default;
    // Writes the probe's first block durably in `folder`/.vandrel-hardware-acceptance (an
    // earlier probe discarded); the status in readyToDetach with the identity's volume,
    // mount point and folder, the probe paths, the checkpoint and final fingerprints.
    virtual PhysicalAcceptanceStatus prepare(const std::filesystem::path& folder,
                                             const DestinationIdentity& identity) = 0;
    // readyToDetach: the status in waitingForDisk with the detach time; the final probe
    // already there is finalAppearedEarly. Any other phase: the status unchanged.
    virtual PhysicalAcceptanceStatus awaitDisk(const PhysicalAcceptanceStatus& status) = 0;
    // The same volume UUID, the checkpoint intact, the second block appended durably, the
    // final fingerprint confirmed and the probe moved to its final name: the status in
    // passed with the return time. A probe that is missing or not of the checkpoint's length
    // is checkpointMissing.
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
