#pragma once
// The keychain layer of the cloud token: one secret item whose value is the token's JSON
// (DropboxOAuthToken), kept in the Secret Service (platform/SecretStore.h) and never in the
// database or a file.
//
// Two tiers: the data-protection tier is preferred whenever it works; whether it does is
// probed (a look-up of a random account of the probe service that must answer "found" or
// "not found") and an "available" answer is remembered for the rest of the process for that
// keychain, however many stores are built over it. "Unavailable" is asked again on every
// use: here it only means that no Secret Service answered yet (a session started before its
// keyring daemon), and a remembered "no" would send reads to the legacy tier, which never
// holds an item written since. The token read tries the data-protection item first and
// falls back to the legacy item, copying a legacy hit into the data-protection tier so later
// reads find it there. Legacy reads are non-interactive first: a locked keyring answers
// "interaction not allowed" and, only when the caller allows interaction, one more look-up
// asks the Secret Service to unlock (the desktop may prompt). Data-protection reads never
// prompt: a locked keyring there is an error, as an item before the first unlock is.
// Writes to the data-protection tier may ask for the keyring to be unlocked; legacy updates
// do not (their add may).
//
// The system tool of the keychain is `secret-tool` ("lookup service S account A"), started
// with an argument vector and given at most 5 seconds.
//
// Legacy access lists have no meaning here: the Secret Service has no per-application
// access lists, so the access repair finds the legacy items and changes nothing about who
// may read them. The report keeps its shape (the services whose item was found).
//
// Errors are KeychainError (keychain statuses; the corrupt-file error for an item found
// without a value; the three file errors of the tool read) or FileSystemError (the tool
// could not be started); the layer adds no texts of its own.
#include "platform/SecretStore.h"
#include "support/Clock.h"
#include "support/Codec.h"
#include "support/Json.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel {

namespace keychain {
inline constexpr const char* kTokenService = "com.quorvex.vandrel.dropbox.v4";
inline constexpr const char* kTokenAccount = "dropbox-oauth";
// The token services the access repair visits, newest first.
inline constexpr const char* kTokenServices[] = {
    "com.quorvex.vandrel.dropbox.v4", "com.quorvex.vandrel.dropbox.v3", "com.quorvex.vandrel.dropbox.v2",
    "com.quorvex.vandrel.dropbox"};
inline constexpr const char* kAvailabilityProbeService = "com.quorvex.vandrel.availability-probe";
inline constexpr const char* kSelfTestService = "com.quorvex.vandrel.dp-self-test";
inline constexpr const char* kMissingServicePrefix = "com.quorvex.vandrel.missing.";
inline constexpr const char* kSecurityTool = "/usr/bin/secret-tool";
} // namespace keychain

// The text of a keychain error whose status says that no password store could be reached
// (no Secret Service on the session bus, no session bus at all).
inline constexpr std::string_view kPasswordStoreUnavailableMessage =
    "Хранилище паролей системы недоступно: служба Secret Service не отвечает.";

// A failed keychain operation: the status and "Не удалось завершить операцию. (OSStatus,
// ошибка <status>.)", or kPasswordStoreUnavailableMessage for the unreachable store
// (secstatus::notAvailable); the code and domain stay the status's.
class KeychainError : public std::runtime_error {
public:
    enum class Kind {
        osStatus,                           // a keychain status (domain NSOSStatusErrorDomain)
        fileReadCorruptFile,                // 259, NSCocoaErrorDomain
        fileReadInapplicableStringEncoding, // 261
        fileReadTooLarge,                   // 263
    };

    static KeychainError osStatus(int status);
    static KeychainError fileReadCorruptFile();
    static KeychainError fileReadInapplicableStringEncoding();
    static KeychainError fileReadTooLarge();

    Kind kind() const noexcept { return kind_; }
    std::string_view domain() const noexcept;
    int code() const noexcept { return code_; }

private:
    KeychainError(Kind kind, int code, std::string text);
    Kind kind_;
    int code_;
};

// Remembers one keychain read: the first `load` reads, later ones return what it found
// (also when it found nothing). A read that throws leaves the cache unloaded.
template <class T> struct CredentialReadCache {
    std::optional<T> value;
    bool hasLoaded = false;

    template <class Read> const std::optional<T>& load(Read&& read) {
        if (!hasLoaded) {
            value = read();
            hasLoaded = true;
        }
        return value;
    }
};

class KeychainTokenStore {
public:
    struct Options {
        std::shared_ptr<platform::SecretStore> store; // default: platform::SecretStore::system()
        std::filesystem::path securityTool = keychain::kSecurityTool;
        Duration securityToolTimeout = std::chrono::seconds(5);
    };

    KeychainTokenStore();
    explicit KeychainTokenStore(Options options);

    // The process-wide store over the Secret Service (its availability is probed once).
    static std::shared_ptr<KeychainTokenStore> shared();

    // ---- Data-protection tier (also used by the catalog credential store).
    bool isDataProtectionKeychainAvailable();
    // Forgets the remembered answer: the next question probes again (the catalog sync asks
    // afresh each time).
    void resetDataProtectionKeychainAvailability();
    std::optional<Bytes> readDataProtectionKeychainItem(const std::string& service,
                                                        const std::string& account);
    // Updates the item, or adds it when there is none.
    void writeDataProtectionKeychainItem(const std::string& service, const std::string& account,
                                         const Bytes& data);
    // Writes, reads back and deletes a fixture item; never fails, never reads the token.
    //   unavailable: {"dataProtectionKeychain":"unavailable","fixtureWritten":false,
    //                 "productionCredentialRead":false,"engine":"engine:hashing-off-actor"}
    //   success:     {"dataProtectionKeychain":"available"|"mismatch","fixtureWritten":true,
    //                 "productionCredentialRead":false}
    //   failure: {"dataProtectionKeychain":"failed","error":<description>,"productionCredentialRead":false}
    json runDataProtectionKeychainSelfTest();

    // ---- The token item (service kTokenService; every caller passes kTokenAccount).
    std::optional<Bytes> readDropboxToken(const std::string& account, bool allowInteraction);
    void storeDropboxToken(const Bytes& data, const std::string& account);

    // ---- Legacy tier and the system tool.
    std::optional<Bytes> readLegacyKeychainItem(const std::string& account, const std::string& service,
                                                bool allowInteraction);
    // Runs the tool; nothing when it exits non-zero or prints only line breaks.
    std::optional<Bytes> readKeychainItemWithSecurityTool(const std::string& account,
                                                          const std::string& service);
    // True when the tool finds nothing for a service that was never created.
    bool checkSecurityToolReadOfMissingItem();
    // Finds the legacy item (an error when it is absent); there is no access list to set.
    void applyLegacyKeychainAccess(const std::string& account, const std::string& service);
    // The token services, in order, whose legacy item was found; itemNotFound when none.
    std::vector<std::string> repairLegacyKeychainAccess(const std::string& account);

    const std::shared_ptr<platform::SecretStore>& secretStore() const { return store_; }

private:
    platform::SecretItemKey dataProtectionKey(const std::string& service, const std::string& account) const;
    platform::SecretItemKey legacyKey(const std::string& service, const std::string& account) const;

    Options options_;
    std::shared_ptr<platform::SecretStore> store_;
};

} // namespace vandrel
