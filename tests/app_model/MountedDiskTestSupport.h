#pragma once
// The fixture of the mounted-disk commands: simulated disks plugged into the engine's
// volumes, their notices read and recorded in order, and the fake clock driven while the
// commands sleep, scan or wait on workers.
#include <QObject>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DiskWorkTestSupport.h"

namespace vandrel::test {

// Every text the disk's notice took, in order (the recorder lives as long as the model).
class NoticeRecorder {
public:
    NoticeRecorder(AppModel& model, std::string volumeUUID) {
        QObject::connect(&model, &AppModel::diskContentNoticesChanged, &context_, [this, &model, volumeUUID] {
            const auto found = model.diskContentNotices().find(volumeUUID);
            if (found != model.diskContentNotices().end() && (texts_.empty() || texts_.back() != found->second))
                texts_.push_back(found->second);
        });
    }
    const std::vector<std::string>& texts() const { return texts_; }

private:
    QObject context_;
    std::vector<std::string> texts_;
};

// A task awaited to its end: `done` is set when it finished.
inline QCoro::Task<> markWhenDone(QCoro::Task<> task, std::shared_ptr<bool> done) {
    co_await std::move(task);
    *done = true;
}

// Over any model fixture (the disk commands' own, or the fake cloud's).
template <class Base>
class MountedDiskFixture : public Base {
protected:
    void SetUp() override {
        Base::SetUp();
        db_ = std::make_unique<RawConnection>(this->databaseFile());
    }
    // A writable simulated disk named by its mount folder under the media folder.
    std::filesystem::path plug(const std::string& volumeUUID, const std::string& name, bool readOnly = false) {
        platform::SimulatedVolume volume;
        volume.volumeUUID = volumeUUID;
        volume.mountPoint = this->media_ / name;
        volume.readOnly = readOnly;
        this->volumes_.add(volume);
        return this->media_ / name;
    }
    static std::string notice(const AppModel& model, const std::string& volumeUUID) {
        const auto found = model.diskContentNotices().find(volumeUUID);
        return found == model.diskContentNotices().end() ? std::string() : found->second;
    }
    // The disk's stored sticker text (none when the disk has no row or no text).
    std::optional<std::string> storedSticker(const std::string& volumeUUID) {
        for (const auto& volume : this->gateway_->core()->store().loadArchiveVolumes())
            if (volume.volumeUUID == volumeUUID) return volume.stickerNumber;
        return std::nullopt;
    }
    // The disks as the store has them, published.
    void publishVolumes(AppModel& model) { model.syncStickerDrafts(this->gateway_->core()->store().loadArchiveVolumes()); }
    // Starts the task and moves the fake clock on in `step`s until it ended (false when it
    // did not within `limit` steps). Workers are never waited for while long work runs: a
    // scan waits on the GUI thread for each of its reports.
    bool drive(AppModel& model, QCoro::Task<> task, std::chrono::milliseconds step = std::chrono::milliseconds(100),
               int limit = 20000) {
        auto done = std::make_shared<bool>(false);
        markWhenDone(std::move(task), done);
        for (int round = 0; round < limit && !*done; ++round) {
            pump(model);
            if (!*done) this->timers_->advance(step);
        }
        pump(model);
        return *done;
    }
    // Runs the event loop until the workers are idle (the GUI thread stays free for them).
    static void pump(AppModel& model) {
        for (int round = 0; round < 2000; ++round) {
            Base::settle(model);
            if (model.pools().longWork().activeThreadCount() == 0) break;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        }
        Base::settle(model);
    }
    // Disk renames made through the simulated volumes' renamer (at the same mount point).
    void renameSimulatedDisks() {
        this->gateway_->scriptVolumeRename(
            [this](const std::filesystem::path& mountPoint, const std::string& name) {
                for (const auto& volume : this->volumes_.mountedVolumes())
                    if (volume.mountPoint == mountPoint.string()) this->volumes_.rename(volume.volumeUUID, name);
            },
            {}, {});
    }

    std::unique_ptr<RawConnection> db_;
};

using MountedDiskTest = MountedDiskFixture<DiskWorkTest>;

}  // namespace vandrel::test
