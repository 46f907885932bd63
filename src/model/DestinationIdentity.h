#pragma once
// The exact archive destination folder of a job, a track profile or a pending transfer.
#include <cstdint>
#include <string>

#include "support/Codec.h"
#include "support/Json.h"

namespace vandrel {

struct DestinationIdentity {
    std::string volumeUUID;
    std::string expectedMountPoint;
    std::string destinationPath;
    Bytes bookmarkData;  // opaque bookmark blob of the folder; may be empty
    std::string filesystem;
    std::int64_t safetyReserveBytes = 0;

    bool operator==(const DestinationIdentity&) const = default;
};

// JSON: exactly the six field names; bookmarkData as base64 text. All six keys are
// required when reading (JsonError otherwise); other keys are ignored.
void to_json(json& j, const DestinationIdentity& value);
void from_json(const json& j, DestinationIdentity& value);

}  // namespace vandrel
