// Steps of the start-up check.
#include "app_model/AppModel.h"

namespace vandrel {

// Does nothing unless the acceptance is waiting for its disk. Completion is tried only after the
// engine reports the disk back, and its failure reaches the caller as an exception.
QCoro::Task<> AppModel::completeReturnedPhysicalAcceptance() {
    if (!core || physicalAcceptance().phase != PhysicalAcceptancePhase::waitingForDisk) co_return;
    QPointer<AppModel> self(this);
    auto check = onWorker(*pools_, [engine = core, status = physicalAcceptance()] {
        return engine->isPhysicalAcceptanceDiskBack(status);
    });
    const bool back = co_await std::move(check);
    if (!self || !back) co_return;
    // Kept for after the handler: C++ allows no co_await inside a catch block, and the stored
    // status has to be loaded before the rethrow.
    std::exception_ptr failure;
    std::optional<PhysicalAcceptanceStatus> status;
    try {
        auto complete = onWorker(*pools_, [engine = core] { return engine->completePhysicalAcceptance(); });
        status = co_await std::move(complete);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (status) {
        setPhysicalAcceptance(std::move(*status));
        co_return;
    }
    // What the refusal left stored (failed, for a refused probe) is shown before it is reported.
    auto stored = publishStoredPhysicalAcceptance(core);
    // publishStoredPhysicalAcceptance drops its own load error, so the exception rethrown below is
    // still the one from the completion.
    co_await std::move(stored);
    std::rethrow_exception(failure);
}

QCoro::Task<> AppModel::publishStoredPhysicalAcceptance(std::shared_ptr<CoreGateway> engine) {
    QPointer<AppModel> self(this);
    std::optional<PhysicalAcceptanceStatus> status;
    try {
        auto load = onWorker(*pools_, [engine] { return engine->loadPhysicalAcceptanceStatus(); });
        status = co_await std::move(load);
    } catch (...) {
        // Dropped: the status shown stays.
    }
    if (self && status) setPhysicalAcceptance(std::move(*status));
}

}  // namespace vandrel
