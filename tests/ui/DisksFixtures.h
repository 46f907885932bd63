#pragma once
// Disks screen states on a scripted model, shared by the presenter tests, the Quick Test, the
// screenshots and the benchmark. The volumes the screen reads are simulated folders under a
// caller's temporary folder: disk A ("A-UUID", 2 TB with 250 GB free) is plugged there.
//
// States: "empty"; "overview" (A: local, mounted, the photo track's disk, scanned, low on
// space with a forecast of 3 shoots; B: local, exFAT, the video track's disk, not mounted; C:
// local and in the catalog, never scanned, with a content notice; D: in the catalog only;
// E: retired in the catalog; F: replaced, local); "unknownDisk" and "changedDisk" (the
// overview with the banner; changedDisk with a copy check result of the new disk);
// "longNames" (300-character Cyrillic names and stickers).
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "ScriptedAppModel.h"
#include "platform/SimulatedVolumes.h"
#include "support/Unicode.h"

namespace vandrel::test {

inline constexpr std::int64_t kDiskATotal = 2'000'000'000'000;
inline constexpr std::int64_t kDiskAFree = 250'000'000'000;

inline std::shared_ptr<platform::SimulatedVolumes> disksVolumes(const std::filesystem::path& root) {
    auto volumes = std::make_shared<platform::SimulatedVolumes>();
    platform::SimulatedVolume a;
    a.volumeUUID = "A-UUID";
    a.mountPoint = root / "ARCHIVE 01";
    a.freeBytes = kDiskAFree;
    a.totalBytes = kDiskATotal;
    volumes->add(a);
    return volumes;
}

// A volume layer that runs `beforeRead` (a wait, a sleep; may be empty) before each mounted-
// volume and resource read of `inner`, to show that slow reads never hold the GUI thread.
struct HeldVolumes : platform::VolumeInfo {
    std::shared_ptr<platform::VolumeInfo> inner;
    std::function<void()> beforeRead;
    void hold() const {
        if (beforeRead) beforeRead();
    }
    platform::VolumeResourceValues resourceValues(const std::filesystem::path& path) override {
        hold();
        return inner->resourceValues(path);
    }
    std::vector<platform::MountedVolume> mountedVolumes() override {
        hold();
        return inner->mountedVolumes();
    }
    bool isWritable(const std::filesystem::path& path) override { return inner->isWritable(path); }
    std::int64_t freeBytes(const std::filesystem::path& path) override { return inner->freeBytes(path); }
    std::optional<platform::DeviceCharacteristics> deviceCharacteristics(const std::string& mountPoint,
                                                                         const std::string& uuid) override {
        return inner->deviceCharacteristics(mountPoint, uuid);
    }
};

inline ArchiveVolumeSnapshot diskRecord(std::string uuid, std::string name, std::optional<std::string> sticker,
                                        std::string mountPath, std::string fs = "ext4") {
    ArchiveVolumeSnapshot v;
    v.volumeUUID = std::move(uuid);
    v.displayName = std::move(name);
    v.stickerNumber = std::move(sticker);
    v.mountPath = std::move(mountPath);
    v.filesystem = std::move(fs);
    return v;
}

inline DestinationProfile diskProfile(MediaTrack track, const std::string& uuid, const std::string& mountPoint,
                                      const std::string& fs = "ext4") {
    DestinationIdentity identity;
    identity.volumeUUID = uuid;
    identity.expectedMountPoint = mountPoint;
    identity.destinationPath = mountPoint + "/Архив";
    identity.filesystem = fs;
    return DestinationProfile::makeDefault(track, identity);
}

inline SharedCatalogVolume catalogDisk(std::string uuid, std::string name, std::optional<std::string> sticker,
                                       int projects, bool retired = false) {
    SharedCatalogVolume v;
    v.volumeUUID = std::move(uuid);
    v.displayName = std::move(name);
    v.stickerNumber = std::move(sticker);
    v.retired = retired;
    for (int i = 0; i < projects; ++i)
        v.projects.push_back({"Съёмка " + std::to_string(i), "2024/" + std::to_string(i), std::to_string(100 + i),
                              "1000", "2024-0" + std::to_string(1 + i % 9) + "-15T10:00:00Z"});
    return v;
}

// False for an unknown state. `root` is where disk A is mounted (disksVolumes(root)).
// The model logs the disks screen's commands from now on.
inline bool seedDisksState(ScriptedAppModel& m, std::string_view state, const std::filesystem::path& root) {
    m.logDiskCommands();
    if (state == "empty") return true;
    const bool known = state == "overview" || state == "unknownDisk" || state == "changedDisk" || state == "longNames";
    if (!known) return false;
    const std::string mountA = (root / "ARCHIVE 01").string();
    auto a = diskRecord("A-UUID", "Фотоархив", "01 photo", mountA);
    a.presentFiles = 48'210;
    a.presentBytes = 1'620'000'000'000;
    a.matchedCloudFiles = 48'000;
    a.lastScanCompletedAt = m.clock().now() - std::chrono::hours(26);
    auto b = diskRecord("B-UUID", "Видео 2024", "02 video", "/media/u/VIDEO 02", "exfat");
    b.presentFiles = 9'120;
    b.presentBytes = 3'400'000'000'000;
    b.matchedCloudFiles = 9'000;
    b.lastScanCompletedAt = m.clock().now() - std::chrono::hours(24 * 9);
    auto c = diskRecord("C-UUID", "Старые съёмки", "03 photo+finals", "/media/u/OLD 03");
    auto f = diskRecord("F-UUID", "Сломанный", "05 video", "/media/u/BROKEN");
    f.presentFiles = 2'345;
    f.presentBytes = 800'000'000'000;
    if (state == "longNames") {
        // 300 characters (not bytes) of Cyrillic words.
        std::u32string words;
        while (words.size() < 300) words += U"Очень длинное имя ";
        const std::string longName = unicode::fromUtf32(words.substr(0, 300));
        a.displayName = longName;
        a.stickerNumber = "01 " + longName;
        c.displayName = longName;
        f.displayName = longName;
    }
    m.setArchiveVolumes({a, b, c, f});
    m.setSharedCatalogVolumes({catalogDisk("C-UUID", "Старые съёмки", "03 photo", 4),
                               catalogDisk("D-UUID", "Коробка", "04 video", 3),
                               catalogDisk("E-UUID", "Выбывший", "06", 2, true)});
    m.setReplacedVolumeUUIDs({"F-UUID"});
    m.setMountedVolumeUUIDs({"A-UUID"});
    m.setDestinationProfiles({{MediaTrack::photo, diskProfile(MediaTrack::photo, "A-UUID", mountA)},
                              {MediaTrack::video, diskProfile(MediaTrack::video, "B-UUID", "/media/u/VIDEO 02", "exfat")}});
    AppModel::OverviewsByTrack overviews;
    overviews[MediaTrack::photo].mediaTrack = MediaTrack::photo;
    overviews[MediaTrack::photo].freeBytes = kDiskAFree;
    m.setTrackQueueOverviews(overviews);
    AppModel::ForecastsByTrack forecasts;
    forecasts[MediaTrack::photo].fittingProjectIDs = {"p1", "p2", "p3"};
    m.setCapacityForecasts(forecasts);
    std::vector<ProjectArchiveLocation> locations;
    for (int i = 0; i < 12; ++i) {
        ProjectArchiveLocation l;
        l.projectID = "p" + std::to_string(i);
        l.mediaTrack = MediaTrack::photo;
        l.volumeUUID = "A-UUID";
        locations.push_back(l);
    }
    m.setProjectArchiveLocations(locations);
    m.setDiskContentNotices({{"C-UUID", "«Готовое для клиентов» включено. Писать начнём, когда будет указана папка "
                                        "Dropbox с готовыми файлами."}});
    if (state == "unknownDisk") {
        UnknownMountedDisk disk;
        disk.volumeUUID = "U-UUID";
        disk.name = "Samsung T7";
        disk.mountPath = "/media/u/Samsung T7";
        disk.capacityBytes = 600'000'000'000;
        disk.filesystem = "exfat";
        m.setUnknownMountedDisk(disk);
    }
    if (state == "changedDisk") {
        PendingDestinationRetarget retarget;
        retarget.mediaTrack = MediaTrack::video;
        retarget.oldVolumeUUID = "B-UUID";
        retarget.newProfile = diskProfile(MediaTrack::video, "A-UUID", mountA);
        m.setPendingDestinationRetarget(retarget);
        LocalArchiveReconciliationSummary summary;
        summary.volumeUUID = "A-UUID";
        summary.scannedFiles = 9'050;
        summary.cloudCandidates = 9'120;
        summary.matchedCloudFiles = 9'000;
        summary.matchedBytes = 3'350'000'000'000;
        summary.remainingCloudFiles = 120;
        m.setLocalArchiveLastSummary(summary);
    }
    return true;
}

}  // namespace vandrel::test
