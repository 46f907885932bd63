#pragma once
// Whether the disk under a destination is solid-state or rotating: the staged batch
// transfer keeps more files in flight on a solid-state disk. The classification reads
// the disk's characteristics (platform::VolumeInfo::deviceCharacteristics).
#include <optional>
#include <string_view>

#include "model/DestinationIdentity.h"
#include "platform/VolumeInfo.h"

namespace vandrel {

enum class StorageMedium { rotational, solidState, unknown };

std::string_view rawValue(StorageMedium medium);  // "rotational", "solidState", "unknown"
std::optional<StorageMedium> storageMediumFromRaw(std::string_view raw);

// First rule that decides: "Medium Type" containing "solid" (any case) → solidState,
// containing "rotation" → rotational; else the name ("Product Name", then "Vendor Name",
// joined with one space) holding the word SSD → solidState, the word HDD → rotational
// (whole words, any case: SSD next to a letter, digit or "_" does not count); else unknown.
StorageMedium storageMedium(const platform::DeviceCharacteristics& characteristics);

// The medium of the volume mounted at the identity's expectedMountPoint when it carries
// the identity's UUID; unknown otherwise (never the disk under an empty mount folder).
StorageMedium storageMediumOfVolume(platform::VolumeInfo& volumes, const DestinationIdentity& identity);

// Files the staged batch keeps in flight by medium: 4 on solidState, else 2.
int laneCount(StorageMedium medium);

}  // namespace vandrel
