// The error observers and the application event log: every error text the model shows
// leaves an application event row, a failure dump, or both.
#include "app_model/AppModel.h"

#include "model/DiagnosticsLog.h"
#include "model/Redaction.h"

namespace vandrel {

namespace {
constexpr auto kScanErrorDumpRepeat = std::chrono::seconds(3600);
}

void AppModel::recordDump(const std::string& message, const char* context) {
    const SystemTime at = clock_->now();
    defaultsWriter_->enqueue([message, context = std::string(context), at](platform::KeyValueStore& store) {
        DiagnosticsLog::recordDump(DiagnosticCode::appError, message, context, at, store);
    });
}

void AppModel::observeErrorMessage() {
    if (!errorMessage_) return;
    if (core) recordApplicationEvent("error", errorMessage_);
    recordDump(*errorMessage_, "errorMessage");
}

void AppModel::observeEventOnly(const std::optional<std::string>& text, const char* event) {
    if (!text) return;
    if (core) recordApplicationEvent(event, text);
}

void AppModel::observeLocalArchiveScanError(const std::optional<std::string>& old) {
    if (!localArchiveScanError_) return;
    // The rule counts the continuous clock, so a wall-clock step cannot hold back or repeat a dump.
    const SystemTime now = clock_->now();
    const auto continuousNow = clock_->continuousNow();
    if (old && *old == *localArchiveScanError_ && lastScanErrorDumpAt && lastScanErrorDumpContinuous_ &&
        continuousNow - *lastScanErrorDumpContinuous_ < kScanErrorDumpRepeat)
        return;
    lastScanErrorDumpAt = now;
    lastScanErrorDumpContinuous_ = continuousNow;
    recordDump(*localArchiveScanError_, "localArchiveScanError");
}

void AppModel::recordApplicationEvent(const std::string& event, const std::optional<std::string>& reason) {
    if (!core) return;
    appendEventLog(core, event, reason);  // runs on; the task frees itself
}

QCoro::Task<> AppModel::appendEventLog(std::shared_ptr<CoreGateway> engine, std::string event,
                                       std::optional<std::string> reason) {
    if (reason) reason = redactSecrets(*reason);
    auto call = onWorker(*pools_, [engine = std::move(engine), event = std::move(event), reason = std::move(reason)] {
        try {
            engine->recordApplicationEvent(event, reason);
        } catch (...) {
            // The event is lost; the caller and the user see nothing.
        }
    });
    co_await std::move(call);
}

}  // namespace vandrel
