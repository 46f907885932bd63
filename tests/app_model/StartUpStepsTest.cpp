// Steps of the start-up check taken one by one.
#include <QCoro/QCoroTask>

#include "AppModelTestSupport.h"
#include "store/StoreError.h"

namespace vandrel::test {
namespace {

// A waiting physical acceptance is completed only when its disk is mounted again at the
// expected mount point; the mount folder an unmount leaves behind is not the disk.
TEST_F(AppModelTest, WaitingPhysicalAcceptanceCompletesOnlyWhenItsDiskIsBack) {
    enum class Disk { pluggedThere, unpluggedFolderLeft, noFolder, pluggedElsewhere };
    const struct {
        const char* what;
        PhysicalAcceptancePhase phase;
        Disk disk;
        std::vector<std::string> calls;
    } cases[] = {
        {"disk back", PhysicalAcceptancePhase::waitingForDisk, Disk::pluggedThere,
         {"isPhysicalAcceptanceDiskBack", "completePhysicalAcceptance"}},
        {"empty mount folder left behind", PhysicalAcceptancePhase::waitingForDisk, Disk::unpluggedFolderLeft,
         {"isPhysicalAcceptanceDiskBack"}},
        {"nothing at the mount point", PhysicalAcceptancePhase::waitingForDisk, Disk::noFolder,
         {"isPhysicalAcceptanceDiskBack"}},
        {"the disk mounted elsewhere", PhysicalAcceptancePhase::waitingForDisk, Disk::pluggedElsewhere,
         {"isPhysicalAcceptanceDiskBack"}},
        {"not waiting", PhysicalAcceptancePhase::readyToDetach, Disk::pluggedThere, {}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string uuid = "0000000" + std::to_string(++n) + "-AAAA-BBBB-CCCC-DDDDDDDDDDDD";
        const auto mountPoint = media_ / ("disk" + std::to_string(n));
        if (c.disk != Disk::noFolder) {
            volumes_.add({uuid, c.disk == Disk::pluggedElsewhere ? media_ / ("other" + std::to_string(n)) : mountPoint});
            if (c.disk == Disk::unpluggedFolderLeft) volumes_.unplug(uuid);
        }
        if (c.disk == Disk::unpluggedFolderLeft) ASSERT_TRUE(std::filesystem::is_directory(mountPoint));

        auto model = makeModel();
        PhysicalAcceptanceStatus status = model->physicalAcceptance();
        status.phase = c.phase;
        status.expectedVolumeUUID = uuid;
        status.expectedMountPoint = mountPoint.string();
        model->setPhysicalAcceptance(status);
        const auto before = gateway_->calls().size();
        QCoro::waitFor(model->completeReturnedPhysicalAcceptance());
        const auto all = gateway_->calls();
        EXPECT_EQ(std::vector<std::string>(all.begin() + before, all.end()), c.calls);
        if (c.calls.size() < 2) EXPECT_EQ(model->physicalAcceptance(), status);  // phase kept
        else  // what the engine answered (its stored status here) is published
            EXPECT_EQ(model->physicalAcceptance().phase, PhysicalAcceptancePhase::notStarted);
    }
}

// The text of the StoreError the step throws ("" when it returns). QCoro::waitFor does not
// hand an exception back, so the step is awaited in a coroutine of its own.
QCoro::Task<std::string> storeErrorOf(AppModel& model) {
    try {
        auto step = model.completeReturnedPhysicalAcceptance();
        co_await std::move(step);
    } catch (const StoreError& e) {
        co_return std::string(e.what());
    }
    co_return std::string();
}

TEST_F(AppModelTest, FailingCompletionOfAReturnedDiskReachesTheCheck) {
    const std::string uuid = "11111111-AAAA-BBBB-CCCC-DDDDDDDDDDDD";
    volumes_.add({uuid, media_ / "disk"});
    auto model = makeModel();
    PhysicalAcceptanceStatus status = model->physicalAcceptance();
    status.phase = PhysicalAcceptancePhase::waitingForDisk;
    status.expectedVolumeUUID = uuid;
    status.expectedMountPoint = (media_ / "disk").string();
    model->setPhysicalAcceptance(status);
    // A failed completion shows what is stored (here what it was), then reports the failure.
    gateway_->core()->store().savePhysicalAcceptanceStatus(status);
    gateway_->fail("completePhysicalAcceptance", std::make_exception_ptr(StoreError::execute("диск не отвечает")));
    EXPECT_EQ(QCoro::waitFor(storeErrorOf(*model)), "Ошибка SQLite: диск не отвечает");
    const PhysicalAcceptanceStatus shown = model->physicalAcceptance();
    EXPECT_EQ(shown.phase, PhysicalAcceptancePhase::waitingForDisk);
    EXPECT_EQ(shown.expectedVolumeUUID, status.expectedVolumeUUID);
    EXPECT_EQ(shown.expectedMountPoint, status.expectedMountPoint);
}

}  // namespace
}  // namespace vandrel::test
