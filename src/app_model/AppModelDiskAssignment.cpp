// Disk contents and the assignment of a disk to a track: switching a disk's photo, video
// and finals contents (its sticker text), making a mounted disk a track's destination and
// bringing the track's archive up to date on it, and the two small waits and reloads the
// disk commands share.
//
// Every step of these commands reports as the disk's notice (diskContentNotices); none of
// them writes errorMessage itself.
#include <chrono>

#include "app_model/AppModel.h"
#include "app_model/ContinuousSleep.h"
#include "app_model/TrackRunTexts.h"
#include "support/ByteCountFormat.h"
#include "support/GroupedCount.h"

namespace vandrel {

namespace {
using namespace std::chrono_literals;

constexpr Duration kIdleStep = 500ms;
constexpr int kIdleChecks = 43'200;

// «Фото» or «Видео».
std::string quotedTrack(MediaTrack track) { return "«" + trackRunTitle(track) + "»"; }

std::string contentOffNotice(MediaTrack track) {
    return "Выключили " + quotedTrack(track) + ": новые файлы этого вида сюда больше не пишутся. Уже записанное остаётся.";
}

std::optional<MediaTrack> trackOfContent(DiskContent content) {
    switch (content) {
        case DiskContent::photo: return MediaTrack::photo;
        case DiskContent::video: return MediaTrack::video;
        case DiskContent::finals: return std::nullopt;
    }
    return std::nullopt;
}

// The sticker text after a switch: the current number and the new contents, normal form.
std::optional<std::string> switchedSticker(const std::optional<std::string>& current, DiskContent content, bool on) {
    auto contents = diskContents(current);
    if (on) contents.insert(content);
    else contents.erase(content);
    return normalizedStickerNumber(twoDigitStickerNumber(current), diskContentsLabel(contents));
}

bool anyArchiveWorkRunning(const AppModel& model) {
    return model.inventoryRunning() || model.localArchiveQuickCheckRunning() || model.localArchiveScanRunning() ||
           model.queuePreparing() || model.queueCommitting();
}
}  // namespace

void AppModel::setDiskNotice(const std::string& volumeUUID, std::string text) {
    auto notices = diskContentNotices();
    notices[volumeUUID] = std::move(text);
    setDiskContentNotices(std::move(notices));
}

std::optional<std::string> AppModel::stickerNumberOfVolume(const std::string& volumeUUID) const {
    const auto& volumes = archiveVolumes();
    const auto local = std::find_if(volumes.begin(), volumes.end(),
                                    [&](const ArchiveVolumeSnapshot& v) { return v.volumeUUID == volumeUUID; });
    if (local != volumes.end() && local->stickerNumber) return local->stickerNumber;
    for (const auto& shared : sharedCatalogVolumes())
        if (shared.volumeUUID == volumeUUID) return shared.stickerNumber;
    return std::nullopt;
}

QCoro::Task<std::optional<platform::MountedVolume>> AppModel::mountedVolumeOf(std::string volumeUUID) {
    if (!core) co_return std::nullopt;
    auto engine = core;
    auto look = onWorker(*pools_, [engine, volumeUUID] { return engine->mountedVolume(volumeUUID); });
    co_return co_await std::move(look);
}

std::string AppModel::shootingWord(std::int64_t count) {
    const std::int64_t n = count < 0 ? -count : count;
    if (n % 10 == 1 && n % 100 != 11) return "съёмка";
    if (n % 10 >= 2 && n % 10 <= 4 && (n % 100 < 12 || n % 100 > 14)) return "съёмки";
    return "съёмок";
}

// ---- Disk contents -------------------------------------------------------------------

void AppModel::setDiskContent(const std::string& volumeUUID, DiskContent content, bool on) {
    if (!core) return;
    auto& pending = diskContentSwitches_[volumeUUID];
    pending.emplace_back(content, on);
    if (pending.size() == 1) runDiskContentSwitches(volumeUUID, core);  // fire-and-forget; later ones join it
}

// Runs the disk's switches in call order, each as far as its sticker text is stored and the
// disks reloaded. Each one starts from the text the one before it stored (so two quick
// switches both count), else from the published disks. The catalog push and the carry-over
// to the tracks (an assignment, a pause, a notice) are tasks of their own started after the
// store: a disk's next switch waits neither for the network nor for an assignment.
QCoro::Task<> AppModel::runDiskContentSwitches(std::string volumeUUID, std::shared_ptr<CoreGateway> engine) {
    QPointer<AppModel> self(this);
    std::optional<std::optional<std::string>> lastStored;
    while (true) {
        const auto [content, on] = diskContentSwitches_[volumeUUID].front();
        const auto current = lastStored ? *lastStored : stickerNumberOfVolume(volumeUUID);
        const auto text = switchedSticker(current, content, on);
        const bool known = std::any_of(archiveVolumes().begin(), archiveVolumes().end(),
                                       [&](const ArchiveVolumeSnapshot& v) { return v.volumeUUID == volumeUUID; });
        bool stored = false;
        try {
            if (!known) {
                // Not mounted, or the lookup failed: adopted without a mount path.
                std::string mountPath;
                try {
                    auto volume = mountedVolumeOf(volumeUUID);
                    const auto mounted = co_await std::move(volume);
                    if (mounted) mountPath = mounted->mountPoint;
                } catch (...) {
                    mountPath.clear();
                }
                if (!self) co_return;
                auto adopt = onWorker(*pools_, [engine, volumeUUID, mountPath] {
                    engine->adoptArchiveVolumeFromCatalog(volumeUUID, mountPath);
                });
                co_await std::move(adopt);
                if (!self) co_return;
            }
            auto write = onWorker(*pools_, [engine, volumeUUID, text] {
                engine->setVolumeStickerNumber(volumeUUID, text);
                return engine->loadKnownArchiveVolumes();
            });
            auto volumes = co_await std::move(write);
            if (!self) co_return;
            syncStickerDrafts(std::move(volumes));
            stored = true;
        } catch (...) {
            if (!self) co_return;
            setDiskNotice(volumeUUID, "Не сохранилось: " + errorDescription(std::current_exception()));
        }
        if (stored) {
            lastStored = text;
            syncCatalogAfterDiskChange();  // fire-and-forget
            carryOverDiskContentSwitch(volumeUUID, content, on);
        }
        auto& pending = diskContentSwitches_[volumeUUID];
        pending.pop_front();
        if (pending.empty()) {
            diskContentSwitches_.erase(volumeUUID);
            co_return;
        }
    }
}

void AppModel::carryOverDiskContentSwitch(const std::string& volumeUUID, DiskContent content, bool on) {
    const auto track = trackOfContent(content);
    if (!track) {
        setDiskNotice(volumeUUID, on ? "«Готовое для клиентов» включено. Писать начнём, когда будет указана папка "
                                       "Dropbox с готовыми файлами."
                                     : "«Готовое для клиентов» выключено.");
    } else if (on) {
        assignDiskToTrack(*track, volumeUUID);  // fire-and-forget; its notices are the disk's
    } else {
        const auto profile = destinationProfiles().find(*track);
        if (profile != destinationProfiles().end() && profile->second.identity &&
            profile->second.identity->volumeUUID == volumeUUID)
            pauseTrack(*track, true);
        setDiskNotice(volumeUUID, contentOffNotice(*track));
    }
}

// ---- Assignment to a track -------------------------------------------------------------

QCoro::Task<> AppModel::assignDiskToTrack(MediaTrack track, std::string volumeUUID, bool byProgram) {
    if (!core || diskWriteInFlight.count(track) > 0) co_return;
    QPointer<AppModel> self(this);
    auto engine = core;
    const std::string word = quotedTrack(track);
    const auto stickerBefore = stickerNumberOfVolume(volumeUUID);
    std::optional<platform::MountedVolume> mounted;
    try {
        auto look = mountedVolumeOf(volumeUUID);
        mounted = co_await std::move(look);
    } catch (...) {
        mounted.reset();  // a failed look counts as not mounted
    }
    if (!self) co_return;
    if (!mounted) {
        setDiskNotice(volumeUUID, word + " включено — писать начнём, как только диск подключат.");
        co_return;
    }
    // A second assignment of the track may have started while the disk was looked up.
    if (diskWriteInFlight.count(track) > 0) co_return;
    diskWriteInFlight.insert(track);
    struct Release {
        QPointer<AppModel> model;
        MediaTrack track;
        ~Release() {
            if (model) model->diskWriteInFlight.erase(track);
        }
    } release{self, track};

    const auto profile = destinationProfiles().find(track);
    const bool bound = profile != destinationProfiles().end() && profile->second.identity &&
                       profile->second.identity->volumeUUID == volumeUUID && profile->second.enabled;
    if (!bound) {
        std::optional<DestinationIdentity> identity;
        try {
            auto create = onWorker(*pools_, [engine, root = mounted->mountPoint, track] {
                return engine->createTrackFolder(root, track);
            });
            identity = co_await std::move(create);
        } catch (...) {
            if (!self) co_return;
            setDiskNotice(volumeUUID,
                          "Система не дала писать на диск: " + errorDescription(std::current_exception()));
            co_return;
        }
        if (!self) co_return;
        const std::string refused = "Не удалось назначить диск для " + word + ".";
        if (identity->volumeUUID != volumeUUID) {
            setDiskNotice(volumeUUID, refused);
            co_return;
        }
        auto save = saveArchiveDestination(*identity, identity->destinationPath, track);
        const bool saved = co_await std::move(save);
        if (!self) co_return;
        if (!saved) {
            setDiskNotice(volumeUUID, refused);
            co_return;
        }
    }
    setSelectedArchiveTrack(track);

    const auto& volumes = archiveVolumes();
    const auto known = std::find_if(volumes.begin(), volumes.end(),
                                    [&](const ArchiveVolumeSnapshot& v) { return v.volumeUUID == volumeUUID; });
    if (known == volumes.end() || !known->lastScanCompletedAt) {
        setDiskNotice(volumeUUID,
                      "Этот компьютер видит диск впервые — читаем список файлов на нём, чтобы не качать то, что уже "
                      "записано…");
        auto before = waitUntilArchiveWorkIdle();
        co_await std::move(before);
        if (!self) co_return;
        startFullLocalArchiveScan(track, false, true);
        auto after = waitUntilArchiveWorkIdle();
        co_await std::move(after);
        if (!self) co_return;
        if (const auto& error = localArchiveScanError()) {
            setDiskNotice(volumeUUID, "Список файлов на диске не прочитан: " + *error);
            co_return;
        }
    }

    using Profile = SourceConfiguration::MediaProfile;
    const Profile leftOut = track == MediaTrack::video ? Profile::photoRaw : Profile::videoRaw;
    if (sourceConfiguration().mediaProfile == leftOut) {
        auto widened = sourceConfiguration();
        widened.mediaProfile = Profile::photoVideo;
        setSourceConfiguration(std::move(widened));
        saveSourceConfiguration();
    }

    setDiskNotice(volumeUUID, "Сверяемся с Dropbox: что из " + word + " ещё нет ни на одном диске…");
    // The comparison starts only once other archive work ended, so the queue plan read
    // below is the one this comparison made.
    auto quiet = waitUntilArchiveWorkIdle();
    co_await std::move(quiet);
    if (!self) co_return;
    startDropboxAndDiskCheck(track);
    auto compared = waitUntilArchiveWorkIdle();
    co_await std::move(compared);
    if (!self) co_return;
    if (const auto error = inventoryErrorMessage() ? inventoryErrorMessage() : queuePreparationError()) {
        setDiskNotice(volumeUUID, "Сверка с Dropbox не завершилась: " + *error);
        co_return;
    }

    // The disk's content for this track switched off meanwhile (that switch paused the
    // track): nothing is queued or continued onto it.
    const DiskContent content = track == MediaTrack::photo ? DiskContent::photo : DiskContent::video;
    if (diskContents(stickerNumberOfVolume(volumeUUID)).count(content) == 0 &&
        diskContents(stickerBefore).count(content) > 0) {
        setDiskNotice(volumeUUID, contentOffNotice(track));
        co_return;
    }

    const auto plan = queuePreparation();
    if (plan && plan->eligibleProjects >= 1 && plan->eligibleFiles > 0) {
        if (byProgram) {
            // Only the tracks the manager confirmed before, recorded as the program's.
            std::set<MediaTrack> confirmed;
            for (MediaTrack each : {MediaTrack::photo, MediaTrack::video})
                if (each == track || trackConfirmedByManager(each)) confirmed.insert(each);
            commitQueueByProgram(std::move(confirmed));
        } else {
            commitQueue();
        }
        auto committed = waitUntilArchiveWorkIdle();
        co_await std::move(committed);
        if (!self) co_return;
        continueQueue(track);
        setDiskNotice(volumeUUID,
                      word + " пишется сюда: " + formatGroupedCount(plan->eligibleProjects) + " " +
                          shootingWord(plan->eligibleProjects) + " · " +
                          formatByteCountAtLeastZero(plan->eligibleBytes) +
                          " встали в очередь. То, что уже на диске, второй раз не качается.");
    } else {
        continueQueue(track);
        setDiskNotice(volumeUUID,
                      word + " пишется сюда. Сейчас всё из Dropbox уже на дисках — новое начнёт писаться само.");
    }
}

// ---- Idle wait and profile reload ------------------------------------------------------

QCoro::Task<> AppModel::waitUntilArchiveWorkIdle() {
    QPointer<AppModel> self(this);
    const std::stop_token stop = diskWorkStop_.get_token();
    auto timers = timers_;
    for (int busy = 0;;) {
        auto sleep = continuousSleep(timers, kIdleStep, stop);
        co_await std::move(sleep);  // a stopped sleep counts as done
        if (!self || !anyArchiveWorkRunning(*self)) co_return;
        if (++busy >= kIdleChecks) co_return;
    }
}

QCoro::Task<> AppModel::reloadDestinationProfiles(std::shared_ptr<CoreGateway> engine) {
    QPointer<AppModel> self(this);
    std::vector<DestinationProfile> stored;
    try {
        auto load = onWorker(*pools_, [engine] { return engine->loadDestinationProfiles(); });
        stored = co_await std::move(load);
    } catch (...) {
        co_return;  // the profiles shown stay
    }
    if (!self) co_return;
    ProfilesByTrack profiles;
    for (auto& profile : stored) profiles[profile.mediaTrack] = std::move(profile);
    setDestinationProfiles(std::move(profiles));
}

}  // namespace vandrel
