#pragma once
// The bookmark of a destination folder: an opaque blob of our own that pins the folder to
// its volume. Bytes: "vandrel-bookmark-v1\n" followed by the sorted compact JSON object
// {"mountPoint", "readOnly", "relativePath", "volumeName", "volumeUUID"}; relativePath is
// the folder's path below the mount point ("" for the volume's root).
//
// Unlike a platform bookmark it never goes stale and does not follow a folder that was
// moved on its volume: it names a place, and resolving it (DestinationCoordinator) checks
// that the same volume is still there.
#include <optional>
#include <string>

#include "support/Codec.h"

namespace vandrel {

struct DestinationBookmark {
    static constexpr std::string_view kMagic = "vandrel-bookmark-v1\n";

    std::string mountPoint;
    bool readOnly = false;
    std::string relativePath;
    std::string volumeName;
    std::string volumeUUID;

    bool operator==(const DestinationBookmark&) const = default;

    // mountPoint + "/" + relativePath (the mount point alone for the root).
    std::string recordedPath() const;
    Bytes encoded() const;
    // nullopt for an empty blob, another format, or JSON that lacks a member or has one
    // of the wrong type.
    static std::optional<DestinationBookmark> decode(const Bytes& data);
};

}  // namespace vandrel
