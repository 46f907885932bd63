// The catalog credential store against a real Secret Service: gnome-keyring in a private
// D-Bus session with an unlocked login keyring in a temporary home, started by this test's
// CTest command (see CMakeLists.txt). Run by hand outside that wrapper, the test is skipped.
#include "../CatalogTestCredentials.h"
#include "catalog/CatalogCredentialStore.h"
#include "model/CatalogSyncError.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace vandrel {
namespace {

using platform::LibsecretStore;
using platform::SecretInteraction;
using platform::SecretItemKey;
using platform::SecretTier;
namespace secstatus = platform::secstatus;

CatalogDeviceCredential credential(const std::string& id) {
    CatalogDeviceCredential value = test::catalogCredential(id, 2);
    value.account = "Студия";
    return value;
}

TEST(CatalogSecretServiceTest, EnvelopeLivesInTheDataProtectionItemAndIsDeletedFromBothTiers) {
    if (!std::getenv("VANDREL_SECRET_SERVICE_SESSION"))
        GTEST_SKIP() << "needs the private Secret Service session that its CTest command starts";
    auto secrets = std::make_shared<LibsecretStore>();
    auto keychain = std::make_shared<KeychainTokenStore>(KeychainTokenStore::Options{secrets});
    ASSERT_TRUE(keychain->isDataProtectionKeychainAvailable());
    const std::string account = "catalog-" + uuidString();
    CatalogKeychainCredentialStore store{account, keychain};
    const SecretItemKey dataProtection{SecretTier::dataProtection, kCatalogCredentialService, account};
    const SecretItemKey legacy{SecretTier::legacy, kCatalogCredentialService, account};

    // An item left by an older version in the legacy tier is found and copied.
    const std::string bare = json(credential("legacy")).dump();
    ASSERT_EQ(secrets->add(legacy, Bytes(bare.begin(), bare.end()), SecretInteraction::notAllowed),
              secstatus::success);
    EXPECT_EQ(store.loadActiveCredential(), credential("legacy"));
    EXPECT_EQ(secrets->find(dataProtection, SecretInteraction::notAllowed, true).status, secstatus::success);

    store.savePending(credential("new"));
    store.activatePending();
    CatalogKeychainCredentialStore again{account, keychain};
    EXPECT_EQ(again.loadActiveCredential(), credential("new"));
    EXPECT_EQ(again.loadPendingCredential(), std::nullopt);

    again.deleteEnvelope();
    EXPECT_EQ(secrets->find(dataProtection, SecretInteraction::notAllowed, false).status,
              secstatus::itemNotFound);
    EXPECT_EQ(secrets->find(legacy, SecretInteraction::notAllowed, false).status, secstatus::itemNotFound);
    EXPECT_EQ(store.loadActiveCredential(), std::nullopt);
    EXPECT_THROW(store.activatePending(), CatalogSyncError);
}

} // namespace
} // namespace vandrel
