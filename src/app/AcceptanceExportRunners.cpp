// The acceptance export and the legacy keychain repair runners.
#include "app/AcceptanceExportRunners.h"

#include <filesystem>
#include <string>

#include "acceptance/AcceptanceEnvelope.h"
#include "acceptance/DownloadAcceptance.h"
#include "cloud/KeychainTokenStore.h"
#include "platform/CocoaFileError.h"
#include "platform/FileOps.h"
#include "store/SQLiteStore.h"

namespace vandrel::app {

namespace {

const RunnerShape kExportShape{"acceptance_export", {"oauthTokensIncluded"}, {"oauthTokensIncluded"}};
const RunnerShape kKeychainShape{"keychain_acl",
                                 {"credentialRead", "credentialChanged", "cloudMutationAvailable"},
                                 {"credentialRead", "credentialChanged", "cloudMutationAvailable"}};

constexpr std::string_view kNothingToRepair = "nothing_to_repair";
// The no-such-file error without a file name.
constexpr std::string_view kNoSuchFileText = "Файл не существует.";

}  // namespace

// The outcome is filled in after the file is written, so a success report cannot name an output
// whose write failed. Everything that can throw runs inside the body given to runRunner.
void runAcceptanceExport(const RunnerEnvironment& environment, const RunnerInvocation& invocation) {
    runRunner(environment, kExportShape, [&] {
        // The path is the argument right after the switch. With the switch at position 1 of two
        // arguments, pathAt is 2, equal to the size, and the error is thrown before the store is
        // opened.
        const std::size_t pathAt = invocation.switchPosition + 1;
        if (pathAt >= invocation.arguments.size())
            throw CocoaFileError::withText(CocoaFileError::Code::fileNoSuchFile, std::string(kNoSuchFileText));
        const std::filesystem::path output = std::filesystem::absolute(invocation.arguments[pathAt]);

        SQLiteStore store;
        // Migration comes first because both loads below read through this same store.
        store.migrate();
        const std::optional<AcceptanceReport> report = store.loadAcceptanceReport();
        // An empty result means no acceptance run has been stored; it gets the same error kind as
        // a live run that finds no suitable file.
        if (!report) throw AcceptanceError(AcceptanceError::Kind::noSmallFixture);
        const AcceptanceExportEnvelope envelope = makePhysicalAcceptanceEvidence(
            *report, store.loadPhysicalAcceptanceStatus(), toSystemTime(std::chrono::system_clock::now()));
        // The JSON text is complete before the write begins, so a failure while building it does
        // not touch the output path.
        platform::writeFileAtomically(output, toJson(envelope, AcceptanceDateForm::iso8601).dump(2));

        RunnerOutcome outcome;
        outcome.report["combinedResult"] = envelope.combinedResult;
        outcome.report["physicalDetachObserved"] = envelope.physicalDetachObserved;
        outcome.report["sameVolumeReattachObserved"] = envelope.sameVolumeReattachObserved;
        outcome.report["oauthTokensIncluded"] = envelope.oauthTokensIncluded;
        outcome.report["output"] = output.string();
        // Exit code 2 does not mean the file is absent: a report that did not pass is exported in
        // full and still ends with 2.
        outcome.exitCode = envelope.combinedResult == AcceptanceExportEnvelope::kPassed ? 0 : 2;
        return outcome;
    });
}

void runLegacyKeychainRepair(const RunnerEnvironment& environment, const RunnerInvocation&) {
    runRunner(environment, kKeychainShape, [] {
        // Finds the items without reading them; throws itemNotFound when none exists.
        KeychainTokenStore::shared()->repairLegacyKeychainAccess(keychain::kTokenAccount);
        RunnerOutcome outcome;
        // Reached when the lookup above did not throw, so this fixed text also tells that an item
        // was found.
        outcome.report["keychain_acl"] = kNothingToRepair;
        // An explicit empty array prints as []; a default json value would print as null.
        outcome.report["servicesRepaired"] = json::array();
        return outcome;
    });
}

}  // namespace vandrel::app
