// A stand-in for a method the start-up check calls whose own work is not built yet: it
// records its call (pendingCalls()). It goes when the duplicate-folder groups are built.
#include "app_model/AppModel.h"

namespace vandrel {

void AppModel::refreshDuplicateFolderGroups() { pendingCalls_.push_back("refreshDuplicateFolderGroups"); }

}  // namespace vandrel
