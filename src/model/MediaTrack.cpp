/*
 * Turns the destination model's enumerations into fixed text and back, sorts files into photo or
 * video by extension, and builds, titles and serialises destination profiles. Each stored name is
 * spelled in a rawValue function, and the JSON writers go through it, so a track or health value
 * written here reads back through the matching FromRaw function. The readers throw JsonError on
 * bad input and assign their target only after everything has parsed. The error factories compose
 * the user's message first and then attach the payload that equality compares.
 */
#include "model/MediaTrack.h"

#include <algorithm>
#include <utility>

#include "support/Numbers.h"
#include "support/Unicode.h"

namespace vandrel {

// ---------------------------------------------------------------------------------
// MediaTrack

std::string_view rawValue(MediaTrack track) {
    switch (track) {
        case MediaTrack::photo: return "photo";
        case MediaTrack::video: return "video";
    }
    // Reached only by a number cast to MediaTrack that matches no enumerator; it then reads as
    // video, which is also the initial track of the records.
    return "video";
}

// The match is exact and case-sensitive: "photo" gives a track, while "Photo" or " photo" gives
// nullopt, which from_json turns into an error.
std::optional<MediaTrack> mediaTrackFromRaw(std::string_view raw) {
    if (raw == "photo") return MediaTrack::photo;
    if (raw == "video") return MediaTrack::video;
    return std::nullopt;
}

// makeDefault stores this text as the display name and displayTitle compares against it. Changing
// the wording would make profiles already stored under the old name show that name literally
// instead of the Russian title.
std::string_view archiveName(MediaTrack track) {
    switch (track) {
        case MediaTrack::photo: return "Photo archive";
        case MediaTrack::video: return "Video archive";
    }
    return "Video archive";
}

void to_json(json& j, MediaTrack track) { j = std::string(rawValue(track)); }

// Both checks come before the assignment, so a caller that catches the JsonError still has its
// previous track.
void from_json(const json& j, MediaTrack& track) {
    if (!j.is_string()) throw JsonError("MediaTrack: expected a string");
    // get_ref borrows the string inside j without copying it; the type check above has to come
    // first, because a non-string would make it throw a different error.
    auto parsed = mediaTrackFromRaw(j.get_ref<const std::string&>());
    if (!parsed) throw JsonError("MediaTrack: unknown value \"" + j.get<std::string>() + "\"");
    track = *parsed;
}

namespace {

// Entries are upper case and without a dot, because mediaTrackForPath upper-cases the extension
// before the search; an entry such as "jpg" or ".JPG" would never match.
constexpr std::array<std::string_view, 15> kPhotoExtensions{
    "CR2", "CR3", "NEF", "ARW", "DNG", "RAF", "ORF", "RW2", "PEF", "SRW", "JPG", "JPEG", "HEIC", "TIF", "TIFF"};
// The sound formats WAV and MP3 belong to the video track. No extension stands in both lists.
constexpr std::array<std::string_view, 11> kVideoExtensions{
    "MOV", "MP4", "MXF", "MTS", "M2TS", "WAV", "MP3", "BRAW", "R3D", "CRM", "ARI"};

// The extension as path functions define it: the part of the last path component
// after its last dot. A leading dot (".profile") names a hidden file, not an extension.
std::string_view pathExtension(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    // Only the last component is searched for a dot, so a dot in a folder name does not count:
    // "day.01/readme" leaves "readme", which has no extension. With the trailing slash already
    // dropped, "day/clip.mov/" still yields "mov".
    auto slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = name.rfind('.');
    // A name that ends in a dot passes this test and gives an empty view from substr, which the
    // caller treats like no extension. For "a.tar.gz" the result is "gz".
    if (dot == std::string_view::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

}  // namespace

// Works on the text of the path alone and never touches the disk, so a folder named "cards.mov" is
// also classed as video.
std::optional<MediaTrack> mediaTrackForPath(std::string_view path) {
    std::string_view ext = pathExtension(path);
    if (ext.empty()) return std::nullopt;
    // The lists are ASCII; any other letter can never match, so ASCII upper-casing suffices.
    std::string upper(ext);
    // The lambda takes unsigned char so that bytes of multi-byte UTF-8 letters are not negative;
    // they fall outside a to z and pass unchanged. "Cr2" becomes "CR2" because 'r' (114) minus 32
    // is 'R' (82).
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c); });
    if (std::find(kPhotoExtensions.begin(), kPhotoExtensions.end(), upper) != kPhotoExtensions.end())
        return MediaTrack::photo;
    if (std::find(kVideoExtensions.begin(), kVideoExtensions.end(), upper) != kVideoExtensions.end())
        return MediaTrack::video;
    return std::nullopt;
}

// ---------------------------------------------------------------------------------
// QueueTrackFilter

std::string_view rawValue(QueueTrackFilter filter) {
    switch (filter) {
        case QueueTrackFilter::overview: return "overview";
        case QueueTrackFilter::photo: return "photo";
        case QueueTrackFilter::video: return "video";
    }
    // An out-of-range value falls back to the view of both tracks, so no track is hidden by it;
    // title() falls back the same way.
    return "overview";
}

// For display only; queueTrackFilterFromRaw does not accept these titles, so a stored choice has
// to use rawValue.
std::string_view title(QueueTrackFilter filter) {
    switch (filter) {
        case QueueTrackFilter::overview: return "Обзор";
        case QueueTrackFilter::photo: return "Фото";
        case QueueTrackFilter::video: return "Видео";
    }
    return "Обзор";
}

std::optional<QueueTrackFilter> queueTrackFilterFromRaw(std::string_view raw) {
    if (raw == "overview") return QueueTrackFilter::overview;
    if (raw == "photo") return QueueTrackFilter::photo;
    if (raw == "video") return QueueTrackFilter::video;
    return std::nullopt;
}

// ---------------------------------------------------------------------------------
// DestinationProfile

std::string DestinationProfile::idFor(MediaTrack track) { return "destination:" + std::string(rawValue(track)); }

// The id, track and name all derive from the one argument, which keeps them consistent. Without an
// identity the profile is still marked enabled, so enabled alone does not mean that a destination
// has been chosen.
DestinationProfile DestinationProfile::makeDefault(MediaTrack track, std::optional<DestinationIdentity> identity) {
    DestinationProfile profile;
    profile.id = idFor(track);
    profile.mediaTrack = track;
    profile.displayName = std::string(archiveName(track));
    profile.identity = std::move(identity);
    profile.enabled = true;
    profile.tempOverheadBytes = kDefaultTempOverheadBytes;
    profile.earlyWarningHours = kDefaultEarlyWarningHours;
    return profile;
}

// Trimming comes before the comparison, so " Video archive " on a video profile still becomes
// "Видеоархив". Only the profile's own track counts: a video profile named "Photo archive" keeps
// that name.
std::string DestinationProfile::displayTitle() const {
    std::string name = unicode::trimmed(displayName);
    if (!name.empty() && name != archiveName(mediaTrack)) return name;
    return mediaTrack == MediaTrack::video ? "Видеоархив" : "Фотоархив";
}

void to_json(json& j, const DestinationProfile& value) {
    j = json::object();
    j["id"] = value.id;
    j["mediaTrack"] = value.mediaTrack;
    j["displayName"] = value.displayName;
    // The key is left out rather than written as null; the reader accepts either form as no
    // identity.
    if (value.identity) j["identity"] = *value.identity;
    j["enabled"] = value.enabled;
    j["tempOverheadBytes"] = value.tempOverheadBytes;
    j["earlyWarningHours"] = value.earlyWarningHours;
}

void from_json(const json& j, DestinationProfile& value) {
    if (!j.is_object()) throw JsonError("DestinationProfile: expected an object");
    // Everything is read into a local profile and moved out at the end, so a missing key or a bad
    // track leaves the caller's profile untouched.
    DestinationProfile out;
    // The id is taken as stored and is not recomputed from mediaTrack or compared with idFor.
    out.id = jsonutil::requireString(j, "id");
    out.mediaTrack = jsonutil::require(j, "mediaTrack").get<MediaTrack>();
    out.displayName = jsonutil::requireString(j, "displayName");
    if (auto it = j.find("identity"); it != j.end() && !it->is_null()) out.identity = it->get<DestinationIdentity>();
    out.enabled = jsonutil::requireBool(j, "enabled");
    out.tempOverheadBytes = jsonutil::requireInt(j, "tempOverheadBytes");
    out.earlyWarningHours = jsonutil::requireInt(j, "earlyWarningHours");
    value = std::move(out);
}

// ---------------------------------------------------------------------------------
// DestinationHealth

std::string_view rawValue(DestinationHealth health) {
    switch (health) {
        case DestinationHealth::connected: return "connected";
        case DestinationHealth::missing: return "missing";
        case DestinationHealth::wrongVolume: return "wrongVolume";
        case DestinationHealth::readOnly: return "readOnly";
        case DestinationHealth::insufficientSpace: return "insufficientSpace";
        case DestinationHealth::notConfigured: return "notConfigured";
    }
    // A value outside the enumeration reads as notConfigured, never as connected, so it cannot
    // make a destination look usable.
    return "notConfigured";
}

// Compares against rawValue of each listed case, so every spelling exists once. A new health value
// must be added to this list as well as to rawValue; otherwise it could be written to JSON but
// would be rejected on reading.
std::optional<DestinationHealth> destinationHealthFromRaw(std::string_view raw) {
    for (auto h : {DestinationHealth::connected, DestinationHealth::missing, DestinationHealth::wrongVolume,
                   DestinationHealth::readOnly, DestinationHealth::insufficientSpace,
                   DestinationHealth::notConfigured}) {
        if (rawValue(h) == raw) return h;
    }
    return std::nullopt;
}

void to_json(json& j, DestinationHealth health) { j = std::string(rawValue(health)); }

void from_json(const json& j, DestinationHealth& health) {
    if (!j.is_string()) throw JsonError("DestinationHealth: expected a string");
    auto parsed = destinationHealthFromRaw(j.get_ref<const std::string&>());
    if (!parsed) throw JsonError("DestinationHealth: unknown value \"" + j.get<std::string>() + "\"");
    health = *parsed;
}

// ---------------------------------------------------------------------------------
// Small records

std::string PendingDestinationRetarget::identifier() const {
    // The new profile is not part of the identifier: two pending changes of the same track away
    // from the same volume share it, even when their targets differ. For track video and volume
    // "A1" it is "video:A1".
    return std::string(rawValue(mediaTrack)) + ":" + oldVolumeUUID;
}

// ---------------------------------------------------------------------------------
// MultiDestinationError

MultiDestinationError::MultiDestinationError(Kind kind, std::string text)
    : kind_(kind), text_(std::move(text)) {}

// The constructor takes just the kind and the text; the payload is filled in afterwards, here and
// in the factories below. track() is meaningful for this kind only, since the others leave it at
// its initial video.
MultiDestinationError MultiDestinationError::destinationNotConfigured(MediaTrack track) {
    MultiDestinationError e(Kind::destinationNotConfigured,
                            std::string(archiveName(track)) +
                                " не настроен. Выберите точную папку на внешнем диске.");
    e.track_ = track;
    return e;
}

MultiDestinationError MultiDestinationError::staleProjectSize(std::string project) {
    MultiDestinationError e(Kind::staleProjectSize,
                            "Размер «" + project + "» неизвестен или устарел. Обновите read-only inventory.");
    // The move has to follow the construction of e, because the message is built from project;
    // moving earlier could leave the quoted name empty. The other factories with a project keep
    // the same order.
    e.project_ = std::move(project);
    return e;
}

// The byte counts are kept as numbers besides being formatted into the text, so callers can use
// requiredBytes() and freeBytes() without parsing the message. No comparison of the two is made
// here.
MultiDestinationError MultiDestinationError::insufficientSpace(std::string project, std::int64_t required,
                                                               std::int64_t free) {
    MultiDestinationError e(Kind::insufficientSpace, "«" + project + "» не начат: требуется " +
                                                         numbers::formatInt(required) + " байт, свободно " +
                                                         numbers::formatInt(free) + ".");
    e.project_ = std::move(project);
    e.required_ = required;
    e.free_ = free;
    return e;
}

MultiDestinationError MultiDestinationError::partialProjectCannotRetarget(std::string project) {
    MultiDestinationError e(Kind::partialProjectCannotRetarget,
                            "«" + project + "» уже начат и не может быть молча разделён между дисками.");
    e.project_ = std::move(project);
    return e;
}

MultiDestinationError MultiDestinationError::replacementDurableCheckpoint(std::string project) {
    MultiDestinationError e(Kind::replacementDurableCheckpoint,
                            "«" + project +
                                "» содержит незавершённые записанные байты. Эту задачу нельзя переносить "
                                "между дисками автоматически.");
    e.project_ = std::move(project);
    return e;
}

MultiDestinationError MultiDestinationError::replacementVerifiedFilesMissing(std::string project) {
    MultiDestinationError e(Kind::replacementVerifiedFilesMissing,
                            "На новом диске не подтверждены все ранее проверенные файлы проекта «" + project +
                                "».");
    e.project_ = std::move(project);
    return e;
}

MultiDestinationError MultiDestinationError::retargetRequiresManagerConfirmation() {
    return MultiDestinationError(Kind::retargetRequiresManagerConfirmation,
                                 "Смена destination требует отдельного подтверждения менеджера.");
}

MultiDestinationError MultiDestinationError::sameVolumeBusy() {
    return MultiDestinationError(
        Kind::sameVolumeBusy,
        "Photo и Video используют один physical volume; операции выполняются последовательно.");
}

MultiDestinationError MultiDestinationError::replacementSameVolume() {
    return MultiDestinationError(Kind::replacementSameVolume,
                                 "Новый архивный диск должен иметь другой UUID.");
}

MultiDestinationError MultiDestinationError::replacementScanRequired() {
    return MultiDestinationError(Kind::replacementScanRequired,
                                 "Сначала выполните полную проверку нового диска против прежнего архива.");
}

// The text is not compared, because it follows from the kind and payload. Two insufficientSpace
// errors for one project differ as soon as their free bytes differ.
bool MultiDestinationError::operator==(const MultiDestinationError& other) const noexcept {
    if (kind_ != other.kind_) return false;
    switch (kind_) {
        case Kind::destinationNotConfigured: return track_ == other.track_;
        case Kind::insufficientSpace:
            return project_ == other.project_ && required_ == other.required_ && free_ == other.free_;
        case Kind::staleProjectSize:
        case Kind::partialProjectCannotRetarget:
        case Kind::replacementDurableCheckpoint:
        case Kind::replacementVerifiedFilesMissing: return project_ == other.project_;
        // Covers the four kinds without a payload, where an equal kind is enough. A new kind that
        // carries data needs its own case above, or errors with different data would compare
        // equal.
        default: return true;
    }
}

void to_json(json& j, const PendingDestinationRetarget& value) {
    j = json::object();
    j["mediaTrack"] = value.mediaTrack;
    j["oldVolumeUUID"] = value.oldVolumeUUID;
    // Nested through the profile's own to_json, so an absent identity is omitted here too.
    j["newProfile"] = value.newProfile;
}

void to_json(json& j, const ArchiveVolumeReplacementResult& value) {
    j = json::object();
    j["mediaTrack"] = value.mediaTrack;
    j["oldVolumeUUID"] = value.oldVolumeUUID;
    j["newVolumeUUID"] = value.newVolumeUUID;
    j["verifiedScanID"] = value.verifiedScanID;
    // The job lists are written even when empty, as [], so a reader finds both keys in every
    // result.
    j["migratedJobIDs"] = value.migratedJobIDs;
    j["blockedJobIDs"] = value.blockedJobIDs;
    j["verifiedOnNewVolumeFiles"] = value.verifiedOnNewVolumeFiles;
    j["redownloadFiles"] = value.redownloadFiles;
}

}  // namespace vandrel
