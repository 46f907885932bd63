// Saving the acceptance envelope to a file the user picks.
#include "acceptance/AcceptanceEnvelope.h"
#include "app_model/AppModel.h"
#include "platform/FileOps.h"

namespace vandrel {

namespace {
constexpr const char* kAcceptanceExportName = "Vandrel-acceptance-report.json";
}  // namespace

void AppModel::exportAcceptanceReport() {
    if (!acceptanceReport_) return;
    if (!saveLocationChooser_) return;  // no dialog in this process: as if cancelled
    const std::optional<std::filesystem::path> target = saveLocationChooser_->chooseSaveLocation(kAcceptanceExportName);
    if (!target || target->empty()) return;
    try {
        const AcceptanceExportEnvelope envelope =
            makePhysicalAcceptanceEvidence(*acceptanceReport_, physicalAcceptance_, clock_->now());
        platform::writeFileAtomically(*target,
                                      jsonutil::sortedCompact(toJson(envelope, AcceptanceDateForm::secondsSince2001)));
    } catch (...) {
        setErrorMessage("Acceptance report не экспортирован: " + errorDescription(std::current_exception()));
    }
}

}  // namespace vandrel
