#pragma once
// What the destinations screen of the layout by sections shows and enables, decided from
// plain values of the model (Qt-free pure functions; nothing is cached):
// DestinationsViewPresenter feeds the track cards, the year folders' box, the duplicate
// folders, the same-volume warning and the other-disk box from these; the QML recomputes
// none of it.
//
// Counts are plain digits; byte counts are formatByteCountAtLeastZero.
#include "model/ArchiveVolume.h"
#include "model/CapacityForecast.h"
#include "model/MediaTrack.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vandrel {

// ---- Track cards -------------------------------------------------------------------------

// What a card reads of the model: its track's profile and queue overview (absent when the
// model holds none) and the photo track's profile (for the photo card's switched-off state).
struct TrackCardInputs {
    MediaTrack track = MediaTrack::photo;
    const DestinationProfile* profile = nullptr;
    const TrackQueueOverview* overview = nullptr;
    const DestinationProfile* photoProfile = nullptr;
};

// The card's state, the first that holds: no identity; the photo card with the photo track
// not enabled (no photo profile, or one with `enabled` false); no overview; else the
// overview's health.
enum class TrackCardState {
    notConfigured,
    trackOff,
    configured,
    connected,
    missing,
    wrongVolume,
    readOnly,
    insufficientSpace,
    healthNotConfigured,
};
TrackCardState trackCardState(const TrackCardInputs& in);
// The state of a track's card from the model's profiles and queue overviews by track.
TrackCardState trackCardState(MediaTrack track, const std::map<MediaTrack, DestinationProfile>& profiles,
                              const std::map<MediaTrack, TrackQueueOverview>& overviews);
// "Не настроено", "Трек выключен", "Настроено", "Подключён", "Ожидает новый диск", "Подключён
// другой диск", "Диск только для чтения", "Не хватает места", "Не настроен".
std::string_view trackCardStateText(TrackCardState state);
// The chip's colour token: "warning" without an identity, "textSecondary" for a switched-off
// photo track, "success" when connected, "warning" in every other case.
std::string_view trackCardStateColor(TrackCardState state);

struct TrackCardLook {
    std::string title;        // "Photo archive" / "Video archive"
    std::string symbol;       // "camera.fill" / "video.fill"
    std::string stateText;
    std::string stateColor;   // a theme colour token
    std::string folder;       // the destination path, else "Не настроена"
    std::string volume;       // the expected mount point, else "—"
    std::string filesystem;   // else "—"
    bool queueRowsShown = false;  // an overview is present
    std::string freeText;     // the free bytes, "—" when not measured
    std::string reservedText;
    std::string queueText;    // "N готово · M осталось"
    std::optional<std::string> currentProject;
    bool noticeShown = false; // the photo card while the photo track is not enabled
    std::string buttonTitle;  // by the identity alone
    std::string accessibleName;  // the title, ", " and the state text
    bool operator==(const TrackCardLook&) const = default;
};
TrackCardLook trackCardLook(const TrackCardInputs& in);

inline constexpr std::string_view kTrackOffNotice = "Photo выключено. Video продолжает работать независимо.";

// ---- Screen -------------------------------------------------------------------------------

// Both tracks have a profile with an identity and the two volume UUIDs are the same text.
// Whether a profile is enabled does not count.
bool sameVolumeWarningShown(const DestinationProfile* photo, const DestinationProfile* video);

// "2. Завершить замену": neither a commit nor a scan running, and the last summary's volume
// the new profile's (both optional; two absent ones are equal).
bool replacementCommitEnabled(bool commitInFlight, bool scanRunning, const std::optional<std::string>& summaryVolume,
                              const std::optional<std::string>& newProfileVolume);

// The column's spacing and inset by the width offered to the scroll area: below 1050
// compact (12 and 16), else 16 and 20.
struct SectionMetrics {
    bool compact = false;
    int spacing = 16;
    int padding = 20;
    bool operator==(const SectionMetrics&) const = default;
};
SectionMetrics sectionMetrics(double width);
inline constexpr double kCompactBelowWidth = 1050;
// The track grid's columns: as many of at least 360 as fit in `width` with `spacing` between
// them, at least one.
int trackGridColumns(double width, double spacing);
inline constexpr double kTrackColumnMinimumWidth = 360;

// The year folders' help with the sample project title "Анна & Максим".
std::string yearFolderHelpText();

// ---- Duplicate folders --------------------------------------------------------------------

// "N файлов · <bytes> · захэшировано H · совпадает с другими копиями C".
std::string duplicateCopyStatsText(const DuplicateFolderCopy& copy);

struct DuplicateCopyRow {
    std::string path;
    std::string stats;
    bool canKeep = false;  // the group's canKeepOnly for this copy
    std::string keepHelp;
    bool operator==(const DuplicateCopyRow&) const = default;
};
DuplicateCopyRow duplicateCopyRow(const DuplicateFolderGroup& group, const DuplicateFolderCopy& copy);
inline constexpr std::string_view kKeepAllowedHelp = "Остальные копии будут перемещены в Корзину.";
inline constexpr std::string_view kKeepRefusedHelp =
    "Есть различия или не все файлы захэшированы — выполните полное сканирование HDD и сравните папки в файловом "
    "менеджере.";
// The confirmation's message: "Останется: <path>. Ничего не удаляется безвозвратно — копии
// перемещаются в Корзину этого диска." (its title is keepConfirmTitle, CatalogDerivations.h).
std::string duplicateKeepMessage(std::string_view keepPath);

} // namespace vandrel
