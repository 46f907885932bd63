#include "app_model/WorkerPools.h"

namespace vandrel {

WorkerPools::WorkerPools() {
    engineCalls_.setObjectName(QStringLiteral("engine-calls"));
    engineCalls_.setMaxThreadCount(kEngineCallThreads);
    longWork_.setObjectName(QStringLiteral("long-work"));
    longWork_.setMaxThreadCount(1 << 16);
}

WorkerPools::~WorkerPools() {
    engineCalls_.waitForDone();
    longWork_.waitForDone();
}

}  // namespace vandrel
