// Pairing through the model against the fake catalog server: the code and its approval page,
// the automatic polls until approval, the push that follows, the pace and expiry rules, the
// failures before and after approval, and the device name.
#include <QSignalSpy>

#include <fstream>

#include "CatalogCommandsTestSupport.h"
#include "support/TempDir.h"
#include "model/CatalogSyncError.h"

namespace vandrel::test {
namespace {

using R = CatalogAPIRoute;
using namespace std::chrono_literals;

// Device pairing is run end to end: the model asks the fake server for a code, opens the approval
// page, polls for a token on a timer and, once approved, pushes the catalog. Time moves only
// through advance(), which fires due timers and waits for the work they start, so poll times can
// be checked to the millisecond. Tests set the server's decision on the fake device, then compare
// the requests that arrived with the model's message, pending code and busy flag. The fake server
// is shared, so tests that loop over cases reset it and build a new device before each new model.
const std::string kPending = "Ждём подтверждения в браузере — код ABCD-1234.";
// The leading space is there because this is the tail of a longer message. Refused polls must end
// with it; a push that fails after approval must not.
const std::string kStartOver = " Нажмите «Начать заново» — придёт новый код.";

TEST_F(CatalogCommandsTest, PairingCompletesByItselfAndPushesEightItems) {
    auto model = makeCatalogModel();
    // Nine items are one more than the pairing's push takes, so the outbox shows where it stops.
    seedFolderVolumes(9);
    model->connectCatalogDevice();
    model->connectCatalogDevice();  // refused: the first is in flight
    // Checked before settling: the busy flag and the activity texts are set within the call, and
    // that flag is what turns the second connect away.
    EXPECT_TRUE(model->catalogSyncBusy());
    EXPECT_EQ(model->activityTitle(), "Подключаем устройство к онлайн-каталогу…");
    EXPECT_EQ(model->activityDetail(),
              "Запрашиваем у 127.0.0.1 код подтверждения. Ключи Dropbox на сервер не уходят.");
    settleLongWork(*model);
    EXPECT_EQ(requestsOf(R::start), 1u);
    ASSERT_TRUE(model->catalogAuthorization());
    EXPECT_FALSE(model->catalogSyncBusy());
    EXPECT_EQ(model->catalogSyncMessage(), "В браузере подтвердите код ABCD-1234. Подключение завершится само.");
    EXPECT_EQ(model->activityTitle(), "Ждём подтверждения в браузере");
    EXPECT_TRUE(model->activityNeedsAttention());
    // Exactly one page was opened, and it is the address the server sent with the code.
    EXPECT_EQ(browser_->opened(), std::vector<std::string>{model->catalogAuthorization()->verificationURL});

    // Pending twice: each answer schedules the next poll, 6 s later (interval 5).
    for (int round = 0; round < 2; ++round) {
        advance(*model, 5900ms);
        // At 5.9 s the count is still that of the previous round; the last 100 ms bring the poll.
        // A poll that came early or twice would fail here.
        EXPECT_EQ(requestsOf(R::token), static_cast<std::size_t>(round));
        advance(*model, 100ms);
        EXPECT_EQ(requestsOf(R::token), static_cast<std::size_t>(round + 1));
        EXPECT_EQ(model->catalogSyncMessage(), kPending);
        EXPECT_TRUE(model->catalogAuthorization());
        EXPECT_FALSE(model->catalogSyncBusy());
    }
    // Approval is given between two polls, so the third automatic poll is the one that finds it,
    // with no call from the test.
    device_->setApproval(FakeCatalogDevice::Approval::approved);
    advance(*model, 6s);
    EXPECT_FALSE(model->catalogAuthorization());
    EXPECT_FALSE(model->catalogAuthorizationPoll);
    EXPECT_TRUE(model->catalogSyncSettings() && model->catalogSyncSettings()->enabled);
    EXPECT_EQ(model->catalogAccountLabel(), "studio@example.com");
    EXPECT_TRUE(model->catalogEverPaired());
    EXPECT_FALSE(model->catalogGateBypassed());
    EXPECT_EQ(model->catalogSyncMessage(), "Устройство подключено. Метаданные каталога отправлены: 8 пакет(а).");
    EXPECT_FALSE(model->catalogSyncBusy());
    // Of nine items, eight are acknowledged and the ninth waits for a later push.
    EXPECT_EQ(outboxStates(), (Rows{{"acked", "8"}, {"pending", "1"}}));
    EXPECT_FALSE(model->catalogSyncHistory().empty());
    EXPECT_EQ(requestsOf(R::report), 1u);  // the status report started after the pairing
    // The flag is read straight from the defaults store, so pending writes have to be flushed
    // first.
    model->defaultsWriter().flush();
    EXPECT_EQ(defaults_->flag("catalogEverPaired"), true);
    // No further automatic poll.
    const auto tokens = requestsOf(R::token);
    // Sixty seconds would be room for ten polls at 6 s each, so an armed timer could not go
    // unnoticed.
    advance(*model, 60s);
    EXPECT_EQ(requestsOf(R::token), tokens);
}

// The server's own intervals start at 2 (the engine refuses less); the model's rule holds
// for any.
TEST_F(CatalogCommandsTest, TheAutomaticPollWaitsTheIntervalPlusOne) {
    struct Case {
        std::int64_t interval;
        Duration delay;
    };
    // The delay is the interval, raised to at least 1, plus one second: 0 and 1 both give 2 s, 2
    // gives 3 s and 5 gives 6 s.
    for (const Case& c : {Case{0, 2s}, Case{1, 2s}, Case{2, 3s}, Case{5, 6s}}) {
        SCOPED_TRACE(c.interval);
        fake_->reset();
        device_ = std::make_unique<FakeCatalogDevice>(*fake_, clock_);
        auto model = makeCatalogModel();
        // The code is made by hand because connecting could not deliver an interval of 0 or 1. It
        // carries the device's real code, so the poll gets a proper pending answer.
        CatalogAuthorizationStart code;
        code.deviceCode = device_->deviceCode();
        code.userCode = FakeCatalogDevice::kUserCode;
        code.expiresIn = 600;
        code.interval = c.interval;
        // Received now with 600 s to live, so expiry cannot interfere with the few seconds
        // measured here.
        code.receivedAt = clock_->now();
        model->setCatalogAuthorization(code);
        model->scheduleCatalogAuthorizationPoll(c.interval);
        // One millisecond before the due time nothing may have been sent; the next step crosses
        // it.
        advance(*model, c.delay - 1ms);
        EXPECT_EQ(requestsOf(R::token), 0u);
        advance(*model, 1ms);
        EXPECT_EQ(requestsOf(R::token), 1u);
        EXPECT_EQ(model->catalogSyncMessage(), kPending);
    }
}

TEST_F(CatalogCommandsTest, PaceAndExpiryAreCheckedBeforeAnythingIsSent) {
    auto model = makeCatalogModel();
    model->connectCatalogDevice();
    settleLongWork(*model);
    advance(*model, 6s);  // the automatic poll: pending
    ASSERT_EQ(requestsOf(R::token), 1u);
    // 3 s after the last poll, interval 5: the pace text with the full interval.
    advance(*model, 3s);
    // Only 3 of the 5 seconds have passed. The manual poll is refused locally: the request count
    // stays at 1 and the code is kept.
    model->pollCatalogAuthorization();
    settle(*model);
    EXPECT_EQ(model->catalogSyncMessage(), "Подождите 5 секунд перед следующей проверкой.");
    EXPECT_EQ(requestsOf(R::token), 1u);
    EXPECT_TRUE(model->catalogAuthorization());

    // 599 s after the code arrived it is still valid; at 600 s it has expired, even when the
    // last poll was less than the interval ago.
    auto code = *model->catalogAuthorization();
    // The code's age is set by moving its arrival back, not by advancing the clock, which would
    // also fire the automatic polls.
    code.receivedAt = clock_->now() - 599s;
    model->setCatalogAuthorization(code);
    // With the last poll 1 s ago the pace rule applies to both calls below. The first is held back
    // and keeps the code, the second must report expiry, which shows that expiry is checked first.
    model->setCatalogAuthorizationLastPollAt(clock_->now() - 1s);
    model->pollCatalogAuthorization();
    EXPECT_TRUE(model->catalogAuthorization());
    code.receivedAt = clock_->now() - 600s;
    model->setCatalogAuthorization(code);
    // The result is checked without settling, because expiry is decided within the call, before
    // any request.
    model->pollCatalogAuthorization();
    EXPECT_FALSE(model->catalogAuthorization());
    EXPECT_FALSE(model->catalogAuthorizationPoll);
    EXPECT_EQ(model->catalogSyncMessage(), "Код подтверждения устарел. Нажмите «Начать заново» — придёт новый.");
    EXPECT_EQ(requestsOf(R::token), 1u);
}

TEST_F(CatalogCommandsTest, APollRefusedByTheServerClearsTheCode) {
    // Both refusals are final: the code and its timer go, unlike a pending answer, which keeps the
    // code and schedules another poll.
    for (auto approval : {FakeCatalogDevice::Approval::denied, FakeCatalogDevice::Approval::expired}) {
        fake_->reset();
        device_ = std::make_unique<FakeCatalogDevice>(*fake_, clock_);
        device_->setApproval(approval);
        auto model = makeCatalogModel();
        model->connectCatalogDevice();
        settleLongWork(*model);
        advance(*model, 6s);
        EXPECT_FALSE(model->catalogAuthorization());
        EXPECT_FALSE(model->catalogAuthorizationPoll);
        ASSERT_TRUE(model->catalogSyncMessage());
        EXPECT_TRUE(model->catalogSyncMessage()->ends_with(kStartOver)) << *model->catalogSyncMessage();
        EXPECT_FALSE(model->catalogEverPaired());
        EXPECT_FALSE(model->catalogSyncBusy());
        // The diagnostic code of the refusal was counted.
        model->defaultsWriter().flush();
        // The counters are read from the defaults store, hence the flush before them.
        EXPECT_FALSE(DiagnosticsLog::counters(*defaults_).empty());
        advance(*model, 60s);
        EXPECT_EQ(requestsOf(R::token), 1u);
    }
}

TEST_F(CatalogCommandsTest, AStartAnsweredByAnotherServiceKeepsAnOlderCode) {
    auto model = makeCatalogModel();
    model->connectCatalogDevice();
    settleLongWork(*model);
    ASSERT_TRUE(model->catalogAuthorization());
    // A copy, so the later comparison is with the code as it was and not with whatever the model
    // holds by then.
    const auto older = *model->catalogAuthorization();

    // An HTML 404 is not an answer in the catalog's own form, so the model concludes that another
    // service is at the address. The queued answer serves one start request; the next connect gets
    // the device's normal reply.
    fake_->queueAnswer(R::start, {404, {{"content-type", "text/html"}}, "<html>Not Found</html>"});
    model->connectCatalogDevice();
    settleLongWork(*model);
    EXPECT_TRUE(model->catalogServerUnavailable());
    EXPECT_EQ(model->catalogSyncMessage(),
              "Сервер каталога не ответил как сервер каталога: по адресу 127.0.0.1 сейчас работает другой сервис. "
              "Подключение устройства недоступно, пока сервер каталога не будет развёрнут.");
    EXPECT_EQ(model->activityTitle(), "Онлайн-каталог не подключён");
    EXPECT_EQ(model->activityDetail(), *model->catalogSyncMessage());
    EXPECT_EQ(model->catalogAuthorization(), older);
    // The older code can still be approved, so its automatic poll has to stay armed as well.
    EXPECT_TRUE(model->catalogAuthorizationPoll);
    EXPECT_FALSE(model->catalogSyncBusy());

    // The next code resets the flag.
    model->connectCatalogDevice();
    settleLongWork(*model);
    EXPECT_FALSE(model->catalogServerUnavailable());
}

// After approval the pairing is stored: a failed push says so and asks for no restart.
TEST_F(CatalogCommandsTest, AFailedPushAfterApprovalKeepsThePairing) {
    struct Case {
        const char* operation;
    };
    // The failure is placed in the push itself and then in the history load that belongs to the
    // same step. Both must give the same message and leave the pairing in place.
    for (const Case& c : {Case{"pushCatalogChanges"}, Case{"loadCurrentCatalogSyncHistory"}}) {
        SCOPED_TRACE(c.operation);
        fake_->reset();
        device_ = std::make_unique<FakeCatalogDevice>(*fake_, clock_);
        auto model = makeCatalogModel();
        // The failure is scripted before pairing, because the push follows approval within the
        // same run and leaves no gap to add it later.
        gateway_->fail(c.operation, std::make_exception_ptr(std::runtime_error("диск занят")));
        pair(*model);
        EXPECT_EQ(model->catalogSyncMessage(),
                  "Устройство подключено, но изменения каталога не отправлены: диск занят");
        EXPECT_TRUE(model->catalogEverPaired());
        EXPECT_TRUE(model->catalogSyncSettings() && model->catalogSyncSettings()->enabled);
        EXPECT_FALSE(model->catalogSyncBusy());
        // Asks the engine as well as the model, so the pairing is known to be stored and not just
        // shown.
        EXPECT_TRUE(gateway_->loadCurrentCatalogSyncSettings().enabled);
    }
}

// A second drain that fails ends the push: neither retirement nor index upload runs, and
// nothing stays marked as being sent.
TEST_F(CatalogCommandsTest, AFailingSecondDrainSkipsRetirementAndIndexes) {
    auto model = makeCatalogModel();
    seedFolderVolumes(3);
    FakeCatalogServer::Fault drop;
    drop.kind = FakeCatalogServer::Fault::Kind::dropDuringAnswer;
    // One delta request passes and the next loses its connection during the answer, which makes
    // the two requests counted below.
    drop.after = 1;
    fake_->injectFault(R::delta, drop);
    pair(*model);
    EXPECT_EQ(requestsOf(R::delta), 2u);
    EXPECT_EQ(requestsOf(R::files), 0u);
    EXPECT_EQ(requestsOf(R::retire), 0u);
    ASSERT_TRUE(model->catalogSyncMessage());
    EXPECT_TRUE(model->catalogSyncMessage()->starts_with("Устройство подключено, но изменения каталога не отправлены: "))
        << *model->catalogSyncMessage();
    EXPECT_FALSE(model->catalogSyncMessage()->ends_with(kStartOver));
    // The first request acknowledged one item. The other two are pending, with no third state left
    // over, so a later push can pick them up.
    EXPECT_EQ(outboxStates(), (Rows{{"acked", "1"}, {"pending", "2"}}));
    EXPECT_TRUE(model->catalogEverPaired());
}

TEST_F(CatalogCommandsTest, TheDeviceNameComesFromMachineInfoThenTheHostName) {
    TempDir dir;
    const auto file = dir.path() / "machine-info";
    struct Case {
        const char* content;
        const char* expected;  // nullptr: the host name
    };
    // Double quotes are removed and escaped quotes inside them resolved, single quotes are
    // removed, and an unquoted value is kept as written, backslash included. A blank value counts
    // as missing, just like an absent key, and leads to the host name.
    for (const Case& c : {Case{"PRETTY_HOSTNAME=\"Студия «Север»\"\n", "Студия «Север»"},
                          Case{"ICON_NAME=computer\nPRETTY_HOSTNAME='Mac Pro'\n", "Mac Pro"},
                          Case{"PRETTY_HOSTNAME=Edit\\ Bay\n", "Edit\\ Bay"},
                          Case{"PRETTY_HOSTNAME=\"A \\\"B\\\"\"\n", "A \"B\""},
                          Case{"PRETTY_HOSTNAME=\"  \"\n", nullptr}, Case{"CHASSIS=desktop\n", nullptr}}) {
        SCOPED_TRACE(c.content);
        // The temporary stream truncates the file and closes it at the end of the statement, so
        // each case is fully written before it is read.
        std::ofstream(file) << c.content;
        const std::string name = AppModel::catalogDeviceDisplayName(file);
        if (c.expected) EXPECT_EQ(name, c.expected);
        else {
            char host[256] = {};
            // One byte less than the zeroed buffer is offered, so the name stays terminated even
            // if it fills the space.
            ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
            EXPECT_EQ(name, host[0] ? std::string(host) : std::string("Vandrel on Linux"));
        }
    }
}

TEST_F(CatalogCommandsTest, WithoutAnEngineThePairingCommandsDoNothing) {
    auto model = makeModel({"--queue-smoke"}, true);
    // Counts changes of the busy flag, which also catches a command that raises it and lowers it
    // again before the check.
    QSignalSpy busy(model.get(), &AppModel::catalogSyncBusyChanged);
    model->connectCatalogDevice();
    model->pollCatalogAuthorization();
    model->uploadCatalogNow();
    model->rotateCatalogDeviceKey();
    model->revokeCatalogDevice(true);
    settle(*model);
    EXPECT_EQ(busy.count(), 0);
    // The push can be awaited without an engine too; it finishes with 0 items sent.
    EXPECT_EQ(QCoro::waitFor(model->pushCatalogChanges(8)), 0);
    EXPECT_TRUE(fake_->requests().empty());
}

// "Открыть страницу подтверждения" on either screen: the pending code's page opens only when
// it is the catalog server's own approval page for that code; otherwise the check's text is
// the error and nothing opens.
TEST_F(CatalogCommandsTest, TheApprovalPageReopensOnlyWhenTheCheckAcceptsIt) {
    auto model = makeCatalogModel();
    model->reopenCatalogApprovalPage();  // no code pending
    settleLongWork(*model);
    EXPECT_TRUE(browser_->opened().empty());
    EXPECT_FALSE(model->errorMessage());

    CatalogAuthorizationStart start;
    start.userCode = "ABCD-1234";
    // The path and user code are the expected ones and only the server differs, so the refusal
    // must come from comparing the server.
    start.verificationURL = "https://evil.example/archive/device/approve?user_code=ABCD-1234";
    model->setCatalogAuthorization(start);
    model->reopenCatalogApprovalPage();
    settleLongWork(*model);
    EXPECT_TRUE(browser_->opened().empty());
    ASSERT_TRUE(model->errorMessage());
    EXPECT_FALSE(model->errorMessage()->empty());

    // Cleared by hand so that the last check shows the accepted page raised no error of its own.
    model->setErrorMessage(std::nullopt);
    start.verificationURL = catalogServerURL() + "/archive/device/approve?user_code=ABCD-1234";
    model->setCatalogAuthorization(start);
    model->reopenCatalogApprovalPage();
    settleLongWork(*model);
    // The list holds just this address, so neither of the two earlier calls opened anything.
    EXPECT_EQ(browser_->opened(), std::vector<std::string>{start.verificationURL});
    EXPECT_FALSE(model->errorMessage());
}

}  // namespace
}  // namespace vandrel::test
