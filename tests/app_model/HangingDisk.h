#pragma once
// A disk that hangs until the test lets it answer, for proving that a command leaves the
// window's thread free while a spun-down or hung disk keeps it waiting.
//
// DiskGate: open until hold(); while held, a call that passes it on a worker waits until
// release(), and a call that passes it on the GUI thread is noted and goes on at once (a
// real hung disk would freeze the window there, and the test with it). GatedVolumes puts
// the gate before every volume probe of the volumes it wraps. windowTurnsWhileHeld runs the
// GUI thread's event loop until calls wait at the gate and a timer set meanwhile has fired;
// occupyPool holds a worker pool's threads at a gate, for work not behind a double.
#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/VolumeInfo.h"

namespace vandrel::test {

class DiskGate {
public:
    void hold() {
        std::lock_guard lock(mutex_);
        released_ = false;
    }
    void pass() {
        std::unique_lock lock(mutex_);
        if (released_) return;
        if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
            passedOnGuiThread_ = true;
            return;
        }
        ++waiting_;
        changed_.wait(lock, [this] { return released_; });
        --waiting_;
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    int waiting() const {
        std::lock_guard lock(mutex_);
        return waiting_;
    }
    bool passedOnGuiThread() const {
        std::lock_guard lock(mutex_);
        return passedOnGuiThread_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int waiting_ = 0;
    bool released_ = true;
    bool passedOnGuiThread_ = false;
};

class GatedVolumes final : public platform::VolumeInfo {
public:
    GatedVolumes(platform::VolumeInfo& volumes, DiskGate& gate) : volumes_(volumes), gate_(gate) {}
    platform::VolumeResourceValues resourceValues(const std::filesystem::path& path) override {
        gate_.pass();
        return volumes_.resourceValues(path);
    }
    std::vector<platform::MountedVolume> mountedVolumes() override {
        gate_.pass();
        return volumes_.mountedVolumes();
    }
    bool isWritable(const std::filesystem::path& path) override {
        gate_.pass();
        return volumes_.isWritable(path);
    }
    std::int64_t freeBytes(const std::filesystem::path& path) override {
        gate_.pass();
        return volumes_.freeBytes(path);
    }
    std::optional<platform::DeviceCharacteristics> deviceCharacteristics(const std::string& mountPoint,
                                                                         const std::string& volumeUUID) override {
        gate_.pass();
        return volumes_.deviceCharacteristics(mountPoint, volumeUUID);
    }

private:
    platform::VolumeInfo& volumes_;
    DiskGate& gate_;
};

// True once `waiters` calls wait at `gate` and a zero-delay timer set now has fired on this
// (the GUI) thread; false at once when a call passed the gate on the GUI thread. The bound only keeps a broken test from hanging (each round sleeps at
// least 0.5 ms, so five minutes at the least).
inline bool windowTurnsWhileHeld(const DiskGate& gate, int waiters = 1) {
    bool fired = false;
    QObject context;
    QTimer::singleShot(0, &context, [&fired] { fired = true; });
    for (int round = 0; round < 600000 && !(fired && gate.waiting() >= waiters) && !gate.passedOnGuiThread(); ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return fired && gate.waiting() >= waiters && !gate.passedOnGuiThread();
}

// Occupies every thread of `pool` at `gate` (to be held): work handed to the pool afterwards
// waits until release(), as it would behind calls hung on a disk.
inline void occupyPool(QThreadPool& pool, DiskGate& gate) {
    for (int thread = 0; thread < pool.maxThreadCount(); ++thread) pool.start([&gate] { gate.pass(); });
}

}  // namespace vandrel::test
