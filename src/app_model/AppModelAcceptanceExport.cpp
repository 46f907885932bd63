// Saving the acceptance envelope to a file the user picks, and the background file write
// both acceptance exports share.
#include "acceptance/AcceptanceEnvelope.h"
#include "app_model/AppModel.h"
#include "platform/FileOps.h"

namespace vandrel {

namespace {
constexpr const char* kAcceptanceExportName = "Vandrel-acceptance-report.json";
}  // namespace

// Returns silently without a report, a chooser or a picked path, since none of these counts as a
// failure. A failure while building the text is reported here, before the target file is touched;
// a failure of the write is reported later through the callback.
void AppModel::exportAcceptanceReport() {
    if (!acceptanceReport_) return;
    if (!saveLocationChooser_) return;  // no dialog in this process: as if cancelled
    const std::optional<std::filesystem::path> target = saveLocationChooser_->chooseSaveLocation(kAcceptanceExportName);
    if (!target || target->empty()) return;
    std::string text;
    try {
        const AcceptanceExportEnvelope envelope =
            makePhysicalAcceptanceEvidence(*acceptanceReport_, physicalAcceptance_, clock_->now());
        text = jsonutil::sortedCompact(toJson(envelope, AcceptanceDateForm::secondsSince2001));
    } catch (...) {
        setErrorMessage("Acceptance report не экспортирован: " + errorDescription(std::current_exception()));
        return;
    }
    replaceFileInBackground(*target, std::move(text), [](AppModel& model, const std::string& failure) {
        model.setErrorMessage("Acceptance report не экспортирован: " + failure);
    });
}

// Passes everything as coroutine parameters, which live in the task's frame. Captures would belong
// to the temporary lambda and be gone once this statement ends, while the write may still be
// running.
void AppModel::replaceFileInBackground(std::filesystem::path target, std::string text,
                                       std::function<void(AppModel&, const std::string&)> failed) {
    [](QPointer<AppModel> model, std::filesystem::path target, std::string text,
       std::function<void(AppModel&, const std::string&)> failed) -> QCoro::Task<> {
        std::optional<std::string> failure;
        try {
            // The worker gets its own copies of path and text, so the write needs nothing from the
            // model.
            auto call = onWorker(model->pools(), [target, text] { platform::writeFileAtomically(target, text); });
            co_await std::move(call);
        } catch (...) {
            failure = errorDescription(std::current_exception());
        }
        // The model can be destroyed during the write; the QPointer is then null and the failure
        // is dropped.
        if (model && failure) failed(*model, *failure);
    }(QPointer<AppModel>(this), std::move(target), std::move(text), std::move(failed));
}

}  // namespace vandrel
