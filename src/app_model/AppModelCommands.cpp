// Methods of the queue, disk and catalog commands that the start-up check and the loops call.
#include "app_model/AppModel.h"

namespace vandrel {

void AppModel::beginActivityOperation(const std::string& key) {
    activityOperationKey = key;
    const SystemTime now = clock_->now();
    setActivityStartedAt(now);
    setActivityPhaseStartedAt(now);
}

}  // namespace vandrel
