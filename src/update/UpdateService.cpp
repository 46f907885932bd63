/*
 * Checks a feed for a newer signed release and downloads its package into a staging folder. A
 * check fetches the manifest into a bounded buffer, validates its fields and Ed25519 signature,
 * and only then compares versions; the resulting candidate is what the download step takes. Both
 * go through one fetch loop, which follows redirects by hand so that each next address passes the
 * same HTTPS and host test. The package is hashed while it is written under a temporary name and
 * gets its final name only once the hash matches.
 */
#include "update/UpdateService.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>
#include <vector>

#include "update/UpdateFeedAddress.h"
#include "model/CatalogServerAddress.h"
#include "platform/AppFolders.h"
#include "platform/AppInfo.h"
#include "platform/FileOps.h"
#include "platform/FileSystemError.h"
#include "support/Codec.h"
#include "support/Crypto.h"
#include "support/Json.h"
#include "support/Numbers.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;
using ServiceKind = UpdateServiceError::Kind;

// Thrown from a hop's header block when its answer is not the body wanted (a redirect or
// an error status): the transfer ends there and its body is never read.
struct HopEnded {};

// Hands the final answer's body on and stops every other answer at its header block.
class HopSink final : public HttpBodySink {
public:
    explicit HopSink(HttpBodySink& inner) : inner_(inner) {}
    void onResponse(const HttpResponse& answer) override {
        // Kept before the throw, since fetch reads the status and the location header from this
        // copy after the transfer has ended.
        response = answer;
        if (answer.status != 200) throw HopEnded{};
        inner_.onResponse(answer);
    }
    void onBody(const char* data, std::size_t size) override { inner_.onBody(data, size); }

    std::optional<HttpResponse> response;

private:
    HttpBodySink& inner_;
};

// Other 3xx codes, such as 304, are not followed and end in fetch as invalidResponse.
bool isRedirectStatus(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isSha256Text(std::string_view text) {
    if (text.size() != 64) return false;
    for (char c : text)
        if (!isHexDigit(c)) return false;
    return true;
}

std::string asciiLowercased(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Writes the package body into the partial file as it arrives and hashes it on the way,
// refusing it as soon as it is announced or grows past the limit.
class PackageSink final : public HttpBodySink {
public:
    PackageSink(const fs::path& file, std::int64_t limit)
        : file_(platform::PosixFile::openForUpdate(file, true)), limit_(limit) {}

    void onResponse(const HttpResponse& response) override {
        auto length = response.header("content-length");
        // An absent or unreadable length is no refusal: onBody still counts the bytes that really
        // arrive.
        if (!length) return;
        auto declared = numbers::parseUInt(*length);
        if (declared && *declared > static_cast<std::uint64_t>(limit_))
            throw UpdateServiceError(ServiceKind::downloadTooLarge);
    }

    void onBody(const char* data, std::size_t size) override {
        // Compares with the room left, so no sum can overflow, and does it before writing: with a
        // limit of 100 and 90 written, a block of 10 passes and one of 11 throws.
        if (static_cast<std::int64_t>(size) > limit_ - written_) throw UpdateServiceError(ServiceKind::downloadTooLarge);
        file_.writeAll(written_, data, size);
        hash_.update(data, size);
        written_ += static_cast<std::int64_t>(size);
    }

    // Closes the file (a failed close is thrown) and gives the hash of what was written.
    std::string finish() {
        // Closed before the hash is handed out, so a close error stops the package before it can
        // be renamed into place.
        file_.close();
        return hash_.finishHex();
    }

private:
    platform::PosixFile file_;
    Sha256 hash_;
    std::int64_t limit_;
    std::int64_t written_ = 0;
};

// Removes every entry whose extension is exactly "zip"; a folder that cannot be listed
// counts as empty and a failed removal is ignored.
void removeStagedPackages(const fs::path& folder) {
    std::error_code error;
    // Paths are gathered first because removing entries during a directory walk leaves it
    // unspecified whether the iterator still reports them.
    std::vector<fs::path> staged;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->path().extension() == ".zip") staged.push_back(it->path());
    for (const auto& path : staged) fs::remove(path, error);
}

}  // namespace

// ---- Errors ---------------------------------------------------------------------------------

std::string_view UpdateServiceError::text(Kind kind) {
    switch (kind) {
        case ServiceKind::httpsRequired: return "Update feed должен использовать HTTPS.";
        case ServiceKind::invalidResponse: return "Сервер обновлений вернул некорректный ответ.";
        case ServiceKind::responseTooLarge: return "Update manifest слишком большой.";
        case ServiceKind::invalidManifest:
            return "Update manifest должен содержать version, HTTPS downloadPageURL, SHA-256 и подпись.";
        case ServiceKind::signingKeyMissing:
            return "В этой сборке не закреплён публичный ключ обновлений. Автоматическое обновление отключено "
                   "безопасно.";
        case ServiceKind::invalidSignature: return "Подпись update manifest недействительна. Обновление заблокировано.";
        case ServiceKind::downloadTooLarge: return "Пакет обновления превышает допустимый размер.";
        case ServiceKind::hashMismatch: return "Проверка загруженного пакета не пройдена. Установка заблокирована.";
    }
    return {};
}

UpdateServiceError::UpdateServiceError(Kind kind) : std::runtime_error(std::string(text(kind))), kind_(kind) {}

// ---- Service --------------------------------------------------------------------------------

UpdateService::Configuration UpdateService::defaultConfiguration() {
    Configuration configuration;
    configuration.signingPublicKeyBase64 = platform::AppInfo::current().updateSigningPublicKeyBase64;
    configuration.allowedHost = updateFeedHost();
    configuration.stagingFolder = platform::cacheDirectory() / "Updates";
    return configuration;
}

UpdateService::UpdateService(std::shared_ptr<HttpSession> session, Configuration configuration)
    : session_(std::move(session)), configuration_(std::move(configuration)) {
    // Lowered once here because isAllowedURL compares hosts byte for byte.
    configuration_.allowedHost = asciiLowercased(configuration_.allowedHost);
}

bool UpdateService::isAllowedURL(std::string_view url) const {
    auto parts = urlParts(url);
    // An empty host is refused separately, so an empty allowedHost matches no address instead of
    // matching addresses without a host.
    return parts && parts->scheme == "https" && !parts->host.empty() && parts->host == configuration_.allowedHost &&
           !parts->hasUserOrPassword;
}

// Sends one GET per hop until a 200 answer has been streamed into the sink. The first address is
// not tested here: the callers run isAllowedURL on it before.
HttpResponse UpdateService::fetch(std::string_view url, HttpBodySink& sink, std::chrono::milliseconds timeout,
                                  const HttpTransferOptions& options) const {
    std::string current(url);
    for (int redirects = 0;; ++redirects) {
        HttpRequest request;
        request.method = "GET";
        request.url = current;
        request.idleTimeout = timeout;
        HopSink hop(sink);
        try {
            session_->stream(request, hop, options);
        } catch (const HopEnded&) {
        }
        if (!hop.response) throw UpdateServiceError(ServiceKind::invalidResponse);
        const HttpResponse& response = *hop.response;
        if (response.status == 200) return response;
        if (!isRedirectStatus(response.status)) throw UpdateServiceError(ServiceKind::invalidResponse);
        auto location = response.header("location");
        auto next = location ? resolvedURL(current, *location) : std::nullopt;
        // The next address is admitted before anything is sent to it.
        if (!next || !isAllowedURL(*next)) throw UpdateServiceError(ServiceKind::invalidResponse);
        // Counts redirects already followed: with a limit of 2, the first and second pass and the
        // third throws, after three requests.
        if (redirects == kMaximumRedirects) throw UrlError(urlerror::httpTooManyRedirects);
        current = *next;
    }
}

UpdateCheckState UpdateService::checkForUpdate(std::string_view feedURL, std::string_view currentVersion,
                                               std::optional<std::int64_t> currentBuild) const {
    if (!isAllowedURL(feedURL)) throw UpdateServiceError(ServiceKind::httpsRequired);

    // A negative limit becomes 0; cast directly to size_t it would turn into a huge one.
    LimitedBody body(static_cast<std::size_t>(std::max<std::int64_t>(configuration_.maximumManifestBytes, 0)));
    try {
        fetch(feedURL, body, configuration_.manifestTimeout, {});
    } catch (const std::length_error&) {
        // Other code can throw length_error too; the flag tells the body's own limit from those.
        if (body.tooLarge) throw UpdateServiceError(ServiceKind::responseTooLarge);
        throw;
    }
    const UpdateManifest manifest = jsonutil::parse(body.body).get<UpdateManifest>();

    if (!isAllowedURL(manifest.downloadPageURL) || !isAllowedURL(manifest.packageURL) ||
        !isSha256Text(manifest.sha256) || !isPlainVersionText(manifest.version))
        throw UpdateServiceError(ServiceKind::invalidManifest);
    // Stays empty both when no key is configured and when its Base64 does not decode; either way
    // nothing is offered as an update.
    std::optional<Bytes> key;
    if (configuration_.signingPublicKeyBase64) key = base64Decode(*configuration_.signingPublicKeyBase64);
    if (!key) throw UpdateServiceError(ServiceKind::signingKeyMissing);
    auto signature = base64Decode(manifest.signature);
    if (!signature) throw UpdateServiceError(ServiceKind::invalidManifest);
    // Comes before the version comparison, so a manifest with a wrong signature is an error even
    // when its version is old.
    if (!verifyEd25519(*key, manifest.signedMessage(), *signature)) throw UpdateServiceError(ServiceKind::invalidSignature);

    const auto order = numbers::compareNumericText(manifest.version, currentVersion);
    // Build numbers only break a tie of versions, and only when both are known: at equal versions
    // build 12 replaces 11, while 12 against 12 or a missing number means up to date.
    const bool newer = order > 0 || (order == 0 && manifest.build && currentBuild && *currentBuild < *manifest.build);
    if (!newer) return update_check::UpToDate{};
    return update_check::Available{UpdateCandidate{manifest.version, manifest.downloadPageURL, manifest.packageURL,
                                                   asciiLowercased(manifest.sha256), manifest.releaseNotes,
                                                   manifest.build}};
}

fs::path UpdateService::downloadPackage(const UpdateCandidate& candidate, const HttpTransferOptions& options) const {
    if (!isAllowedURL(candidate.packageURL)) throw UpdateServiceError(ServiceKind::httpsRequired);
    if (!isPlainVersionText(candidate.version)) throw UpdateServiceError(ServiceKind::invalidManifest);

    const fs::path& folder = configuration_.stagingFolder;
    platform::createPrivateDirectories(folder);
    // The random part keeps parallel downloads apart, and the .download extension keeps
    // removeStagedPackages from deleting a partial file.
    const fs::path partial = folder / (".Vandrel-" + uuidString() + ".download");
    std::string digest;
    try {
        // Lives inside the try block, so unwinding has destroyed it before the handler removes the
        // file by name.
        PackageSink sink(partial, configuration_.maximumPackageBytes);
        fetch(candidate.packageURL, sink, configuration_.packageTimeout, options);
        digest = sink.finish();
        if (digest != asciiLowercased(candidate.sha256)) throw UpdateServiceError(ServiceKind::hashMismatch);
    } catch (...) {
        std::error_code ignored;
        fs::remove(partial, ignored);
        throw;
    }

    // Runs only after the hash matched, so a failed download leaves the earlier package in place.
    // It also clears other versions, which the rename would not replace.
    removeStagedPackages(folder);
    const fs::path staged = folder / ("Vandrel-" + candidate.version + ".zip");
    // Both names are in one folder, so the rename is a single step and the .zip name never shows a
    // half-written package.
    if (::rename(partial.c_str(), staged.c_str()) != 0) {
        // Saved at once, since the removal below may change errno.
        const int error = errno;
        std::error_code ignored;
        fs::remove(partial, ignored);
        throw FileSystemError(error, "rename", partial);
    }
    return staged;
}

// ---- File-level helpers ---------------------------------------------------------------------

std::string sha256HexOfDescriptor(int fd, const fs::path& file) {
    // Reading starts at the descriptor's current offset and leaves it at the end, so a caller that
    // reads the file again must seek back first, as unpackVerifiedPackage does.
    constexpr std::size_t kPiece = 1'048'576;
    std::vector<char> buffer(kPiece);
    Sha256 hash;
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            throw FileSystemError(errno, "read", file);
        }
        if (got == 0) break;
        hash.update(buffer.data(), static_cast<std::size_t>(got));
    }
    return hash.finishHex();
}

std::string sha256HexOfFile(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw FileSystemError(errno, "open", file);
    try {
        std::string digest = sha256HexOfDescriptor(fd, file);
        ::close(fd);
        return digest;
    } catch (...) {
        ::close(fd);
        throw;
    }
}

bool isPlainVersionText(std::string_view version) {
    // Dots are allowed characters, so the two folder names made of them are refused by name. The
    // length limit keeps the staged name at 8 + 64 + 4 = 76 bytes at most.
    if (version.empty() || version.size() > 64 || version == "." || version == "..") return false;
    for (char c : version) {
        // No slash, space or non-ASCII byte gets through: "1.2.0-rc+3" passes, "1/2" does not.
        const bool allowed = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' ||
                             c == '_' || c == '+' || c == '-';
        if (!allowed) return false;
    }
    return true;
}

}  // namespace vandrel
