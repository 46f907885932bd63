// The service-access loop against the fake catalog server: the permission, three requests
// a pass in the server's order, unanswerable requests passed over once skipped, the record
// list, and the loop's rhythm.
#include <gmock/gmock.h>

#include "CatalogCommandsTestSupport.h"

namespace vandrel::test {
namespace {

using R = CatalogAPIRoute;
using namespace std::chrono_literals;

// The pending requests as the server lists them: id and its sections.
FakeCatalogServer::Answer probeList(const std::vector<std::pair<std::string, std::vector<std::string>>>& requests) {
    // Starts as an array so that no requests give "requests": []; a default json value would be
    // written as null.
    json list = json::array();
    for (const auto& [id, probes] : requests)
        list.push_back({{"requestId", id},
                        {"probes", probes},
                        {"createdAt", "2026-12-01T10:00:00Z"},
                        {"expiresAt", "2026-12-01T11:00:00Z"}});
    return {200, {}, json{{"requests", list}}.dump()};
}

class ServiceAccessTest : public CatalogCommandsTest {
protected:
    // The request ids of the uploaded answers, in order.
    std::vector<std::string> uploadedIDs() const {
        // R::probe is the upload of one answer and R::probes the fetch of the list; just the
        // uploads carry a body with the requestId read here.
        std::vector<std::string> ids;
        for (const auto& request : fake_->requests())
            if (request.route == R::probe) ids.push_back(json::parse(request.body).at("requestId").get<std::string>());
        return ids;
    }
    std::vector<std::pair<std::string, std::string>> probeEvents() const {
        // Rows come in the order they were inserted, and a null column becomes an empty string.
        // The pattern takes in both answered and skipped events.
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& r : rows("SELECT event, reason FROM job_history WHERE job_id='application' AND event LIKE "
                                  "'service_probe%' ORDER BY id"))
            out.emplace_back(r[0].value_or(""), r[1].value_or(""));
        return out;
    }
    // Keeps the model's own order, newest answer first, so a test can check the order as well as
    // the content.
    std::vector<std::string> recentIDs(const AppModel& model) const {
        std::vector<std::string> ids;
        for (const auto& record : model.serviceAccessRecent()) ids.push_back(record.id);
        return ids;
    }
};

// Five requests are listed and one pass uploads the first three; r4 and r5 wait. The uploads run
// in list order while the recent list is their reverse, r3, r2, r1.
TEST_F(ServiceAccessTest, ThreeRequestsAPassInTheServersOrder) {
    auto model = makeCatalogModel();
    pair(*model);
    fake_->setAnswer(R::probes, probeList({{"r1", {"versions"}},
                                           {"r2", {"versions", "Queue", "queue"}},
                                           {"r3", {"status"}},
                                           {"r4", {"versions"}},
                                           {"r5", {"versions"}}}));
    fake_->setAnswer(R::probe, {200, {}, R"({"accepted":true})"});
    QCoro::waitFor(model->answerServiceProbes());
    settle(*model);
    EXPECT_EQ(uploadedIDs(), (std::vector<std::string>{"r1", "r2", "r3"}));
    EXPECT_EQ(recentIDs(*model), (std::vector<std::string>{"r3", "r2", "r1"}));
    // Index 1 is r2, which asked for "versions", "Queue" and "queue". The capitalised name is
    // dropped, and the two that match exactly are still answered.
    EXPECT_EQ(model->serviceAccessRecent()[1].probes, (std::vector<std::string>{"versions", "queue"}));
    EXPECT_TRUE(model->serviceAccessRecent()[0].accepted);
    // Each event is written by a task of its own: their order in the log is not fixed.
    EXPECT_THAT(probeEvents(), testing::UnorderedElementsAreArray(std::vector<std::pair<std::string, std::string>>{
                                   {"service_probe_answered", "request=r1 accepted=true"},
                                   {"service_probe_answered", "request=r2 accepted=true"},
                                   {"service_probe_answered", "request=r3 accepted=true"}}));
    // The recent list is saved through the defaults writer, so it must be flushed before the
    // stored copy is read and compared.
    model->defaultsWriter().flush();
    EXPECT_EQ(loadRecentServiceAccessAnswers(*defaults_), model->serviceAccessRecent());

    // A refused upload: recorded as not accepted.
    fake_->setAnswer(R::probe, FakeCatalogServer::canonicalError("invalid_request"));
    fake_->setAnswer(R::probes, probeList({{"r9", {"versions"}}}));
    QCoro::waitFor(model->answerServiceProbes());
    settle(*model);
    EXPECT_EQ(recentIDs(*model).front(), "r9");
    EXPECT_FALSE(model->serviceAccessRecent().front().accepted);
    // back() is reliable here: the first three events were settled before this pass began, so the
    // row for r9 has the highest id.
    EXPECT_EQ(probeEvents().back(), (std::pair<std::string, std::string>{"service_probe_answered",
                                                                         "request=r9 accepted=false"}));
    advance(*model, 5s);  // the preflight read's deadline timer runs out
}

TEST_F(ServiceAccessTest, WithoutPermissionNothingIsAsked) {
    auto model = makeCatalogModel();
    pair(*model);
    fake_->setAnswer(R::probes, probeList({{"r1", {"versions"}}}));
    model->setServiceAccessEnabled(false);
    // Counted after pairing and after the switch, so that just requests made by the pass itself
    // could change the number.
    const auto before = fake_->requests().size();
    QCoro::waitFor(model->answerServiceProbes());
    EXPECT_EQ(fake_->requests().size(), before);
    EXPECT_TRUE(model->serviceAccessRecent().empty());
}

// Unanswerable requests listed first no longer fill every pass once they were skipped.
TEST_F(ServiceAccessTest, SkippedRequestsDoNotBlockTheRest) {
    auto model = makeCatalogModel();
    pair(*model);
    // Three ways to have nothing to answer: an unknown section, no section at all, and a known
    // name in the wrong case. Together they use up the three places of the first pass, so r4 is
    // not reached until the second.
    fake_->setAnswer(R::probes, probeList({{"u1", {"secrets"}},
                                           {"u2", {}},
                                           {"u3", {"Status"}},
                                           {"r4", {"versions"}}}));
    fake_->setAnswer(R::probe, {200, {}, R"({"accepted":true})"});
    QCoro::waitFor(model->answerServiceProbes());
    settle(*model);
    // A skipped request sends nothing to the server and leaves no entry in the recent list; its
    // event in the log is the one trace.
    EXPECT_TRUE(uploadedIDs().empty());
    EXPECT_THAT(probeEvents(), testing::UnorderedElementsAreArray(std::vector<std::pair<std::string, std::string>>{
                                   {"service_probe_skipped", "request=u1 answer not encodable"},
                                   {"service_probe_skipped", "request=u2 answer not encodable"},
                                   {"service_probe_skipped", "request=u3 answer not encodable"}}));
    EXPECT_TRUE(model->serviceAccessRecent().empty());

    QCoro::waitFor(model->answerServiceProbes());
    settle(*model);
    // The server still lists u1 to u3 ahead of r4, so r4 gets its turn because the model remembers
    // which requests it has skipped.
    EXPECT_EQ(uploadedIDs(), std::vector<std::string>{"r4"});
    // Three skips from the first pass and one answer from the second make four; trying the skipped
    // ones again would have made it seven.
    EXPECT_EQ(probeEvents().size(), 4u);  // the skipped ones were not tried again
}

TEST_F(ServiceAccessTest, TheLoopAnswersOnceAMinuteFromItsFirstCall) {
    auto model = makeCatalogModel();
    pair(*model);
    // An empty list leaves nothing to upload, so the fetches of the list alone show the rhythm.
    fake_->setAnswer(R::probes, probeList({}));
    auto fetches = [&] { return requestsOf(R::probes); };
    model->startServiceAccess();
    // A second start must not add a second loop, which would show as two fetches where one is
    // expected.
    model->startServiceAccess();  // nothing more
    settleLongWork(*model);
    EXPECT_EQ(fetches(), 1u);
    // 59 s and then 1 s pin the interval to a full minute: no fetch just before it, one exactly on
    // it.
    advance(*model, 59s);
    EXPECT_EQ(fetches(), 1u);
    advance(*model, 1s);
    EXPECT_EQ(fetches(), 2u);
    // Switched off: the next pass asks nothing; switched on again, the one after asks.
    model->setServiceAccessEnabled(false);
    // The loop keeps running while the permission is off: this minute passes without a fetch, and
    // switching it on again is enough for the next pass to ask, with no new start.
    advance(*model, 60s);
    EXPECT_EQ(fetches(), 2u);
    model->setServiceAccessEnabled(true);
    advance(*model, 60s);
    EXPECT_EQ(fetches(), 3u);

    auto engineless = makeModel({"--queue-smoke"}, true);
    engineless->startServiceAccess();
    // The start call leaves no task behind in a model made this way, so there is no loop to ask
    // anything.
    EXPECT_FALSE(engineless->serviceAccessTask);
}

TEST_F(AppModelTest, RecentAnswersKeepTenNewestFirstARepeatReplacingItsOwn) {
    // Eleven answers go into a list of ten: r11 ends up in front, r1 falls off and r2 is the last
    // one kept.
    auto model = makeModel();
    for (int i = 1; i <= 11; ++i)
        model->recordServiceAccessAnswer({"r" + std::to_string(i), clock_->now(), {"status"}, true});
    ASSERT_EQ(model->serviceAccessRecent().size(), 10u);
    EXPECT_EQ(model->serviceAccessRecent().front().id, "r11");
    EXPECT_EQ(model->serviceAccessRecent().back().id, "r2");
    // r5 is already in the list. Its old entry goes and the new one takes the front, so the size
    // stays ten and the flag is the new false, not the old true.
    model->recordServiceAccessAnswer({"r5", clock_->now() + 1s, {"queue"}, false});
    const auto& list = model->serviceAccessRecent();
    ASSERT_EQ(list.size(), 10u);
    EXPECT_EQ(list.front().id, "r5");
    EXPECT_FALSE(list.front().accepted);
    EXPECT_EQ(std::count_if(list.begin(), list.end(), [](const auto& r) { return r.id == "r5"; }), 1);
    model->defaultsWriter().flush();
    EXPECT_EQ(loadRecentServiceAccessAnswers(*defaults_), list);
}

}  // namespace
}  // namespace vandrel::test
