// The catalog device credential in the keychain (in memory): tiers and the legacy copy,
// the legacy status table and its non-interactive first try, the earlier bare form, the
// deletion order, concurrent envelope writes, and the update-installation flag.
#include "catalog/CatalogCredentialStore.h"

#include "CatalogTestCredentials.h"
#include "catalog/CatalogUpdateFlag.h"
#include "model/CatalogSyncError.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

namespace vandrel {
namespace {

using platform::MemorySecretStore;
using platform::SecretItemKey;
using platform::SecretTier;
using Op = MemorySecretStore::Operation;
namespace secstatus = platform::secstatus;
using test::catalogCredential;

// Runs the credential store over an in-memory secret store with two tiers, data protection and
// legacy. Tests plant raw items with put, act through the store, then look at the tiers with peek,
// which goes around the store's own reading and copying. Forced statuses and locked tiers play the
// part of a keychain that refuses, and a forced status stays until it is replaced or lifted with
// nullopt, so the order of steps inside a test matters. Two tests run threads against one shared
// item to show that saves and activations stay whole.
const std::string kAccount = "catalog.test";
// This key and the legacy one share service and account and differ in the tier alone, so peeking
// at both tells where a write landed.
const SecretItemKey kDataProtection{SecretTier::dataProtection, kCatalogCredentialService, kAccount};
const SecretItemKey kLegacy{SecretTier::legacy, kCatalogCredentialService, kAccount};

// Gives the JSON text as raw bytes, so a test can plant an item in a chosen form, such as the bare
// one, without the store's encoder having touched it.
Bytes bytesOf(const json& value) {
    const std::string text = value.dump();
    return Bytes(text.begin(), text.end());
}

// Decodes straight from memory, because a read through the store could fall back to or copy from
// the other tier and blur which one held the data. A missing item records a failure and yields an
// empty envelope, which avoids dereferencing an empty optional and lets the test run on.
CatalogCredentialEnvelope envelopeIn(const MemorySecretStore& memory, const SecretItemKey& key) {
    auto data = memory.peek(key);
    EXPECT_TRUE(data) << "no item";
    return data ? CatalogKeychainCredentialStore::decodeEnvelope(*data) : CatalogCredentialEnvelope{};
}

// The members build on one another in declaration order: the token store takes the memory, and the
// credential store takes the token store. Reordering them would hand over a pointer that is not
// yet set. GoogleTest makes a new fixture for every test, so items, locks and forced statuses do
// not carry over.
class CatalogCredentialStoreTest : public ::testing::Test {
protected:
    std::shared_ptr<MemorySecretStore> memory = std::make_shared<MemorySecretStore>();
    std::shared_ptr<KeychainTokenStore> keychain =
        std::make_shared<KeychainTokenStore>(KeychainTokenStore::Options{memory});
    CatalogKeychainCredentialStore store{kAccount, keychain};

    // Forces find alone, and that is enough to send the store's writes to the legacy tier as well.
    // The status holds until a test lifts it with nullopt.
    void makeDataProtectionUnavailable() {
        memory->forceStatus(SecretTier::dataProtection, Op::find, secstatus::notAvailable);
    }
};

TEST_F(CatalogCredentialStoreTest, NoItem) {
    EXPECT_EQ(store.loadActiveCredential(), std::nullopt);
    EXPECT_EQ(store.loadPendingCredential(), std::nullopt);
    // The inner handler checks which error it is and rethrows it, since EXPECT_THROW can check the
    // type but not the value.
    EXPECT_THROW(
        try { store.activatePending(); } catch (const CatalogSyncError& error) {
            EXPECT_EQ(error, CatalogSyncError::credentialMissing());
            throw;
        },
        CatalogSyncError);
    EXPECT_NO_THROW(store.deleteEnvelope());
    // Neither the two loads, the failed activation nor the delete may leave an empty envelope
    // behind.
    EXPECT_EQ(memory->itemCount(), 0u);
}

// Traces the envelope through two pairings: "old" goes from pending to active, "new" waits beside
// it, and the second activation puts "new" in its place and empties the pending slot. A third
// activation has nothing to work on and must throw.
TEST_F(CatalogCredentialStoreTest, PendingBecomesActiveOnceAndTheSecondActivationChangesNothing) {
    store.savePending(catalogCredential("old"));
    store.activatePending();
    store.savePending(catalogCredential("new"));
    EXPECT_EQ(store.loadActiveCredential(), catalogCredential("old"))
        << "saving a pending one keeps the active one";
    EXPECT_EQ(store.loadPendingCredential(), catalogCredential("new"));
    store.activatePending();
    EXPECT_EQ(envelopeIn(*memory, kDataProtection),
              (CatalogCredentialEnvelope{catalogCredential("new"), std::nullopt}));

    // Compares the item's stored bytes around the refused activation, so a change to any part of
    // the item would show.
    const auto before = memory->peek(kDataProtection);
    EXPECT_THROW(store.activatePending(), CatalogSyncError);
    EXPECT_EQ(memory->peek(kDataProtection), before);
    EXPECT_FALSE(memory->peek(kLegacy)) << "the legacy tier is not written while data protection works";
}

TEST_F(CatalogCredentialStoreTest, EarlierFormsAndUnreadableItems) {
    // A bare credential (the item's earlier form) reads as the active one, and stays active
    // when the next pending one is saved.
    memory->put(kDataProtection, bytesOf(json(catalogCredential("bare"))));
    EXPECT_EQ(store.loadActiveCredential(), catalogCredential("bare"));
    EXPECT_EQ(store.loadPendingCredential(), std::nullopt);
    store.savePending(catalogCredential("next"));
    EXPECT_EQ(envelopeIn(*memory, kDataProtection),
              (CatalogCredentialEnvelope{catalogCredential("bare"), catalogCredential("next")}));

    // Unreadable JSON is no credential and no error; the next save replaces it.
    for (std::string text : {"{not json", "[]", R"({"active":{"deviceID":1}})", "{}"}) {
        // Overwrites the item in the same place each time. The last text, "{}", is what the save
        // below starts from, which is why the resulting envelope has no active credential.
        memory->put(kDataProtection, Bytes(text.begin(), text.end()));
        EXPECT_EQ(store.loadActiveCredential(), std::nullopt) << text;
        EXPECT_EQ(store.loadPendingCredential(), std::nullopt) << text;
    }
    store.savePending(catalogCredential("fresh"));
    EXPECT_EQ(envelopeIn(*memory, kDataProtection),
              (CatalogCredentialEnvelope{std::nullopt, catalogCredential("fresh")}));
    // The stored form: an envelope object, dates as seconds since 2001.
    const Bytes storedBytes = *memory->peek(kDataProtection);
    // The bytes are held in one named object above so that begin and end belong to the same
    // container.
    const auto stored = json::parse(std::string(storedBytes.begin(), storedBytes.end()));
    EXPECT_EQ(stored["pending"]["issuedAt"], 100.0);
    // An absent credential is left out of the object instead of being written as null.
    EXPECT_FALSE(stored.contains("active"));
}

TEST_F(CatalogCredentialStoreTest, LegacyItemIsCopiedOnItsFirstReadAndLaterSavesChangeOnlyTheCopy) {
    memory->put(kLegacy, bytesOf(json(CatalogCredentialEnvelope{catalogCredential("legacy"), std::nullopt})));
    EXPECT_EQ(store.loadActiveCredential(), catalogCredential("legacy"));
    // The copy is byte for byte: the legacy item is carried over as it is, not merely as an equal
    // credential.
    EXPECT_EQ(memory->peek(kDataProtection), memory->peek(kLegacy));

    // Taken before the save, to show that once the copy exists the legacy item is no longer
    // written.
    const auto legacyBytes = memory->peek(kLegacy);
    store.savePending(catalogCredential("pending"));
    EXPECT_EQ(memory->peek(kLegacy), legacyBytes);
    EXPECT_EQ(envelopeIn(*memory, kDataProtection).pending, catalogCredential("pending"));

    // A failed copy is ignored: the read still gives the legacy credential.
    auto other = std::make_shared<MemorySecretStore>();
    other->put(kLegacy, bytesOf(json(catalogCredential("legacy"))));
    // Only adding to the data protection tier fails here. Its find still answers that there is no
    // item, so the read reaches the legacy tier and just the copying step goes wrong.
    other->forceStatus(SecretTier::dataProtection, Op::add, secstatus::authFailed);
    CatalogKeychainCredentialStore otherStore{
        kAccount, std::make_shared<KeychainTokenStore>(KeychainTokenStore::Options{other})};
    EXPECT_EQ(otherStore.loadActiveCredential(), catalogCredential("legacy"));
    EXPECT_FALSE(other->peek(kDataProtection));
}

// With data protection unavailable, the legacy status alone decides the outcome. Not found,
// interaction not allowed, failed authentication and a cancelled prompt read as no credential; the
// other two statuses surface as a KeychainError carrying the same code.
TEST_F(CatalogCredentialStoreTest, LegacyReadStatuses) {
    struct Case {
        int status;
        bool error;
    };
    const Case cases[] = {
        {secstatus::itemNotFound, false},      {secstatus::interactionNotAllowed, false},
        {secstatus::authFailed, false},        {secstatus::userCanceled, false},
        {-25294 /* no such keychain */, true}, {secstatus::notAvailable, true},
    };
    for (const auto& c : cases) {
        auto tier = std::make_shared<MemorySecretStore>();
        tier->forceStatus(SecretTier::dataProtection, Op::find, secstatus::notAvailable);
        // The item is really there in every case, so an empty result comes from the forced status
        // and not from an empty tier.
        tier->put(kLegacy, bytesOf(json(catalogCredential("x"))));
        tier->forceStatus(SecretTier::legacy, Op::find, c.status);
        CatalogKeychainCredentialStore legacyOnly{
            kAccount, std::make_shared<KeychainTokenStore>(KeychainTokenStore::Options{tier})};
        if (!c.error) {
            EXPECT_EQ(legacyOnly.loadActiveCredential(), std::nullopt) << c.status;
            continue;
        }
        try {
            legacyOnly.loadActiveCredential();
            // Reached only if the load returned normally. An exception of another type is not
            // caught below and fails the test by itself.
            ADD_FAILURE() << "no error for " << c.status;
        } catch (const KeychainError& error) {
            EXPECT_EQ(error.code(), c.status);
        }
    }
}

// A locked tier refuses the non-interactive try, and the interactive repeat prompts and unlocks
// it. That accounts for the two finds and the one prompt of the first read.
TEST_F(CatalogCredentialStoreTest, LockedLegacyKeyringIsAskedAgainInteractivelyForReadsAndUpdates) {
    makeDataProtectionUnavailable();
    memory->put(kLegacy, bytesOf(json(catalogCredential("legacy"))));
    memory->setLocked(SecretTier::legacy, true);
    EXPECT_EQ(store.loadActiveCredential(), catalogCredential("legacy"));
    EXPECT_EQ(memory->callCount(SecretTier::legacy, Op::find), 2);
    EXPECT_EQ(memory->promptCount(), 1);

    // The interactive read left the tier unlocked, so it has to be locked again, and the counters
    // cleared, before the next operation is measured.
    memory->setLocked(SecretTier::legacy, true);
    memory->resetCounts();
    // savePending reads (non-interactive, then interactive: unlocks) and updates once.
    store.savePending(catalogCredential("pending"));
    EXPECT_EQ(envelopeIn(*memory, kLegacy),
              (CatalogCredentialEnvelope{catalogCredential("legacy"), catalogCredential("pending")}));
    EXPECT_FALSE(memory->peek(kDataProtection));

    // An update refused without interaction is repeated once with it.
    memory->setLocked(SecretTier::legacy, true);
    // With find forced to "not found", the read inside savePending ends without unlocking
    // anything. The update is then the first call to meet the lock: one refused try and one
    // interactive repeat make two updates, and no add follows.
    memory->forceStatus(SecretTier::legacy, Op::find, secstatus::itemNotFound);
    memory->resetCounts();
    store.savePending(catalogCredential("again"));
    EXPECT_EQ(memory->callCount(SecretTier::legacy, Op::update), 2);
    EXPECT_EQ(memory->callCount(SecretTier::legacy, Op::add), 0);
    // The forced status would hide the saved item from the load below as well.
    memory->forceStatus(SecretTier::legacy, Op::find, std::nullopt);
    EXPECT_EQ(store.loadPendingCredential(), catalogCredential("again"));

    // No legacy item: the update answers "not found" and the item is added.
    memory->setLocked(SecretTier::legacy, false);
    // Find and update both meet an empty tier now, which leads to the add.
    memory->remove(kLegacy);
    store.savePending(catalogCredential("added"));
    EXPECT_EQ(envelopeIn(*memory, kLegacy).pending, catalogCredential("added"));
}

// The keyring daemon may start after the program; while the data-protection tier is
// unavailable the legacy tier serves, and once it answers, it is used again (a remembered
// "unavailable" would strand every later write in the legacy tier and, when the tier comes
// back, hide the credential and force a new pairing).
TEST_F(CatalogCredentialStoreTest, UnavailableDataProtectionTierIsAskedAgain) {
    makeDataProtectionUnavailable();
    // Saving and activating both have to work with the legacy tier alone.
    store.savePending(catalogCredential("early"));
    store.activatePending();
    EXPECT_TRUE(memory->peek(kLegacy));

    // The same store object goes on being used, so a remembered "unavailable" inside it would show
    // in the checks below.
    memory->forceStatus(SecretTier::dataProtection, Op::find, std::nullopt);
    EXPECT_EQ(store.loadActiveCredential(), catalogCredential("early"));
    EXPECT_EQ(memory->peek(kDataProtection), memory->peek(kLegacy)) << "copied once the tier answers";
    store.savePending(catalogCredential("late"));
    EXPECT_EQ(envelopeIn(*memory, kDataProtection).pending, catalogCredential("late"));
}

// Goes through three deletions: a refused data protection removal stops before the legacy item,
// "not found" there counts as done and lets the legacy removal go ahead, and a legacy failure is
// reported although the data protection item is already gone.
TEST_F(CatalogCredentialStoreTest, DeleteRemovesDataProtectionFirstAndStopsOnItsFailure) {
    memory->put(kDataProtection, bytesOf(json(catalogCredential("a"))));
    memory->put(kLegacy, bytesOf(json(catalogCredential("a"))));
    memory->forceStatus(SecretTier::dataProtection, Op::remove, secstatus::authFailed);
    try {
        store.deleteEnvelope();
        ADD_FAILURE() << "no error";
    } catch (const KeychainError& error) {
        EXPECT_EQ(error.code(), secstatus::authFailed);
    }
    EXPECT_TRUE(memory->peek(kLegacy)) << "the legacy item stays";

    // The forced answer leaves the planted data protection item in memory. The later put simply
    // overwrites it.
    memory->forceStatus(SecretTier::dataProtection, Op::remove, secstatus::itemNotFound);
    store.deleteEnvelope();
    EXPECT_FALSE(memory->peek(kLegacy));

    memory->forceStatus(SecretTier::dataProtection, Op::remove, std::nullopt);
    memory->put(kDataProtection, bytesOf(json(catalogCredential("a"))));
    // The status that a read takes as "no credential" is an error for a deletion. The legacy item
    // was removed above, so the forced status alone makes this step fail.
    memory->forceStatus(SecretTier::legacy, Op::remove, secstatus::interactionNotAllowed);
    EXPECT_THROW(store.deleteEnvelope(), KeychainError);
    EXPECT_FALSE(memory->peek(kDataProtection));
}

// Two services rotating and activating at once: each one's save and activation run under
// the process-wide credential lock, so neither loses its credential nor activates the
// other's.
TEST_F(CatalogCredentialStoreTest, ConcurrentSaveAndActivateNeverMixCredentials) {
    constexpr int kRounds = 1000;
    std::atomic<int> mixed{0};
    auto run = [&](const std::string& id) {
        // Each thread has a store object of its own, but both work through one token store on the
        // same item.
        CatalogKeychainCredentialStore own{kAccount, keychain};
        for (int i = 1; i <= kRounds; ++i) {
            // Held across the save, the activation and both loads. Released any earlier, the other
            // thread could replace the item before it is read back, and the count would rise
            // without a mix-up inside the store.
            std::lock_guard lock(catalogCredentialLock());
            own.savePending(catalogCredential(id, i));
            own.activatePending();
            if (own.loadActiveCredential() != catalogCredential(id, i) || own.loadPendingCredential())
                ++mixed;
        }
    };
    std::thread a(run, "a"), b(run, "b");
    a.join();
    b.join();
    EXPECT_EQ(mixed.load(), 0);
    auto last = store.loadActiveCredential();
    ASSERT_TRUE(last);
    // Each thread's last save carries generation 1000, so whichever finishes last, the item ends
    // at that number.
    EXPECT_EQ(last->generation, kRounds);
}

// A keychain whose calls take a while, as D-Bus round trips do.
class SlowSecretStore final : public platform::SecretStore {
public:
    // Wraps the fixture's own memory, so a test can still look at the item directly and without
    // delay.
    explicit SlowSecretStore(std::shared_ptr<MemorySecretStore> inner) : inner_(std::move(inner)) {}
    platform::SecretLookup find(const SecretItemKey& key, platform::SecretInteraction interaction,
                                bool returnData) override {
        pause();
        return inner_->find(key, interaction, returnData);
    }
    int update(const SecretItemKey& key, const Bytes& data,
               platform::SecretInteraction interaction) override {
        pause();
        return inner_->update(key, data, interaction);
    }
    int add(const SecretItemKey& key, const Bytes& data, platform::SecretInteraction interaction) override {
        pause();
        return inner_->add(key, data, interaction);
    }
    int remove(const SecretItemKey& key) override { return inner_->remove(key); }

private:
    // The pause comes before the inner call and so falls between an operation's read and the write
    // that follows. That widens the gap in which an unguarded save and activation could
    // interleave.
    static void pause() { std::this_thread::sleep_for(std::chrono::microseconds(20)); }
    std::shared_ptr<MemorySecretStore> inner_;
};

// Without an outer lock each operation is still whole: a save that returned is in the item
// (as the pending credential, or already activated) and never undone by an activation that
// read the item before it.
TEST_F(CatalogCredentialStoreTest, SaveIsNeverUndoneByAConcurrentActivation) {
    constexpr int kRounds = 1000;
    // Saver and activator share this one token store, which keeps them on the same item and the
    // same slow path.
    auto slow = std::make_shared<KeychainTokenStore>(
        KeychainTokenStore::Options{std::make_shared<SlowSecretStore>(memory)});
    CatalogKeychainCredentialStore saver{kAccount, slow}, activator{kAccount, slow};
    // Generation 0 gives the activator something to activate before the first round.
    saver.savePending(catalogCredential("p", 0));
    std::atomic<bool> done{false};
    std::thread activating([&] {
        while (!done) {
            // Having nothing pending is normal here, because the activator loops faster than new
            // credentials may arrive. The error is dropped so that the thread keeps trying.
            try {
                activator.activatePending();
            } catch (const CatalogSyncError&) {
            }
        }
    });
    int lost = 0;
    for (int i = 1; i <= kRounds; ++i) {
        saver.savePending(catalogCredential("p", i));
        auto data = memory->peek(kDataProtection);
        auto envelope =
            data ? CatalogKeychainCredentialStore::decodeEnvelope(*data) : CatalogCredentialEnvelope{};
        // A saved generation counts as kept while it is pending or once it is active. In round 5,
        // pending 5 or active 5 passes, while active 4 with nothing pending means the save was
        // undone.
        const bool kept = envelope.pending == catalogCredential("p", i) ||
                          (envelope.active && envelope.active->generation >= i);
        lost += kept ? 0 : 1;
    }
    // Has to come before the join, since the activating loop ends on this flag alone.
    done = true;
    activating.join();
    EXPECT_EQ(lost, 0);
}

// The flag is up while the launch function runs, comes down if that function throws, and stays up
// after a successful launch, whose return value is passed through.
TEST(CatalogUpdateFlagTest, FlagIsClearedAgainWhenTheInstallerLaunchFails) {
    EXPECT_FALSE(isUpdateInstalling());
    EXPECT_THROW(launchWithUpdateInstallingFlag([]() -> int {
                     EXPECT_TRUE(isUpdateInstalling());
                     throw std::runtime_error("spawn failed");
                 }),
                 std::runtime_error);
    EXPECT_FALSE(isUpdateInstalling());
    EXPECT_EQ(launchWithUpdateInstallingFlag([] { return 7; }), 7);
    EXPECT_TRUE(isUpdateInstalling());
    // The flag outlives the test and a successful launch leaves it set, so it is cleared by hand
    // for whatever runs next in this process.
    setUpdateInstalling(false);
}

} // namespace
} // namespace vandrel
