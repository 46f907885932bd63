/*
 * Runs the Dropbox client against a fake server and checks both ends of an exchange: the request
 * that arrived and the value or error the caller got. The shared fixture holds the server, the
 * current token and counters for token and refresh calls; client(true) adds a refresh provider,
 * while some tests build a client with throwing providers. A test queues its faults on a route
 * before the call, since the next request to that route uses them up. Request counts then show
 * whether anything was repeated.
 */
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "CloudTestSupport.h"

namespace vandrel::test {
namespace {

using namespace std::chrono_literals;

class RequestCoreTest : public CloudTest {};

TEST_F(RequestCoreTest, CurrentAccountIsSentWithoutBodyAndDecoded) {
    server.setAccount("dbid:42", "photo@studio.ru", "Студия");
    DropboxAccountIdentity account = client()->currentAccount();
    EXPECT_EQ(account.accountID, "dbid:42");
    EXPECT_EQ(account.email, std::optional<std::string>("photo@studio.ru"));
    EXPECT_EQ(account.displayName, std::optional<std::string>("Студия"));

    // The route takes no arguments, so the body is empty and no content type is sent. Without a
    // namespace there is no path root header either.
    auto sent = server.requestsFor("users/get_current_account");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].body, "");
    EXPECT_FALSE(sent[0].header("content-type").has_value());
    EXPECT_EQ(sent[0].header("authorization"), std::optional<std::string>("Bearer fake-access-token"));
    EXPECT_FALSE(sent[0].header("dropbox-api-path-root").has_value());
    EXPECT_EQ(tokenCalls, 1);
}

TEST_F(RequestCoreTest, JsonBodyAndNamespaceHeader) {
    server.addFolder("/Проекты/Альфа");
    // The last argument travels in a header, as a JSON text of its own, and not in the body.
    client()->listSubfoldersPage("/Проекты", std::nullopt, 10, std::string("12345"));
    auto sent = server.requestsFor("files/list_folder");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header("content-type"), std::optional<std::string>("application/json"));
    EXPECT_EQ(sent[0].header("dropbox-api-path-root"),
              std::optional<std::string>(R"({".tag":"namespace_id","namespace_id":"12345"})"));
    // Both sides are compared as parsed JSON, so the order of keys does not matter, but a missing
    // or additional field fails the test.
    json body = json::parse(sent[0].body);
    EXPECT_EQ(body, json::parse(R"({"path":"/Проекты","recursive":false,"include_deleted":false,
        "include_non_downloadable_files":false,"limit":10})"));
}

TEST_F(RequestCoreTest, Unauthorized401IsFinalWithoutRefreshProvider) {
    server.injectFault("users/get_current_account", Fault::unauthorized());
    // Without a refresh provider there is no other token to try, so the first 401 goes straight to
    // the caller.
    auto error = expectThrow<DropboxAPIError>([&] { client()->currentAccount(); });
    EXPECT_EQ(error.statusCode(), 401);
    EXPECT_EQ(error.route(), "users/get_current_account");
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(tokenCalls, 1);
}

TEST_F(RequestCoreTest, Unauthorized401IsRepeatedOnceWithRefreshedToken) {
    // The fault covers a single request, so the repeat gets the real answer. The two bearers show
    // where each token came from: the first from the token provider, the second from the refresh.
    server.injectFault("users/get_current_account", Fault::unauthorized());
    EXPECT_NO_THROW(client(true)->currentAccount());
    auto sent = server.requestsFor("users/get_current_account");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].bearer, std::optional<std::string>("fake-access-token"));
    EXPECT_EQ(sent[1].bearer, std::optional<std::string>("refreshed-token-1"));
    EXPECT_EQ(refreshCalls, 1);
}

TEST_F(RequestCoreTest, SecondUnauthorizedIsThrownAndNeverRetriedAgain) {
    // Five faults are queued, so a third attempt would meet a 401 as well. The count of two
    // therefore comes from the rule of one refresh per call and not from the faults running out.
    server.injectFault("users/get_current_account", Fault::unauthorized(), 5);
    auto error = expectThrow<DropboxAPIError>([&] { client(true)->currentAccount(); });
    EXPECT_EQ(error.statusCode(), 401);
    EXPECT_EQ(server.requestCount(), 2u);
    EXPECT_EQ(refreshCalls, 1);
}

TEST_F(RequestCoreTest, MissingScopeIsTheScopesTextAtOnceWhateverItsStatus) {
    const std::string scopes = "Dropbox запретил read-only запрос. Проверьте scopes: account_info.read, "
                               "files.metadata.read, files.content.read, file_requests.read.";
    struct Case {
        const char* name;
        Fault fault;
        int status;
    };
    // The status alone does not decide about a refresh: a plain 401 leads to one, while the 401
    // for a missing scope must end like the 403, with the same text and no repeat.
    for (const Case& c : {Case{"401_missing_scope", Fault::missingScope(), 401},
                          Case{"403_forbidden", Fault::forbidden(), 403}}) {
        SCOPED_TRACE(c.name);
        // Both cases share one fixture, so the log and the refresh counter are reset to make the
        // counts below belong to a single case.
        server.clearLog();
        refreshCalls = 0;
        Fault fault = c.fault;
        fault.requestID = "req-9";
        server.injectFault("users/get_current_account", fault);
        auto error = expectThrow<DropboxAPIError>([&] { client(true)->currentAccount(); });
        EXPECT_EQ(error.statusCode(), c.status);
        EXPECT_EQ(std::string(error.what()), scopes + " ID запроса: req-9.");
        EXPECT_EQ(server.requestCount(), 1u) << "a fresh token has the same scopes";
        EXPECT_EQ(refreshCalls, 0);
    }
}

TEST_F(RequestCoreTest, FailingRefreshEndsWithItsOwnError) {
    server.injectFault("", Fault::unauthorized());
    // The error thrown by the refresh provider reaches the caller with its own message in place of
    // the 401 that led to it. No second request is sent, because there is no token for it.
    DropboxClient c([] { return std::string("fake-access-token"); },
                    [] () -> std::string { throw std::runtime_error("refresh failed"); },
                    optionsAt(server.baseURL()));
    try {
        c.currentAccount();
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "refresh failed");
    }
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(RequestCoreTest, FailingTokenProviderSendsNothing) {
    // The token is asked for before anything is sent, so a provider that throws leaves the server
    // without a request.
    DropboxClient c([]() -> std::string { throw std::runtime_error("no token"); }, nullptr,
                    optionsAt(server.baseURL()));
    EXPECT_THROW(c.currentAccount(), std::runtime_error);
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(RequestCoreTest, ServerStatusesBecomeTheirTexts) {
    struct Case {
        Fault fault;
        int status;
        std::optional<std::string> summary;
        std::optional<double> retryAfter;
        std::string text;
    };
    // The fault is taken by value, so the ID goes into a copy. The ID must end up both in
    // requestID() and at the end of the text.
    auto withID = [](Fault fault) {
        fault.requestID = "req-7";
        return fault;
    };
    const std::string id = " ID запроса: req-7.";
    // This body is not JSON, so there is no summary to tell which conflict it was. The status
    // alone then selects the general text about a path conflict, not the one about a missing
    // folder.
    Fault unreadable409 = Fault::httpStatus(409);
    unreadable409.rawBody = "<html>conflict</html>";
    // A wait is reported only when it is usable: "120" gives 120.0 and a text with the seconds,
    // while "inf" and the huge but finite "1e300" give no value and the text that says to repeat
    // later.
    Fault inf429 = Fault::tooManyRequests("inf");
    // The body of an unexpected status is quoted in the message, with its line break turned into a
    // space so that the text stays on one line.
    Fault html400 = Fault::httpStatus(400);
    html400.rawBody = "line one\nline two";
    const Case cases[] = {
        {withID(Fault::forbidden()), 403, "invalid_account_type/endpoint/..", std::nullopt,
         "Dropbox запретил read-only запрос. Проверьте scopes: account_info.read, files.metadata.read, "
         "files.content.read, file_requests.read." + id},
        {withID(Fault::pathNotFound()), 409, "path/not_found/..", std::nullopt,
         "Папка Dropbox не найдена. Откройте раздел «Источники», обновите инвентарь и выберите существующую папку." + id},
        {withID(unreadable409), 409, std::nullopt, std::nullopt,
         "Dropbox не смог обработать выбранный путь: конфликт пути. Откройте раздел «Источники», обновите инвентарь и "
         "повторите." + id},
        {withID(Fault::tooManyRequests("120")), 429, "too_many_requests/..", 120.0,
         "Dropbox временно ограничил частоту read-only запросов. Повторите примерно через 120 сек." + id},
        {withID(inf429), 429, "too_many_requests/..", std::nullopt,
         "Dropbox временно ограничил частоту read-only запросов. Повторите позже." + id},
        {withID(Fault::tooManyRequests("1e300")), 429, "too_many_requests/..", std::nullopt,
         "Dropbox временно ограничил частоту read-only запросов. Повторите позже." + id},
        {withID(Fault::serverError(503)), 503, std::nullopt, std::nullopt,
         "Dropbox временно недоступен (HTTP 503). Повторите попытку." + id},
        {withID(html400), 400, std::nullopt, std::nullopt,
         "Dropbox вернул HTTP 400 для files/get_metadata: line one line two." + id},
    };
    for (const auto& c : cases) {
        server.injectFault("files/get_metadata", c.fault);
        // Each round makes a new client, but the server keeps counting across the rounds. The
        // total after the loop has to equal the number of cases, so a repeat after the 429 or 503
        // answers would show there.
        auto error = expectThrow<DropboxAPIError>([&] { client()->entryMetadata("/x", std::nullopt); });
        EXPECT_EQ(error.statusCode(), c.status);
        EXPECT_EQ(error.summary(), c.summary);
        EXPECT_EQ(error.retryAfter(), c.retryAfter);
        EXPECT_EQ(error.requestID(), std::optional<std::string>("req-7"));
        EXPECT_EQ(std::string(error.what()), c.text);
    }
    EXPECT_EQ(server.requestCount(), std::size(cases));  // none of them is retried
}

TEST_F(RequestCoreTest, UndecodableSuccessIsTheDecodersError) {
    // The status is 200, so a failure here is no server error and comes out as JsonError. The
    // first body is valid JSON without the account ID, the second is not JSON at all.
    Fault canned = Fault::httpStatus(200);
    canned.rawBody = R"({"email":"no-account-id@example.com"})";
    server.injectFault("users/get_current_account", canned);
    EXPECT_THROW(client()->currentAccount(), JsonError);
    canned.rawBody = "not json";
    server.injectFault("users/get_current_account", canned);
    EXPECT_THROW(client()->currentAccount(), JsonError);
}

TEST_F(RequestCoreTest, RefusedConnectionIsAGenericNetworkError) {
    std::string deadURL;
    {
        // The server lives only long enough to give its address. Once the block ends nothing
        // listens there, so the connection is refused at once and no timeout is involved.
        FakeCloudServer gone;
        deadURL = gone.baseURL();
    }
    DropboxClient c([] { return std::string("t"); }, nullptr,
                    optionsAt(deadURL));
    auto error = expectThrow<DropboxNetworkError>([&] { c.currentAccount(); });
    EXPECT_EQ(error.code(), urlerror::cannotConnectToHost);
    EXPECT_EQ(error.route(), "users/get_current_account");
    // Searching backwards from position 0 can match only at the start, so this compares the prefix
    // and leaves the detail after the colon open.
    EXPECT_EQ(std::string(error.what()).rfind("Сетевая ошибка Dropbox во время users/get_current_account (-1004): ", 0),
              0u)
        << error.what();
}

TEST_F(RequestCoreTest, CutAnswerIsALostConnection) {
    server.addFolder("/A");
    // The answer begins and then breaks off. It has to be reported as a lost connection: decoding
    // the part that arrived would give a JsonError and hide the real cause.
    server.injectFault("files/list_folder", Fault::cutBodyAfter(5));
    auto error = expectThrow<DropboxNetworkError>([&] { client()->listSubfolders(""); });
    EXPECT_EQ(error.code(), urlerror::networkConnectionLost);
    EXPECT_EQ(std::string(error.what()),
              "Нет соединения с Dropbox во время files/list_folder. Проверьте сеть и запустите то же действие ещё раз — "
              "программа продолжит с того же места.");
}

TEST_F(RequestCoreTest, SilentServerTimesOutAfterTheIdleLimit) {
    server.injectFault("users/get_current_account", Fault::stallAfter(2));
    DropboxClientOptions options;
    options.rpcIdleTimeout = 300ms;
    auto started = std::chrono::steady_clock::now();
    auto error = expectThrow<DropboxNetworkError>([&] { client(false, options)->currentAccount(); });
    EXPECT_EQ(error.code(), urlerror::timedOut);
    // The bound is far above the 300 ms limit, which leaves room for a slow machine and still
    // shows that the short limit was applied.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_EQ(std::string(error.what()),
              "Dropbox не ответил вовремя во время users/get_current_account. Запустите то же действие ещё раз — "
              "программа продолжит с того же места.");
}

TEST_F(RequestCoreTest, SlowButSteadyAnswerIsNotAnIdleTimeout) {
    // 3 KB/s for ~0.5 s with an idle limit of 300 ms: data keeps moving, so it completes.
    server.addFile("/big.txt", std::string(1500, 'x'));
    server.injectFault("files/get_metadata", Fault::slowDrip(600));
    DropboxClientOptions options;
    options.rpcIdleTimeout = 300ms;
    EXPECT_EQ(client(false, options)->entryMetadata("/big.txt", std::nullopt).name, "big.txt");
}

TEST_F(RequestCoreTest, CancellationEndsTheRequestInFlight) {
    // The server holds the answer back, so the request is still open when the stop is requested.
    server.injectFault("users/get_current_account", Fault::stallAfter(0));
    std::stop_source source;
    auto c = client(false, cancellable(source));
    // The call below blocks this thread, so the stop has to come from another one. The pause gives
    // the request time to get under way first.
    std::thread canceller([&] {
        std::this_thread::sleep_for(100ms);
        source.request_stop();
    });
    auto error = expectThrow<DropboxNetworkError>([&] { c->currentAccount(); });
    // A std::thread that is destroyed while joinable ends the process, so the join comes before
    // the remaining check. It also ends the thread's use of source, which it holds by reference.
    canceller.join();
    EXPECT_EQ(error.code(), urlerror::cancelled);
}

TEST_F(RequestCoreTest, TokenWithLineBreakIsNeverSent) {
    // The token becomes part of a header line, where CR LF would end that line and turn the rest
    // into a second header, X-Injected. The client has to refuse such a token before it sends
    // anything.
    currentToken = "abc\r\nX-Injected: 1";
    auto error = expectThrow<DropboxNetworkError>([&] { client()->currentAccount(); });
    EXPECT_EQ(error.code(), urlerror::badURL);
    EXPECT_EQ(server.requestCount(), 0u);
}

}  // namespace
}  // namespace vandrel::test
