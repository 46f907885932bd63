/*
 * Sizes and names the three thread pools when they are built, and on destruction blocks until each
 * in turn has finished all the work queued on it.
 */
#include "app_model/WorkerPools.h"

namespace vandrel {

WorkerPools::WorkerPools() {
    engineCalls_.setObjectName(QStringLiteral("engine-calls"));
    engineCalls_.setMaxThreadCount(kEngineCallThreads);
    longWork_.setObjectName(QStringLiteral("long-work"));
    longWork_.setMaxThreadCount(1 << 16);
    sourceSaves_.setObjectName(QStringLiteral("source-saves"));
    sourceSaves_.setMaxThreadCount(1);
}

WorkerPools::~WorkerPools() {
    engineCalls_.waitForDone();
    longWork_.waitForDone();
    sourceSaves_.waitForDone();
}

}  // namespace vandrel
