// The failure report of the live acceptance: every kind of error the run can meet keeps its
// own domain and code, so a script can tell a revoked token from a full disk.
#include <gtest/gtest.h>

#include <cerrno>

#include "acceptance/DownloadAcceptance.h"
#include "app/AcceptanceRunners.h"
#include "cloud/DropboxErrors.h"
#include "cloud/KeychainTokenStore.h"
#include "model/TransferContracts.h"
#include "platform/CocoaFileError.h"
#include "platform/FileSystemError.h"
#include "store/StoreError.h"
#include "support/UrlError.h"

namespace vandrel::test {
namespace {

// Hands one exception of each kind to liveAcceptanceFailureReport and checks the JSON that comes
// back. Domain and code have to be read together: code 1 appears under the API, network, store and
// fallback domains alike. The code need not be the HTTP status either, as 401 and 409 both give 1.
// An exception of no known kind, here a plain runtime_error, ends as Vandrel.Error with 1.
TEST(LiveAcceptanceFailureReportTest, EachErrorKindKeepsItsDomainAndCode) {
    const struct {
        const char* what;
        // An exception_ptr keeps the thrown object's own type, so unrelated error classes fit in
        // one array.
        std::exception_ptr error;
        std::string domain;
        long long code;
    } cases[] = {
        {"no fixture", std::make_exception_ptr(AcceptanceError(AcceptanceError::Kind::noSmallFixture)),
         "Vandrel.AcceptanceError", 0},
        {"early final", std::make_exception_ptr(AcceptanceError(AcceptanceError::Kind::finalAppearedEarly)),
         "Vandrel.AcceptanceError", 2},
        {"revoked token", std::make_exception_ptr(DropboxAPIError("files/download", 401)), "Vandrel.DropboxAPIError", 1},
        {"missing file", std::make_exception_ptr(DropboxAPIError("files/download", 409)), "Vandrel.DropboxAPIError", 1},
        {"network lost", std::make_exception_ptr(DropboxNetworkError("files/download", urlerror::timedOut, "timeout")),
         "Vandrel.DropboxNetworkError", 1},
        {"offline", std::make_exception_ptr(UrlError(urlerror::notConnectedToInternet)), "NSURLErrorDomain",
         urlerror::notConnectedToInternet},
        {"disk full (write)", std::make_exception_ptr(FileSystemError(ENOSPC, "write", "/media/x/f.partial")),
         std::string(FileSystemError::kDomain), ENOSPC},
        {"disk full (gate)", std::make_exception_ptr(TransferEngineError::insufficientSpace(1, 2)),
         "Vandrel.TransferEngineError", 2},
        {"disk unplugged", std::make_exception_ptr(TransferEngineError::diskUnavailable()),
         "Vandrel.TransferEngineError", 7},
        {"database", std::make_exception_ptr(StoreError::execute("disk I/O error")), "Vandrel.StoreError", 1},
        {"database not opened", std::make_exception_ptr(StoreError::open("unable to open")), "Vandrel.StoreError", 0},
        {"keyring", std::make_exception_ptr(KeychainError::osStatus(-25293)), "NSOSStatusErrorDomain", -25293},
        {"no such file", std::make_exception_ptr(CocoaFileError::withText(CocoaFileError::Code::fileNoSuchFile, "x")),
         std::string(CocoaFileError::kDomain), 4},
        {"unknown", std::make_exception_ptr(std::runtime_error("?")), "Vandrel.Error", 1},
    };
    for (const auto& c : cases) {
        const json report = app::liveAcceptanceFailureReport(c.error);
        // Exactly the five keys read below, so an added key fails here even when the others are
        // right.
        EXPECT_EQ(report.size(), 5u) << c.what;
        EXPECT_EQ(report.value("live_acceptance_auto", ""), "failed") << c.what;
        EXPECT_EQ(report.value("domain", ""), c.domain) << c.what;
        // The default is a code no case expects, so a missing key fails. A default of 0 would hide
        // that for "no fixture" and "database not opened", whose code is 0. Its LL suffix makes
        // the value read as long long.
        EXPECT_EQ(report.value("code", -99999LL), c.code) << c.what;
        EXPECT_FALSE(report.value("error", "").empty()) << c.what;
        // The default is true, the opposite of what is expected, so a report without the key fails
        // too.
        EXPECT_EQ(report.value("cloudMutationAvailable", true), false) << c.what;
    }
}

}  // namespace
}  // namespace vandrel::test
