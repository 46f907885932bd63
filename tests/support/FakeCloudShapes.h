#pragma once
// The answers of the fake cloud server in the shapes the service publishes for its HTTP API
// (v2), kept apart from the server's routing:
//   - an error answer is {"error_summary": "<tag>/<tag>/..", "error": <union>} where each
//     tag of the summary is one level of the nested union:
//     "path/not_found/.." → {".tag":"path","path":{".tag":"not_found"}};
//   - 401 "missing_scope" carries "required_scope" beside its tag;
//   - 429 carries {"reason":{".tag":"too_many_requests"},"retry_after":N} (and the header);
//   - the current account is the full account (40-character account_id, name, email,
//     root_info, is_paired, referral_link, ...);
//   - a file request always has file_count;
//   - RPC routes take "application/json" (optionally with "; charset=utf-8") or the CORS
//     form "text/plain; charset=dropbox-cors-hack", and refuse any other Content-Type with
//     400 and a plain-text explanation.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "support/FakeCloudServer.h"

namespace vandrel::test::shapes {

// The scope a missing-scope answer names unless told otherwise.
inline constexpr const char* kDefaultRequiredScope = "files.content.read";

// The error answer of `status` for an error summary such as "path/not_found/" (a summary
// that ends with "/" gets the service's ".." appended).
nlohmann::json errorBody(int status, const std::string& summary, std::optional<std::int64_t> retryAfterSeconds);

// The full account answer of users/get_current_account.
nlohmann::json fullAccount(const std::string& accountID, const std::string& email, const std::string& displayName);

// One file request of file_requests/list_v2 and list/continue.
nlohmann::json fileRequest(const FakeCloudServer::FileRequestRecord& record);

// The 400 text for an RPC request whose Content-Type the service does not take; nothing when
// it takes it. A request without a body and without a Content-Type is taken (routes
// without arguments).
std::optional<std::string> contentTypeRefusal(const std::string& route, const std::string& contentType,
                                              const std::string& body);

}  // namespace vandrel::test::shapes
