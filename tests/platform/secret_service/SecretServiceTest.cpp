// The keychain against a real Secret Service: gnome-keyring in a private D-Bus session with
// an unlocked login keyring in a temporary home, started by this test's CTest command
// (see CMakeLists.txt). Run by hand outside that wrapper, the tests are skipped.
#include "cloud/DropboxOAuthToken.h"
#include "cloud/KeychainTokenStore.h"
#include "platform/SecretStore.h"
#include "support/Codec.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace vandrel {
namespace {

using platform::LibsecretStore;
using platform::SecretInteraction;
using platform::SecretItemKey;
using platform::SecretTier;
namespace secstatus = platform::secstatus;

// Copies the characters one for one, with no terminator added, so the result compares equal to a
// stored secret only when every byte matches.
Bytes bytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}
std::string text(const Bytes& data) {
    return std::string(data.begin(), data.end());
}

// Each test talks to the real service on two levels. The token store under test is built over the
// same `secrets` object that the test uses directly, so the test can seed an item the store should
// find, check what the store wrote and in which tier, and remove it afterwards. GoogleTest builds
// a new fixture for each test, which gives each one its own store object and account.
class SecretServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp, so neither the probe below nor the test body touches a
        // keyring outside the private session.
        if (!std::getenv("VANDREL_SECRET_SERVICE_SESSION"))
            GTEST_SKIP() << "needs the private Secret Service session that its CTest command starts "
                            "(dbus-run-session with an unlocked gnome-keyring-daemon)";
        // Inside that session the service must answer; a failure here is a real failure.
        auto probe = secrets->find({SecretTier::legacy, "com.quorvex.vandrel.test", uuidString()},
                                   SecretInteraction::notAllowed, false);
        // The probe searches for a fresh UUID, so "not found" is the one right answer and proves
        // that a search really ran. A fatal failure here also keeps the test body from running.
        ASSERT_EQ(probe.status, secstatus::itemNotFound) << "the Secret Service did not answer";
    }

    std::shared_ptr<LibsecretStore> secrets = std::make_shared<LibsecretStore>();
    // A unique account per test keeps the tests apart in the one keyring.
    const std::string account = "test-" + uuidString();
};

// The two keys differ in nothing but the tier, so an operation that ignored the tier would hit the
// other item and change one of the results below.
TEST_F(SecretServiceTest, ItemsOfBothTiersAreKeptApart) {
    const SecretItemKey dataProtection{SecretTier::dataProtection, "com.quorvex.vandrel.test", account};
    const SecretItemKey legacy{SecretTier::legacy, "com.quorvex.vandrel.test", account};
    // The leading zero byte would cut the value to nothing if it were handled as a C string, and
    // 0xFF never occurs in valid UTF-8, so only a byte-exact store returns this intact.
    const Bytes binary = {0x00, 0xFF, 0x10, 'a'};

    // An update must not create the item: it reports that there is none, and the add after it
    // still succeeds.
    EXPECT_EQ(secrets->update(dataProtection, binary, SecretInteraction::notAllowed),
              secstatus::itemNotFound);
    EXPECT_EQ(secrets->add(dataProtection, binary, SecretInteraction::notAllowed), secstatus::success);
    // A second add is refused even with equal bytes; replacing a value is the job of update.
    EXPECT_EQ(secrets->add(dataProtection, binary, SecretInteraction::notAllowed), secstatus::duplicateItem);
    EXPECT_EQ(secrets->find(legacy, SecretInteraction::notAllowed, true).status, secstatus::itemNotFound);

    auto found = secrets->find(dataProtection, SecretInteraction::notAllowed, true);
    EXPECT_EQ(found.status, secstatus::success);
    EXPECT_EQ(found.data, binary);

    // This add succeeds although the other tier already holds the same service and account, so the
    // tier is part of an item's identity.
    EXPECT_EQ(secrets->add(legacy, bytes("legacy"), SecretInteraction::notAllowed), secstatus::success);
    EXPECT_EQ(secrets->update(dataProtection, bytes("second"), SecretInteraction::notAllowed),
              secstatus::success);
    EXPECT_EQ(secrets->find(dataProtection, SecretInteraction::notAllowed, true).data, bytes("second"));
    EXPECT_EQ(secrets->find(legacy, SecretInteraction::notAllowed, true).data, bytes("legacy"));

    // The first remove must leave the legacy item alone, which the find below confirms. Together
    // the removals also take both items of this test out of the shared keyring.
    EXPECT_EQ(secrets->remove(dataProtection), secstatus::success);
    EXPECT_EQ(secrets->remove(dataProtection), secstatus::itemNotFound);
    EXPECT_EQ(secrets->find(legacy, SecretInteraction::notAllowed, false).status, secstatus::success);
    EXPECT_EQ(secrets->remove(legacy), secstatus::success);
}

TEST_F(SecretServiceTest, TokenIsStoredReadAndDeleted) {
    KeychainTokenStore store{KeychainTokenStore::Options{secrets}};
    ASSERT_TRUE(store.isDataProtectionKeychainAvailable());

    // The time carries a half second, which a double holds exactly, so the round trip has a
    // fraction to preserve without rounding in the literal itself.
    DropboxOAuthToken token{"appkey123", "access-token", "refresh-token", "dbid:1",
                            fromSecondsSince2001(820000000.5)};
    store.storeDropboxToken(token.encodeBytes(), account);
    auto read = store.readDropboxToken(account, false);
    // Fatal, because the next line dereferences the result.
    ASSERT_TRUE(read);
    EXPECT_EQ(DropboxOAuthToken::decode(*read), token);

    // The keychain's own tool finds the same item.
    auto viaTool = store.readKeychainItemWithSecurityTool(account, keychain::kTokenService);
    ASSERT_TRUE(viaTool);
    // The value was stored with encodeBytes and is compared here with encode, so both forms must
    // hold the same characters.
    EXPECT_EQ(text(*viaTool), token.encode());
    EXPECT_TRUE(store.checkSecurityToolReadOfMissingItem());

    // A second store replaces the value in place.
    token.accessToken = "access-token-2";
    store.storeDropboxToken(token.encodeBytes(), account);
    EXPECT_EQ(DropboxOAuthToken::decode(*store.readDropboxToken(account, false)), token);

    // Removing the item directly, in the data-protection tier, shows where the store had written
    // it. The read after it must then find nothing in either tier.
    EXPECT_EQ(secrets->remove({SecretTier::dataProtection, keychain::kTokenService, account}),
              secstatus::success);
    EXPECT_FALSE(store.readDropboxToken(account, false));
}

TEST_F(SecretServiceTest, LegacyTokenIsCopiedAndReportsRun) {
    KeychainTokenStore store{KeychainTokenStore::Options{secrets}};
    const SecretItemKey legacy{SecretTier::legacy, keychain::kTokenService, account};
    // Only the legacy item exists at this point, so the read below can get its value from nowhere
    // else.
    ASSERT_EQ(secrets->add(legacy, bytes("legacy-token"), SecretInteraction::notAllowed), secstatus::success);

    EXPECT_EQ(store.readDropboxToken(account, false), bytes("legacy-token"));
    // The read has a side effect: it leaves a copy in the data-protection tier. Looking there
    // directly matters, since a second read through the store could be answered by the legacy item
    // again.
    EXPECT_EQ(secrets
                  ->find({SecretTier::dataProtection, keychain::kTokenService, account},
                         SecretInteraction::notAllowed, true)
                  .data,
              bytes("legacy-token"));
    // The list holds exactly the token service, under which this account has its legacy item.
    EXPECT_EQ(store.repairLegacyKeychainAccess(account), std::vector<std::string>{keychain::kTokenService});
    EXPECT_EQ(store.runDataProtectionKeychainSelfTest(), (json{{"dataProtectionKeychain", "available"},
                                                               {"fixtureWritten", true},
                                                               {"productionCredentialRead", false}}));

    // Two removals are needed because the read above added a second item beside the seeded one.
    secrets->remove(legacy);
    secrets->remove({SecretTier::dataProtection, keychain::kTokenService, account});
}

// Last: it leaves the keyring locked (the session ends with the test binary).
TEST_F(SecretServiceTest, LockedKeyringIsSearchedWithoutUnlocking) {
    KeychainTokenStore store{KeychainTokenStore::Options{secrets}};
    const SecretItemKey legacy{SecretTier::legacy, keychain::kTokenService, account};
    // The item has to be added before the lock, since an add to the locked keyring is refused, as
    // checked below.
    ASSERT_EQ(secrets->add(legacy, bytes("legacy-token"), SecretInteraction::notAllowed), secstatus::success);
    ASSERT_EQ(secrets->lockDefaultCollection(), secstatus::success);

    // The last argument decides the outcome: without the secret's data a locked item can still be
    // found, while asking for the data needs an unlock and is refused when interaction is not
    // allowed.
    EXPECT_EQ(secrets->find(legacy, SecretInteraction::notAllowed, false).status, secstatus::success);
    EXPECT_EQ(secrets->find(legacy, SecretInteraction::notAllowed, true).status,
              secstatus::interactionNotAllowed);
    // The store turns the refused read into an empty result instead of passing the status on.
    EXPECT_FALSE(store.readLegacyKeychainItem(account, keychain::kTokenService, false));
    EXPECT_EQ(secrets->update(legacy, bytes("x"), SecretInteraction::notAllowed),
              secstatus::interactionNotAllowed);
    // The key names the test service, not the token service of the item added above, so this is a
    // new item and the lock is what stops it.
    EXPECT_EQ(secrets->add({SecretTier::legacy, "com.quorvex.vandrel.test", account}, bytes("x"),
                           SecretInteraction::notAllowed),
              secstatus::interactionNotAllowed);
    // With interaction allowed the service is asked to unlock; with no desktop to show the
    // prompt that is a refused prompt, which reads as nothing.
    EXPECT_FALSE(store.readLegacyKeychainItem(account, keychain::kTokenService, true));
}

} // namespace
} // namespace vandrel
