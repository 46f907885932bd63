#pragma once
// The one client of the maker's update feed. It fetches the feed's small JSON manifest,
// accepts it only when every address in it stays on the update host over https, its
// checksum has the right form, its version is a plain name and its Ed25519 signature
// verifies under the configured public key, and decides whether the offer is newer than
// the running version. For an accepted offer it downloads the package into the private
// staging folder, checks its size and SHA-256 against the signed checksum and keeps it as
// "Vandrel-<version>.zip". It installs nothing.
//
// Addresses: every address the service fetches or accepts passes isAllowedURL (https, the
// allowed host, no user or password). Redirects are followed by the service itself, at
// most kMaximumRedirects of them, and each Location is admitted before it is requested:
// an answer that points elsewhere (another host, http) ends the operation with
// invalidResponse and nothing is sent there.
//
// Failures: the eight UpdateServiceError cases; transport failures (UrlError), manifest
// decoding failures (JsonError), an unusable key (SignatureKeyError) and file-system
// failures pass through with their own texts. A failed download leaves the staging folder
// as it was (earlier packages included) and removes its partial file; only a failed final
// rename, after the old packages were cleared, leaves no package.
//
// The service keeps no state that changes: calls from several threads run side by side.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "cloud/HttpSession.h"
#include "model/UpdateRecords.h"

namespace vandrel {

class UpdateServiceError : public std::runtime_error {
public:
    enum class Kind {
        httpsRequired,
        invalidResponse,
        responseTooLarge,
        invalidManifest,
        signingKeyMissing,
        invalidSignature,
        downloadTooLarge,
        hashMismatch,
    };
    explicit UpdateServiceError(Kind kind);
    Kind kind() const noexcept { return kind_; }
    static std::string_view text(Kind kind);

private:
    Kind kind_;
};

class UpdateService {
public:
    static constexpr int kMaximumRedirects = 5;

    struct Configuration {
        // Base64 of the raw 32-byte Ed25519 public key; checked only when a manifest is.
        std::optional<std::string> signingPublicKeyBase64;
        std::string allowedHost;  // compared lower-cased
        std::int64_t maximumManifestBytes = 262'144;
        std::int64_t maximumPackageBytes = 2'147'483'648;
        std::chrono::milliseconds manifestTimeout{20'000};  // without any data moving
        std::chrono::milliseconds packageTimeout{120'000};
        std::filesystem::path stagingFolder;  // created 0700 when missing
    };

    // The program's own: the key from AppInfo, the host of updateFeedURL() (throws
    // UpdateFeedConfigError when the environment's feed address is refused), the staging
    // folder Updates in the cache folder.
    static Configuration defaultConfiguration();

    UpdateService(std::shared_ptr<HttpSession> session, Configuration configuration);

    // Fetches and checks the manifest at `feedURL` (see the header comment) and compares
    // its version with the running one: digit runs by value, the rest by code point; equal
    // versions are newer only when both builds are known and the running one is smaller.
    // Returns update_check::Available with the candidate (sha256 in lower case), or
    // update_check::UpToDate.
    UpdateCheckState checkForUpdate(std::string_view feedURL, std::string_view currentVersion,
                                    std::optional<std::int64_t> currentBuild) const;

    // Downloads candidate.packageURL straight into a file of the staging folder (a
    // ".download" name no clean-up touches), refusing it as soon as it is announced or
    // grows larger than the limit (a package of exactly the limit passes), hashes it on
    // the way, and on a match removes every "*.zip" of the folder and renames the file to
    // "Vandrel-<version>.zip", whose path it returns.
    std::filesystem::path downloadPackage(const UpdateCandidate& candidate,
                                          const HttpTransferOptions& options = {}) const;

    // https (any case), the allowed host (any case), no user name or password; port, path
    // and query are not examined.
    bool isAllowedURL(std::string_view url) const;

    const Configuration& configuration() const { return configuration_; }

private:
    // GET with redirects admitted one by one; the final answer's body goes to `sink`.
    // Returns the final answer (status 200), else throws invalidResponse.
    HttpResponse fetch(std::string_view url, HttpBodySink& sink, std::chrono::milliseconds timeout,
                       const HttpTransferOptions& options) const;

    std::shared_ptr<HttpSession> session_;
    Configuration configuration_;
};

// The SHA-256 of the file's contents as 64 lower-case hex digits, read in pieces of 1 MiB;
// throws FileSystemError.
std::string sha256HexOfFile(const std::filesystem::path& file);
// The same for an open descriptor, read from its current position to the end; `file`
// names it in errors.
std::string sha256HexOfDescriptor(int fd, const std::filesystem::path& file);

// A version text that may name a file: 1 to 64 of [0-9A-Za-z._+-], and not "." or "..".
bool isPlainVersionText(std::string_view version);

}  // namespace vandrel
