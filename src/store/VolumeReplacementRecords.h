#pragma once
// What SQLiteStore::replaceArchiveVolume has decided before its transaction, handed to the
// body SQLiteStore::applyVolumeReplacement.
#include <string>
#include <vector>

#include "model/MediaTrack.h"

namespace vandrel {

struct VolumeReplacementPlan {
    std::string replacementID;  // "volume-replacement:" + a lower-case UUID
    MediaTrack track = MediaTrack::video;
    std::string oldVolumeUUID;
    std::string oldRoot;              // first recorded destination root of the moved jobs, or ""
    DestinationProfile newProfile;    // has an identity on another volume
    std::string verifiedScanID;       // the completed scan of the new disk relied on
    std::vector<std::string> movedJobIDs;    // queue order
    std::vector<std::string> blockedJobIDs;  // empty whenever the replacement goes ahead
    bool restartAccepted = false;
};

}  // namespace vandrel
