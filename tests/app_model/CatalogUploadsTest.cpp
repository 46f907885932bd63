// The catalog pushes once paired (upload now, sleep and wake), the key replacement and the
// revocation, against the fake catalog server; failures on cue through the gateway.
#include <QSignalSpy>

#include "CatalogCommandsTestSupport.h"

namespace vandrel::test {
namespace {

using R = CatalogAPIRoute;
using namespace std::chrono_literals;

// Runs a command and returns the message it left, having checked it released the flag.
template <class F>
std::optional<std::string> messageAfter(AppModel& model, F command) {
    command();
    // A finished pool task may post its continuation to this thread, and the continuation may
    // start another task. A single wait would miss such a chain, so pools and events are served in
    // turn for twenty rounds.
    for (int round = 0; round < 20; ++round) {
        model.pools().longWork().waitForDone();
        model.pools().engineCalls().waitForDone();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    // This makes the helper unsuitable while a test holds the busy flag itself; such tests use
    // settleLongWork instead.
    EXPECT_FALSE(model.catalogSyncBusy());
    return model.catalogSyncMessage();
}

// One press sends a limited batch and leaves the rest in the outbox for the next, so nine changed
// volumes take two uploads, and a third finds nothing to send.
TEST_F(CatalogCommandsTest, UploadNowSendsAtMostEightItems) {
    auto model = makeCatalogModel();
    pair(*model);
    seedFolderVolumes(9, "NEW-");
    // Pairing may already have pushed something, so the calls made up to here are subtracted at
    // the end.
    const auto pushesBefore = gateway_->calls();
    // An old message is planted to show that the upload clears it at once, not only when the
    // answer arrives.
    model->setCatalogSyncMessage("старое");
    model->uploadCatalogNow();
    // The flag, the message and the activity texts are checked before any event is processed: they
    // must change within the call itself, so that a second press is refused immediately.
    EXPECT_TRUE(model->catalogSyncBusy());
    EXPECT_EQ(model->catalogSyncMessage(), std::nullopt);
    EXPECT_EQ(model->activityTitle(), "Отправляем изменения в онлайн-каталог…");
    EXPECT_EQ(model->activityDetail(), "Только сведения о дисках и проектах.");
    model->uploadCatalogNow();  // refused while busy
    // The empty command starts nothing and only waits for the upload already running. Its 8
    // packets leave one of the nine pending, as the outbox shows next.
    EXPECT_EQ(messageAfter(*model, [] {}), "Онлайн-каталог обновлён. Пакетов: 8.");
    EXPECT_EQ(outboxStates(), (Rows{{"acked", "8"}, {"pending", "1"}}));
    EXPECT_EQ(messageAfter(*model, [&] { model->uploadCatalogNow(); }), "Онлайн-каталог обновлён. Пакетов: 1.");
    EXPECT_EQ(messageAfter(*model, [&] { model->uploadCatalogNow(); }), "Онлайн-каталог уже актуален.");
    EXPECT_EQ(model->activityTitle(), "Отправляем изменения в онлайн-каталог…");  // not replaced at the end
    const auto calls = gateway_->calls();
    // Three pushes are expected from four presses: the one refused while busy never reaches the
    // gateway, while the one that found nothing to send does.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "pushCatalogChanges:8") -
                  std::count(pushesBefore.begin(), pushesBefore.end(), "pushCatalogChanges:8"),
              3);
}

// The fake drops the connection in the middle of an answer: the push fails with the
// transport's text, settings and history are re-read, nothing stays being sent.
TEST_F(CatalogCommandsTest, AnUploadCutOffMidAnswerLeavesNothingSending) {
    auto model = makeCatalogModel();
    pair(*model);
    seedFolderVolumes(2, "NEW-");
    FakeCatalogServer::Fault drop;
    drop.kind = FakeCatalogServer::Fault::Kind::dropDuringAnswer;
    // The fault is set after pairing, so that it hits the upload's delta request and not the
    // exchange that pairs the device.
    fake_->injectFault(R::delta, drop);
    // Emptied by hand, so that any entry found afterwards must have been read again from the
    // store.
    model->setCatalogSyncHistory({});
    const auto message = messageAfter(*model, [&] { model->uploadCatalogNow(); });
    ASSERT_TRUE(message);
    EXPECT_FALSE(message->empty());
    // Both success lines begin with this word, so the prefix rules them out without fixing the
    // wording of the transport error.
    EXPECT_FALSE(message->starts_with("Онлайн-каталог"));
    EXPECT_TRUE(model->catalogSyncSettings() && model->catalogSyncSettings()->enabled);
    EXPECT_FALSE(model->catalogSyncHistory().empty());  // refreshed after the failure
    // A row left in any state between pending and acked would mean an item still marked as under
    // way; after a failure it must be ready to be sent again.
    EXPECT_EQ(rows("SELECT count(*) FROM catalog_sync_outbox WHERE state NOT IN ('pending','acked');"), Rows{{"0"}});

    // An unreadable settings row after a failed push clears the settings.
    gateway_->fail("pushCatalogChanges", std::make_exception_ptr(std::runtime_error("база занята")));
    // Two errors occur in one run. The message must name the push, which is the cause, and not the
    // failed reading of the settings that follows it.
    gateway_->fail("loadCurrentCatalogSyncSettings", std::make_exception_ptr(std::runtime_error("нет чтения")));
    EXPECT_EQ(messageAfter(*model, [&] { model->uploadCatalogNow(); }), "база занята");
    EXPECT_EQ(model->catalogSyncSettings(), std::nullopt);
}

// Three conditions are checked in turn: a device the server still accepts, no other catalog
// command running, and sync being on. The revocation is held only to the second of the last two,
// so a device can still be withdrawn after sync was switched off.
TEST_F(CatalogCommandsTest, TheKeyIsReplacedOnlyWithSyncOn) {
    auto model = makeCatalogModel();
    pair(*model);
    model->setCatalogSyncMessage("прежнее");
    model->rotateCatalogDeviceKey();
    EXPECT_EQ(model->catalogSyncMessage(), "прежнее");  // not cleared at the start
    // The empty command waits for the replacement started above, which had left the earlier
    // message standing while it ran.
    EXPECT_EQ(messageAfter(*model, [] {}), "Ключ устройства безопасно заменён. Старый ключ больше не используется.");
    EXPECT_EQ(device_->rotateRequests(), 1);

    // The server no longer accepts this device, so the replacement must fail. Its text is left
    // open; only the success line is ruled out.
    device_->revoke();
    const auto refused = messageAfter(*model, [&] { model->rotateCatalogDeviceKey(); });
    ASSERT_TRUE(refused);
    EXPECT_NE(*refused, "Ключ устройства безопасно заменён. Старый ключ больше не используется.");

    // While another catalog command runs, all three are refused.
    model->setCatalogSyncBusy(true);
    // An unchanged number of calls shows that the commands were turned down before any work was
    // queued, not merely that they failed later.
    const auto callsWhileBusy = gateway_->calls().size();
    model->uploadCatalogNow();
    model->rotateCatalogDeviceKey();
    model->revokeCatalogDevice(true);
    settleLongWork(*model);
    EXPECT_EQ(gateway_->calls().size(), callsWhileBusy);
    model->setCatalogSyncBusy(false);

    // Sync off: the upload and the rotation are refused, the revocation is not.
    auto settings = *model->catalogSyncSettings();
    settings.enabled = false;
    model->setCatalogSyncSettings(settings);
    // The spy is attached after the flag was put back by hand, so it counts only changes made by
    // the commands below.
    QSignalSpy busy(model.get(), &AppModel::catalogSyncBusyChanged);
    model->uploadCatalogNow();
    model->rotateCatalogDeviceKey();
    EXPECT_EQ(busy.count(), 0);
    model->revokeCatalogDevice(false);
    // The single change is the flag being taken at the start; releasing it needs the event loop,
    // which has not run yet.
    EXPECT_EQ(busy.count(), 1);
    // Lets the revocation finish before the model and the spy are destroyed.
    settleLongWork(*model);
}

// The local switch-off and the withdrawal on the server are separate steps. Pairing data is
// forgotten only when the server has confirmed; if it refuses, sending is off but the pairing
// stays, so that the withdrawal can be repeated.
TEST_F(CatalogCommandsTest, RevocationTexts) {
    struct Case {
        const char* name;
        bool revoke;
        // Run after pairing, so a fault set here can affect only the revocation.
        std::function<void(FakeCatalogServer&, ScriptedCoreGateway&)> setUp;
        // Only the beginning is compared, since a refusal by the server adds its own text after
        // the colon.
        std::string expectedPrefix;
        // Also decides two other checks: the account label is present and the shared volumes are
        // kept exactly when this is true.
        bool everPaired;
        bool enabledAfter;
    };
    const std::vector<Case> cases = {
        {"sync off here", false, [](FakeCatalogServer&, ScriptedCoreGateway&) {}, "Фоновая отправка отключена на этом компьютере.", true,
         false},
        {"revoked", true, [](FakeCatalogServer&, ScriptedCoreGateway&) {}, "Отправка отключена, доступ устройства отозван.", false, false},
        {"the server refuses", true,
         [](FakeCatalogServer& fake, ScriptedCoreGateway&) { fake.injectFault(R::revoke, {FakeCatalogServer::Fault::Kind::serverError}); },
         "Локальная отправка отключена. Отзыв на сервере нужно повторить: ", true, false},
        {"nothing switched off", true,
         [](FakeCatalogServer&, ScriptedCoreGateway& gateway) {
             // The very first local step fails here, so sync must remain on and the message must
             // not claim that anything was switched off.
             gateway.fail("disconnectCatalogDevice", std::make_exception_ptr(std::runtime_error("база заблокирована")));
         },
         "Отправка не отключена: база заблокирована", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An earlier case may have revoked the device on the server, so each case starts with an
        // emptied server and a new device that can be paired.
        fake_->reset();
        device_ = std::make_unique<FakeCatalogDevice>(*fake_, clock_);
        auto model = makeCatalogModel();
        pair(*model);
        model->setSharedCatalogVolumes({SharedCatalogVolume{}});
        c.setUp(*fake_, *gateway_);
        const auto message = messageAfter(*model, [&] { model->revokeCatalogDevice(c.revoke); });
        ASSERT_TRUE(message);
        EXPECT_TRUE(message->starts_with(c.expectedPrefix)) << *message;
        EXPECT_EQ(model->catalogEverPaired(), c.everPaired);
        EXPECT_EQ(model->catalogAccountLabel().has_value(), c.everPaired);
        EXPECT_EQ(model->sharedCatalogVolumes().empty(), !c.everPaired);
        ASSERT_TRUE(model->catalogSyncSettings());
        EXPECT_EQ(model->catalogSyncSettings()->enabled, c.enabledAfter);
        // Read through the gateway as well, to show that the stored setting agrees with the one
        // the model displays.
        EXPECT_EQ(gateway_->loadCurrentCatalogSyncSettings().enabled, c.enabledAfter);
    }
}

// A failed re-read after a successful revocation keeps the success line and the old values.
TEST_F(CatalogCommandsTest, AFailedReReadAfterRevocationKeepsTheSuccess) {
    auto model = makeCatalogModel();
    pair(*model);
    const auto history = model->catalogSyncHistory();
    // Both readings are made to fail only now, because pairing needs them to fill the old values
    // that are compared below.
    gateway_->fail("loadCurrentCatalogSyncSettings", std::make_exception_ptr(std::runtime_error("нет чтения")));
    gateway_->fail("loadCurrentCatalogSyncHistory", std::make_exception_ptr(std::runtime_error("нет чтения")));
    EXPECT_EQ(messageAfter(*model, [&] { model->revokeCatalogDevice(true); }),
              "Отправка отключена, доступ устройства отозван.");
    ASSERT_TRUE(model->catalogSyncSettings());
    EXPECT_TRUE(model->catalogSyncSettings()->enabled);  // the old value
    EXPECT_EQ(model->catalogSyncHistory(), history);
    // The server side proves that the revocation really happened, although the model still shows
    // the settings from before it.
    EXPECT_TRUE(device_->revoked());
}

// Sleep and wake first recover the job states and then push a smaller batch than the button does:
// of six changed volumes four go out at sleep and the remaining two at wake.
TEST_F(CatalogCommandsTest, SleepAndWakePushAtMostFourItems) {
    auto model = makeCatalogModel();
    pair(*model);
    seedFolderVolumes(6, "NEW-");
    model->setCatalogSyncBusy(true);  // the automatic pushes neither check nor take the flag
    model->setCatalogSyncMessage("занято");
    QCoro::waitFor(model->handleSleepOrWake(gateway_, "sleep"));
    EXPECT_EQ(outboxStates(), (Rows{{"acked", "4"}, {"pending", "2"}}));
    // The recovery text is no longer the one shown before any recovery, so the job states were
    // handled in the same call.
    EXPECT_NE(model->recovery().message, "Recovery ещё не запускался");
    QCoro::waitFor(model->handleSleepOrWake(gateway_, "wake"));
    EXPECT_EQ(outboxStates(), (Rows{{"acked", "6"}}));
    // The automatic pushes are silent: neither the message nor the flag of a command in progress
    // is touched.
    EXPECT_EQ(model->catalogSyncMessage(), "занято");
    EXPECT_TRUE(model->catalogSyncBusy());

    // A failed push is dropped; the history is still read.
    seedFolderVolumes(1, "LATE-");
    gateway_->fail("pushCatalogChanges", std::make_exception_ptr(std::runtime_error("x")));
    // The number of calls is noted so that the comparison below covers exactly this one wake, in
    // order: recovery, push, history. An extra or swapped call would fail it.
    const auto before = gateway_->calls().size();
    QCoro::waitFor(model->handleSleepOrWake(gateway_, "wake"));
    const auto calls = gateway_->calls();
    EXPECT_EQ(std::vector<std::string>(calls.begin() + static_cast<long>(before), calls.end()),
              (std::vector<std::string>{"recoverJobStates:wake", "pushCatalogChanges:4",
                                        "loadCurrentCatalogSyncHistory:100"}));

    // Sync off: recovery only.
    auto settings = *model->catalogSyncSettings();
    settings.enabled = false;
    model->setCatalogSyncSettings(settings);
    const auto offBefore = gateway_->calls().size();
    QCoro::waitFor(model->handleSleepOrWake(gateway_, "sleep"));
    // The one additional call is the recovery, which does not depend on the catalog settings;
    // neither the push nor the history follows.
    EXPECT_EQ(gateway_->calls().size(), offBefore + 1);
}

}  // namespace
}  // namespace vandrel::test
