// STUB, to be deleted: stands in for the catalog stamp check until its real body lands with
// the catalog refresh. It records the call (pendingCalls()) and does nothing else.
#include "app_model/AppModel.h"

namespace vandrel {

QCoro::Task<> AppModel::refreshCatalogIfStampChanged() {
    pendingCalls_.push_back("refreshCatalogIfStampChanged");
    co_return;
}

}  // namespace vandrel
