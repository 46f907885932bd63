/*
 * Converts a DestinationIdentity to JSON and back, with the bookmark bytes carried as base64
 * because JSON text has no binary type.
 */
#include "model/DestinationIdentity.h"

namespace vandrel {

void to_json(json& j, const DestinationIdentity& value) {
    j = json::object();
    j["volumeUUID"] = value.volumeUUID;
    j["expectedMountPoint"] = value.expectedMountPoint;
    j["destinationPath"] = value.destinationPath;
    j["bookmarkData"] = base64Encode(value.bookmarkData);
    j["filesystem"] = value.filesystem;
    j["safetyReserveBytes"] = value.safetyReserveBytes;
}

void from_json(const json& j, DestinationIdentity& value) {
    if (!j.is_object()) throw JsonError("DestinationIdentity: expected an object");
    // The fields are read into a local value and moved over at the end, so when a key is missing
    // and JsonError is thrown, the caller's object keeps its old contents.
    DestinationIdentity out;
    out.volumeUUID = jsonutil::requireString(j, "volumeUUID");
    out.expectedMountPoint = jsonutil::requireString(j, "expectedMountPoint");
    out.destinationPath = jsonutil::requireString(j, "destinationPath");
    out.bookmarkData = jsonutil::requireData(j, "bookmarkData");
    out.filesystem = jsonutil::requireString(j, "filesystem");
    out.safetyReserveBytes = jsonutil::requireInt(j, "safetyReserveBytes");
    value = std::move(out);
}

}  // namespace vandrel
