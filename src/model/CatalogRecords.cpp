/*
 * Converts the catalog, remote tree and account records to and from JSON and supplies hashes for
 * some of them. Readers first insist on a JSON object, fill a local record field by field and,
 * with the one-field features record as the exception, move it into the output at the end. Nested
 * lists go through one shared template that calls the element type's own reader, so a bad element
 * fails the record around it. The key strings are the wire format, and each writer and its reader
 * must change together.
 */
#include "model/CatalogRecords.h"

#include "model/TextHelpers.h"

namespace vandrel {

namespace {

// The record label serves only the error message, telling the caller which kind of record was
// malformed.
void requireObject(const json& j, const char* record) {
    if (!j.is_object()) throw JsonError(std::string(record) + ": expected an object");
}

// T must be default-constructible and have a from_json that argument-dependent lookup can find. An
// exception from one element abandons the whole list, so callers never receive a partial one; an
// empty array gives an empty vector.
template <class T>
std::vector<T> requireList(const json& j, const char* key) {
    const json& list = jsonutil::require(j, key);
    if (!list.is_array()) throw JsonError(std::string("\"") + key + "\": expected an array");
    std::vector<T> out;
    out.reserve(list.size());
    for (const auto& element : list) {
        T value;
        from_json(element, value);
        out.push_back(std::move(value));
    }
    return out;
}

// Mixes in whether a value is present before the value itself, so that an absent string and a
// present but empty one feed different input to the hash.
template <class T>
void hashOptional(std::size_t& seed, const std::optional<T>& value) {
    text::hashCombine(seed, value.has_value());
    if (value) text::hashCombine(seed, *value);
}

}  // namespace

// ---- SharedCatalogVolume -----------------------------------------------------------------

void to_json(json& j, const SharedCatalogVolume::Project& value) {
    j = json::object();
    j["name"] = value.name;
    j["relativePath"] = value.relativePath;
    j["fileCount"] = value.fileCount;
    j["totalBytes"] = value.totalBytes;
    j["verifiedAt"] = value.verifiedAt;
}

void from_json(const json& j, SharedCatalogVolume::Project& value) {
    requireObject(j, "catalog project");
    SharedCatalogVolume::Project out;
    out.name = jsonutil::requireString(j, "name");
    out.relativePath = jsonutil::requireString(j, "relativePath");
    // The file count and byte total are text in this record and are read with requireString,
    // unlike RemoteTreeEntry, which reads fields of the same names with requireInt. The two forms
    // are not interchangeable.
    out.fileCount = jsonutil::requireString(j, "fileCount");
    out.totalBytes = jsonutil::requireString(j, "totalBytes");
    out.verifiedAt = jsonutil::requireString(j, "verifiedAt");
    value = std::move(out);
}

void to_json(json& j, const SharedCatalogVolume& value) {
    j = json::object();
    j["volumeUUID"] = value.volumeUUID;
    // The sticker number and filesystem are the optional parts of a volume; the other keys are
    // assigned unconditionally.
    jsonutil::putOptional(j, "stickerNumber", value.stickerNumber);
    j["displayName"] = value.displayName;
    jsonutil::putOptional(j, "filesystem", value.filesystem);
    j["retired"] = value.retired;
    j["projects"] = value.projects;
}

void from_json(const json& j, SharedCatalogVolume& value) {
    requireObject(j, "catalog volume");
    SharedCatalogVolume out;
    out.volumeUUID = jsonutil::requireString(j, "volumeUUID");
    out.stickerNumber = jsonutil::optionalString(j, "stickerNumber");
    out.displayName = jsonutil::requireString(j, "displayName");
    out.filesystem = jsonutil::optionalString(j, "filesystem");
    out.retired = jsonutil::requireBool(j, "retired");
    // Projects are read by the nested record's from_json above, and a failure in any of them
    // leaves the caller's volume unchanged.
    out.projects = requireList<SharedCatalogVolume::Project>(j, "projects");
    value = std::move(out);
}

// ---- CatalogFeatures ---------------------------------------------------------------------

void to_json(json& j, const CatalogFeatures& value) { j = json{{"diskFolderRename", value.diskFolderRename}}; }

void from_json(const json& j, CatalogFeatures& value) {
    requireObject(j, "catalog features");
    // No local copy is needed with a single field: the assignment happens only after the read has
    // succeeded.
    value.diskFolderRename = jsonutil::requireBool(j, "diskFolderRename");
}

// ---- RemoteTreeEntry ---------------------------------------------------------------------

void from_json(const json& j, RemoteTreeEntry& value) {
    // The matching writer stands further down, after the account record; a new field has to be
    // added in both places.
    requireObject(j, "tree entry");
    RemoteTreeEntry out;
    out.kind = jsonutil::requireString(j, "kind");
    out.name = jsonutil::requireString(j, "name");
    out.fileCount = jsonutil::requireInt(j, "fileCount");
    out.totalBytes = jsonutil::requireInt(j, "totalBytes");
    // The only optional field of a tree entry. The kind is kept as plain text and not checked
    // against a list of known kinds.
    out.verifiedAt = jsonutil::optionalString(j, "verifiedAt");
    value = std::move(out);
}

// ---- CatalogFilePayload and CatalogFilesPage ----------------------------------------------

void to_json(json& j, const CatalogFilePayload& value) {
    j = json::object();
    j["relativePath"] = value.relativePath;
    j["fileName"] = value.fileName;
    j["sizeBytes"] = value.sizeBytes;
    // A file may lack a content hash, so code that compares files by hash has to handle its
    // absence.
    jsonutil::putOptional(j, "contentHash", value.contentHash);
    j["verifiedAt"] = value.verifiedAt;
}

void from_json(const json& j, CatalogFilePayload& value) {
    requireObject(j, "catalog file");
    CatalogFilePayload out;
    out.relativePath = jsonutil::requireString(j, "relativePath");
    out.fileName = jsonutil::requireString(j, "fileName");
    out.sizeBytes = jsonutil::requireInt(j, "sizeBytes");
    out.contentHash = jsonutil::optionalString(j, "contentHash");
    out.verifiedAt = jsonutil::requireString(j, "verifiedAt");
    value = std::move(out);
}

void to_json(json& j, const CatalogFilesPage& value) {
    j = json::object();
    j["schemaVersion"] = value.schemaVersion;
    j["volumeUUID"] = value.volumeUUID;
    j["page"] = value.page;
    j["pageCount"] = value.pageCount;
    j["files"] = value.files;
}

void from_json(const json& j, CatalogFilesPage& value) {
    requireObject(j, "catalog files page");
    CatalogFilesPage out;
    // The version is carried along but not compared with a supported number here, so a caller that
    // depends on a certain layout must check it.
    out.schemaVersion = jsonutil::requireInt(j, "schemaVersion");
    out.volumeUUID = jsonutil::requireString(j, "volumeUUID");
    // The page number and page count are taken as given, with no check that one lies within the
    // other.
    out.page = jsonutil::requireInt(j, "page");
    out.pageCount = jsonutil::requireInt(j, "pageCount");
    out.files = requireList<CatalogFilePayload>(j, "files");
    value = std::move(out);
}

// ---- DropboxAccountIdentity ---------------------------------------------------------------

std::string DropboxAccountIdentity::displayLabel() const {
    // Picks the first non-empty of email, display name and account ID. An empty string counts as
    // missing, so an empty email with the display name "Sample" gives "Sample". The account ID is
    // returned even if it is empty itself.
    if (email && !email->empty()) return *email;
    if (displayName && !displayName->empty()) return *displayName;
    return accountID;
}

void to_json(json& j, const DropboxAccountIdentity& value) {
    j = json::object();
    j["account_id"] = value.accountID;
    jsonutil::putOptional(j, "email", value.email);
    // The display name sits one level down, as {"name": {"display_name": ...}}, and the keys use
    // snake case unlike the other records. Without a display name the whole "name" object is left
    // out, which the reader accepts.
    if (value.displayName) j["name"] = json{{"display_name", *value.displayName}};
}

void from_json(const json& j, DropboxAccountIdentity& value) {
    requireObject(j, "account");
    DropboxAccountIdentity out;
    out.accountID = jsonutil::requireString(j, "account_id");
    out.email = jsonutil::optionalString(j, "email");
    // A missing or null "name" just leaves the display name unset, while any other non-object
    // value is an error. The iterator must be compared with end() before it is dereferenced, so
    // the order of the tests matters.
    if (const auto it = j.find("name"); it != j.end() && !it->is_null()) {
        if (!it->is_object()) throw JsonError("\"name\": expected an object");
        out.displayName = jsonutil::optionalString(*it, "display_name");
    }
    value = std::move(out);
}

void to_json(json& j, const RemoteTreeEntry& value) {
    j = json::object();
    j["kind"] = value.kind;
    j["name"] = value.name;
    j["fileCount"] = value.fileCount;
    j["totalBytes"] = value.totalBytes;
    jsonutil::putOptional(j, "verifiedAt", value.verifiedAt);
}

}  // namespace vandrel

// ---- Hashing -------------------------------------------------------------------------------

using vandrel::text::hashCombine;

std::size_t std::hash<vandrel::SharedCatalogVolume::Project>::operator()(
    const vandrel::SharedCatalogVolume::Project& value) const noexcept {
    // Equal objects must produce equal hashes, so only fields that take part in equality may be
    // mixed in. The same holds for the two hashes below.
    std::size_t seed = 0;
    hashCombine(seed, value.name);
    hashCombine(seed, value.relativePath);
    hashCombine(seed, value.fileCount);
    hashCombine(seed, value.totalBytes);
    hashCombine(seed, value.verifiedAt);
    return seed;
}

std::size_t std::hash<vandrel::SharedCatalogVolume>::operator()(
    const vandrel::SharedCatalogVolume& value) const noexcept {
    std::size_t seed = 0;
    hashCombine(seed, value.volumeUUID);
    // hashOptional lives in an unnamed namespace inside vandrel, so it can be named this way only
    // within this source file.
    vandrel::hashOptional(seed, value.stickerNumber);
    hashCombine(seed, value.displayName);
    vandrel::hashOptional(seed, value.filesystem);
    hashCombine(seed, value.retired);
    // The list length goes in ahead of the elements, so an empty project list still contributes to
    // the seed.
    hashCombine(seed, value.projects.size());
    for (const auto& project : value.projects) hashCombine(seed, project);
    return seed;
}

std::size_t std::hash<vandrel::DropboxAccountIdentity>::operator()(
    const vandrel::DropboxAccountIdentity& value) const noexcept {
    std::size_t seed = 0;
    hashCombine(seed, value.accountID);
    // Email and display name are hashed separately, not through displayLabel(), so accounts
    // showing the same label can still hash differently.
    vandrel::hashOptional(seed, value.email);
    vandrel::hashOptional(seed, value.displayName);
    return seed;
}
