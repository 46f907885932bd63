/*
 * Turns the acceptance run's records into JSON and back, builds the error texts shown for it, and
 * checks the fixtures chosen for it. Reading is strict: a record is assembled in a local object
 * and replaces the caller's only when the whole of it was read. A fixture choice passes two gates:
 * validateDualVolumeFixtureRequest checks the typed paths and the size limit, and
 * makeDualVolumeFixtureMetadata then checks the Dropbox entry against a track and a limit. Both
 * report broken rules through the DualVolumeAcceptanceError factories, whose constructor composes
 * the text from kind, track, size and message.
 */
#include "acceptance/DualVolumeRecords.h"

#include <array>
#include <utility>

#include "acceptance/AcceptanceDates.h"
#include "model/DisplayTexts.h"
#include "support/Crypto.h"

namespace vandrel {

namespace {

// Shared by the writer and the reader of generatedAt, so that a written report can be read back;
// change it for both or neither.
constexpr AcceptanceDateForm kDateForm = AcceptanceDateForm::iso8601;

// rawValue uses the enumerator's number as an index into this table, so the rows must stand in the
// order of the enumerators, without gaps. A new phase needs its row at the same position and the
// array size raised. The strings are the stored form, so renaming one makes JSON written earlier
// unreadable.
constexpr std::array<std::pair<DualVolumeAcceptancePhase, std::string_view>, 6> kPhases{{
    {DualVolumeAcceptancePhase::selectDestinations, "select_destinations"},
    {DualVolumeAcceptancePhase::selectFixtures, "select_fixtures"},
    {DualVolumeAcceptancePhase::readyForConfirmation, "ready_for_confirmation"},
    {DualVolumeAcceptancePhase::running, "running"},
    {DualVolumeAcceptancePhase::passed, "passed"},
    {DualVolumeAcceptancePhase::failed, "failed"},
}};

// "фото" / "видео": the track word of the texts, in lower case.
std::string trackWord(MediaTrack track) { return track == MediaTrack::photo ? "фото" : "видео"; }
// "Photo archive" / "Video archive".
std::string trackLabel(MediaTrack track) { return std::string(archiveName(track)); }

MediaTrack requireTrack(const json& j, std::string_view key) { return jsonutil::require(j, key).get<MediaTrack>(); }

// Reads a list of strings, all or nothing: a single element of another type rejects the whole
// list, with the key named in the error. An empty array is accepted and gives an empty vector.
std::vector<std::string> requireTexts(const json& j, std::string_view key) {
    const json& list = jsonutil::require(j, key);
    if (!list.is_array()) throw JsonError(std::string(key) + ": expected an array");
    std::vector<std::string> out;
    for (const auto& item : list) {
        if (!item.is_string()) throw JsonError(std::string(key) + ": expected strings");
        out.push_back(item.get<std::string>());
    }
    return out;
}

}  // namespace

std::string acceptanceSHA256Hex(std::string_view text) { return sha256Hex(text); }

// ---------------------------------------------------------------------------------
// Records

void to_json(json& j, const DualVolumeTrackAcceptanceEvidence& value) {
    // Starts from a fresh object, so whatever j held before is dropped. The keys below are
    // repeated as literals in from_json; rename them in both places.
    j = json::object();
    j["mediaTrack"] = value.mediaTrack;
    j["volumeUUIDSHA256"] = value.volumeUUIDSHA256;
    j["fixtureIDHash"] = value.fixtureIDHash;
    j["fixtureBytes"] = value.fixtureBytes;
    j["durableCheckpointBytes"] = value.durableCheckpointBytes;
    j["resumedFromOffset"] = value.resumedFromOffset;
    j["finalBytes"] = value.finalBytes;
    j["contentHashVerified"] = value.contentHashVerified;
    j["finalDidNotAppearBeforeVerification"] = value.finalDidNotAppearBeforeVerification;
    j["volumeUUIDMatched"] = value.volumeUUIDMatched;
}

void from_json(const json& j, DualVolumeTrackAcceptanceEvidence& value) {
    if (!j.is_object()) throw JsonError("DualVolumeTrackAcceptanceEvidence: expected an object");
    // Filled aside and moved into value at the end, so an exception halfway leaves the caller's
    // record as it was. Keys that are not asked for are ignored.
    DualVolumeTrackAcceptanceEvidence out;
    out.mediaTrack = requireTrack(j, "mediaTrack");
    out.volumeUUIDSHA256 = jsonutil::requireString(j, "volumeUUIDSHA256");
    out.fixtureIDHash = jsonutil::requireString(j, "fixtureIDHash");
    out.fixtureBytes = jsonutil::requireInt(j, "fixtureBytes");
    out.durableCheckpointBytes = jsonutil::requireInt(j, "durableCheckpointBytes");
    out.resumedFromOffset = jsonutil::requireInt(j, "resumedFromOffset");
    out.finalBytes = jsonutil::requireInt(j, "finalBytes");
    out.contentHashVerified = jsonutil::requireBool(j, "contentHashVerified");
    out.finalDidNotAppearBeforeVerification = jsonutil::requireBool(j, "finalDidNotAppearBeforeVerification");
    out.volumeUUIDMatched = jsonutil::requireBool(j, "volumeUUIDMatched");
    value = std::move(out);
}

// Writes the report as one flat object of run facts, with the two tracks' evidence nested under
// photo and video through the evidence's own to_json. The flags are copied as they are: result is
// a separate string and is not worked out from them here.
void to_json(json& j, const DualVolumeAcceptanceReport& value) {
    j = json::object();
    j["generatedAt"] = acceptance_dates::toJson(value.generatedAt, kDateForm);
    j["appVersion"] = value.appVersion;
    j["mode"] = value.mode;
    j["result"] = value.result;
    j["isolatedProfileDatabase"] = value.isolatedProfileDatabase;
    j["liveQueueDatabaseOpened"] = value.liveQueueDatabaseOpened;
    j["oauthTokensIncluded"] = value.oauthTokensIncluded;
    j["dropboxMutationAvailable"] = value.dropboxMutationAvailable;
    j["concurrentDistinctVolumeWorkersObserved"] = value.concurrentDistinctVolumeWorkersObserved;
    j["sameVolumeSerializationVerified"] = value.sameVolumeSerializationVerified;
    j["oneTrackUnmountedWhileOtherContinued"] = value.oneTrackUnmountedWhileOtherContinued;
    j["capacityBlockedBeforeFirstByte"] = value.capacityBlockedBeforeFirstByte;
    j["hotSwapRetargetedOnlyNotStarted"] = value.hotSwapRetargetedOnlyNotStarted;
    j["restartRestoredDurableCheckpoint"] = value.restartRestoredDurableCheckpoint;
    j["photo"] = value.photo;
    j["video"] = value.video;
    j["notes"] = value.notes;
}

void from_json(const json& j, DualVolumeAcceptanceReport& value) {
    if (!j.is_object()) throw JsonError("DualVolumeAcceptanceReport: expected an object");
    DualVolumeAcceptanceReport out;
    // Reads the date in the same form that to_json writes; another form would break the round
    // trip.
    out.generatedAt = acceptance_dates::require(j, "generatedAt", kDateForm);
    out.appVersion = jsonutil::requireString(j, "appVersion");
    out.mode = jsonutil::requireString(j, "mode");
    out.result = jsonutil::requireString(j, "result");
    // The flags are read through requireBool with no default supplied here, so a new flag added to
    // both functions also makes a demand on reports saved before it existed.
    out.isolatedProfileDatabase = jsonutil::requireBool(j, "isolatedProfileDatabase");
    out.liveQueueDatabaseOpened = jsonutil::requireBool(j, "liveQueueDatabaseOpened");
    out.oauthTokensIncluded = jsonutil::requireBool(j, "oauthTokensIncluded");
    out.dropboxMutationAvailable = jsonutil::requireBool(j, "dropboxMutationAvailable");
    out.concurrentDistinctVolumeWorkersObserved = jsonutil::requireBool(j, "concurrentDistinctVolumeWorkersObserved");
    out.sameVolumeSerializationVerified = jsonutil::requireBool(j, "sameVolumeSerializationVerified");
    out.oneTrackUnmountedWhileOtherContinued = jsonutil::requireBool(j, "oneTrackUnmountedWhileOtherContinued");
    out.capacityBlockedBeforeFirstByte = jsonutil::requireBool(j, "capacityBlockedBeforeFirstByte");
    out.hotSwapRetargetedOnlyNotStarted = jsonutil::requireBool(j, "hotSwapRetargetedOnlyNotStarted");
    out.restartRestoredDurableCheckpoint = jsonutil::requireBool(j, "restartRestoredDurableCheckpoint");
    // get runs the evidence reader above on a nested object. An error in either track therefore
    // abandons the whole report before value is touched.
    out.photo = jsonutil::require(j, "photo").get<DualVolumeTrackAcceptanceEvidence>();
    out.video = jsonutil::require(j, "video").get<DualVolumeTrackAcceptanceEvidence>();
    out.notes = requireTexts(j, "notes");
    value = std::move(out);
}

// Writes the fixture's identity together with its size and content hash, the same values that
// makeDualVolumeFixtureMetadata takes from a Dropbox entry.
void to_json(json& j, const DualVolumeFixtureMetadata& value) {
    j = json::object();
    j["mediaTrack"] = value.mediaTrack;
    j["id"] = value.id;
    j["rev"] = value.rev;
    j["path"] = value.path;
    j["size"] = value.size;
    j["contentHash"] = value.contentHash;
}

// Restores the fields only. The track, path and size rules of makeDualVolumeFixtureMetadata are
// not applied again, so a caller that needs them must check the loaded record itself.
void from_json(const json& j, DualVolumeFixtureMetadata& value) {
    if (!j.is_object()) throw JsonError("DualVolumeFixtureMetadata: expected an object");
    DualVolumeFixtureMetadata out;
    out.mediaTrack = requireTrack(j, "mediaTrack");
    out.id = jsonutil::requireString(j, "id");
    out.rev = jsonutil::requireString(j, "rev");
    out.path = jsonutil::requireString(j, "path");
    out.size = jsonutil::requireInt(j, "size");
    out.contentHash = jsonutil::requireString(j, "contentHash");
    value = std::move(out);
}

// Of the volume's UUID only the field holding its SHA-256 goes out, while the destination path and
// mount point are written in full.
void to_json(json& j, const AcceptanceDestinationPreflight& value) {
    j = json::object();
    j["mediaTrack"] = value.mediaTrack;
    j["destinationPath"] = value.destinationPath;
    j["expectedMountPoint"] = value.expectedMountPoint;
    j["volumeUUIDSHA256"] = value.volumeUUIDSHA256;
    j["filesystem"] = value.filesystem;
    j["writable"] = value.writable;
    j["freeBytes"] = value.freeBytes;
    j["fixtureWritePerformed"] = value.fixtureWritePerformed;
}

// Takes the recorded answers as they stand: writable and freeBytes describe the moment of the
// check, and nothing here looks at the disk again.
void from_json(const json& j, AcceptanceDestinationPreflight& value) {
    if (!j.is_object()) throw JsonError("AcceptanceDestinationPreflight: expected an object");
    AcceptanceDestinationPreflight out;
    out.mediaTrack = requireTrack(j, "mediaTrack");
    out.destinationPath = jsonutil::requireString(j, "destinationPath");
    out.expectedMountPoint = jsonutil::requireString(j, "expectedMountPoint");
    out.volumeUUIDSHA256 = jsonutil::requireString(j, "volumeUUIDSHA256");
    out.filesystem = jsonutil::requireString(j, "filesystem");
    out.writable = jsonutil::requireBool(j, "writable");
    out.freeBytes = jsonutil::requireInt(j, "freeBytes");
    out.fixtureWritePerformed = jsonutil::requireBool(j, "fixtureWritePerformed");
    value = std::move(out);
}

// ---------------------------------------------------------------------------------
// Phase

std::string_view rawValue(DualVolumeAcceptancePhase phase) { return kPhases[static_cast<std::size_t>(phase)].second; }

// Finds the phase by exact, case-sensitive comparison: "running" gives running, while "Running" or
// an empty text gives nullopt. The caller decides whether an unknown name is an error, as
// from_json does below.
std::optional<DualVolumeAcceptancePhase> dualVolumeAcceptancePhaseFromRaw(std::string_view raw) {
    for (const auto& [phase, name] : kPhases) {
        if (name == raw) return phase;
    }
    return std::nullopt;
}

void to_json(json& j, DualVolumeAcceptancePhase phase) { j = std::string(rawValue(phase)); }

void from_json(const json& j, DualVolumeAcceptancePhase& phase) {
    // Checked first because get_ref on a value of another type would throw the JSON library's own
    // type error instead of JsonError.
    if (!j.is_string()) throw JsonError("DualVolumeAcceptancePhase: expected a string");
    const auto parsed = dualVolumeAcceptancePhaseFromRaw(j.get_ref<const std::string&>());
    // The unknown value is quoted in the message, and phase is assigned only after this check, so
    // it keeps its old value on failure.
    if (!parsed) throw JsonError("DualVolumeAcceptancePhase: unknown value \"" + j.get<std::string>() + "\"");
    phase = *parsed;
}

// ---------------------------------------------------------------------------------
// Errors

DualVolumeAcceptanceError::DualVolumeAcceptanceError(Kind kind, std::optional<MediaTrack> track, std::int64_t size,
                                                     std::string message)
    : kind_(kind), track_(track), size_(size), message_(std::move(message)) {
    // The fallback only gives t a value. The factories pass a track for each kind whose text uses
    // t, and the kinds made without a track never mention it.
    const MediaTrack t = track_.value_or(MediaTrack::photo);
    // The text is composed once, here. There is no default branch, so a new Kind needs its own
    // case or its text_ stays as it was initialised.
    switch (kind_) {
        case Kind::fixtureTrackMismatch:
            text_ = "Для " + trackWord(t) + " выбран файл неподдерживаемого типа.";
            break;
        case Kind::fixtureMetadataIncomplete:
            text_ = "Dropbox metadata для " + trackWord(t) + " не содержит id/rev/size/content_hash.";
            break;
        case Kind::fixtureTooLarge:
            text_ = "Fixture " + trackWord(t) + " слишком большой: " + std::to_string(size_) + " байт.";
            break;
        case Kind::fixtureTooSmall:
            // The 8 MiB is written out in the text and not derived from
            // kSmallestAcceptanceFixtureBytes. If that constant changes, change this text and the
            // invalidFixtureLimit one too.
            text_ = "Fixture " + trackWord(t) + " слишком маленький: " + std::to_string(size_) +
                    " байт; нужно минимум 8 MiB.";
            break;
        case Kind::destinationMissing:
            // The destination texts name the archive through trackLabel, while the fixture texts
            // use the lower-case trackWord inside the sentence.
            text_ = trackLabel(t) + " для acceptance не выбран.";
            break;
        case Kind::wrongVolume:
            text_ = "Для " + trackLabel(t) + " подключён другой volume UUID.";
            break;
        case Kind::protectedLiveVolume:
            text_ = trackLabel(t) +
                    " выбран на диске, который защищён текущей live-очередью или используется как исходная карта. "
                    "Выберите другой внешний диск.";
            break;
        case Kind::diskImageCommand:
            // Must read message_, not the parameter message, which was moved from in the
            // initialiser list.
            text_ = "Не удалось подготовить тестовый sparse volume: " + message_;
            break;
        case Kind::simulatedInvariant:
            text_ = "Simulated dual-volume acceptance не прошёл: " + message_;
            break;
        case Kind::invalidFixtureLimit:
            text_ = "Размер acceptance fixture должен быть от 8 до 512 MiB.";
            break;
        case Kind::confirmationRequired:
            text_ = "До любых fixture writes нужно явное подтверждение пользователя.";
            break;
    }
}

// The factories pair each kind with exactly the data its text needs. A size of 0 or an empty
// message means that the kind does not use it, not that it was measured as such.
DualVolumeAcceptanceError DualVolumeAcceptanceError::fixtureTrackMismatch(MediaTrack track) {
    return {Kind::fixtureTrackMismatch, track, 0, {}};
}
DualVolumeAcceptanceError DualVolumeAcceptanceError::fixtureMetadataIncomplete(MediaTrack track) {
    return {Kind::fixtureMetadataIncomplete, track, 0, {}};
}
// The size travels with the error because the text quotes it in bytes, as it does for
// fixtureTooSmall.
DualVolumeAcceptanceError DualVolumeAcceptanceError::fixtureTooLarge(MediaTrack track, std::int64_t size) {
    return {Kind::fixtureTooLarge, track, size, {}};
}
DualVolumeAcceptanceError DualVolumeAcceptanceError::fixtureTooSmall(MediaTrack track, std::int64_t size) {
    return {Kind::fixtureTooSmall, track, size, {}};
}
DualVolumeAcceptanceError DualVolumeAcceptanceError::destinationMissing(MediaTrack track) {
    return {Kind::destinationMissing, track, 0, {}};
}
DualVolumeAcceptanceError DualVolumeAcceptanceError::wrongVolume(MediaTrack track) {
    return {Kind::wrongVolume, track, 0, {}};
}
DualVolumeAcceptanceError DualVolumeAcceptanceError::protectedLiveVolume(MediaTrack track) {
    return {Kind::protectedLiveVolume, track, 0, {}};
}
// Concerns no single track, so track stays nullopt; the caller's message becomes the end of the
// text.
DualVolumeAcceptanceError DualVolumeAcceptanceError::diskImageCommand(std::string message) {
    return {Kind::diskImageCommand, std::nullopt, 0, std::move(message)};
}
DualVolumeAcceptanceError DualVolumeAcceptanceError::simulatedInvariant(std::string message) {
    return {Kind::simulatedInvariant, std::nullopt, 0, std::move(message)};
}
DualVolumeAcceptanceError DualVolumeAcceptanceError::invalidFixtureLimit() {
    return {Kind::invalidFixtureLimit, std::nullopt, 0, {}};
}
DualVolumeAcceptanceError DualVolumeAcceptanceError::confirmationRequired() {
    return {Kind::confirmationRequired, std::nullopt, 0, {}};
}

// ---------------------------------------------------------------------------------
// Rules

DualVolumeFixtureRequest validateDualVolumeFixtureRequest(std::string_view photoPath, std::string_view videoPath,
                                                          std::int64_t maximumFixtureBytes) {
    // The checks run in a fixed order and the first failure wins: parsing of both paths, photo
    // type, video type, then the limit. If the user swaps the two paths, the error names photo,
    // although both are wrong.
    DualVolumeFixtureRequest request;
    request.photoPath = parseDropboxFilePath(photoPath);
    request.videoPath = parseDropboxFilePath(videoPath);
    // The type is judged on the parsed path, the same value that the request carries on, not on
    // the raw input.
    if (mediaTrackForPath(request.photoPath) != MediaTrack::photo)
        throw DualVolumeAcceptanceError::fixtureTrackMismatch(MediaTrack::photo);
    if (mediaTrackForPath(request.videoPath) != MediaTrack::video)
        throw DualVolumeAcceptanceError::fixtureTrackMismatch(MediaTrack::video);
    // Both ends are allowed: a limit equal to either constant passes, and one byte outside throws.
    // Zero and negative limits fall under the lower bound.
    if (maximumFixtureBytes < kSmallestAcceptanceFixtureBytes || maximumFixtureBytes > kLargestAcceptanceFixtureLimit)
        throw DualVolumeAcceptanceError::invalidFixtureLimit();
    request.maximumFixtureBytes = maximumFixtureBytes;
    return request;
}

DualVolumeFixtureMetadata makeDualVolumeFixtureMetadata(const DropboxEntry& entry, MediaTrack track,
                                                        std::int64_t maximumFixtureBytes) {
    // The dereferences below rely on this check. It asks only whether a value is present: a size
    // of 0 passes here and is then refused as too small, and an empty string is not caught.
    if (!entry.id || !entry.rev || !entry.size || !entry.contentHash || !entry.pathDisplay)
        throw DualVolumeAcceptanceError::fixtureMetadataIncomplete(track);
    // The type is checked again on the path that Dropbox returned, since this function does not
    // see the path the user typed.
    if (mediaTrackForPath(*entry.pathDisplay) != track) throw DualVolumeAcceptanceError::fixtureTrackMismatch(track);
    if (*entry.size < kSmallestAcceptanceFixtureBytes) throw DualVolumeAcceptanceError::fixtureTooSmall(track, *entry.size);
    // A file of exactly the limit passes: with a limit of 16777216 bytes, 16777216 is accepted and
    // 16777217 throws. The limit itself is not checked here; validateDualVolumeFixtureRequest does
    // that.
    if (*entry.size > maximumFixtureBytes) throw DualVolumeAcceptanceError::fixtureTooLarge(track, *entry.size);
    // Built only after every check has passed, so a caller never receives a half-filled record.
    // The values are copied, so the metadata does not depend on the entry's lifetime.
    DualVolumeFixtureMetadata metadata;
    metadata.mediaTrack = track;
    metadata.id = *entry.id;
    metadata.rev = *entry.rev;
    metadata.path = *entry.pathDisplay;
    metadata.size = *entry.size;
    metadata.contentHash = *entry.contentHash;
    return metadata;
}

}  // namespace vandrel
