#pragma once
// Named pieces of state of the settings screen's speed, launch, maintenance and updates cards,
// seeded into a scripted model; a state is a "+"-joined list of them ("photoDisk+storage").
//   photoDisk      a photo disk chosen, none for video
//   bothDisks      a disk chosen for each track
//   quickCheck     a quick check running
//   storage        a storage report with three copies (the oldest 1 May 2024) and a
//                  compaction result line
//   noCopies       a storage report without copies
//   restoreDone    a finished reconciliation's result; restoreFailed: its failure text
//   revalidated    a background re-check summary and its time
//   launch         start at login and keep-awake on, continuation off
//   custom         the own speed "12,5" chosen and in force
//   feed           the update feed address "https://updates.example/feed.json"
//   offer          a verified offer 1.4.0 build 57 with release notes; offerBare: no notes,
//                  no build; downloading: 1.4.0 being downloaded; failed: a refused address
//   longTexts      5,000-character reconciliation and compaction messages
// The calls log starts empty after seeding.
#include <sstream>
#include <string>
#include <string_view>

#include "ScriptedAppModel.h"
#include "support/Time.h"

namespace vandrel::test {

inline DestinationProfile settingsProfile(MediaTrack track, bool withDisk) {
    DestinationProfile profile;
    profile.id = "destination:" + std::string(rawValue(track));
    profile.mediaTrack = track;
    profile.displayName = track == MediaTrack::photo ? "Фото 03" : "Видео 07";
    if (withDisk) {
        DestinationIdentity identity;
        identity.volumeUUID = track == MediaTrack::photo ? "PHOTO-UUID" : "VIDEO-UUID";
        identity.destinationPath = "/media/" + profile.displayName;
        profile.identity = identity;
    }
    return profile;
}

// False for an unknown piece.
inline bool seedSettingsSystemPiece(ScriptedAppModel& m, std::string_view piece) {
    const auto at = [](const char* iso) { return parseIso8601(iso).value(); };
    UpdateCandidate candidate{"1.4.0", "https://updates.example/download", "https://updates.example/p.tar", "00",
                              "Исправлено продолжение после отключения диска.", 57};
    if (piece == "photoDisk" || piece == "bothDisks") {
        m.setDestinationProfiles({{MediaTrack::photo, settingsProfile(MediaTrack::photo, true)},
                                  {MediaTrack::video, settingsProfile(MediaTrack::video, piece == "bothDisks")}});
    } else if (piece == "quickCheck") {
        m.setLocalArchiveQuickCheckRunning(true);
    } else if (piece == "storage" || piece == "noCopies") {
        StorageReport report;
        report.databaseBytes = 412'000'000;
        report.databaseFreeBytes = 38'000'000;
        report.walBytes = 4'000'000;
        if (piece == "storage") {
            report.backups = {{"/backups/vandrel-pre-volume-replacement-3", 120'000'000, at("2025-01-15T13:30:00Z")},
                              {"/backups/vandrel-pre-volume-replacement-2", 118'000'000, at("2024-12-31T23:59:00Z")},
                              {"/backups/Vandrel-0.15.25.app-backup", 95'000'000, at("2024-05-01T09:05:00Z")}};
            m.setDatabaseCompactMessage(std::string("Убирать нечего — база уже компактна."));
        }
        m.setStorageReport(report);
    } else if (piece == "restoreDone") {
        m.setCatalogRestoreMessage(std::string("Каталог и очередь согласованы: повторно качать нечего."));
    } else if (piece == "restoreFailed") {
        m.setCatalogRestoreMessage(std::string("Не удалось восстановить отметки из каталога: база занята"));
    } else if (piece == "revalidated") {
        LocalArchiveRevalidationSummary summary;
        summary.checkedFiles = 1234;
        summary.missingFiles = 2;
        summary.changedFiles = 1;
        summary.offlineVolumeFiles = 310;
        m.setLocalArchiveLastRevalidation(summary);
        m.setLocalArchiveLastRevalidatedAt(at("2024-05-01T09:05:00Z"));
    } else if (piece == "launch") {
        m.setLaunchAtLogin(true);
        m.setPreventSleepValue(true);
    } else if (piece == "custom") {
        m.setBandwidthChoice("custom");
        m.setCustomBandwidthMbps("12,5");
        m.setConfiguredBandwidthMbps(12.5);
    } else if (piece == "feed") {
        m.setUpdateFeedURL("https://updates.example/feed.json");
    } else if (piece == "offer") {
        m.setUpdateState(update_check::Available{candidate});
    } else if (piece == "offerBare") {
        candidate.releaseNotes.reset();
        candidate.build.reset();
        m.setUpdateState(update_check::Available{candidate});
    } else if (piece == "downloading") {
        m.setUpdateState(update_check::Downloading{"1.4.0"});
    } else if (piece == "failed") {
        m.setUpdateState(update_check::Failed{"Укажите HTTPS URL небольшого update manifest."});
    } else if (piece == "longTexts") {
        std::string restore = "Не удалось восстановить отметки из каталога: ";
        std::string compact = "Не удалось: ";
        while (restore.size() < 5000) restore += "длинное объяснение причины ";
        while (compact.size() < 5000) compact += "ещё одна подробность ";
        m.setCatalogRestoreMessage(restore);
        m.setDatabaseCompactMessage(compact);
    } else {
        return false;
    }
    return true;
}

// False when a piece is unknown.
inline bool seedSettingsSystemState(ScriptedAppModel& m, const std::string& state) {
    std::istringstream pieces(state);
    std::string piece;
    bool known = true;
    while (std::getline(pieces, piece, '+')) {
        if (!piece.empty() && !seedSettingsSystemPiece(m, piece)) known = false;
    }
    m.clearCalls();
    return known;
}

}  // namespace vandrel::test
