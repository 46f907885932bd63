// Track notifications: the model's throttle and posting against a recording center, the
// problem notice of a failed run, and the freedesktop center against a fake notification
// server on a private session bus (replacement, markup, no server, a hung server).
// GLib names a struct member `signals`, which Qt defines as a keyword macro.
#pragma push_macro("signals")
#undef signals
#include "support/FakeSystemBus.h"
#pragma pop_macro("signals")

#include <QDBusConnection>

#include "TrackRunTestSupport.h"
#include "app/FreedesktopNotificationCenter.h"
#include "app_model/TrackRunTexts.h"
#include "cloud/KeychainTokenStore.h"
#include "store/StoreError.h"
#include "support/TempDir.h"

namespace vandrel::test {
namespace {

using namespace std::chrono_literals;
using Authorization = NotificationCenter::Authorization;

// Exercises track notices at three levels: throttling through the store, the choice of a problem
// notice after a failed run, and delivery over D-Bus. A notice passes the same steps in each: the
// model claims a key in the database, asks its center whether it may show anything, then posts.
// The first tests swap in a recording center and read back what it was given; the last ones put a
// real center on a private bus with a scripted server behind it. Claims live in the
// capacity_notifications table, so tests that loop over cases must empty it between them.
class NotificationsTest : public TrackRunTest {
protected:
    void notify(AppModel& model, MediaTrack track, const std::string& event, std::optional<std::string> subject,
                const std::string& body = "текст") {
        // ASSERT_EQ in a void helper leaves only the helper, so a failed call is reported but the
        // calling test runs on.
        ASSERT_EQ(run(model.notifyUser(track, event, std::move(subject), "Заголовок", body)), std::nullopt);
    }
};

TEST_F(NotificationsTest, OneNoticePerTrackEventAndProjectInSixHoursAcrossRestarts) {
    auto model = makeRunModel();
    notify(*model, MediaTrack::video, "queue_completed", std::nullopt, "Очередь «Видео» завершена.");
    ASSERT_EQ(center_->posted().size(), 1u);
    // The identifier joins track, event and subject with dots, and "track" fills in when no
    // project is given. The dedupe key below joins the same parts with colons.
    EXPECT_EQ(center_->posted()[0].identifier, "vandrel.video.queue_completed.track");
    EXPECT_EQ(center_->posted()[0].title, "Заголовок");
    EXPECT_EQ(center_->posted()[0].body, "Очередь «Видео» завершена.");
    EXPECT_EQ(value("SELECT json_extract(details_json,'$.message') FROM capacity_notifications "
                    "WHERE dedupe_key='video:queue_completed:track';"),
              "Очередь «Видео» завершена.");

    // Separate keys: the other track, another project, another event.
    notify(*model, MediaTrack::photo, "queue_completed", std::nullopt);
    // The subject is part of the key, so the same event for two projects gives two notices.
    notify(*model, MediaTrack::video, "disk_missing", std::string("project-a"));
    notify(*model, MediaTrack::video, "disk_missing", std::string("project-b"));
    EXPECT_EQ(postedIdentifiers(),
              (std::vector<std::string>{"vandrel.video.queue_completed.track", "vandrel.photo.queue_completed.track",
                                        "vandrel.video.disk_missing.project-a", "vandrel.video.disk_missing.project-b"}));

    // One second short of the six hours of 21,600 s.
    clock_->advance(21599s);
    notify(*model, MediaTrack::video, "queue_completed", std::nullopt);  // refused by the store
    EXPECT_EQ(center_->posted().size(), 4u);
    // The two calls are the first notice and the one just refused. The second did reach the store,
    // so the refusal is the database's answer and not a shortcut in the model.
    EXPECT_EQ(count(gateway_->calls(), "claimCapacityNotification:video:queue_completed"), 2);

    // Another program run on the same database is throttled too.
    model.reset();
    // The new model has only the database to learn from. The clock still stands at 21,599 s, so
    // the claim must be found there and still be in force.
    model = makeRunModel();
    notify(*model, MediaTrack::video, "queue_completed", std::nullopt);
    EXPECT_EQ(center_->posted().size(), 4u);
    // The window is closed at its lower end: exactly 21,600 s is enough. It counts from the claim
    // that succeeded, since the two refused attempts at 21,599 s did not start it anew.
    clock_->advance(1s);  // 21,600 s after the claim
    notify(*model, MediaTrack::video, "queue_completed", std::nullopt);
    EXPECT_EQ(center_->posted().size(), 5u);
}

// The center's status is consulted after the claim. Only an undetermined status leads to a
// request, and its answer then decides; a denied center is not asked again, which the last row
// shows by pairing denied with a center that would grant.
TEST_F(NotificationsTest, TheCenterDecidesWhetherAClaimedNoticeIsShown) {
    const struct {
        const char* what;
        Authorization status;
        // What the center answers if it is asked for permission.
        bool grants;
        bool posted;
        int requests;
    } cases[] = {
        {"authorized", Authorization::authorized, true, true, 0},
        {"provisional", Authorization::provisional, true, true, 0},
        {"not determined, granted", Authorization::notDetermined, true, true, 1},
        {"not determined, refused", Authorization::notDetermined, false, false, 1},
        {"denied", Authorization::denied, true, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case uses the same key, so a claim left by the case before would throttle this
        // one.
        exec("DELETE FROM capacity_notifications;");
        // A new center starts with no posts and no requests. It is replaced before the model is
        // made, so the model posts to this one.
        center_ = std::make_shared<RecordingNotificationCenter>();
        center_->setStatus(c.status, c.grants);
        auto model = makeRunModel();
        notify(*model, MediaTrack::video, "integrity_error", std::nullopt);
        EXPECT_EQ(center_->posted().size(), c.posted ? 1u : 0u);
        EXPECT_EQ(center_->authorizationRequests(), c.requests);
        // The key is claimed whether or not the notice was shown.
        center_->setStatus(Authorization::authorized);
        // Permission is now there, so only the claim can hold this notice back. In the refused and
        // denied cases the count stays 0, which shows that a claim is spent even when nothing was
        // shown.
        notify(*model, MediaTrack::video, "integrity_error", std::nullopt);
        EXPECT_EQ(center_->posted().size(), c.posted ? 1u : 0u);
    }
}

// The claim comes before the post, so a store that fails means no notice. The failure is
// swallowed: the call returns no error and the model's error message stays unset, as a notice must
// not disturb the run it reports on.
TEST_F(NotificationsTest, AFailedClaimPostsNothingAndWithoutAnEngineNothingHappens) {
    auto model = makeRunModel();
    gateway_->fail("claimCapacityNotification", std::make_exception_ptr(StoreError::execute("занято")));
    notify(*model, MediaTrack::video, "queue_completed", std::nullopt);
    EXPECT_TRUE(center_->posted().empty());
    EXPECT_EQ(model->errorMessage(), std::nullopt);

    // The center is installed by hand, so the missing notice cannot be put down to a missing
    // center.
    AppModelEnvironment env = environment();
    env.notifications = center_;
    AppModel idle(std::move(env), true);
    notify(idle, MediaTrack::video, "queue_completed", std::nullopt);
    EXPECT_TRUE(center_->posted().empty());
}

// The kind of notice comes from the track's problem row if there is one, and otherwise from the
// type of the error. The row also gives the subject, "project-" and the job id; without a row it
// is "track". The body comes from the error in either case, so the last row of the table has a
// disk notice whose text speaks of the credential.
TEST_F(NotificationsTest, AFailedRunGivesOneProblemNoticeByItsRowAndError) {
    const std::string credential(kCredentialAccessText);
    // Neither a capacity nor a disk error, so on its own it leads to integrity_error; any other
    // event in a case using it comes from the row.
    const auto store = std::make_exception_ptr(StoreError::execute("сбой"));
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> rows;  // (job, state) of the video track
        std::exception_ptr error;
        std::string identifier;
        std::string title;
        std::string body;
    } cases[] = {
        {"no problem row", {{"v1", "queued"}}, store, "vandrel.video.integrity_error.track",
         "Video archive: требуется внимание", "Ошибка SQLite: сбой"},
        {"no space on the disk", {{"v1", "queued"}, {"v2", "insufficient_space"}}, store,
         "vandrel.video.capacity_blocked.project-v2", "Video archive: не хватает места", "Ошибка SQLite: сбой"},
        {"a capacity error without a row", {},
         std::make_exception_ptr(MultiDestinationError::insufficientSpace("p", 10, 1)),
         "vandrel.video.capacity_blocked.track", "Video archive: не хватает места",
         MultiDestinationError::insufficientSpace("p", 10, 1).what()},
        {"a disk missing", {{"v1", "waiting_for_disk"}}, store, "vandrel.video.disk_missing.project-v1",
         "Video archive: ожидает диск", "Ошибка SQLite: сбой"},
        {"a new disk awaited", {{"v1", "waiting_for_new_disk"}}, store, "vandrel.video.disk_missing.project-v1",
         "Video archive: ожидает диск", "Ошибка SQLite: сбой"},
        {"a disk error without a row", {}, std::make_exception_ptr(TransferEngineError::diskUnavailable()),
         "vandrel.video.disk_missing.track", "Video archive: ожидает диск",
         TransferEngineError::diskUnavailable().what()},
        {"a failed project", {{"v1", "failed_needs_attention"}}, store,
         "vandrel.video.integrity_error.project-v1", "Video archive: требуется внимание", "Ошибка SQLite: сбой"},
        {"a credential failure names the credential", {{"v1", "waiting_for_disk"}},
         std::make_exception_ptr(KeychainError::osStatus(-25293)), "vandrel.video.disk_missing.project-v1",
         "Video archive: ожидает диск", credential},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Identifiers recur among the cases, for example disk_missing.project-v1 three times, so
        // the claims are cleared along with the rows.
        exec("DELETE FROM capacity_notifications; DELETE FROM job_files; DELETE FROM jobs; DELETE FROM files;");
        long long position = 1;
        // Each job gets its own queue position: with two video rows they take 1 and 2, and the
        // photo job below takes 3.
        for (const auto& [job, state] : c.rows) seedJobWithFiles(job, 1, 0, "video", state, position++);
        // If rows were not filtered by track, this one would turn the "no problem row" case into a
        // capacity notice.
        seedJobWithFiles("p1", 1, 0, "photo", "insufficient_space", position++);  // the other track's
        center_ = std::make_shared<RecordingNotificationCenter>();
        auto model = makeRunModel();
        // Brings the seeded rows into the model's queue snapshots before the notice is chosen.
        ASSERT_EQ(run(model->reloadQueueSnapshots()), std::nullopt);
        ASSERT_EQ(run(model->notifyTrackProblems(c.error, MediaTrack::video)), std::nullopt);
        // Fatal, because the checks below index the first notice.
        ASSERT_EQ(center_->posted().size(), 1u);
        EXPECT_EQ(center_->posted()[0].identifier, c.identifier);
        EXPECT_EQ(center_->posted()[0].title, c.title);
        EXPECT_EQ(center_->posted()[0].body, c.body);
    }
}

// ---- FreedesktopNotificationCenter ---------------------------------------------------------

constexpr const char* kNotificationsXml = R"(<node><interface name="org.freedesktop.Notifications">
  <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  <method name="Notify"><arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
    <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
    <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/></method>
</interface></node>)";

// A notification server: answers GetCapabilities with `capabilities` and records each Notify.
class FakeNotificationServer {
public:
    // Owns copies of the strings, since those read from the call point into its parameters. Of
    // actions and hints only the number is kept.
    struct Notice {
        std::string application;
        std::uint32_t replaces;
        std::string title, body;
        std::size_t actions, hints;
        std::int32_t expires;
    };

    // The handler captures this and may run on the service's thread as soon as the service exists.
    // The service is therefore built last, after the fields that answer() uses.
    FakeNotificationServer(const std::string& address, std::vector<std::string> capabilities, bool hangs = false)
        : capabilities_(std::move(capabilities)),
          hangs_(hangs),
          service_(address, FreedesktopNotificationCenter::kService,
                   {{FreedesktopNotificationCenter::kPath, kNotificationsXml}},
                   [this](const FakeDBusService::Call& call) { answer(call); }) {}
    // Each held call still needs a reply, and replying is also what gives up the invocation's
    // reference. The service is still alive here, because members are destroyed only after this
    // body; hence the lock.
    ~FakeNotificationServer() {
        std::lock_guard lock(mutex_);
        for (GDBusMethodInvocation* held : held_)
            g_dbus_method_invocation_return_dbus_error(held, "org.example.Gone", "gone");
    }

    // Returns a copy under the lock, as the service's thread may be adding to the list.
    std::vector<Notice> notices() const {
        std::lock_guard lock(mutex_);
        return notices_;
    }

private:
    // Called on the service's thread, so the whole body holds the lock that notices() takes.
    void answer(const FakeDBusService::Call& call) {
        std::lock_guard lock(mutex_);
        // A hung server neither replies nor records. The invocation is kept so that the destructor
        // can answer it.
        if (hangs_) {
            held_.push_back(call.invocation);
            return;
        }
        if (call.method == "GetCapabilities") {
            GVariantBuilder list;
            g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
            for (const auto& capability : capabilities_) g_variant_builder_add(&list, "s", capability.c_str());
            // Building the tuple consumes the builder, so there is nothing to clear afterwards.
            g_dbus_method_invocation_return_value(call.invocation, g_variant_new("(as)", &list));
            return;
        }
        // The interface declares two methods, so what is left here is Notify.
        const gchar *application = nullptr, *icon = nullptr, *title = nullptr, *body = nullptr;
        guint32 replaces = 0;
        GVariantIter *actions = nullptr, *hints = nullptr;
        gint32 expires = 0;
        // "&s" lends pointers into the parameters, which must not be freed and are valid only
        // while the call is. The two array arguments come back as newly allocated iterators that
        // this function has to free.
        g_variant_get(call.parameters, "(&su&s&s&sasa{sv}i)", &application, &replaces, &icon, &title, &body, &actions,
                      &hints, &expires);
        notices_.push_back({application, replaces, title, body, g_variant_iter_n_children(actions),
                            g_variant_iter_n_children(hints), expires});
        g_variant_iter_free(actions);
        g_variant_iter_free(hints);
        // Every notice gets a fresh id, a replacing one too: three posts are answered with 41, 42
        // and 43.
        g_dbus_method_invocation_return_value(call.invocation, g_variant_new("(u)", ++lastID_));
    }

    std::vector<std::string> capabilities_;
    bool hangs_;
    mutable std::mutex mutex_;
    std::vector<Notice> notices_;
    std::vector<GDBusMethodInvocation*> held_;
    // The first id handed out is 41. A client that numbered its notices itself instead of using
    // the reply would send the wrong replaces value.
    std::uint32_t lastID_ = 40;
    FakeDBusService service_;  // last: its thread stops before the rest goes
};

// Gives each test its own bus and a Qt connection to it. A skip in SetUp keeps the test body from
// running, but TearDown still runs, with the connection pointer null.
class FreedesktopNotificationsTest : public NotificationsTest {
protected:
    void SetUp() override {
        NotificationsTest::SetUp();
        if (!PrivateSystemBus::available()) GTEST_SKIP() << "dbus-daemon is not installed";
        bus_ = std::make_unique<PrivateSystemBus>(busDir_.path());
        // Qt keeps connections by name for the whole process, and connecting under a name in use
        // returns the old connection.
        connection_ = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QString::fromStdString(bus_->address()), "vandrel-notifications"));
        ASSERT_TRUE(connection_->isConnected());
    }
    void TearDown() override {
        connection_.reset();
        // Frees the name; otherwise the next test would be given the connection to this test's
        // bus, which is gone by then.
        QDBusConnection::disconnectFromBus("vandrel-notifications");
        NotificationsTest::TearDown();
    }

    TempDir busDir_;
    std::unique_ptr<PrivateSystemBus> bus_;
    std::unique_ptr<QDBusConnection> connection_;
};

// The center remembers the server's id for each identifier. The photo notice in between is
// answered with 42, so the third post, sending 41, shows that the id is looked up by identifier
// and is not simply the last one received.
TEST_F(FreedesktopNotificationsTest, ANoticeReplacesTheLastOneOfItsIdentifier) {
    FreedesktopNotificationCenter center(*connection_);
    EXPECT_EQ(center.authorizationStatus(), Authorization::denied);  // no server yet
    FakeNotificationServer server(bus_->address(), {"body"});
    // The same center object now answers differently, so the status is asked anew and not
    // remembered from the first call.
    EXPECT_EQ(center.authorizationStatus(), Authorization::authorized);
    EXPECT_TRUE(center.requestAuthorization());

    center.post({"vandrel.video.queue_completed.track", "Очередь видео завершена", "A & <b>"});
    center.post({"vandrel.photo.queue_completed.track", "Очередь фото завершена", "второй"});
    center.post({"vandrel.video.queue_completed.track", "Очередь видео завершена", "третий"});
    // Can be read at once, because post() returns only after the server's reply.
    const auto notices = server.notices();
    ASSERT_EQ(notices.size(), 3u);
    EXPECT_EQ(notices[0].application, "Vandrel");
    EXPECT_EQ(notices[0].replaces, 0u);
    EXPECT_EQ(notices[0].title, "Очередь видео завершена");
    EXPECT_EQ(notices[0].body, "A & <b>");  // no markup capability: the text as it is
    EXPECT_EQ(notices[0].actions, 0u);
    EXPECT_EQ(notices[0].hints, 0u);  // no "suppress-sound": the default sound plays
    EXPECT_EQ(notices[0].expires, -1);
    EXPECT_EQ(notices[1].replaces, 0u);
    EXPECT_EQ(notices[2].replaces, 41u);  // the server's id of the first video notice
}

// The server offers "body-markup", so the center must escape the text, or the name's own tags
// would be taken as formatting.
TEST_F(FreedesktopNotificationsTest, AProjectNameWithMarkupArrivesEscapedThroughTheModel) {
    FakeNotificationServer server(bus_->address(), {"body", "body-markup"});
    AppModelEnvironment env = environment();
    env.notifications = std::make_shared<FreedesktopNotificationCenter>(*connection_);
    AppModel model(std::move(env), false);
    // The piece before the filler has 17 characters: 3 for the opening tag, 7 for the word, 4 for
    // the closing tag, 3 for the ampersand with its spaces. Escaping adds 16, so 10,016 characters
    // must arrive with nothing cut off.
    const std::string name = "<i>Свадьба</i> & " + std::string(10000 - 17, 'x');  // 10,000 characters
    ASSERT_EQ(run(model.notifyUser(MediaTrack::video, "integrity_error", std::string("p"), "Video archive: требуется внимание",
                                   name)),
              std::nullopt);
    const auto notices = server.notices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].body, "&lt;i&gt;Свадьба&lt;/i&gt; &amp; " + std::string(10000 - 17, 'x'));
}

// A missing server is not an error for the model: the call succeeds, no message is set, and the
// claim stays in the table, so the notice is throttled as if it had been shown.
TEST_F(FreedesktopNotificationsTest, WithoutAServerNothingIsShownAndTheKeyIsClaimed) {
    AppModelEnvironment env = environment();
    env.notifications = std::make_shared<FreedesktopNotificationCenter>(*connection_);
    AppModel model(std::move(env), false);
    ASSERT_EQ(run(model.notifyUser(MediaTrack::video, "queue_completed", std::nullopt, "t", "b")), std::nullopt);
    EXPECT_EQ(model.errorMessage(), std::nullopt);
    EXPECT_EQ(value("SELECT count(*) FROM capacity_notifications WHERE dedupe_key='video:queue_completed:track';"),
              "1");
    // No session bus at all: denied.
    EXPECT_EQ(FreedesktopNotificationCenter(QDBusConnection(QStringLiteral("never-connected"))).authorizationStatus(),
              Authorization::denied);
}

// The server owns its name on the bus but leaves every method call unanswered, so the status looks
// fine and only the post finds out.
TEST_F(FreedesktopNotificationsTest, AHungServerTimesOutSilently) {
    FakeNotificationServer server(bus_->address(), {"body"}, true);
    FreedesktopNotificationCenter center(*connection_);
    EXPECT_EQ(center.authorizationStatus(), Authorization::authorized);  // the bus itself answers
    // A steady clock, so that a change of the system time cannot spoil the measured wait.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(center.post({"vandrel.video.integrity_error.track", "t", "b"}), std::runtime_error);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 4s);  // the call's own time-out, not a refusal
    EXPECT_TRUE(server.notices().empty());
}

}  // namespace
}  // namespace vandrel::test
