// Steps of the start-up check.
#include "app_model/AppModel.h"

namespace vandrel {

QCoro::Task<> AppModel::completeReturnedPhysicalAcceptance() {
    if (!core || physicalAcceptance().phase != PhysicalAcceptancePhase::waitingForDisk) co_return;
    QPointer<AppModel> self(this);
    auto check = onWorker(*pools_, [engine = core, status = physicalAcceptance()] {
        return engine->isPhysicalAcceptanceDiskBack(status);
    });
    const bool back = co_await std::move(check);
    if (!self || !back) co_return;
    auto complete = onWorker(*pools_, [engine = core] { return engine->completePhysicalAcceptance(); });
    PhysicalAcceptanceStatus status = co_await std::move(complete);
    if (self) setPhysicalAcceptance(std::move(status));
}

}  // namespace vandrel
