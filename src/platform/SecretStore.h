#pragma once
// The keychain: secret items kept by the desktop's Secret Service (libsecret), never in a
// file of our own and never in clear.
//
// An item is identified by its tier, a service and an account (exact text). Two tiers
// mirror the two keychains the program's callers tell apart:
//  - `dataProtection`: items of the schema "com.quorvex.vandrel.DataProtectionItem" with the
//    attributes service, account and access-group (always kSecretAccessGroup);
//  - `legacy`: items of the schema "com.quorvex.vandrel.GenericPassword" with the
//    attributes service and account.
// Both live in the user's default collection (normally the login keyring).
//
// Operations answer keychain status codes (`secstatus`), so the callers' rules about
// "not found", "interaction not allowed" and "cancelled" read the same on every store.
// Interaction: a collection that is locked is searched without unlocking when interaction
// is not allowed (the item is found but its secret is not given out: `interactionNotAllowed`);
// when it is allowed the Secret Service is asked to unlock it, which may show the desktop's
// unlock prompt (a refused or impossible prompt: `userCanceled` or `authFailed`).
//
// Calls block the calling thread (D-Bus round trips) and may come from any thread.
#include "support/Codec.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace vandrel::platform {

// Keychain status codes (the OSStatus values callers are written against).
namespace secstatus {
inline constexpr int success = 0;
inline constexpr int userCanceled = -128;
inline constexpr int internalComponent = -2070;
inline constexpr int notAvailable = -25291; // no keychain (Secret Service) could be reached
inline constexpr int authFailed = -25293;
inline constexpr int duplicateItem = -25299;
inline constexpr int itemNotFound = -25300;
inline constexpr int interactionNotAllowed = -25308;
} // namespace secstatus

// The access group every data-protection item carries.
inline constexpr const char* kSecretAccessGroup = "K9W4TXQ7LM.com.quorvex.vandrel";

enum class SecretTier { dataProtection, legacy };
enum class SecretInteraction { notAllowed, allowed };

struct SecretItemKey {
    SecretTier tier = SecretTier::dataProtection;
    std::string service;
    std::string account;

    auto operator<=>(const SecretItemKey&) const = default;
};

struct SecretLookup {
    int status = secstatus::itemNotFound;
    Bytes data; // the secret when status is success and it was asked for
};

class SecretStore {
public:
    virtual ~SecretStore() = default;

    // Looks the item up. With `returnData` the secret is read too (a locked item then
    // answers interactionNotAllowed unless interaction is allowed and the unlock succeeds);
    // without it only the item's existence is checked and a locked item counts as found.
    virtual SecretLookup find(const SecretItemKey& key, SecretInteraction interaction, bool returnData) = 0;
    // Replaces the secret of an existing item; itemNotFound when there is none.
    virtual int update(const SecretItemKey& key, const Bytes& data, SecretInteraction interaction) = 0;
    // Creates the item; duplicateItem when it exists already.
    virtual int add(const SecretItemKey& key, const Bytes& data, SecretInteraction interaction) = 0;
    // Deletes the item; itemNotFound when there is none.
    virtual int remove(const SecretItemKey& key) = 0;

    // The desktop's Secret Service through libsecret (one process-wide instance).
    static std::shared_ptr<SecretStore> system();
};

// The Secret Service over libsecret.
class LibsecretStore final : public SecretStore {
public:
    SecretLookup find(const SecretItemKey& key, SecretInteraction interaction, bool returnData) override;
    int update(const SecretItemKey& key, const Bytes& data, SecretInteraction interaction) override;
    int add(const SecretItemKey& key, const Bytes& data, SecretInteraction interaction) override;
    int remove(const SecretItemKey& key) override;

    // Locks the default collection (used by tests of the locked paths). Returns a status.
    int lockDefaultCollection();
};

// A keychain in memory: the test double, also used where the program runs its engines
// against fixtures. Each tier can be made unreachable, locked or forced to answer a status,
// and the unlock prompt can be scripted; every call is counted per tier.
class MemorySecretStore final : public SecretStore {
public:
    enum class Operation { find, update, add, remove };
    enum class PromptAnswer { unlock, cancel, fail };

    SecretLookup find(const SecretItemKey& key, SecretInteraction interaction, bool returnData) override;
    int update(const SecretItemKey& key, const Bytes& data, SecretInteraction interaction) override;
    int add(const SecretItemKey& key, const Bytes& data, SecretInteraction interaction) override;
    int remove(const SecretItemKey& key) override;

    // Every later call of `operation` on `tier` answers `status` (nullopt: normal again).
    void forceStatus(SecretTier tier, Operation operation, std::optional<int> status);
    // A locked tier hides its secrets until an interactive call unlocks it (see PromptAnswer).
    void setLocked(SecretTier tier, bool locked);
    bool isLocked(SecretTier tier) const;
    // What the unlock prompt of an interactive call on a locked tier does: unlock the tier,
    // be cancelled by the user (userCanceled) or fail (authFailed). Default: unlock.
    void setPromptAnswer(PromptAnswer answer);
    int promptCount() const;

    // Direct access for fixtures and checks (no counting, no locks).
    void put(const SecretItemKey& key, Bytes data);
    std::optional<Bytes> peek(const SecretItemKey& key) const;
    std::size_t itemCount() const;

    int callCount(SecretTier tier, Operation operation) const;
    int callCount(SecretTier tier) const;
    void resetCounts();

private:
    // Under the lock: the forced status, or the lock check for a call that needs the secret.
    std::optional<int> gate(SecretTier tier, Operation operation, SecretInteraction interaction,
                            bool needsSecret);

    mutable std::mutex mutex_;
    std::map<SecretItemKey, Bytes> items_;
    std::map<std::pair<SecretTier, Operation>, int> forced_;
    std::map<std::pair<SecretTier, Operation>, int> counts_;
    bool locked_[2] = {false, false};
    PromptAnswer promptAnswer_ = PromptAnswer::unlock;
    int prompts_ = 0;
};

} // namespace vandrel::platform
