/*
 * Turns a bookmark into bytes and back. Decoding goes from the prefix to the JSON and then to the
 * single members, and a fault at any stage gives nullopt instead of an exception. Encoding checks
 * nothing, so a bookmark without an absolute mount point can be written but is not read back.
 */
#include "destinations/DestinationBookmark.h"

#include "support/Json.h"

namespace vandrel {

// "/media/disk" with "a/b" gives "/media/disk/a/b"; the mount point "/" is handled apart so that
// the result is "/a/b" and not "//a/b".
std::string DestinationBookmark::recordedPath() const {
    if (relativePath.empty()) return mountPoint;
    return mountPoint == "/" ? "/" + relativePath : mountPoint + "/" + relativePath;
}

Bytes DestinationBookmark::encoded() const {
    const json object{{"mountPoint", mountPoint},
                      {"readOnly", readOnly},
                      {"relativePath", relativePath},
                      {"volumeName", volumeName},
                      {"volumeUUID", volumeUUID}};
    std::string text(kMagic);
    text += object.dump();
    return Bytes(text.begin(), text.end());
}

std::optional<DestinationBookmark> DestinationBookmark::decode(const Bytes& data) {
    const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    // The prefix with nothing after it is refused here as well, before the parser sees an empty
    // text.
    if (text.size() <= kMagic.size() || text.substr(0, kMagic.size()) != kMagic) return std::nullopt;
    try {
        const json object = json::parse(text.substr(kMagic.size()));
        if (!object.is_object()) return std::nullopt;
        DestinationBookmark bookmark;
        bookmark.mountPoint = jsonutil::requireString(object, "mountPoint");
        bookmark.readOnly = jsonutil::requireBool(object, "readOnly");
        bookmark.relativePath = jsonutil::requireString(object, "relativePath");
        bookmark.volumeName = jsonutil::requireString(object, "volumeName");
        bookmark.volumeUUID = jsonutil::requireString(object, "volumeUUID");
        // A relative mount point would make the recorded path depend on the working directory.
        if (bookmark.mountPoint.empty() || bookmark.mountPoint.front() != '/') return std::nullopt;
        return bookmark;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace vandrel
