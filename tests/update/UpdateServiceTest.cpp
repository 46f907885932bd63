// The update service against a real TLS server with a test CA ("localhost" is the allowed
// host, 127.0.0.1 another one) and manifests signed with a key made at test time: address
// admission with nothing sent elsewhere, the manifest's size, form and signature, the
// version decision, and the package download with its limit and hash, nothing staged and
// earlier packages kept on every refusal.
#include "update/UpdateService.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "update/UpdateFeedAddress.h"
#include "update/UpdateTestSupport.h"
#include "platform/FileSystemError.h"
#include "support/Crypto.h"
#include "support/TempDir.h"
#include "support/TestTlsServer.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;
using test::TestTlsServer;
using ServiceKind = UpdateServiceError::Kind;
using Reply = TestTlsServer::Reply;

// The kind of UpdateServiceError `run` throws, or nullopt when it throws nothing of it.
template <typename Run>
std::optional<ServiceKind> serviceError(Run&& run) {
    try {
        run();
    } catch (const UpdateServiceError& error) {
        return error.kind();
    }
    return std::nullopt;
}

class UpdateServiceTest : public ::testing::Test {
protected:
    test::TempDir dir;
    TestTlsServer tls{dir / "tls"};
    std::shared_ptr<HttpSession> session = std::make_shared<HttpSession>(HttpSession::Options{tls.caFile().string()});
    test::TestSigningKey key;
    fs::path staging = dir / "cache" / "Updates";

    UpdateService::Configuration configuration() const {
        UpdateService::Configuration made;
        made.signingPublicKeyBase64 = key.publicKeyBase64();
        made.allowedHost = "localhost";
        made.stagingFolder = staging;
        made.manifestTimeout = std::chrono::seconds(20);
        made.packageTimeout = std::chrono::seconds(20);
        return made;
    }
    UpdateService service() const { return UpdateService(session, configuration()); }

    std::string url(const std::string& path) const { return tls.baseURL() + path; }

    UpdateManifest manifest(const std::string& version = "0.16.0") const {
        UpdateManifest made;
        made.version = version;
        made.downloadPageURL = url("/releases/" + version);
        made.packageURL = url("/packages/Vandrel-" + version + ".zip");
        made.sha256 = sha256Hex("package " + version);
        made.releaseNotes = "Исправления.";
        made.build = 80;
        return key.signedManifest(made);
    }

    // Serves `routes` by path; anything else is a 404.
    void serve(std::map<std::string, Reply> routes) {
        tls.setHandler([routes = std::move(routes)](const TestTlsServer::Request& request) {
            auto found = routes.find(request.path);
            return found == routes.end() ? Reply{404, {}, "missing", "text/plain"} : found->second;
        });
    }
    void serveManifest(const std::string& text) { serve({{"/feed.json", Reply{200, {}, text}}}); }

    UpdateCheckState check(const UpdateService& with, const std::string& version = "0.15.26",
                           std::optional<std::int64_t> build = 79) {
        return with.checkForUpdate(url("/feed.json"), version, build);
    }
    UpdateCheckState check() { return check(service()); }

    std::set<std::string> stagedNames() const {
        std::set<std::string> names;
        if (!fs::exists(staging)) return names;
        for (const auto& entry : fs::directory_iterator(staging)) names.insert(entry.path().filename().string());
        return names;
    }
    std::vector<std::string> requestedPaths() const {
        std::vector<std::string> paths;
        for (const auto& request : tls.requests()) paths.push_back(request.path);
        return paths;
    }
};

// ---- Addresses ------------------------------------------------------------------------------

TEST_F(UpdateServiceTest, FeedAddressOffTheUpdateHostIsRefusedWithoutAnyRequest) {
    const std::string port = std::to_string(tls.port());
    const std::string refused[] = {
        "http://localhost:" + port + "/feed.json",
        "https://127.0.0.1:" + port + "/feed.json",  // another host, even though it is the same server
        "https://user@localhost:" + port + "/feed.json",
        "https://user:secret@localhost:" + port + "/feed.json",
        "ftp://localhost:" + port + "/feed.json",
        "localhost/feed.json",
        "https://localhost.evil.example:" + port + "/feed.json",
        "",
    };
    serveManifest(test::manifestText(manifest()));
    const auto with = service();
    for (const auto& feed : refused) {
        EXPECT_EQ(serviceError([&] { with.checkForUpdate(feed, "0.15.26", 79); }), ServiceKind::httpsRequired) << feed;
        EXPECT_FALSE(with.isAllowedURL(feed)) << feed;
    }
    EXPECT_EQ(tls.requestCount(), 0u);

    // Scheme and host in capitals are the same address.
    const std::string capitals = "HTTPS://LocalHost:" + port + "/feed.json";
    EXPECT_TRUE(with.isAllowedURL(capitals));
    EXPECT_TRUE(std::holds_alternative<update_check::Available>(with.checkForUpdate(capitals, "0.15.26", 79)));
}

// A feed server whose certificate the session does not trust, or whose certificate (from
// the trusted authority) names another host, is refused before any request reaches it.
TEST_F(UpdateServiceTest, AFeedServerThatIsNotTrustedOrNamesAnotherHostIsRefused) {
    TestTlsServer otherHost(dir / "other-host", TestTlsServer::ServerName::anotherHost);
    struct Case {
        const char* name;
        TestTlsServer& server;
        std::string trusted;  // the session's only trust anchor
    };
    const Case cases[] = {
        {"untrusted authority", tls, tls.certificates().otherCAFile.string()},
        {"another host", otherHost, otherHost.caFile().string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.server.setHandler([text = test::manifestText(manifest())](const TestTlsServer::Request&) {
            return Reply{200, {}, text};
        });
        const UpdateService with(std::make_shared<HttpSession>(HttpSession::Options{c.trusted}), configuration());
        try {
            with.checkForUpdate(c.server.baseURL() + "/feed.json", "0.15.26", 79);
            ADD_FAILURE() << "accepted";
        } catch (const UrlError& error) {
            EXPECT_EQ(error.code(), urlerror::serverCertificateUntrusted);
        }
        EXPECT_EQ(c.server.requestCount(), 0u);
    }
}

TEST_F(UpdateServiceTest, AnyStatusButOkIsAnInvalidResponse) {
    for (int status : {204, 304, 404, 500, 201}) {
        serve({{"/feed.json", Reply{status, {}, test::manifestText(manifest())}}});
        EXPECT_EQ(serviceError([&] { check(); }), ServiceKind::invalidResponse) << status;
    }
}

TEST_F(UpdateServiceTest, RedirectsAreFollowedOnlyToAdmittedAddressesAndAtMostFive) {
    const std::string port = std::to_string(tls.port());
    const std::string text = test::manifestText(manifest());
    struct Case {
        std::string location;
        std::optional<ServiceKind> expected;
        std::vector<std::string> requested;  // paths the server saw
    };
    const Case cases[] = {
        {"/real/feed.json", std::nullopt, {"/feed.json", "/real/feed.json"}},
        {"real/feed.json", std::nullopt, {"/feed.json", "/real/feed.json"}},  // relative to the folder
        {"https://localhost:" + port + "/real/feed.json", std::nullopt, {"/feed.json", "/real/feed.json"}},
        {"https://127.0.0.1:" + port + "/real/feed.json", ServiceKind::invalidResponse, {"/feed.json"}},
        {"http://localhost:" + port + "/real/feed.json", ServiceKind::invalidResponse, {"/feed.json"}},
        {"https://user:pw@localhost:" + port + "/real/feed.json", ServiceKind::invalidResponse, {"/feed.json"}},
        {"", ServiceKind::invalidResponse, {"/feed.json"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location);
        for (int status : {301, 302, 303, 307, 308}) {
            std::vector<std::pair<std::string, std::string>> headers;
            if (!c.location.empty()) headers.emplace_back("Location", c.location);
            serve({{"/feed.json", Reply{status, headers, "moved", "text/plain"}},
                   {"/real/feed.json", Reply{200, {}, text}}});
            const std::size_t before = tls.requestCount();
            EXPECT_EQ(serviceError([&] { check(); }), c.expected) << status;
            auto paths = requestedPaths();
            EXPECT_EQ(std::vector<std::string>(paths.begin() + std::ptrdiff_t(before), paths.end()), c.requested);
        }
    }

    // A chain of five redirects is followed; a sixth is one too many and is not requested.
    std::map<std::string, Reply> chain;
    for (int hop = 0; hop < 6; ++hop)
        chain["/hop" + std::to_string(hop)] = Reply{302, {{"Location", "/hop" + std::to_string(hop + 1)}}, ""};
    chain["/hop5"] = Reply{200, {}, text};
    serve(chain);
    EXPECT_TRUE(std::holds_alternative<update_check::Available>(service().checkForUpdate(url("/hop0"), "0.15.26", 79)));
    chain["/hop5"] = Reply{302, {{"Location", "/hop6"}}, ""};
    chain["/hop6"] = Reply{200, {}, text};
    serve(chain);
    const std::size_t before = tls.requestCount();
    try {
        service().checkForUpdate(url("/hop0"), "0.15.26", 79);
        ADD_FAILURE() << "six redirects were followed";
    } catch (const UrlError& error) {
        EXPECT_EQ(error.code(), urlerror::httpTooManyRedirects);
    }
    EXPECT_EQ(tls.requestCount() - before, 6u) << "/hop6 is never requested";
}

// ---- The manifest ---------------------------------------------------------------------------

TEST_F(UpdateServiceTest, ManifestSizeLimitHoldsWhetherTheLengthIsAnnouncedOrNot) {
    const std::string text = test::manifestText(manifest());
    const std::size_t limit = 262'144;
    for (bool chunked : {false, true}) {
        SCOPED_TRACE(chunked ? "chunked" : "with Content-Length");
        Reply exact{200, {}, text + std::string(limit - text.size(), ' ')};
        exact.chunked = chunked;
        serve({{"/feed.json", exact}});
        EXPECT_TRUE(std::holds_alternative<update_check::Available>(check()));
        Reply over = exact;
        over.body += ' ';
        serve({{"/feed.json", over}});
        EXPECT_EQ(serviceError([&] { check(); }), ServiceKind::responseTooLarge);
    }
}

TEST_F(UpdateServiceTest, TruncatedManifestIsRefusedWithTheTransportOrDecodingError) {
    const std::string text = test::manifestText(manifest());
    Reply cut{200, {}, text};
    cut.cutAfter = text.size() / 2;  // announced whole, connection closed halfway
    serve({{"/feed.json", cut}});
    EXPECT_THROW(check(), UrlError);
    cut.chunked = true;  // chunked, the final chunk never comes
    serve({{"/feed.json", cut}});
    EXPECT_THROW(check(), UrlError);
    serveManifest(text.substr(0, text.size() / 2));  // complete answer, incomplete document
    EXPECT_THROW(check(), JsonError);
    EXPECT_TRUE(stagedNames().empty());
}

TEST_F(UpdateServiceTest, ManifestFormIsCheckedBeforeTheSignatureAndDecodingErrorsPassThrough) {
    const std::string other = "https://127.0.0.1:" + std::to_string(tls.port());
    struct Case {
        const char* name;
        std::function<void(UpdateManifest&)> change;  // applied before signing
        std::optional<ServiceKind> expected;
    };
    const Case cases[] = {
        {"as made", [](UpdateManifest&) {}, std::nullopt},
        {"no notes, no build", [](UpdateManifest& m) { m.releaseNotes.reset(), m.build.reset(); }, std::nullopt},
        {"sha256 upper case", [](UpdateManifest& m) { for (char& c : m.sha256) c = char(std::toupper(c)); }, std::nullopt},
        {"sha256 of 63", [](UpdateManifest& m) { m.sha256.pop_back(); }, ServiceKind::invalidManifest},
        {"sha256 of 65", [](UpdateManifest& m) { m.sha256 += "a"; }, ServiceKind::invalidManifest},
        {"sha256 with g", [](UpdateManifest& m) { m.sha256[10] = 'g'; }, ServiceKind::invalidManifest},
        {"package elsewhere", [&](UpdateManifest& m) { m.packageURL = other + "/p.zip"; }, ServiceKind::invalidManifest},
        {"page elsewhere", [&](UpdateManifest& m) { m.downloadPageURL = other + "/"; }, ServiceKind::invalidManifest},
        {"package over http", [&](UpdateManifest& m) { m.packageURL = "http://localhost/p.zip"; }, ServiceKind::invalidManifest},
        {"version with a slash", [](UpdateManifest& m) { m.version = "1.0/../../x"; }, ServiceKind::invalidManifest},
        {"version ..", [](UpdateManifest& m) { m.version = ".."; }, ServiceKind::invalidManifest},
        {"version .", [](UpdateManifest& m) { m.version = "."; }, ServiceKind::invalidManifest},
        {"version empty", [](UpdateManifest& m) { m.version = ""; }, ServiceKind::invalidManifest},
        {"version of 65", [](UpdateManifest& m) { m.version = "1." + std::string(63, '1'); }, ServiceKind::invalidManifest},
        {"version with a space", [](UpdateManifest& m) { m.version = "1.0 beta"; }, ServiceKind::invalidManifest},
        {"version of 64", [](UpdateManifest& m) { m.version = "1." + std::string(62, '1'); }, std::nullopt},
        {"version with +_-", [](UpdateManifest& m) { m.version = "1.0+build_7-rc"; }, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateManifest changed = manifest();
        c.change(changed);
        serveManifest(test::manifestText(key.signedManifest(changed)));
        EXPECT_EQ(serviceError([&] { check(); }), c.expected);
    }

    json missingSignature = manifest();
    missingSignature.erase("signature");
    serveManifest(missingSignature.dump());
    EXPECT_THROW(check(), JsonError);
    json notAnURL = manifest();
    notAnURL["packageURL"] = "not a url";
    serveManifest(notAnURL.dump());
    EXPECT_THROW(check(), JsonError);
}

TEST_F(UpdateServiceTest, OnlyTheConfiguredKeyCountsAndEverySignedFieldIsCovered) {
    struct Case {
        const char* name;
        std::function<void(UpdateManifest&)> change;  // applied after signing
        std::optional<ServiceKind> expected;
    };
    const Case cases[] = {
        {"version", [](UpdateManifest& m) { m.version = "0.16.1"; }, ServiceKind::invalidSignature},
        {"page", [&](UpdateManifest& m) { m.downloadPageURL += "x"; }, ServiceKind::invalidSignature},
        {"package", [&](UpdateManifest& m) { m.packageURL += "x"; }, ServiceKind::invalidSignature},
        {"sha256", [](UpdateManifest& m) { m.sha256[0] = m.sha256[0] == 'a' ? 'b' : 'a'; }, ServiceKind::invalidSignature},
        {"sha256 case only", [](UpdateManifest& m) { for (char& c : m.sha256) c = char(std::toupper(c)); }, std::nullopt},
        {"notes", [](UpdateManifest& m) { m.releaseNotes = "Другое."; }, ServiceKind::invalidSignature},
        {"notes removed", [](UpdateManifest& m) { m.releaseNotes.reset(); }, ServiceKind::invalidSignature},
        {"build", [](UpdateManifest& m) { m.build = 81; }, std::nullopt},
        {"signature not base64", [](UpdateManifest& m) { m.signature = "not base64!"; }, ServiceKind::invalidManifest},
        {"signature with a line break", [](UpdateManifest& m) { m.signature.insert(8, "\n"); }, ServiceKind::invalidManifest},
        {"signature short", [](UpdateManifest& m) { m.signature = base64Encode(std::string(63, 'x')); },
         ServiceKind::invalidSignature},
        {"signature by another key", [](UpdateManifest& m) { m = test::TestSigningKey().signedManifest(m); },
         ServiceKind::invalidSignature},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateManifest changed = manifest();
        c.change(changed);
        serveManifest(test::manifestText(changed));
        EXPECT_EQ(serviceError([&] { check(); }), c.expected);
    }
}

TEST_F(UpdateServiceTest, KeyProblemsAreReportedAfterTheManifestWasFetchedAndChecked) {
    serveManifest(test::manifestText(manifest()));
    for (std::optional<std::string> configured :
         {std::optional<std::string>(), std::optional<std::string>("not base64"), std::optional<std::string>("AAA")}) {
        auto made = configuration();
        made.signingPublicKeyBase64 = configured;
        const std::size_t before = tls.requestCount();
        EXPECT_EQ(serviceError([&] { check(UpdateService(session, made)); }), ServiceKind::signingKeyMissing);
        EXPECT_EQ(tls.requestCount(), before + 1) << "the manifest is fetched first";
    }
    // A well-formed but wrong-sized key (the empty text decodes to no bytes) is the
    // signature library's refusal, not a bad signature.
    auto made = configuration();
    for (std::string wrongSize : {base64Encode(std::string(31, 'k')), base64Encode(std::string(33, 'k')), std::string()}) {
        made.signingPublicKeyBase64 = wrongSize;
        EXPECT_THROW(check(UpdateService(session, made)), SignatureKeyError) << wrongSize;
    }
    // A manifest form error still comes first.
    UpdateManifest bad = manifest();
    bad.sha256 = "00";
    serveManifest(test::manifestText(bad));
    made.signingPublicKeyBase64.reset();
    EXPECT_EQ(serviceError([&] { check(UpdateService(session, made)); }), ServiceKind::invalidManifest);
}

TEST_F(UpdateServiceTest, NewerMeansALaterVersionOrTheSameVersionWithALaterBuild) {
    struct Case {
        std::string version;
        std::optional<std::int64_t> build;
        std::optional<std::int64_t> runningBuild;
        bool newer;
    };
    const Case cases[] = {
        {"0.15.100", std::nullopt, 79, true}, {"0.16", std::nullopt, 79, true},
        {"0.15.9", 500, 79, false},           {"0.15.3", std::nullopt, 79, false},
        {"0.15.26", 80, 79, true},            {"0.15.26", 79, 79, false},
        {"0.15.26", 78, 79, false},           {"0.15.26", std::nullopt, 79, false},
        {"0.15.26", 80, std::nullopt, false},  // a running build that is not a number
        {"0.15.26.1", std::nullopt, 79, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        UpdateManifest offered = manifest(c.version);
        offered.build = c.build;
        offered.sha256 = std::string(64, 'A');
        serveManifest(test::manifestText(key.signedManifest(offered)));
        const auto state = check(service(), "0.15.26", c.runningBuild);
        if (!c.newer) {
            EXPECT_EQ(state, UpdateCheckState(update_check::UpToDate{}));
            continue;
        }
        const UpdateCandidate expected{c.version, offered.downloadPageURL, offered.packageURL, std::string(64, 'a'),
                                       offered.releaseNotes, c.build};
        EXPECT_EQ(state, UpdateCheckState(update_check::Available{expected}));
    }
}

// ---- The package ----------------------------------------------------------------------------

class PackageDownloadTest : public UpdateServiceTest {
protected:
    std::string package = std::string(3 * 1024 * 1024 + 17, 'p');

    UpdateCandidate candidate(const std::string& body) const {
        return UpdateCandidate{"0.16.0", url("/page"), url("/Vandrel-0.16.0.zip"), sha256Hex(body), std::nullopt, 80};
    }
    void servePackage(Reply reply) { serve({{"/Vandrel-0.16.0.zip", std::move(reply)}}); }

    // Earlier packages and files that are not packages.
    void stageOlderFiles() {
        test::writeFile(staging / "Vandrel-0.15.0.zip", "older");
        test::writeFile(staging / "notes.txt", "notes");
        test::writeFile(staging / "OLD.ZIP", "capitals");
    }
    const std::set<std::string> olderFiles{"Vandrel-0.15.0.zip", "notes.txt", "OLD.ZIP"};
};

TEST_F(PackageDownloadTest, CheckedPackageReplacesEarlierZipsAndLeavesOtherFiles) {
    for (bool chunked : {false, true}) {
        SCOPED_TRACE(chunked ? "chunked" : "with Content-Length");
        stageOlderFiles();
        Reply reply{200, {}, package, "application/zip"};
        reply.chunked = chunked;
        servePackage(reply);
        const fs::path staged = service().downloadPackage(candidate(package));
        EXPECT_EQ(staged, staging / "Vandrel-0.16.0.zip");
        EXPECT_EQ(test::readFile(staged), package);
        EXPECT_EQ(stagedNames(), (std::set<std::string>{"Vandrel-0.16.0.zip", "notes.txt", "OLD.ZIP"}));
    }
    // A staging folder the service makes is private.
    fs::remove_all(staging);
    servePackage(Reply{200, {}, package, "application/zip"});
    service().downloadPackage(candidate(package));
    EXPECT_EQ(fs::status(staging).permissions() & fs::perms::all, fs::perms::owner_all);
    // The candidate's checksum may arrive in capitals.
    auto upper = candidate(package);
    for (char& c : upper.sha256) c = char(std::toupper(c));
    EXPECT_NO_THROW(service().downloadPackage(upper));
}

TEST_F(PackageDownloadTest, RefusalsStageNothingAndKeepEarlierPackages) {
    const std::string port = std::to_string(tls.port());
    const std::size_t limit = 1'000'000;
    struct Case {
        const char* name;
        Reply reply;
        std::function<void(UpdateCandidate&)> change;
        std::optional<ServiceKind> expected;  // nullopt: a transport error
        std::size_t requests;          // requests the server sees
    };
    auto chunked = [](Reply reply) {
        reply.chunked = true;
        return reply;
    };
    auto cut = [](Reply reply, std::size_t after) {
        reply.cutAfter = after;
        return reply;
    };
    const std::string over(limit + 1, 'o');
    const Case cases[] = {
        {"hash mismatch", Reply{200, {}, package}, [&](UpdateCandidate& c) { c.sha256 = sha256Hex("other"); },
         ServiceKind::hashMismatch, 1},
        {"over the limit, announced", Reply{200, {}, over}, [&](UpdateCandidate& c) { c.sha256 = sha256Hex(over); },
         ServiceKind::downloadTooLarge, 1},
        {"over the limit, chunked", chunked(Reply{200, {}, over}),
         [&](UpdateCandidate& c) { c.sha256 = sha256Hex(over); }, ServiceKind::downloadTooLarge, 1},
        {"cut short", cut(Reply{200, {}, package}, 1000), [](UpdateCandidate&) {}, std::nullopt, 1},
        {"status 404", Reply{404, {}, package}, [](UpdateCandidate&) {}, ServiceKind::invalidResponse, 1},
        {"redirect to another host", Reply{302, {{"Location", "https://127.0.0.1:" + port + "/x.zip"}}, ""},
         [](UpdateCandidate&) {}, ServiceKind::invalidResponse, 1},
        {"redirect to http", Reply{302, {{"Location", "http://localhost:" + port + "/x.zip"}}, ""},
         [](UpdateCandidate&) {}, ServiceKind::invalidResponse, 1},
        {"package over http", Reply{200, {}, package},
         [&](UpdateCandidate& c) { c.packageURL = "http://localhost:" + port + "/Vandrel-0.16.0.zip"; },
         ServiceKind::httpsRequired, 0},
        {"package on another host", Reply{200, {}, package},
         [&](UpdateCandidate& c) { c.packageURL = "https://127.0.0.1:" + port + "/Vandrel-0.16.0.zip"; },
         ServiceKind::httpsRequired, 0},
        {"version that leaves the folder", Reply{200, {}, package}, [](UpdateCandidate& c) { c.version = "../../x"; },
         ServiceKind::invalidManifest, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        stageOlderFiles();
        servePackage(c.reply);
        auto offered = candidate(package);
        c.change(offered);
        auto with = configuration();
        if (std::string_view(c.name).starts_with("over")) with.maximumPackageBytes = std::int64_t(limit);
        const std::size_t before = tls.requestCount();
        if (c.expected) {
            EXPECT_EQ(serviceError([&] { UpdateService(session, with).downloadPackage(offered); }), c.expected);
        } else {
            EXPECT_THROW(UpdateService(session, with).downloadPackage(offered), UrlError);
        }
        EXPECT_EQ(tls.requestCount() - before, c.requests);
        EXPECT_EQ(stagedNames(), olderFiles) << "no partial file, earlier packages kept";
    }
}

TEST_F(PackageDownloadTest, PackageOfExactlyTheLimitPasses) {
    auto with = configuration();
    with.maximumPackageBytes = std::int64_t(package.size());
    for (bool chunked : {false, true}) {
        Reply reply{200, {}, package};
        reply.chunked = chunked;
        servePackage(reply);
        EXPECT_EQ(test::readFile(UpdateService(session, with).downloadPackage(candidate(package))), package);
    }
}

TEST(Sha256OfFile, HashesInPiecesAndReportsAMissingFile) {
    test::TempDir dir;
    std::string content;
    for (int i = 0; i < 300'000; ++i) content += std::to_string(i);  // a little over 1 MiB
    test::writeFile(dir / "f", content);
    EXPECT_EQ(sha256HexOfFile(dir / "f"), sha256Hex(content));
    test::writeFile(dir / "empty", "");
    EXPECT_EQ(sha256HexOfFile(dir / "empty"), sha256Hex(""));
    EXPECT_THROW(sha256HexOfFile(dir / "missing"), FileSystemError);
}

// ---- The feed address -----------------------------------------------------------------------

TEST(UpdateFeedAddress, OnlyHttpsWithoutCredentialsAndPortsOnlyOnLoopback) {
    struct Case {
        const char* text;
        bool accepted;
    };
    const Case cases[] = {
        {"https://updates.quorvex.com/vandrel/appcast.json", true},
        {"https://updates.quorvex.com/feed?channel=beta", true},
        {"https://localhost:8443/feed.json", true},
        {"https://127.0.0.1:8443/feed.json", true},
        {"http://updates.quorvex.com/feed.json", false},
        {"https://updates.quorvex.com:8443/feed.json", false},
        {"https://user@updates.quorvex.com/feed.json", false},
        {"https://updates.quorvex.com/feed.json#x", false},
        {"updates.quorvex.com/feed.json", false},
        {"https://", false},
        {"https://updates.quorvex.com/a b", false},
    };
    for (const auto& c : cases) {
        if (c.accepted)
            EXPECT_EQ(validatedUpdateFeedURL(c.text), c.text);
        else
            EXPECT_THROW(validatedUpdateFeedURL(c.text), UpdateFeedConfigError) << c.text;
    }
    EXPECT_EQ(std::string(kBuiltInUpdateFeedURL), validatedUpdateFeedURL(kBuiltInUpdateFeedURL));
    // Without an address in the environment the feed is the maker's, at its fixed path.
    if (std::getenv(kUpdateFeedURLVariable) == nullptr) {
        EXPECT_EQ(updateFeedURL(), "https://updates.quorvex.com/api/vandrel/update-feed");
        EXPECT_EQ(updateFeedHost(), "updates.quorvex.com");
    }
}

}  // namespace
}  // namespace vandrel
