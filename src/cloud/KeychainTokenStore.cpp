/*
 * Stores and reads token bytes through a platform secret store that has two tiers, and can also
 * look items up by running an external command-line tool. A token read or write first asks whether
 * the data-protection tier answers. That answer picks the tier for a write, and for a read it
 * decides whether the legacy tier is a fallback or the sole source. Positive answers sit in one
 * process-wide, mutex-guarded list shared by the KeychainTokenStore objects. Store statuses become
 * either an empty result or a KeychainError, so callers can tell a missing item from a failed
 * look-up.
 */
#include "cloud/KeychainTokenStore.h"

#include "support/Unicode.h"
#include "platform/FileSystemError.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program. It is handed to posix_spawn so that the tool
// inherits this process's environment.
extern char** environ;

namespace vandrel {

using platform::SecretInteraction;
using platform::SecretItemKey;
using platform::SecretTier;
namespace secstatus = platform::secstatus;

// ---- KeychainError

KeychainError::KeychainError(Kind kind, int code, std::string text)
    : std::runtime_error(std::move(text)), kind_(kind), code_(code) {}

KeychainError KeychainError::osStatus(int status) {
    // Just the text differs here: code() still returns the status, so callers can branch on it as
    // with other statuses.
    if (status == secstatus::notAvailable)
        return KeychainError(Kind::osStatus, status, std::string(kPasswordStoreUnavailableMessage));
    return KeychainError(Kind::osStatus, status,
                         "Не удалось завершить операцию. (OSStatus, ошибка " + std::to_string(status) + ".)");
}

KeychainError KeychainError::fileReadCorruptFile() {
    return KeychainError(Kind::fileReadCorruptFile, 259,
                         "Не удалось открыть файл, так как он имеет неправильный формат.");
}

KeychainError KeychainError::fileReadInapplicableStringEncoding() {
    return KeychainError(Kind::fileReadInapplicableStringEncoding, 261,
                         "Не удалось открыть файл с использованием кодировки текста «Юникод (UTF-8)».");
}

KeychainError KeychainError::fileReadTooLarge() {
    return KeychainError(Kind::fileReadTooLarge, 263, "Не удалось открыть файл, так как он слишком большой.");
}

// Derived from the kind rather than stored, so the two cannot disagree; the three file errors
// share one domain.
std::string_view KeychainError::domain() const noexcept {
    return kind_ == Kind::osStatus ? "NSOSStatusErrorDomain" : "NSCocoaErrorDomain";
}

// ---- KeychainTokenStore

namespace {

std::string newUUID() {
    return uuidString();
}

Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// A lookup's answer as the callers of a data read see it: bytes, nothing, or an error. A
// found item without a value is not a token: the corrupt-file error.
std::optional<Bytes> dataOrThrow(const platform::SecretLookup& lookup) {
    // Success alone is not enough, because an empty value would otherwise reach the caller as a
    // token of zero bytes.
    if (lookup.status == secstatus::success) {
        if (lookup.data.empty())
            throw KeychainError::fileReadCorruptFile();
        return lookup.data;
    }
    // Absence is an ordinary answer, while other statuses throw below. A caller that wants a
    // locked keyring treated as "nothing" must filter that status out first, as
    // readLegacyKeychainItem does.
    if (lookup.status == secstatus::itemNotFound)
        return std::nullopt;
    throw KeychainError::osStatus(lookup.status);
}

} // namespace

KeychainTokenStore::KeychainTokenStore() : KeychainTokenStore(Options{}) {}

KeychainTokenStore::KeychainTokenStore(Options options) : options_(std::move(options)) {
    // Reads options_ because the parameter has already been moved from. The methods use store_;
    // options_.store stays null when the system store was chosen.
    store_ = options_.store ? options_.store : platform::SecretStore::system();
}

std::shared_ptr<KeychainTokenStore> KeychainTokenStore::shared() {
    // Initialisation of a function-local static is thread-safe, so simultaneous first callers get
    // the same instance.
    static const std::shared_ptr<KeychainTokenStore> instance = std::make_shared<KeychainTokenStore>();
    return instance;
}

// Takes the service first, whereas the token, legacy and tool methods take the account first. Both
// are plain strings, so the compiler will not notice a swap.
SecretItemKey KeychainTokenStore::dataProtectionKey(const std::string& service,
                                                    const std::string& account) const {
    return {SecretTier::dataProtection, service, account};
}

// The tier is part of the key, so the same service and account name separate items in the two
// tiers.
SecretItemKey KeychainTokenStore::legacyKey(const std::string& service, const std::string& account) const {
    return {SecretTier::legacy, service, account};
}

namespace {

// The keychains of the process whose data-protection tier a probe found working (the
// system's keychain is one object for the whole process; a keychain that is gone is
// forgotten). Guarded by one lock that is held through a probe, so callers arriving
// meanwhile wait for its outcome.
struct AvailableKeychains {
    std::mutex mutex;
    // Weak references, so that remembering a keychain does not keep it alive.
    std::vector<std::weak_ptr<platform::SecretStore>> known;

    // Under `mutex`.
    bool contains(const std::shared_ptr<platform::SecretStore>& store) {
        // Expired entries are dropped on each query, which keeps the list from growing as stores
        // come and go.
        std::erase_if(known, [](const auto& keychain) { return keychain.expired(); });
        return std::any_of(known.begin(), known.end(), [&](const auto& keychain) {
            // Neither side ordering before the other means both share one control block. Comparing
            // ownership instead of addresses keeps a new store, allocated where a dead one used to
            // be, from passing as known.
            return !keychain.owner_before(store) && !store.owner_before(keychain);
        });
    }
};

AvailableKeychains& availableKeychains() {
    static AvailableKeychains keychains;
    return keychains;
}

} // namespace

bool KeychainTokenStore::isDataProtectionKeychainAvailable() {
    AvailableKeychains& keychains = availableKeychains();
    std::lock_guard lock(keychains.mutex);
    if (keychains.contains(store_))
        return true;
    // The account is a fresh UUID, so the expected answer is "not found". Nothing is written, no
    // value is needed and no prompt is allowed.
    auto lookup = store_->find(dataProtectionKey(keychain::kAvailabilityProbeService, newUUID()),
                               SecretInteraction::notAllowed, false);
    // Both statuses prove that the tier answered. Any other one, interactionNotAllowed included,
    // gives false and is not remembered.
    const bool available = lookup.status == secstatus::success || lookup.status == secstatus::itemNotFound;
    if (available)
        keychains.known.push_back(store_);
    return available;
}

// Affects every KeychainTokenStore built over the same keychain, since the list is shared; entries
// for other live keychains stay.
void KeychainTokenStore::resetDataProtectionKeychainAvailability() {
    AvailableKeychains& keychains = availableKeychains();
    std::lock_guard lock(keychains.mutex);
    std::erase_if(keychains.known, [&](const auto& keychain) {
        return keychain.expired() || (!keychain.owner_before(store_) && !store_.owner_before(keychain));
    });
}

// A locked keyring surfaces here as a thrown interactionNotAllowed, not as an empty result, unlike
// in the legacy read.
std::optional<Bytes> KeychainTokenStore::readDataProtectionKeychainItem(const std::string& service,
                                                                        const std::string& account) {
    return dataOrThrow(
        store_->find(dataProtectionKey(service, account), SecretInteraction::notAllowed, true));
}

void KeychainTokenStore::writeDataProtectionKeychainItem(const std::string& service,
                                                         const std::string& account, const Bytes& data) {
    auto key = dataProtectionKey(service, account);
    int status = store_->update(key, data, SecretInteraction::allowed);
    // Only a missing item leads to an add. After any other update failure the item may well exist,
    // so the status is thrown instead.
    if (status == secstatus::itemNotFound) {
        status = store_->add(key, data, SecretInteraction::allowed);
        if (status != secstatus::success)
            throw KeychainError::osStatus(status);
        return;
    }
    if (status != secstatus::success)
        throw KeychainError::osStatus(status);
}

json KeychainTokenStore::runDataProtectionKeychainSelfTest() {
    if (!isDataProtectionKeychainAvailable()) {
        return json{{"dataProtectionKeychain", "unavailable"},
                    {"fixtureWritten", false},
                    {"productionCredentialRead", false},
                    {"engine", "engine:hashing-off-actor"}};
    }
    // A fresh account per run keeps simultaneous self-tests, or a fixture left by an earlier run,
    // from affecting this one.
    const std::string account = newUUID();
    const Bytes fixture = bytesOf("fixture");
    try {
        writeDataProtectionKeychainItem(keychain::kSelfTestService, account, fixture);
        auto readBack = readDataProtectionKeychainItem(keychain::kSelfTestService, account);
        int status = store_->remove(dataProtectionKey(keychain::kSelfTestService, account));
        // An item that is already gone is accepted, because the aim is merely that no fixture
        // remains.
        if (status != secstatus::success && status != secstatus::itemNotFound)
            throw KeychainError::osStatus(status);
        // An empty read-back counts as a mismatch, the same as different bytes.
        return json{{"dataProtectionKeychain", readBack && *readBack == fixture ? "available" : "mismatch"},
                    {"fixtureWritten", true},
                    {"productionCredentialRead", false}};
    } catch (const std::exception& error) {
        // The failure may have come before or after the write, so removal is attempted either way
        // and its status ignored; the report carries the original error.
        store_->remove(dataProtectionKey(keychain::kSelfTestService, account));
        return json{{"dataProtectionKeychain", "failed"},
                    {"error", error.what()},
                    {"productionCredentialRead", false}};
    }
}

std::optional<Bytes> KeychainTokenStore::readDropboxToken(const std::string& account, bool allowInteraction) {
    // Asked once, so the same answer governs both the first read and the later copy.
    const bool available = isDataProtectionKeychainAvailable();
    if (available) {
        // If this read throws, for example on a locked keyring, the legacy tier is not consulted,
        // so an older token cannot quietly stand in for the current one.
        if (auto data = readDataProtectionKeychainItem(keychain::kTokenService, account))
            return data;
    }
    auto legacy = readLegacyKeychainItem(account, keychain::kTokenService, allowInteraction);
    if (available && legacy) {
        // Later reads find the copy; a failed copy changes nothing for this read.
        try {
            writeDataProtectionKeychainItem(keychain::kTokenService, account, *legacy);
        } catch (const std::exception&) {
        }
    }
    return legacy;
}

// With the data-protection tier available, a failed write throws and does not fall back to legacy.
// An existing legacy item is left untouched; reads prefer the newer tier's item.
void KeychainTokenStore::storeDropboxToken(const Bytes& data, const std::string& account) {
    if (isDataProtectionKeychainAvailable()) {
        writeDataProtectionKeychainItem(keychain::kTokenService, account, data);
        return;
    }
    auto key = legacyKey(keychain::kTokenService, account);
    int status = store_->update(key, data, SecretInteraction::notAllowed);
    // The add replaces the status, so the single check below covers both the update and the add.
    if (status == secstatus::itemNotFound)
        status = store_->add(key, data, SecretInteraction::allowed);
    if (status != secstatus::success)
        throw KeychainError::osStatus(status);
}

std::optional<Bytes> KeychainTokenStore::readLegacyKeychainItem(const std::string& account,
                                                                const std::string& service,
                                                                bool allowInteraction) {
    auto key = legacyKey(service, account);
    auto lookup = store_->find(key, SecretInteraction::notAllowed, true);
    // With allowInteraction false, a locked keyring skips this block and returns nothing below, so
    // a background read neither prompts nor fails.
    if (lookup.status == secstatus::interactionNotAllowed && allowInteraction) {
        lookup = store_->find(key, SecretInteraction::allowed, true);
        // After a prompt, a refusal or failed unlock means "no token". The same statuses from the
        // first, silent look-up are not caught here and throw through dataOrThrow.
        if (lookup.status == secstatus::authFailed || lookup.status == secstatus::userCanceled)
            return std::nullopt;
    }
    if (lookup.status == secstatus::interactionNotAllowed)
        return std::nullopt;
    return dataOrThrow(lookup);
}

namespace {

// Removes trailing line breaks (U+000A...U+000D, U+0085, U+2028, U+2029) from UTF-8 text.
void dropTrailingLineBreaks(std::string& text) {
    // Removes one line break per pass until none is left: "abc\r\n" loses 0x0A, then 0x0D, and
    // stops at "c". Spaces and tabs are kept.
    for (;;) {
        const std::size_t n = text.size();
        if (n >= 1) {
            unsigned char last = static_cast<unsigned char>(text[n - 1]);
            if (last >= 0x0A && last <= 0x0D) {
                text.pop_back();
                continue;
            }
        }
        // The lead byte must match too, since 0x85 also ends other characters: "Å" is C3 85 and
        // has to survive. This relies on the text having been checked as valid UTF-8.
        if (n >= 2 && static_cast<unsigned char>(text[n - 2]) == 0xC2 &&
            static_cast<unsigned char>(text[n - 1]) == 0x85) {
            text.resize(n - 2);
            continue;
        }
        if (n >= 3 && static_cast<unsigned char>(text[n - 3]) == 0xE2 &&
            static_cast<unsigned char>(text[n - 2]) == 0x80 &&
            (static_cast<unsigned char>(text[n - 1]) == 0xA8 ||
             static_cast<unsigned char>(text[n - 1]) == 0xA9)) {
            text.resize(n - 3);
            continue;
        }
        return;
    }
}

// Sole owner of a descriptor, closing it on every way out, exceptions included. Do not copy it:
// both copies would close the same number.
struct Fd {
    int fd = -1;
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0)
            ::close(fd);
        // Makes a second reset harmless, so an early explicit close can be followed by the
        // destructor.
        fd = -1;
    }
};

} // namespace

std::optional<Bytes> KeychainTokenStore::readKeychainItemWithSecurityTool(const std::string& account,
                                                                          const std::string& service) {
    constexpr std::size_t kMaximumOutput = 1'048'576;
    const std::string tool = options_.securityTool.string();
    std::vector<std::string> arguments = {tool, "lookup", "service", service, "account", account};
    std::vector<char*> argv;
    // argv points into these strings, so the arguments vector must stay alive and unchanged until
    // the spawn returns.
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    int pipeFds[2];
    // Close-on-exec keeps both pipe ends out of the tool; the dup2 onto its standard output clears
    // that flag, so this copy alone survives.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        throw FileSystemError(errno, "pipe", tool);
    Fd readEnd{pipeFds[0]}, writeEnd{pipeFds[1]};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With an empty standard input the tool cannot sit waiting for typed text.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, writeEnd.fd, STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Group 0 makes the child leader of a new group whose id equals its pid, which is what lets
    // the timeout kill the tool together with its children through -pid.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    int spawnError = ::posix_spawn(&pid, tool.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // posix_spawn returns the error number instead of setting errno.
    if (spawnError != 0)
        throw FileSystemError(spawnError, "posix_spawn", tool);
    // While the parent held its own write end, reading would never reach end of file.
    writeEnd.reset();

    // Read the output while the tool runs (a full pipe would stall it) until it exits or
    // the time limit passes.
    const auto deadline = std::chrono::steady_clock::now() + options_.securityToolTimeout;
    std::string output;
    std::size_t total = 0;
    bool outputOpen = true;
    int waitStatus = 0;
    bool exited = false;
    while (!exited) {
        auto now = std::chrono::steady_clock::now();
        // The killed tool is reaped before the throw, so no zombie remains. A timeout carries the
        // same status as a locked keyring.
        if (now >= deadline) {
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            throw KeychainError::osStatus(secstatus::interactionNotAllowed);
        }
        // Waits at most 20 ms so that the tool's exit is noticed soon. The added 1 matters near
        // the end: 0.4 ms left truncates to 0 and would otherwise spin without pausing.
        int waitMs = static_cast<int>(std::min<long long>(
            20, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1));
        if (outputOpen) {
            pollfd descriptor{readEnd.fd, POLLIN, 0};
            int ready = ::poll(&descriptor, 1, waitMs);
            if (ready > 0) {
                char buffer[16384];
                ssize_t got = ::read(readEnd.fd, buffer, sizeof buffer);
                if (got > 0) {
                    total += static_cast<std::size_t>(got);
                    // total counts every byte read, but output stops at 1,048,577, one past the
                    // limit. Memory stays bounded while the pipe keeps draining, so the tool can
                    // finish.
                    if (output.size() <= kMaximumOutput)
                        output.append(buffer, std::min<std::size_t>(static_cast<std::size_t>(got),
                                                                    kMaximumOutput + 1 - output.size()));
                } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                    // At end of file the pipe stays readable, so polling on would return at once
                    // each time; the loop switches to sleeping until the tool exits.
                    outputOpen = false;
                }
            }
        } else {
            ::usleep(static_cast<useconds_t>(waitMs) * 1000);
        }
        pid_t done = ::waitpid(pid, &waitStatus, WNOHANG);
        if (done == pid)
            exited = true;
    }
    // Take what is still buffered in the pipe (anything left holding it is not waited for).
    while (outputOpen) {
        pollfd descriptor{readEnd.fd, POLLIN, 0};
        // A zero timeout takes just what is already there; a surviving descendant holding the
        // write end cannot block this.
        if (::poll(&descriptor, 1, 0) <= 0)
            break;
        char buffer[16384];
        ssize_t got = ::read(readEnd.fd, buffer, sizeof buffer);
        if (got <= 0)
            break;
        total += static_cast<std::size_t>(got);
        if (output.size() <= kMaximumOutput)
            output.append(buffer, std::min<std::size_t>(static_cast<std::size_t>(got),
                                                        kMaximumOutput + 1 - output.size()));
    }

    // Checked before the output, so a failed or signal-killed tool yields nothing, however much it
    // printed.
    if (!WIFEXITED(waitStatus) || WEXITSTATUS(waitStatus) != 0)
        return std::nullopt;
    // Precedes the UTF-8 check because truncated output may end mid-character and would be
    // reported as an encoding error.
    if (total > kMaximumOutput)
        throw KeychainError::fileReadTooLarge();
    if (!unicode::isValidUtf8(output))
        throw KeychainError::fileReadInapplicableStringEncoding();
    dropTrailingLineBreaks(output);
    if (output.empty())
        return std::nullopt;
    return bytesOf(output);
}

bool KeychainTokenStore::checkSecurityToolReadOfMissingItem() {
    // The random suffix makes an existing item practically impossible. A tool that cannot start or
    // runs out of time throws instead of giving false.
    return !readKeychainItemWithSecurityTool("fixture", keychain::kMissingServicePrefix + newUUID())
                .has_value();
}

void KeychainTokenStore::applyLegacyKeychainAccess(const std::string& account, const std::string& service) {
    auto lookup = store_->find(legacyKey(service, account), SecretInteraction::notAllowed, false);
    // A missing item throws as well; repairLegacyKeychainAccess relies on that status to skip a
    // service.
    if (lookup.status != secstatus::success)
        throw KeychainError::osStatus(lookup.status);
    // The Secret Service keeps no per-application access list: the item is readable by the
    // user's own session only, which is what the repair would establish. Nothing to set.
}

std::vector<std::string> KeychainTokenStore::repairLegacyKeychainAccess(const std::string& account) {
    std::vector<std::string> repaired;
    for (const char* service : keychain::kTokenServices) {
        try {
            applyLegacyKeychainAccess(account, service);
            // Reached only when the look-up did not throw, so the list holds just the services
            // that were found.
            repaired.emplace_back(service);
        } catch (const KeychainError& error) {
            // Absence moves on to the next service. Any other error, such as a locked keyring,
            // ends the repair and discards the names gathered so far.
            if (error.kind() == KeychainError::Kind::osStatus && error.code() == secstatus::itemNotFound)
                continue;
            throw;
        }
    }
    if (repaired.empty())
        throw KeychainError::osStatus(secstatus::itemNotFound);
    return repaired;
}

} // namespace vandrel
