// Methods of the queue, disk and catalog commands that the start-up Parts call. Those whose
// commands are not built yet keep their contract and record the call (pendingCalls()).
#include "app_model/AppModel.h"

namespace vandrel {

QCoro::Task<> AppModel::reconcileMountedArchiveDisks(std::set<std::string>) {
    pendingCalls_.push_back("reconcileMountedArchiveDisks");
    co_return;
}

void AppModel::beginActivityOperation(const std::string& key) {
    activityOperationKey = key;
    const SystemTime now = clock_->now();
    setActivityStartedAt(now);
    setActivityPhaseStartedAt(now);
}

}  // namespace vandrel
