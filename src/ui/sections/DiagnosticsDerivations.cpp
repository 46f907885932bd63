/*
 * Turns plain model values into the texts, symbols, tones and yes/no answers that the diagnostics
 * views show. The functions keep no state and change nothing, so they can be called in any order
 * and as often as wanted. Most pick a fixed text by phase or by the stored result string, where
 * only the exact word "passed" gives the success form. The rest assemble a line from a path and a
 * byte count, with the number formatting and path shortening left to shared helpers. Missing input
 * arrives as a null pointer or an empty optional and gives an empty text, an unfilled group or
 * false.
 */
#include "ui/sections/DiagnosticsDerivations.h"

#include "model/DisplayTexts.h"
#include "support/ByteCountFormat.h"
#include "support/Unicode.h"
#include "ui/sections/SectionDerivations.h"
#include "ui/sections/SettingsViewDerivations.h"

namespace vandrel {

namespace {

constexpr std::string_view kDriveSymbol = "externaldrive.connected.to.line.below";

}  // namespace

// The parser reports a bad path by throwing, so its result is dropped and only whether it threw
// counts. Catching everything keeps exceptions out of the caller that is merely deciding whether a
// button is enabled.
bool acceptsDropboxFilePath(std::string_view text) {
    try {
        parseDropboxFilePath(text);
        return true;
    } catch (...) {
        return false;
    }
}

bool acceptanceTestEnabled(bool running, bool dropboxConnected, bool inventoryEmpty, std::string_view path,
                           const DropboxPathCheck& accepts) {
    // Tested first so that the path is not parsed while the button would be disabled anyway.
    if (running || !dropboxConnected || inventoryEmpty) return false;
    return accepts(path);
}

std::string acceptanceTestTitle(bool running) {
    return running ? "Проверяем…" : "Запустить bounded Range/resume/hash test";
}

ToneLine acceptanceResultLine(std::string_view result) {
    if (result == "passed") return {"Range/resume/size/content_hash: пройдено", "checkmark.seal.fill", "success"};
    return {"Проверка не завершена", "exclamationmark.triangle.fill", "warning"};
}

// An absent optional compares unequal to the literal, so no report and a report with another
// result both give false.
bool diskCheckShown(const std::optional<std::string>& reportResult) { return reportResult == "passed"; }

ToneLine diskCheckLine(const PhysicalAcceptanceStatus& status) {
    return {status.message, std::string(physicalAcceptanceSymbol(status.phase)),
            status.phase == PhysicalAcceptancePhase::passed ? "success" : "warning"};
}

bool diskCheckButtonShown(PhysicalAcceptancePhase phase) {
    return phase == PhysicalAcceptancePhase::notStarted || phase == PhysicalAcceptancePhase::failed ||
           phase == PhysicalAcceptancePhase::waitingForDisk;
}

ToneLine wizardHeadline(DualVolumeAcceptancePhase phase) {
    const std::string drive(kDriveSymbol);
    switch (phase) {
        case DualVolumeAcceptancePhase::selectDestinations:
            return {"1. Выберите два тестовых диска", drive, "textPrimary"};
        case DualVolumeAcceptancePhase::selectFixtures:
            return {"2. Выберите два маленьких Dropbox-файла", drive, "textPrimary"};
        case DualVolumeAcceptancePhase::readyForConfirmation:
            return {"3. Проверьте план и подтвердите запись", drive, "textPrimary"};
        case DualVolumeAcceptancePhase::running:
            return {"Проверка двух дисков выполняется", drive, "textPrimary"};
        case DualVolumeAcceptancePhase::passed:
            return {"Проверка двух дисков пройдена", "checkmark.seal.fill", "success"};
        // Leaves the switch for the shared return below, which also gives a headline to a value
        // outside the named phases.
        case DualVolumeAcceptancePhase::failed:
            break;
    }
    return {"Проверка остановлена безопасно", drive, "textPrimary"};
}

std::string destinationTrackName(MediaTrack track) {
    return track == MediaTrack::photo ? "Photo archive" : "Video archive";
}

std::string metadataTrackName(MediaTrack track) { return track == MediaTrack::photo ? "Фото" : "Видео"; }

DestinationGroup destinationGroup(const AcceptanceDestinationPreflight* preflight) {
    DestinationGroup group;
    // The untouched group has chosen false and empty texts and tone; DualAcceptancePresenter
    // replaces the empty tone with "textSecondary".
    if (!preflight) return group;
    group.chosen = true;
    group.path = preflight->destinationPath;
    group.details = preflight->filesystem + " • " + formatByteCountAtLeastZero(preflight->freeBytes) + " свободно";
    group.state = preflight->writable
                      ? ToneLine{"Read-only preflight готов; тестовый файл ещё не создавался.", "checkmark.circle", "success"}
                      : ToneLine{"Папка недоступна для записи.", "exclamationmark.triangle", "warning"};
    return group;
}

bool sameVolumeWarningShown(const std::optional<std::string>& photoVolumeUUID,
                            const std::optional<std::string>& videoVolumeUUID) {
    // Presence is tested before the values are read: a track without a destination must neither be
    // dereferenced nor count as equal to another absent one.
    return photoVolumeUUID && videoVolumeUUID && *photoVolumeUUID == *videoVolumeUUID;
}

bool isBlankPath(std::string_view path) { return unicode::trimmed(path).empty(); }

std::string fixtureHint(bool ready, std::string_view photoPath, std::string_view videoPath) {
    if (ready) return "";
    // The path hint wins over the destination hint, so with one path blank and no folder chosen
    // the user is told about the path first.
    if (isBlankPath(photoPath) || isBlankPath(videoPath))
        return "Для проверки нужны оба точных path: Photo и Video. Нажмите автоподбор выше или заполните "
               "отсутствующее поле.";
    return "Сначала выберите обе destination-папки и дождитесь зелёного preflight.";
}

std::string estimateLine(const std::optional<std::int64_t>& bytes) {
    // Only an absent estimate hides the line; an estimate of 0 is still shown as a size.
    if (!bytes) return "";
    return "Оценка по последнему read-only inventory: " + formatByteCountAtLeastZero(*bytes);
}

std::string metadataRow(const DualVolumeFixtureMetadata& metadata) {
    // A view into the metadata's own string, narrowed without copying. Trailing slashes go first,
    // or the last component would come out empty: "/Trip/a.jpg/" becomes "/Trip/a.jpg" and then
    // "a.jpg". A path with no slash is used whole.
    std::string_view path = metadata.path;
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return std::string(name) + " • " + formatByteCountAtLeastZero(metadata.size);
}

ToneLine dualResultLine(std::string_view result) {
    if (result == "passed") return {"Оба fixtures загружены и проверены", "checkmark.seal.fill", "success"};
    return {"Проверка не завершена", "xmark.octagon.fill", "warning"};
}

std::string dualResultSizes(const DualVolumeAcceptanceReport& report) {
    return "Photo: " + formatByteCountAtLeastZero(report.photo.fixtureBytes) +
           " • Video: " + formatByteCountAtLeastZero(report.video.fixtureBytes);
}

std::string acceptanceProfileNote(const std::optional<std::string>& xdgDataHome, std::string_view home) {
    return "Профиль: " + shownDataHomePath(xdgDataHome, home, "VandrelAcceptance/dual-volume-v0.9.2.sqlite3");
}

}  // namespace vandrel
