// The seven catalog calls against the fake server: their status tables, the exact wire of
// their requests (the fake checks headers, hashes and canonical bodies on every request),
// size limits, lenient reading, the paging of the file index, the report's resend without
// dumps, and tree query texts that arrive unchanged.
#include "CatalogServiceTestSupport.h"

#include "cloud/OAuthCoordinator.h"
#include "model/DiagnosticsLog.h"

namespace vandrel {
namespace {

using test::CatalogServiceTest;
using test::FakeCatalogServer;
using test::thrownSyncError;
using Kind = CatalogSyncError::Kind;
using R = CatalogAPIRoute;

// Calls the catalog routes as a paired device and checks both what the caller gets back and what
// the fake server recorded. A test usually queues an answer for a route, makes the call that
// consumes it, and then reads the last recorded request; with nothing queued, the fake device's
// own protocol answers. Results and thrown sync errors are turned into short texts, so that whole
// status tables can be compared at once. The answer must be queued before its call, and answers
// for one route are used in order.
class CatalogDeviceCallsTest : public CatalogServiceTest {
protected:
    // Pairing leaves an active credential for every test here. StatusTables deletes it later to
    // reach the credentialMissing outcomes.
    void SetUp() override {
        CatalogServiceTest::SetUp();
        pair();
    }
    // The outcome of `call` as text: its result, or the kind of CatalogSyncError it threw.
    template <class F> std::string outcome(F&& call) {
        try {
            return call();
        } catch (const CatalogSyncError& error) {
            // Indexed by the numeric value of the kind, so the texts must stay in the enum's
            // order; index 4, for example, must be the missing credential. A kind added or moved
            // in the enum needs the same change here.
            static const char* names[] = {"disabled",          "remoteConflict",       "httpsRequired",
                                          "untrustedServer",   "credentialMissing",    "invalidCredential",
                                          "invalidResponse",   "responseTooLarge",     "authorizationPending",
                                          "authorizationDenied", "authorizationExpired"};
            return names[static_cast<int>(error.kind())];
        }
    }
};

// Ignores the page number and gives the same single entry. Its empty optional field does not
// appear in the JSON body at all, as the paging test shows.
std::vector<CatalogFilePayload> onePage(std::int64_t) {
    return {CatalogFilePayload{"A/b.jpg", "b.jpg", 5, std::nullopt, "2026-01-01T00:00:00Z"}};
}

TEST_F(CatalogDeviceCallsTest, StatusTables) {
    using Call = std::function<std::string()>;
    // The texts keep an empty list ("requests=0") apart from an absent one ("absent"), because a
    // 404 on these two read routes yields no list and is not an error.
    const std::vector<std::pair<R, Call>> calls = {
        {R::catalog, [&] { return "volumes=" + std::to_string(service().fetchCatalog().volumes.size()); }},
        {R::report,
         [&] {
             // The call returns nothing, so "sent" means just that it did not throw. The default
             // status is passed so that there is something to report; with no status, counters or
             // dumps no request is made.
             service().sendReport({}, CatalogDeviceStatus{}, {});
             return std::string("sent");
         }},
        {R::files, [&] { return std::string(service().uploadFileIndex("V", 1, onePage) ? "true" : "false"); }},
        {R::probes,
         [&] {
             auto list = service().fetchProbeRequests();
             return list ? "requests=" + std::to_string(list->size()) : "absent";
         }},
        {R::probe, [&] { return std::string(service().uploadProbeResult("r1", R"({"a":1})") ? "true" : "false"); }},
        {R::retire, [&] { return std::string(service().retireVolume("OLD", std::nullopt) ? "true" : "false"); }},
        {R::tree,
         [&] {
             auto entries = service().fetchTree("V", "/");
             return entries ? "entries=" + std::to_string(entries->size()) : "absent";
         }},
    };
    // The least each route accepts as success. The probe needs "accepted" to be true, while the
    // retire text is not even JSON, as that route goes by the status alone.
    const std::map<R, std::string> okBodies = {
        {R::catalog, R"({"volumes":[]})"}, {R::report, "{}"},        {R::files, "{}"},
        {R::probes, R"({"requests":[]})"}, {R::probe, R"({"accepted":true})"}, {R::retire, "not read"},
        {R::tree, R"({"entries":[]})"},
    };
    // route -> outcomes for 200, 404, canonical invalid_request, 500
    const std::map<R, std::vector<std::string>> expected = {
        {R::catalog, {"volumes=0", "invalidResponse", "invalidResponse", "invalidResponse"}},
        {R::report, {"sent", "invalidResponse", "invalidResponse", "invalidResponse"}},
        {R::files, {"true", "false", "false", "invalidResponse"}},
        {R::probes, {"requests=0", "absent", "invalidResponse", "invalidResponse"}},
        {R::probe, {"true", "false", "false", "invalidResponse"}},
        {R::retire, {"true", "false", "false", "invalidResponse"}},
        {R::tree, {"entries=0", "absent", "invalidResponse", "invalidResponse"}},
    };
    for (const auto& [route, call] : calls) {
        // The order must match the columns of the expected table, since the outcomes are compared
        // as a list.
        const std::vector<FakeCatalogServer::Answer> answers = {
            {200, {}, okBodies.at(route)},
            {404, {}, "{}"},
            FakeCatalogServer::canonicalError("invalid_request"),
            {500, {}, "{}"},
        };
        std::vector<std::string> outcomes;
        for (const auto& answer : answers) {
            // One answer is queued per call, so none is left over to shift the outcomes of the
            // next route.
            fake->queueAnswer(route, answer);
            outcomes.push_back(outcome(call));
        }
        EXPECT_EQ(outcomes, expected.at(route)) << rawValue(route);
    }
    // Without a credential every call but the report fails; the report sends nothing.
    credentials->deleteEnvelope();
    // Counted after the credential is gone, so that any request made without one shows up as a
    // difference.
    const auto before = fake->requests().size();
    for (const auto& [route, call] : calls)
        EXPECT_EQ(outcome(call), route == R::report ? "sent" : "credentialMissing") << rawValue(route);
    // The results value is an array, a shape that a paired device sees refused as invalidResponse.
    // The credentialMissing outcome here shows that the credential is looked up first.
    EXPECT_EQ(outcome([&] { return std::string(service().uploadProbeResult("r", "[]") ? "t" : "f"); }),
              "credentialMissing");
    EXPECT_EQ(fake->requests().size(), before);
}

TEST_F(CatalogDeviceCallsTest, CatalogIsReadLeniently) {
    fake->queueAnswer(R::catalog, {200, {}, R"({"catalogName":"  \n","unknown":1,"volumes":[{"volumeUUID":"A",
        "displayName":"Disk","retired":false,"extra":[1],"projects":[{"name":"P","relativePath":"P",
        "fileCount":"3","totalBytes":"10","verifiedAt":"t","more":{}}]}]})"});
    const auto catalog = service().fetchCatalog();
    // A name of nothing but spaces and a line break counts as no name. Unknown keys are skipped,
    // and a missing features object leaves the rename feature off.
    EXPECT_EQ(catalog.catalogName, std::nullopt);
    EXPECT_FALSE(catalog.features.diskFolderRename);
    ASSERT_EQ(catalog.volumes.size(), 1u);
    EXPECT_EQ(catalog.volumes[0].projects.at(0).fileCount, "3");

    // Spaces around a real name are trimmed and the letters in it are kept.
    fake->queueAnswer(R::catalog, {200, {}, R"({"catalogName":" Студия ","features":{"diskFolderRename":true},
        "volumes":[]})"});
    const auto named = service().fetchCatalog();
    EXPECT_EQ(named.catalogName, "Студия");
    EXPECT_TRUE(named.features.diskFolderRename);

    // Leniency ends at the type of a known field: fileCount as the number 3 instead of the text
    // "3" makes the whole catalog invalid, not just that project.
    fake->queueAnswer(R::catalog, {200, {}, R"({"volumes":[{"volumeUUID":"A","displayName":"Disk","retired":false,
        "projects":[{"name":"P","relativePath":"P","fileCount":3,"totalBytes":"10","verifiedAt":"t"}]}]})"});
    EXPECT_EQ(outcome([&] { return std::to_string(service().fetchCatalog().volumes.size()); }), "invalidResponse");
}

TEST_F(CatalogDeviceCallsTest, ReadLimits) {
    // Fills with spaces before the closing brace, so the JSON stays valid and only its length
    // matters. The 13 characters of the catalog head get 8,388,594 spaces and the brace, 8,388,608
    // bytes in all. The head must be shorter than the total, or the unsigned subtraction wraps
    // around.
    auto padded = [](std::string head, std::size_t total) {
        head.append(total - head.size() - 1, ' ');
        return head + "}";
    };
    // The limit is inclusive: exactly 8 MiB is read, and one byte more is refused.
    fake->queueAnswer(R::catalog, {200, {}, padded(R"({"volumes":[])", 8'388'608)});
    EXPECT_EQ(outcome([&] { return std::to_string(service().fetchCatalog().volumes.size()); }), "0");
    fake->queueAnswer(R::catalog, {200, {}, padded(R"({"volumes":[])", 8'388'609)});
    EXPECT_EQ(outcome([&] { return std::to_string(service().fetchCatalog().volumes.size()); }), "responseTooLarge");
    // Probe requests have a smaller limit of their own, 256 KiB, again with the last byte allowed.
    fake->queueAnswer(R::probes, {200, {}, padded(R"({"requests":[])", 262'144)});
    EXPECT_EQ(outcome([&] { return std::to_string(service().fetchProbeRequests()->size()); }), "0");
    fake->queueAnswer(R::probes, {200, {}, padded(R"({"requests":[])", 262'145)});
    EXPECT_EQ(outcome([&] { return std::to_string(service().fetchProbeRequests()->size()); }), "responseTooLarge");
}

TEST_F(CatalogDeviceCallsTest, FileIndexPaging) {
    std::vector<std::int64_t> loaded;
    // Records the page numbers asked for, which shows both the zero-based numbering and that pages
    // are loaded as they are needed.
    auto loader = [&](std::int64_t index) {
        loaded.push_back(index);
        return onePage(index);
    };
    // A page count of 0 still sends one page: the loader is asked for page 0, and the body says
    // page 1 of 1.
    EXPECT_TRUE(service().uploadFileIndex("V0", 0, loader));
    EXPECT_EQ(loaded, (std::vector<std::int64_t>{0}));
    const auto first = requestsOf(R::files).back();
    EXPECT_EQ(first.body, R"({"files":[{"fileName":"b.jpg","relativePath":"A/b.jpg","sizeBytes":5,)"
                          R"("verifiedAt":"2026-01-01T00:00:00Z"}],"page":1,"pageCount":1,"schemaVersion":1,)"
                          R"("volumeUUID":"V0"})");

    loaded.clear();
    EXPECT_TRUE(service().uploadFileIndex("V3", 3, loader));
    // The loader counts from 0 and the wire from 1, so pages 0, 1 and 2 arrive at the server as 1,
    // 2 and 3.
    EXPECT_EQ(loaded, (std::vector<std::int64_t>{0, 1, 2}));
    EXPECT_EQ(device->filePages()["V3"], (std::vector<std::int64_t>{1, 2, 3}));

    loaded.clear();
    // The first page is accepted and the second gets a 404. The upload then ends with false, and
    // the third page is not even loaded.
    fake->queueAnswer(R::files, {200, {}, "{}"});
    fake->queueAnswer(R::files, {404, {}, "{}"});
    EXPECT_FALSE(service().uploadFileIndex("V", 3, loader));
    EXPECT_EQ(loaded, (std::vector<std::int64_t>{0, 1}));

    // The same refusal means different things by position: on the first page it gives false, but
    // after an accepted page it is an error.
    fake->queueAnswer(R::files, FakeCatalogServer::canonicalError("invalid_request"));
    EXPECT_FALSE(service().uploadFileIndex("V", 2, loader));
    fake->queueAnswer(R::files, {200, {}, "{}"});
    fake->queueAnswer(R::files, FakeCatalogServer::canonicalError("invalid_request"));
    EXPECT_EQ(outcome([&] { return std::to_string(service().uploadFileIndex("V", 2, loader)); }), "invalidResponse");
}

TEST_F(CatalogDeviceCallsTest, ReportResendsWithoutDumpsOnce) {
    const auto before = fake->requests().size();
    // The credential is present here, so it is the empty report that keeps the request from being
    // made.
    service().sendReport({}, std::nullopt, {});
    EXPECT_EQ(fake->requests().size(), before) << "nothing to report";

    DiagnosticsLog::recordDump(DiagnosticCode::appError, "boom", std::string("ctx"), clock->now(), *defaults);
    // Both are read before sending, to be passed to the report and compared with what remains in
    // the log afterwards.
    const auto counters = DiagnosticsLog::counters(*defaults);
    const auto dumps = DiagnosticsLog::dumps(*defaults);
    ASSERT_EQ(dumps.size(), 1u);
    // Only the first attempt is refused. The resend finds the queue empty and gets the fake
    // device's own answer.
    fake->queueAnswer(R::report, FakeCatalogServer::canonicalError("invalid_request"));
    service().sendReport(counters, std::nullopt, dumps);
    const auto reports = requestsOf(R::report);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_TRUE(json::parse(reports[0].body).contains("dumps"));
    EXPECT_FALSE(json::parse(reports[1].body).contains("dumps"));
    // The resend is the very payload built with an empty dump list, so the counters are still in
    // it.
    EXPECT_EQ(reports[1].body, DiagnosticsLog::reportPayload(counters, std::nullopt, {}));
    EXPECT_TRUE(DiagnosticsLog::counters(*defaults).empty()) << "the counters went";
    EXPECT_EQ(DiagnosticsLog::dumps(*defaults), dumps) << "the dumps stay for a later report";
}

TEST_F(CatalogDeviceCallsTest, ProbeAnswersAndRetirementBodies) {
    // The results must be a JSON object with something in it; an empty object, an array and plain
    // text are all refused.
    for (const char* answer : {"{}", "[1]", "not json"})
        EXPECT_EQ(outcome([&] { return std::to_string(service().uploadProbeResult("r", answer)); }), "invalidResponse")
            << answer;
    // A 200 whose body lacks "accepted" is a plain false and not an error.
    fake->queueAnswer(R::probe, {200, {}, R"({"other":1})"});
    EXPECT_FALSE(service().uploadProbeResult("r", R"({"b":{"z":1,"a":"x/y"}})"));
    // The results are parsed and written again with sorted keys at every level, so "z" before "a"
    // goes out as "a" before "z", and the slash stays unescaped.
    EXPECT_EQ(requestsOf(R::probe).back().body, R"({"requestId":"r","results":{"b":{"a":"x/y","z":1}},"schemaVersion":1})");

    EXPECT_TRUE(service().retireVolume("OLD", std::nullopt));
    // Without a replacement the key is missing from the body; it is not sent as null.
    EXPECT_EQ(requestsOf(R::retire).back().body, R"({"schemaVersion":1,"volumeUUID":"OLD"})");
    EXPECT_TRUE(service().retireVolume("OLD", "NEW"));
    EXPECT_EQ(requestsOf(R::retire).back().body, R"({"replacedByVolumeUUID":"NEW","schemaVersion":1,"volumeUUID":"OLD"})");
}

TEST_F(CatalogDeviceCallsTest, TreeQueryTextsArriveUnchanged) {
    // The values hold the query's own separators. Unescaped, the volume "v&path=x" would arrive as
    // "v" followed by a second path item.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"VOL-1", "/Проект & Co/a+b #1/ c d"},
        {"v&path=x", "100%/?=&"},
    };
    for (const auto& [volume, path] : cases) {
        // Counts in a tree entry are JSON numbers, unlike those in the catalog, which are texts.
        fake->queueAnswer(R::tree, {200, {}, R"({"entries":[{"kind":"folder","name":"A","fileCount":1,"totalBytes":2}]})"});
        const auto entries = service().fetchTree(volume, path);
        ASSERT_TRUE(entries);
        ASSERT_EQ(entries->size(), 1u);
        const auto target = requestsOf(R::tree).back().target;
        EXPECT_EQ(firstQueryItem(fake->baseURL() + target, "volume"), volume);
        EXPECT_EQ(firstQueryItem(fake->baseURL() + target, "path"), path);
        // The order of the two items is part of the expected request: the volume goes first.
        EXPECT_LT(target.find("volume="), target.find("path=")) << target;
    }
}

} // namespace
} // namespace vandrel
