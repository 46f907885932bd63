#pragma once
// The domain and code of an error as the platform's error form gives them, so that a
// script reading a failure report can tell one failure from another (a revoked token from
// a full disk, a lost network from a database error).
//
// - Platform errors keep their own: FileSystemError ("NSPOSIXErrorDomain", errno),
//   CocoaFileError ("NSCocoaErrorDomain"), KeychainError (its status or file domain),
//   UrlError ("NSURLErrorDomain", the URL-loading code).
// - The program's own error enumerations: "Vandrel." + the type's name, and the case's
//   position counted from 0 in the declaration order of its Kind (the cases that carry
//   values are declared first, as the platform's bridging numbers them).
// - The program's own error values that are no enumeration (DropboxAPIError,
//   DropboxNetworkError, the cursor reset, CancelledError, JsonError and the like):
//   "Vandrel." + the type's name and the code 1.
// Anything else: none; each caller keeps its own fallback.
#include <exception>
#include <optional>
#include <string>

namespace vandrel {

struct ErrorDomainAndCode {
    std::string domain;
    long long code = 0;

    bool operator==(const ErrorDomainAndCode&) const = default;
};

std::optional<ErrorDomainAndCode> errorDomainAndCode(const std::exception_ptr& error);

}  // namespace vandrel
