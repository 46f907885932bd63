// The keychain layer of the cloud token over the in-memory keychain: tiers, the probe,
// fallbacks and the copy of a legacy hit, interactive and non-interactive reads, the
// self-test and repair reports, and the system tool read.
#include "cloud/KeychainTokenStore.h"

#include "platform/FileSystemError.h"
#include "support/TempDir.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace vandrel {
namespace {

using platform::MemorySecretStore;
using platform::SecretItemKey;
using platform::SecretTier;
using Op = MemorySecretStore::Operation;
namespace secstatus = platform::secstatus;

Bytes bytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

const std::string kAccount = keychain::kTokenAccount;
// This key and the next differ in the tier alone, so peeking at both shows which tier a token was
// written to.
const SecretItemKey kDataProtectionToken{SecretTier::dataProtection, keychain::kTokenService, kAccount};
const SecretItemKey kLegacyToken{SecretTier::legacy, keychain::kTokenService, kAccount};

// Runs the body and returns the KeychainError it throws, so that a test can check kind, code and
// text. Exceptions of other types pass through to the test.
template <class F> KeychainError keychainError(F&& body) {
    try {
        body();
    } catch (const KeychainError& error) {
        return error;
    }
    ADD_FAILURE() << "no KeychainError";
    // ADD_FAILURE does not leave the function, so something has to be returned. The test has
    // already failed at this point, whatever the caller goes on to compare.
    return KeychainError::osStatus(0);
}

class KeychainTokenStoreTest : public ::testing::Test {
protected:
    // Shared between the test and the store: the test sets up items and failures here and sees
    // what the store did to them. It is declared before the store, whose initializer uses it.
    std::shared_ptr<MemorySecretStore> memory = std::make_shared<MemorySecretStore>();
    KeychainTokenStore store{KeychainTokenStore::Options{memory}};

    // Forces every data-protection look-up to fail, so the probe finds the tier unavailable.
    void makeDataProtectionUnavailable(int status = secstatus::notAvailable) {
        // Only look-ups are forced to fail, and they keep failing until the status is set to
        // nullopt. Adds and updates would still work, so a token that lands in legacy was sent
        // there by the probe's outcome.
        memory->forceStatus(SecretTier::dataProtection, Op::find, status);
    }
};

// ---- The probe

TEST_F(KeychainTokenStoreTest, ProbeRunsOnceAndEveryoneSeesItsOutcome) {
    std::vector<std::thread> threads;
    std::atomic<int> available{0};
    for (int i = 0; i < 8; ++i) {
        // Whichever thread comes first does the look-up; the others must get its result without a
        // second one and without an early "unavailable". That is why both the sum and the call
        // count are checked.
        threads.emplace_back([&] { available += store.isDataProtectionKeychainAvailable() ? 1 : 0; });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(available.load(), 8);
    EXPECT_EQ(memory->callCount(SecretTier::dataProtection, Op::find), 1);

    // A tier that fails later is not probed again.
    makeDataProtectionUnavailable();
    // The good answer is kept although a look-up would fail now. A later failure therefore shows
    // up as an error of the read itself and not as a silent switch to legacy.
    EXPECT_TRUE(store.isDataProtectionKeychainAvailable());
    EXPECT_EQ(memory->callCount(SecretTier::dataProtection, Op::find), 1);
}

TEST_F(KeychainTokenStoreTest, ProbeRunsOncePerKeychainNotOncePerStore) {
    EXPECT_TRUE(store.isDataProtectionKeychainAvailable());
    // Another store over the same in-memory keychain: the outcome belongs to the keychain object,
    // so the look-up count stays at one.
    KeychainTokenStore second{KeychainTokenStore::Options{memory}};
    EXPECT_TRUE(second.isDataProtectionKeychainAvailable()) << "the process's answer holds for every store";
    EXPECT_EQ(memory->callCount(SecretTier::dataProtection, Op::find), 1);

    // Another keychain is probed on its own; a reset is the keychain's, for every store.
    auto otherMemory = std::make_shared<MemorySecretStore>();
    KeychainTokenStore other{KeychainTokenStore::Options{otherMemory}};
    EXPECT_TRUE(other.isDataProtectionKeychainAvailable());
    EXPECT_EQ(otherMemory->callCount(SecretTier::dataProtection, Op::find), 1);
    // Reset through one store and asked through the other: the second look-up on the shared
    // keychain proves that they use the same remembered state.
    second.resetDataProtectionKeychainAvailability();
    EXPECT_TRUE(store.isDataProtectionKeychainAvailable());
    EXPECT_EQ(memory->callCount(SecretTier::dataProtection, Op::find), 2);
}

TEST_F(KeychainTokenStoreTest, UnavailableTierIsAskedAgainUntilItAnswers) {
    makeDataProtectionUnavailable(secstatus::internalComponent);
    // With the tier unavailable the write goes to legacy and succeeds; the caller is not told of
    // the fallback.
    store.storeDropboxToken(bytes("token-1"), kAccount);
    EXPECT_EQ(memory->peek(kLegacyToken), bytes("token-1"));
    EXPECT_FALSE(memory->peek(kDataProtectionToken));
    // An unavailable tier ends the self-test before anything is written, and this report alone
    // carries the "engine" entry.
    EXPECT_EQ(store.runDataProtectionKeychainSelfTest(), (json{{"dataProtectionKeychain", "unavailable"},
                                                               {"fixtureWritten", false},
                                                               {"productionCredentialRead", false},
                                                               {"engine", "engine:hashing-off-actor"}}));

    // Once the Secret Service answers (its daemon started after us), the next use probes
    // again and reads the data-protection item, not a stale legacy one.
    memory->forceStatus(SecretTier::dataProtection, Op::find, std::nullopt);
    memory->put(kDataProtectionToken, bytes("data-protection copy"));
    // Both tiers now hold different bytes. Getting the data-protection copy back proves that the
    // earlier "unavailable" was not remembered, since otherwise "token-1" would be read from
    // legacy.
    EXPECT_EQ(store.readDropboxToken(kAccount, false), bytes("data-protection copy"));
    // Counting restarts here, so the zero below speaks for the next question alone.
    memory->resetCounts();
    EXPECT_TRUE(store.isDataProtectionKeychainAvailable());
    EXPECT_EQ(memory->callCount(SecretTier::dataProtection), 0) << "an available tier is remembered";

    // A reset makes the next question probe again.
    store.resetDataProtectionKeychainAvailability();
    EXPECT_TRUE(store.isDataProtectionKeychainAvailable());
    EXPECT_EQ(memory->callCount(SecretTier::dataProtection, Op::find), 1);
}

TEST_F(KeychainTokenStoreTest, ProbeStatusesThatCountAsAvailable) {
    // "Not found" counts as available because the tier did answer; the probe needs a reply, not an
    // item. A new keychain is made for each status, as an outcome remembered from the previous one
    // would hide the next.
    for (int status : {secstatus::success, secstatus::itemNotFound}) {
        auto memoryStore = std::make_shared<MemorySecretStore>();
        memoryStore->forceStatus(SecretTier::dataProtection, Op::find, status);
        KeychainTokenStore fresh{KeychainTokenStore::Options{memoryStore}};
        EXPECT_TRUE(fresh.isDataProtectionKeychainAvailable()) << status;
    }
    // Any of these three makes the tier unusable for now, including a locked one that would need
    // interaction, so reads and writes go to legacy.
    for (int status : {secstatus::interactionNotAllowed, secstatus::authFailed, secstatus::notAvailable}) {
        auto memoryStore = std::make_shared<MemorySecretStore>();
        memoryStore->forceStatus(SecretTier::dataProtection, Op::find, status);
        KeychainTokenStore fresh{KeychainTokenStore::Options{memoryStore}};
        EXPECT_FALSE(fresh.isDataProtectionKeychainAvailable()) << status;
    }
}

// ---- Token read and write

TEST_F(KeychainTokenStoreTest, LegacyHitIsCopiedAndTheSecondReadNeverTouchesLegacy) {
    // The read misses in the data-protection tier, finds the legacy item, returns its bytes and
    // writes a copy to the first tier, so that later reads stop there.
    memory->put(kLegacyToken, bytes("legacy-token"));
    EXPECT_EQ(store.readDropboxToken(kAccount, true), bytes("legacy-token"));
    EXPECT_EQ(memory->peek(kDataProtectionToken), bytes("legacy-token"));
    EXPECT_EQ(memory->peek(kLegacyToken), bytes("legacy-token")) << "the legacy item stays";

    // Clears the look-up the first read made in legacy; the zero below is then about the second
    // read.
    memory->resetCounts();
    EXPECT_EQ(store.readDropboxToken(kAccount, true), bytes("legacy-token"));
    EXPECT_EQ(memory->callCount(SecretTier::legacy), 0);
}

TEST_F(KeychainTokenStoreTest, FailedCopyOfALegacyHitIsSilent) {
    memory->put(kLegacyToken, bytes("legacy-token"));
    // Only adding fails, so the probe and the look-ups behave normally and the failure hits
    // exactly the copying step. The token is already in hand by then, and the copy will be tried
    // again on a later read.
    memory->forceStatus(SecretTier::dataProtection, Op::add, secstatus::authFailed);
    EXPECT_EQ(store.readDropboxToken(kAccount, false), bytes("legacy-token"));
    EXPECT_FALSE(memory->peek(kDataProtectionToken));
}

// What a failing keychain status says: the status number, except where the password store
// itself cannot be reached, which is said in words.
TEST(KeychainErrorTest, StatusTexts) {
    struct Case {
        int status;
        const char* text;
    };
    const Case cases[] = {
        {secstatus::interactionNotAllowed, "Не удалось завершить операцию. (OSStatus, ошибка -25308.)"},
        {secstatus::authFailed, "Не удалось завершить операцию. (OSStatus, ошибка -25293.)"},
        {secstatus::notAvailable, "Хранилище паролей системы недоступно: служба Secret Service не отвечает."},
    };
    for (const auto& c : cases) {
        // Text, code and domain are checked together: the words for an unreachable store replace
        // the number in the text, while code() still returns the status.
        const KeychainError error = KeychainError::osStatus(c.status);
        EXPECT_STREQ(error.what(), c.text);
        EXPECT_EQ(error.code(), c.status);
        EXPECT_EQ(error.domain(), "NSOSStatusErrorDomain");
    }
}

TEST_F(KeychainTokenStoreTest, DataProtectionReadErrorIsFinalAndLegacyIsNotConsulted) {
    memory->put(kLegacyToken, bytes("legacy-token"));
    // The probe has to run while the tier still answers. Were the failure forced first, the probe
    // itself would fail, the tier would count as unavailable and the read would go to legacy,
    // which is the other case.
    ASSERT_TRUE(store.isDataProtectionKeychainAvailable());
    memory->forceStatus(SecretTier::dataProtection, Op::find, secstatus::interactionNotAllowed);
    auto error = keychainError([&] { store.readDropboxToken(kAccount, true); });
    EXPECT_EQ(error.kind(), KeychainError::Kind::osStatus);
    EXPECT_EQ(error.code(), secstatus::interactionNotAllowed);
    EXPECT_EQ(error.domain(), "NSOSStatusErrorDomain");
    EXPECT_STREQ(error.what(), "Не удалось завершить операцию. (OSStatus, ошибка -25308.)");
    // A legacy token is there and could have been returned, but an error from the preferred tier
    // is not taken for a missing item: legacy is not even asked.
    EXPECT_EQ(memory->callCount(SecretTier::legacy), 0);
}

TEST_F(KeychainTokenStoreTest, ItemFoundWithoutAValueIsACorruptFileNotNothing) {
    const SecretItemKey dataProtectionItem{SecretTier::dataProtection, "com.quorvex.vandrel.catalog", kAccount};
    const SecretItemKey legacyItem{SecretTier::legacy, keychain::kTokenService, "other"};
    // Pairs an item with the read that should find it, to hold the token read, the general
    // data-protection read and the legacy read to the same rule.
    const std::vector<std::pair<SecretItemKey, std::function<void()>>> reads = {
        {kDataProtectionToken, [&] { store.readDropboxToken(kAccount, false); }},
        {dataProtectionItem, [&] { store.readDataProtectionKeychainItem("com.quorvex.vandrel.catalog", kAccount); }},
        {legacyItem, [&] { store.readLegacyKeychainItem("other", keychain::kTokenService, true); }},
    };
    for (const auto& [item, read] : reads) {
        SCOPED_TRACE(item.service + "/" + item.account);
        // The item exists but holds zero bytes. That must be reported as a corrupt file, because
        // returning nothing would look like "no token saved" to the caller.
        memory->put(item, Bytes{});
        auto error = keychainError(read);
        EXPECT_EQ(error.kind(), KeychainError::Kind::fileReadCorruptFile);
        EXPECT_EQ(error.code(), 259);
        EXPECT_EQ(error.domain(), "NSCocoaErrorDomain");
    }
}

TEST_F(KeychainTokenStoreTest, NoTokenAnywhereReadsAsNothing) {
    EXPECT_FALSE(store.readDropboxToken(kAccount, true));
    // Reading leaves no trace: neither the probe nor a miss in both tiers may create an item.
    EXPECT_EQ(memory->itemCount(), 0u);
}

TEST_F(KeychainTokenStoreTest, StoreAddsOnceThenUpdatesInPlace) {
    store.storeDropboxToken(bytes("first"), kAccount);
    store.storeDropboxToken(bytes("second"), kAccount);
    EXPECT_EQ(memory->peek(kDataProtectionToken), bytes("second"));
    EXPECT_FALSE(memory->peek(kLegacyToken)) << "nothing goes to legacy while the tier works";
    // Storing tries an update first and adds when the item is not found. The first store is one
    // update that misses plus one add, the second one update that hits: two updates, one add.
    EXPECT_EQ(memory->callCount(SecretTier::dataProtection, Op::update), 2);
    EXPECT_EQ(memory->callCount(SecretTier::dataProtection, Op::add), 1);
    EXPECT_EQ(memory->itemCount(), 1u);
}

TEST_F(KeychainTokenStoreTest, StoreFailuresCarryTheStatus) {
    // An update that fails for a reason other than "not found" is final. The add is not blocked
    // here, so an attempt at it would leave an item and break the zero count at the end of this
    // test.
    memory->forceStatus(SecretTier::dataProtection, Op::update, secstatus::authFailed);
    EXPECT_EQ(keychainError([&] { store.storeDropboxToken(bytes("x"), kAccount); }).code(),
              secstatus::authFailed);

    // With the update working again it honestly finds no item, so the store goes on to the add,
    // which now fails.
    memory->forceStatus(SecretTier::dataProtection, Op::update, std::nullopt);
    memory->forceStatus(SecretTier::dataProtection, Op::add, secstatus::notAvailable);
    EXPECT_EQ(keychainError([&] { store.storeDropboxToken(bytes("x"), kAccount); }).code(),
              secstatus::notAvailable);
    // Neither failure was turned into a legacy write: the tier was chosen by the probe, and a
    // later error does not change the choice.
    EXPECT_EQ(memory->itemCount(), 0u);
}

TEST_F(KeychainTokenStoreTest, LegacyStoreUpdatesWithoutPromptingAndAddsWhenMissing) {
    makeDataProtectionUnavailable();
    store.storeDropboxToken(bytes("first"), kAccount);
    EXPECT_EQ(memory->peek(kLegacyToken), bytes("first"));

    // An existing item in a locked keyring is not updated behind a prompt.
    memory->setLocked(SecretTier::legacy, true);
    EXPECT_EQ(keychainError([&] { store.storeDropboxToken(bytes("second"), kAccount); }).code(),
              secstatus::interactionNotAllowed);
    EXPECT_EQ(memory->promptCount(), 0);
    EXPECT_EQ(memory->peek(kLegacyToken), bytes("first"));
}

// ---- Legacy reads and interaction

struct LegacyCase {
    const char* name;
    bool locked;
    bool allowInteraction;
    // Matters only in the cases where a prompt is shown; in the first two rows it has no effect.
    MemorySecretStore::PromptAnswer answer;
    bool expectBytes;
    int expectPrompts;
};

TEST_F(KeychainTokenStoreTest, LegacyReadInteractionRules) {
    using Answer = MemorySecretStore::PromptAnswer;
    // A prompt appears when the item is locked and interaction is allowed, and then exactly once.
    // Declining it, or its failing, reads as nothing and not as an error, the same as a locked
    // item that may not prompt.
    const LegacyCase cases[] = {
        {"unlocked", false, false, Answer::unlock, true, 0},
        {"locked, no interaction: nothing and no prompt", true, false, Answer::unlock, false, 0},
        {"locked, prompt answered", true, true, Answer::unlock, true, 1},
        {"locked, prompt cancelled", true, true, Answer::cancel, false, 1},
        {"locked, prompt failed", true, true, Answer::fail, false, 1},
    };
    for (const auto& c : cases) {
        // A fresh keychain for each case, so that prompts are counted from zero.
        auto memoryStore = std::make_shared<MemorySecretStore>();
        KeychainTokenStore fresh{KeychainTokenStore::Options{memoryStore}};
        memoryStore->put(kLegacyToken, bytes("legacy-token"));
        memoryStore->setLocked(SecretTier::legacy, c.locked);
        memoryStore->setPromptAnswer(c.answer);
        auto result = fresh.readLegacyKeychainItem(kAccount, keychain::kTokenService, c.allowInteraction);
        EXPECT_EQ(result.has_value(), c.expectBytes) << c.name;
        if (result) {
            EXPECT_EQ(*result, bytes("legacy-token")) << c.name;
        }
        EXPECT_EQ(memoryStore->promptCount(), c.expectPrompts) << c.name;
    }
}

TEST_F(KeychainTokenStoreTest, LockedLegacyTokenThroughTheTokenRead) {
    memory->put(kLegacyToken, bytes("legacy-token"));
    memory->setLocked(SecretTier::legacy, true);
    // The first read may not prompt, so the locked item counts as absent and nothing is copied.
    // The second one may, gets the bytes and makes the usual copy in the data-protection tier.
    EXPECT_FALSE(store.readDropboxToken(kAccount, false));
    EXPECT_FALSE(memory->peek(kDataProtectionToken));
    EXPECT_EQ(store.readDropboxToken(kAccount, true), bytes("legacy-token"));
    EXPECT_EQ(memory->peek(kDataProtectionToken), bytes("legacy-token"));
}

TEST_F(KeychainTokenStoreTest, CancelOrAuthFailureOnTheFirstNonInteractiveLookupIsAnError) {
    // Interaction is allowed in these calls, yet the error surfaces: it comes from the first
    // look-up, which is made without a prompt. A cancelled prompt reads as nothing, whereas
    // userCanceled from this look-up is thrown.
    for (int status : {secstatus::userCanceled, secstatus::authFailed, secstatus::internalComponent}) {
        memory->forceStatus(SecretTier::legacy, Op::find, status);
        EXPECT_EQ(keychainError([&] {
                      store.readLegacyKeychainItem(kAccount, keychain::kTokenService, true);
                  }).code(),
                  status);
    }
}

// ---- Self-test

// Hands back other bytes for the self-test item, as a keychain that mangles data would.
class TamperingStore final : public platform::SecretStore {
public:
    // Wraps the same in-memory keychain the test holds, so the test can still count what the
    // self-test leaves behind.
    explicit TamperingStore(std::shared_ptr<MemorySecretStore> inner) : inner_(std::move(inner)) {}
    platform::SecretLookup find(const SecretItemKey& key, platform::SecretInteraction interaction,
                                bool returnData) override {
        auto lookup = inner_->find(key, interaction, returnData);
        // Changes only a successful look-up that asked for data on the self-test item. The stored
        // bytes and other items stay as they were, so a mismatch can come from the read-back
        // alone.
        if (returnData && key.service == keychain::kSelfTestService && lookup.status == secstatus::success)
            lookup.data.push_back('!');
        return lookup;
    }
    int update(const SecretItemKey& key, const Bytes& data,
               platform::SecretInteraction interaction) override {
        return inner_->update(key, data, interaction);
    }
    int add(const SecretItemKey& key, const Bytes& data, platform::SecretInteraction interaction) override {
        return inner_->add(key, data, interaction);
    }
    int remove(const SecretItemKey& key) override { return inner_->remove(key); }

private:
    std::shared_ptr<MemorySecretStore> inner_;
};

TEST_F(KeychainTokenStoreTest, SelfTestReports) {
    // A real token is put in place first, so that the test can show it survives the self-test
    // untouched.
    memory->put(kDataProtectionToken, bytes("production"));
    memory->resetCounts();
    EXPECT_EQ(store.runDataProtectionKeychainSelfTest(), (json{{"dataProtectionKeychain", "available"},
                                                               {"fixtureWritten", true},
                                                               {"productionCredentialRead", false}}));
    EXPECT_EQ(memory->itemCount(), 1u) << "the fixture is deleted";
    EXPECT_EQ(memory->peek(kDataProtectionToken), bytes("production"));

    // A different store object, so it is probed on its own.
    KeychainTokenStore tampered{KeychainTokenStore::Options{std::make_shared<TamperingStore>(memory)}};
    EXPECT_EQ(tampered.runDataProtectionKeychainSelfTest(), (json{{"dataProtectionKeychain", "mismatch"},
                                                                  {"fixtureWritten", true},
                                                                  {"productionCredentialRead", false}}));
    // The fixture is deleted after a mismatch as well, leaving just the production token.
    EXPECT_EQ(memory->itemCount(), 1u);

    // A failing delete: the report says "failed" with the error's description.
    memory->forceStatus(SecretTier::dataProtection, Op::remove, secstatus::authFailed);
    json failed = store.runDataProtectionKeychainSelfTest();
    EXPECT_EQ(failed, (json{{"dataProtectionKeychain", "failed"},
                            {"error", "Не удалось завершить операцию. (OSStatus, ошибка -25293.)"},
                            {"productionCredentialRead", false}}));

    // A failing write.
    memory->forceStatus(SecretTier::dataProtection, Op::remove, std::nullopt);
    // Removal works again and now adding fails. The leftover fixture does not help, so the
    // self-test's write does go through an add.
    memory->forceStatus(SecretTier::dataProtection, Op::add, secstatus::notAvailable);
    EXPECT_EQ(store.runDataProtectionKeychainSelfTest()["dataProtectionKeychain"], "failed");
    // The production token plus one fixture make two; the failed write added nothing.
    EXPECT_EQ(memory->itemCount(), 2u) << "the fixture left by the failed delete above is all that remains";
}

// ---- Access repair

TEST_F(KeychainTokenStoreTest, RepairReportsTheLegacyTokenItemsFoundAndChangesNothing) {
    memory->put({SecretTier::legacy, "com.quorvex.vandrel.dropbox.v2", kAccount}, bytes("old"));
    // An item of the other tier under the current service name: it must not appear in the list,
    // which covers legacy items alone.
    memory->put(kDataProtectionToken, bytes("dp only does not count"));
    EXPECT_EQ(store.repairLegacyKeychainAccess(kAccount),
              std::vector<std::string>{"com.quorvex.vandrel.dropbox.v2"});

    memory->put({SecretTier::legacy, "com.quorvex.vandrel.dropbox", kAccount}, bytes("older"));
    memory->put(kLegacyToken, bytes("current"));
    // The order is fixed, current service name first and then the older ones, although the items
    // were put in as v2, then the unnumbered one, then the current one.
    EXPECT_EQ(store.repairLegacyKeychainAccess(kAccount),
              (std::vector<std::string>{"com.quorvex.vandrel.dropbox.v4", "com.quorvex.vandrel.dropbox.v2",
                                        "com.quorvex.vandrel.dropbox"}));
    EXPECT_EQ(memory->peek(kLegacyToken), bytes("current"));
}

TEST_F(KeychainTokenStoreTest, RepairWithoutItemsFailsNotFoundAndOtherErrorsStopIt) {
    // An empty result is reported as "not found" and not as an empty list, so the caller always
    // gets at least one name or an error.
    EXPECT_EQ(keychainError([&] { store.repairLegacyKeychainAccess(kAccount); }).code(),
              secstatus::itemNotFound);
    memory->put(kLegacyToken, bytes("current"));
    // The item is there, but the look-up needs interaction. Such an error ends the repair and
    // reaches the caller with its own status, not as "not found".
    memory->forceStatus(SecretTier::legacy, Op::find, secstatus::interactionNotAllowed);
    EXPECT_EQ(keychainError([&] { store.repairLegacyKeychainAccess(kAccount); }).code(),
              secstatus::interactionNotAllowed);
}

// ---- The system tool

class SecurityToolTest : public ::testing::Test {
protected:
    // Holds the script and the file with its recorded arguments.
    test::TempDir dir;

    // A stand-in for the tool: a script that records its arguments and runs `body`.
    KeychainTokenStore storeWithTool(const std::string& body, Duration timeout = std::chrono::seconds(5)) {
        // Each call writes to the same path, so a new store replaces the script of the one before.
        // Run a store's checks before making the next store.
        auto tool = dir / "secret-tool";
        // The script writes one argument per line and overwrites the file on each run, so the file
        // describes the latest run only.
        test::writeFile(tool, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + (dir / "arguments").string() + "'\n" +
                                  body + "\n");
        ::chmod(tool.c_str(), 0755);
        KeychainTokenStore::Options options;
        // Gives the store an in-memory keychain, so that these tests stay away from the user's
        // real one.
        options.store = std::make_shared<MemorySecretStore>();
        options.securityTool = tool;
        options.securityToolTimeout = timeout;
        return KeychainTokenStore(options);
    }
};

TEST_F(SecurityToolTest, OutputRules) {
    struct Case {
        const char* name;
        std::string script;
        std::optional<std::string> expected;
    };
    // Line breaks are cut from the end only, however many there are: CR, LF and also the UTF-8
    // forms of U+2028 and U+0085, written here as octal escapes. If nothing is left, the result is
    // absent and not empty. Output of a tool that exits with an error is dropped.
    const Case cases[] = {
        {"three letters, CR LF and LF", "printf 'abc\\r\\n\\n'", "abc"},
        {"unicode line separators", "printf 'abc\\342\\200\\250\\302\\205'", "abc"},
        {"inner line breaks stay", "printf 'a\\nb\\n'", "a\nb"},
        {"only line breaks", "printf '\\n\\r\\n'", std::nullopt},
        {"no output", "true", std::nullopt},
        {"non-zero exit", "printf 'secret'; exit 44", std::nullopt},
    };
    for (const auto& c : cases) {
        auto store = storeWithTool(c.script);
        auto result = store.readKeychainItemWithSecurityTool("acct", "svc");
        ASSERT_EQ(result.has_value(), c.expected.has_value()) << c.name;
        if (result) {
            EXPECT_EQ(std::string(result->begin(), result->end()), *c.expected) << c.name;
        }
    }
    // The method takes the account first, but the tool gets the service pair first. The last row's
    // run wrote this file.
    EXPECT_EQ(test::readFile(dir / "arguments"), "lookup\nservice\nsvc\naccount\nacct\n");
}

TEST_F(SecurityToolTest, SizeAndEncodingErrors) {
    // Exactly 1 MiB (1048576 bytes) is still accepted; the store made next asks for one byte more
    // and is refused.
    auto exact = storeWithTool("head -c 1048576 /dev/zero | tr '\\0' a");
    auto result = exact.readKeychainItemWithSecurityTool("a", "s");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->size(), 1048576u);

    auto tooLarge = storeWithTool("head -c 1048577 /dev/zero | tr '\\0' a");
    EXPECT_EQ(keychainError([&] { tooLarge.readKeychainItemWithSecurityTool("a", "s"); }).kind(),
              KeychainError::Kind::fileReadTooLarge);

    // Octal 377 is the byte 0xFF, which cannot occur in valid UTF-8.
    auto notUtf8 = storeWithTool("printf 'ab\\377'");
    auto error = keychainError([&] { notUtf8.readKeychainItemWithSecurityTool("a", "s"); });
    EXPECT_EQ(error.kind(), KeychainError::Kind::fileReadInapplicableStringEncoding);
    EXPECT_EQ(error.code(), 261);
    EXPECT_EQ(error.domain(), "NSCocoaErrorDomain");
}

TEST_F(SecurityToolTest, ToolThatDoesNotFinishIsEndedAndReportsInteractionNotAllowed) {
    // The script would sleep for 30 seconds against a limit of 300 milliseconds. The elapsed time
    // checked below stays under 5 seconds only if the tool is ended, not waited for.
    auto slow = storeWithTool("sleep 30", std::chrono::milliseconds(300));
    auto started = std::chrono::steady_clock::now();
    auto error = keychainError([&] { slow.readKeychainItemWithSecurityTool("a", "s"); });
    EXPECT_EQ(error.code(), secstatus::interactionNotAllowed);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST_F(SecurityToolTest, ToolThatCannotStartIsALaunchError) {
    KeychainTokenStore::Options options;
    options.store = std::make_shared<MemorySecretStore>();
    // Nothing exists at this path. A tool that cannot be started throws, unlike one that runs and
    // exits with an error, which reads as no item.
    options.securityTool = dir / "missing-tool";
    KeychainTokenStore store(options);
    EXPECT_THROW(store.readKeychainItemWithSecurityTool("a", "s"), FileSystemError);
}

TEST_F(SecurityToolTest, MissingItemCheck) {
    // The check asks for an item that should not exist, so a failing tool is the good outcome and
    // any output found means false.
    EXPECT_TRUE(storeWithTool("exit 1").checkSecurityToolReadOfMissingItem());
    EXPECT_FALSE(storeWithTool("printf found").checkSecurityToolReadOfMissingItem());
    auto arguments = test::readFile(dir / "arguments");
    // The service name is matched by its beginning alone, because the code appends a further part
    // to it. The file holds the arguments of the second run.
    EXPECT_NE(arguments.find("service\ncom.quorvex.vandrel.missing."), std::string::npos) << arguments;
    EXPECT_NE(arguments.find("account\nfixture\n"), std::string::npos) << arguments;
}

// ---- Read cache

TEST(CredentialReadCacheTest, ReadsOnceRemembersAbsenceAndRetriesAfterAThrow) {
    CredentialReadCache<std::string> cache;
    int reads = 0;
    // The first load throws after counting one read. A throw is not remembered, so hasLoaded stays
    // false and the next load calls its reader again.
    EXPECT_THROW(cache.load([&]() -> std::optional<std::string> {
        ++reads;
        throw KeychainError::osStatus(secstatus::authFailed);
    }),
                 KeychainError);
    EXPECT_FALSE(cache.hasLoaded);
    EXPECT_FALSE(cache.load([&]() -> std::optional<std::string> {
        ++reads;
        return std::nullopt;
    }));
    // This reader is not called: the second load returned nothing, and that absence is remembered
    // like a value. So "late" is not seen and the count stays at two.
    EXPECT_FALSE(cache.load([&]() -> std::optional<std::string> {
        ++reads;
        return "late";
    }));
    EXPECT_EQ(reads, 2);
}

} // namespace
} // namespace vandrel
