/*
 * Derives what the destination cards show from plain inputs: state, texts, colour names, layout
 * numbers and the wording for duplicate folders. Nothing is stored between calls. For a track
 * card, trackCardState first settles on a single state, and trackCardLook takes both text and
 * colour from it, so the two always describe the same situation. Missing profiles and overviews
 * come in as null pointers and lead to states or placeholder texts of their own.
 */
#include "ui/sections/DestinationsViewDerivations.h"

#include "support/ByteCountFormat.h"

#include <algorithm>
#include <cmath>

namespace vandrel {

namespace {

constexpr std::string_view kDash = "—";

// A missing photo profile counts as switched off.
bool photoTrackEnabled(const DestinationProfile* photo) { return photo != nullptr && photo->enabled; }

TrackCardState healthState(DestinationHealth health) {
    switch (health) {
    case DestinationHealth::connected:
        return TrackCardState::connected;
    case DestinationHealth::missing:
        return TrackCardState::missing;
    case DestinationHealth::wrongVolume:
        return TrackCardState::wrongVolume;
    case DestinationHealth::readOnly:
        return TrackCardState::readOnly;
    case DestinationHealth::insufficientSpace:
        return TrackCardState::insufficientSpace;
    case DestinationHealth::notConfigured:
        return TrackCardState::healthNotConfigured;
    }
    return TrackCardState::healthNotConfigured;
}

} // namespace

// The order of the checks is the priority. A photo track with a chosen folder but switched off
// gives trackOff even if its overview reports a missing disk; the disk's health counts only after
// everything else has passed. A video track never gives trackOff.
TrackCardState trackCardState(const TrackCardInputs& in) {
    if (in.profile == nullptr || !in.profile->identity)
        return TrackCardState::notConfigured;
    if (in.track == MediaTrack::photo && !photoTrackEnabled(in.photoProfile))
        return TrackCardState::trackOff;
    if (in.overview == nullptr)
        return TrackCardState::configured;
    return healthState(in.overview->health);
}

TrackCardState trackCardState(MediaTrack track, const std::map<MediaTrack, DestinationProfile>& profiles,
                              const std::map<MediaTrack, TrackQueueOverview>& overviews) {
    // Gives a pointer into the map, or null for an absent track. The maps outlive the call below,
    // so the pointers stay valid while they are used.
    const auto entry = [](const auto& map, MediaTrack key) {
        const auto found = map.find(key);
        return found == map.end() ? nullptr : &found->second;
    };
    return trackCardState({track, entry(profiles, track), entry(overviews, track), entry(profiles, MediaTrack::photo)});
}

// Two states read almost alike: notConfigured means the profile has no identity,
// healthNotConfigured comes from the overview's health.
std::string_view trackCardStateText(TrackCardState state) {
    switch (state) {
    case TrackCardState::notConfigured:
        return "Не настроено";
    case TrackCardState::trackOff:
        return "Трек выключен";
    case TrackCardState::configured:
        return "Настроено";
    case TrackCardState::connected:
        return "Подключён";
    case TrackCardState::missing:
        return "Ожидает новый диск";
    case TrackCardState::wrongVolume:
        return "Подключён другой диск";
    case TrackCardState::readOnly:
        return "Диск только для чтения";
    case TrackCardState::insufficientSpace:
        return "Не хватает места";
    case TrackCardState::healthNotConfigured:
        return "Не настроен";
    }
    return "Не настроено";
}

std::string_view trackCardStateColor(TrackCardState state) {
    switch (state) {
    case TrackCardState::trackOff:
        return "textSecondary";
    case TrackCardState::connected:
        return "success";
    // Takes in every other state, also configured, which is given when there is no overview. A
    // newly added state becomes a warning without any hint from the compiler.
    default:
        return "warning";
    }
}

TrackCardLook trackCardLook(const TrackCardInputs& in) {
    const bool photo = in.track == MediaTrack::photo;
    // Null both without a profile and for a profile without an identity, so the lines below need
    // just one test.
    const DestinationIdentity* identity =
        in.profile != nullptr && in.profile->identity ? &*in.profile->identity : nullptr;
    const TrackCardState state = trackCardState(in);
    TrackCardLook look;
    look.title = std::string(archiveName(in.track));
    look.symbol = photo ? "camera.fill" : "video.fill";
    look.stateText = std::string(trackCardStateText(state));
    look.stateColor = std::string(trackCardStateColor(state));
    look.folder = identity ? identity->destinationPath : "Не настроена";
    look.volume = identity ? identity->expectedMountPoint : std::string(kDash);
    look.filesystem = identity ? identity->filesystem : std::string(kDash);
    // Without an overview the queue fields keep their defaults. With one, unknown free space shows
    // a dash, which stays distinct from a known zero.
    if (in.overview != nullptr) {
        const TrackQueueOverview& o = *in.overview;
        look.queueRowsShown = true;
        look.freeText = o.freeBytes ? formatByteCountAtLeastZero(*o.freeBytes) : std::string(kDash);
        look.reservedText = formatByteCountAtLeastZero(o.reservedBytes);
        look.queueText = std::to_string(o.readyProjects) + " готово · " + std::to_string(o.remainingProjects) +
                         " осталось";
        look.currentProject = o.currentProject;
    }
    // Follows the photo profile's switch alone, not the state: a photo card with no profile reads
    // as not configured and still shows the notice.
    look.noticeShown = photo && !photoTrackEnabled(in.photoProfile);
    look.buttonTitle = identity ? "Сменить диск / папку…" : "Выбрать папку…";
    // Joined from two fields filled above, so it has to come after them.
    look.accessibleName = look.title + ", " + look.stateText;
    return look;
}

// Compares volumes, not folders: two different folders on one disk also bring up the warning. A
// track without an identity never does.
bool sameVolumeWarningShown(const DestinationProfile* photo, const DestinationProfile* video) {
    return photo != nullptr && video != nullptr && photo->identity && video->identity &&
           photo->identity->volumeUUID == video->identity->volumeUUID;
}

bool replacementCommitEnabled(bool commitInFlight, bool scanRunning, const std::optional<std::string>& summaryVolume,
                              const std::optional<std::string>& newProfileVolume) {
    // Compares the optionals themselves: one present and one absent differ, while two absent ones
    // are equal.
    return !commitInFlight && !scanRunning && summaryVolume == newProfileVolume;
}

SectionMetrics sectionMetrics(double width) {
    // A width exactly at the limit already gets the roomy values.
    if (width < kCompactBelowWidth)
        return {true, 12, 16};
    return {false, 16, 20};
}

int trackGridColumns(double width, double spacing) {
    // Written as a negation so that NaN, like zero and negative widths, gives one column.
    if (!(width > 0))
        return 1;
    // n columns need n minimum widths and n - 1 gaps; adding one gap to the width makes that a
    // plain division. If the minimum were 300, a width of 950 with spacing 16 would give 966 /
    // 316, so 3 columns taking at least 932.
    const double fit = std::floor((width + spacing) / (kTrackColumnMinimumWidth + spacing));
    // The cap comes before the cast, because converting a huge or infinite double to int is
    // undefined. The lower bound keeps one column when not even one fits.
    return std::max(1, static_cast<int>(std::min(fit, 1000.0)));
}

std::string yearFolderHelpText() {
    return "Год берётся из даты в названии проекта: «2025-11-23 Анна & Максим» → …/RAW video/2025/. Если папка "
           "назначения уже является папкой года (например …/RAW video/2026), дополнительная папка не создаётся. "
           "При выключении проекты сохраняются прямо в выбранную папку.";
}

std::string duplicateCopyStatsText(const DuplicateFolderCopy& copy) {
    return std::to_string(copy.fileCount) + " файлов · " + formatByteCountAtLeastZero(copy.totalBytes) +
           " · захэшировано " + std::to_string(copy.hashedFiles) + " · совпадает с другими копиями " +
           std::to_string(copy.coveredByOthers);
}

DuplicateCopyRow duplicateCopyRow(const DuplicateFolderGroup& group, const DuplicateFolderCopy& copy) {
    DuplicateCopyRow row;
    row.path = copy.path;
    row.stats = duplicateCopyStatsText(copy);
    // The group decides whether this copy may be the only one kept, and the help text follows that
    // same answer.
    row.canKeep = group.canKeepOnly(copy.path);
    row.keepHelp = std::string(row.canKeep ? kKeepAllowedHelp : kKeepRefusedHelp);
    return row;
}

std::string duplicateKeepMessage(std::string_view keepPath) {
    return "Останется: " + std::string(keepPath) +
           ". Ничего не удаляется безвозвратно — копии перемещаются в Корзину этого диска.";
}

} // namespace vandrel
