/*
 * Runs an HTTPS server on a loopback port inside the test process, checks requests against a route
 * table and answers them with prepared, computed or deliberately broken replies. serve() does the
 * work on the HTTP library's threads: under one lock it logs the request and picks the fault,
 * answer and handler, then releases the lock before it calls the handler or fills in the response.
 * The public methods change or copy the same state under that lock from the test's side. Streaming
 * faults run as callbacks after serve() has returned, so they capture copies and watch a stop
 * flag. Code that uses shared() has to call it before the catalog address is first read.
 */
#include "support/FakeCatalogServer.h"

#include "model/CatalogServerAddress.h"
#include "model/CatalogSyncRecords.h"
#include "support/Crypto.h"
#include "support/Json.h"
#include "support/TestTlsServer.h"

#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <httplib.h>
#include <mutex>
#include <netinet/in.h>
#include <set>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace vandrel::test {

namespace {

using Route = CatalogAPIRoute;
using KeySet = std::set<std::string>;

// Selects the application headers a route must carry; expectedHeaderNames() turns the value into
// names. A new value needs a case there, or the route would expect no application headers at all.
enum class HeaderSet { pairing, authorised, authorisedWithHash, delta };

// One accepted combination of top-level body keys. Only the key names are compared; the types and
// contents of the values are left to the route's handler.
struct BodyShape {
    KeySet required;
    KeySet optional;
};

// One row of the wire contract. A route with several shapes accepts a body that fits any one of
// them, as the token route does for its two forms of request.
struct RouteSpec {
    Route route;
    const char* method;
    const char* path;
    HeaderSet headers;
    std::vector<BodyShape> shapes; // empty: no body (GET)
    bool canonical = true;         // the body must be byte-for-byte canonical JSON
};

// The table is built once, on first use, and stays unchanged. Request threads can therefore read
// it without the server's lock, and pointers to its rows stay valid for the life of the process.
const std::vector<RouteSpec>& routeSpecs() {
    static const std::vector<RouteSpec> specs = [] {
        const BodyShape refresh{{"deviceID", "familyID", "generation", "grantID", "refreshToken"}, {}};
        return std::vector<RouteSpec>{
            {Route::start,
             "POST",
             "/api/archive/device/authorize/start",
             HeaderSet::pairing,
             {{{"appVersion", "displayName", "platform"}, {}}}},
            {Route::token,
             "POST",
             "/api/archive/device/authorize/token",
             HeaderSet::pairing,
             {{{"deviceCode", "mode"}, {}},
              {{"activationToken", "deviceID", "familyID", "generation", "grantID", "mode"}, {}}}},
            {Route::rotate, "POST", "/api/archive/device/token/rotate", HeaderSet::pairing, {refresh}},
            {Route::revoke, "POST", "/api/archive/device/revoke", HeaderSet::pairing, {refresh}},
            {Route::delta,
             "PUT",
             "/api/archive/device/catalog/deltas",
             HeaderSet::delta,
             {{{"baseRemoteVersion", "displayName", "filesystem", "projects", "schemaVersion", "volumeUUID"},
               {"stickerNumber"}}}},
            {Route::catalog, "GET", "/api/archive/device/catalog", HeaderSet::authorised, {}},
            {Route::report,
             "POST",
             "/api/archive/device/report",
             HeaderSet::authorised,
             {{{"entries"}, {"snapshot", "dumps"}}},
             false},
            {Route::files,
             "PUT",
             "/api/archive/device/catalog/files",
             HeaderSet::authorisedWithHash,
             {{{"files", "page", "pageCount", "schemaVersion", "volumeUUID"}, {}}}},
            {Route::tree, "GET", "/api/archive/device/catalog/tree", HeaderSet::authorised, {}},
            {Route::retire,
             "POST",
             "/api/archive/device/catalog/retire",
             HeaderSet::authorisedWithHash,
             {{{"schemaVersion", "volumeUUID"}, {"replacedByVolumeUUID"}}}},
            {Route::probes, "GET", "/api/archive/device/diagnostics/probes", HeaderSet::authorised, {}},
            {Route::probe,
             "PUT",
             "/api/archive/device/diagnostics/probe",
             HeaderSet::authorisedWithHash,
             {{{"requestId", "results", "schemaVersion"}, {}}}},
        };
    }();
    return specs;
}

// Matches method and path exactly, so a known path with the wrong method gives null just like an
// unknown path. Callers must check for null before using the row.
const RouteSpec* specFor(const std::string& method, const std::string& path) {
    for (const auto& spec : routeSpecs()) {
        if (spec.method == method && spec.path == path)
            return &spec;
    }
    return nullptr;
}

KeySet expectedHeaderNames(HeaderSet set) {
    const KeySet authorised{"content-type",       "accept",
                            "authorization",      "x-archive-device-id",
                            "x-archive-grant-id", "x-archive-token-generation"};
    switch (set) {
    case HeaderSet::pairing:
        return {"content-type", "accept"};
    case HeaderSet::authorised:
        return authorised;
    case HeaderSet::authorisedWithHash: {
        KeySet names = authorised;
        names.insert("x-content-sha256");
        return names;
    }
    case HeaderSet::delta:
        return {"authorization",   "x-archive-device-id", "x-archive-grant-id", "x-archive-token-generation",
                "idempotency-key", "content-type",        "x-content-sha256"};
    }
    return {};
}

// Headers the HTTP stack adds on its own; not part of the application's wire.
bool isTransportHeader(const std::string& name) {
    static const KeySet names{"host",       "content-length",    "user-agent",  "accept-encoding",
                              "connection", "transfer-encoding", "remote_addr", "remote_port",
                              "local_addr", "local_port"};
    return names.contains(name);
}

// Accepts plain digits only: "12" passes, while "", "-1" and "1.0" do not. There is no range
// check, so a number of any length passes.
bool isDecimal(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// The problems of one request's wire; empty when it is clean.
std::vector<std::string> wireProblems(const RouteSpec& spec, const FakeCatalogServer::Request& request) {
    // Problems are collected rather than stopping at the first, so one bad request can report
    // several header faults together with a body fault.
    std::vector<std::string> problems;
    const KeySet expected = expectedHeaderNames(spec.headers);
    for (const auto& [name, value] : request.headers) {
        if (isTransportHeader(name) || expected.contains(name))
            continue;
        if (name == "accept" && value == "*/*")
            continue; // curl's default where the application sets none
        problems.push_back("unexpected header " + name);
    }
    // This second pass starts from the expected names, which is how a missing header is found; the
    // pass above only sees headers that arrived.
    for (const auto& name : expected) {
        auto found = request.headers.find(name);
        if (found == request.headers.end()) {
            problems.push_back("missing header " + name);
            continue;
        }
        const std::string& value = found->second;
        bool ok = true;
        // The prefix "Bearer " is 7 characters long, so a size above 7 means a non-empty token,
        // and the search from index 7 rejects a further space: "Bearer abc" passes, "Bearer a b"
        // does not. The body hash is taken over the raw bytes received, before any parsing.
        // Headers without a format of their own need only be non-empty.
        if (name == "content-type" || name == "accept")
            ok = value == "application/json";
        else if (name == "authorization")
            ok =
                value.rfind("Bearer ", 0) == 0 && value.size() > 7 && value.find(' ', 7) == std::string::npos;
        else if (name == "x-archive-token-generation")
            ok = isDecimal(value);
        else if (name == "x-content-sha256")
            ok = value == sha256Hex(request.body);
        else
            ok = !value.empty();
        if (!ok)
            problems.push_back("bad value of header " + name + ": " + value);
    }
    if (spec.shapes.empty()) {
        if (!request.body.empty())
            problems.push_back("a body on a GET");
        return problems;
    }
    json body;
    try {
        body = jsonutil::parse(request.body);
    } catch (const std::exception& error) {
        problems.push_back(std::string("body is not JSON: ") + error.what());
        return problems;
    }
    if (!body.is_object()) {
        problems.push_back("body is not an object");
        return problems;
    }
    // Serialising the parsed body again and comparing bytes catches differences that parsing
    // hides, such as a space after a colon or keys out of order.
    if (spec.canonical && catalogCanonicalJSON(body) != request.body)
        problems.push_back("body is not canonical JSON");
    // Optional keys of a shape are dropped before the comparison, so what remains must equal the
    // required set. For the report route, "entries" with "dumps" leaves just "entries" and fits.
    // An unknown key stays in the set and makes it differ, so extra keys fail as surely as missing
    // ones.
    bool shaped = false;
    for (const auto& shape : spec.shapes) {
        KeySet keys;
        for (const auto& item : body.items()) {
            if (!shape.optional.contains(item.key()))
                keys.insert(item.key());
        }
        shaped = shaped || keys == shape.required;
    }
    if (!shaped)
        problems.push_back("body keys do not fit the route");
    return problems;
}

// Shuts down the server side of the connection whose client port is `remotePort`.
void dropConnection(int serverPort, int remotePort) {
    // The HTTP library does not hand its socket to the request handler, so the socket is looked up
    // among the process's open descriptors. This relies on Linux's /proc.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        int fd = -1;
        try {
            fd = std::stoi(entry.path().filename().string());
        } catch (...) {
            continue;
        }
        sockaddr_in local{}, peer{};
        socklen_t localLength = sizeof local, peerLength = sizeof peer;
        // Descriptors that are not connected IPv4 sockets, such as files, pipes and the listening
        // socket, drop out here.
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0 ||
            ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0 ||
            local.sin_family != AF_INET)
            continue;
        // Both ports must match in this direction. A client in the same process holds the other
        // end with the ports swapped, so its own descriptor is left alone. The socket is shut down
        // but not closed, because the HTTP library still owns the descriptor and will close it
        // itself.
        if (ntohs(local.sin_port) == serverPort && ntohs(peer.sin_port) == remotePort)
            ::shutdown(fd, SHUT_RDWR);
    }
}

// The cast to unsigned char is required: tolower() is undefined for negative values, which a plain
// char can hold for bytes above 127.
std::string lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

// Holds the HTTP server, its thread and the state tests set up. Request threads use it through a
// captured this, so it must outlive them; the destructor sees to that by joining the listening
// thread.
class FakeCatalogServer::Impl {
public:
    explicit Impl(const std::filesystem::path& folder)
        : certificates(TestCertificates::create(folder)),
          server(certificates.certFile.c_str(), certificates.keyFile.c_str()) {
        std::signal(SIGPIPE, SIG_IGN); // a client that goes away must not end the test process
        if (!server.is_valid())
            throw std::runtime_error("FakeCatalogServer: the TLS context could not be set up");
        auto handle = [this](const httplib::Request& request, httplib::Response& response) {
            serve(request, response);
        };
        // The catch-all patterns send unknown paths to serve() as well, so that they are logged as
        // violations instead of getting the library's own 404.
        server.Get(".*", handle);
        server.Post(".*", handle);
        server.Put(".*", handle);
        server.set_keep_alive_timeout(2);
        // Binding comes before the thread starts, so the port is known and a failure can be thrown
        // while there is no thread to join yet.
        port = server.bind_to_any_port("127.0.0.1");
        if (port <= 0)
            throw std::runtime_error("FakeCatalogServer: cannot bind 127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        // Waits for the accept loop, so the server is already running when the constructor
        // returns.
        while (!server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    ~Impl() {
        // Set before stop(), so that drip, stall and endless answers leave their loops. Otherwise
        // a request thread could stay busy and hold up the join below.
        stopping = true;
        server.stop();
        if (thread.joinable())
            thread.join();
    }

    // Handles one request from check to answer. Several calls may run at once on different
    // connections, so shared state is touched only inside the locked block.
    void serve(const httplib::Request& httpRequest, httplib::Response& response) {
        Request request;
        request.receivedAt = std::chrono::system_clock::now();
        request.method = httpRequest.method;
        request.path = httpRequest.path;
        request.target = httpRequest.target;
        // Names are lower-cased because the checks look them up in lower case. When a name is
        // repeated, emplace keeps the first value.
        for (const auto& [name, value] : httpRequest.headers)
            request.headers.emplace(lower(name), value);
        request.body = httpRequest.body;
        const RouteSpec* spec = specFor(request.method, request.path);
        if (spec)
            request.route = spec->route;

        std::vector<std::string> problems =
            spec ? wireProblems(*spec, request)
                 : std::vector<std::string>{"no route " + request.method + " " + request.path};
        // Local copies of whatever the locked block picks, so the rest of the function no longer
        // depends on the maps, which a test may change meanwhile.
        std::optional<Fault> fault;
        Answer answer;
        Handler handler;
        bool queuedAnswer = false;
        {
            std::lock_guard lock(mutex);
            log.push_back(request);
            for (const auto& problem : problems)
                violations.push_back(request.method + " " + request.path + ": " + problem);
            // An empty problem list also means that spec is not null, since an unknown route has a
            // problem of its own. A rejected request uses up no fault and no queued answer.
            if (problems.empty()) {
                auto& faultQueue = faults[spec->route];
                // Only the front fault counts down. With after = 2 and times = 3, requests one and
                // two are answered normally, three to five get the fault, and the fifth removes it
                // from the queue.
                if (!faultQueue.empty() && faultQueue.front().after > 0) {
                    --faultQueue.front().after;
                } else if (!faultQueue.empty()) {
                    fault = faultQueue.front();
                    if (--faultQueue.front().times <= 0)
                        faultQueue.pop_front();
                }
                // A queued answer is used up even when a fault was picked for the same request,
                // and it then also keeps the handler from running.
                auto& queued = queuedAnswers[spec->route];
                if (!queued.empty()) {
                    answer = queued.front();
                    queued.pop_front();
                    queuedAnswer = true;
                } else if (auto standing = answers.find(spec->route); standing != answers.end()) {
                    answer = standing->second;
                }
                // The handler is copied so that it can be called without the lock. It may
                // therefore call this server's own methods, which would deadlock on the mutex if
                // it were still held.
                if (auto found = handlers.find(spec->route); found != handlers.end())
                    handler = found->second;
            }
        }
        // A fault answers in place of the handler; only an answer cut off in transit was
        // processed by the server first.
        if (handler && !queuedAnswer && (!fault || fault->kind == Fault::Kind::dropDuringAnswer)) {
            // A handler that returns nothing leaves the standing answer, or the default one, in
            // place.
            if (auto handled = handler(request))
                answer = std::move(*handled);
        }
        // Comes last so that the error replaces the default answer; for a request with problems
        // neither a fault nor a handler was picked.
        if (!problems.empty())
            answer = FakeCatalogServer::canonicalError("invalid_request");
        if (fault)
            applyFault(*fault, answer, httpRequest, response);
        else
            write(answer, response);
    }

    // Turns an Answer into the library's response. An empty 204 gets no content and no content
    // type; any other answer gets the JSON type, even with an empty body.
    static void write(const Answer& answer, httplib::Response& response) {
        response.status = answer.status;
        for (const auto& [name, value] : answer.headers)
            response.set_header(name, value);
        if (!answer.body.empty() || answer.status != 204)
            response.set_content(answer.body, "application/json");
    }

    // Takes the answer by value because editHeaders changes it. The callbacks set here run after
    // this function has returned, so they must not capture its parameters by reference.
    void applyFault(const Fault& fault, Answer answer, const httplib::Request& request,
                    httplib::Response& response) {
        using Kind = Fault::Kind;
        switch (fault.kind) {
        // The status is only a placeholder: the connection is already shut down when the library
        // tries to write it.
        case Kind::dropBeforeAnswer:
            dropConnection(port, request.remote_port);
            response.status = 500;
            return;
        case Kind::dropDuringAnswer: {
            const int serverPort = port, remotePort = request.remote_port;
            // The answer's size is used but not its text: the body is spaces, with at least 64
            // bytes declared. An answer of "{}" thus declares 64 bytes and sends 32 before the
            // cut.
            const std::string body(std::max<std::size_t>(answer.body.size(), 64), ' ');
            response.status = 200;
            response.set_content_provider(
                body.size(), "application/json",
                [body, serverPort, remotePort](std::size_t, std::size_t, httplib::DataSink& sink) {
                    sink.write(body.data(), body.size() / 2);
                    // Gives the first half time to reach the client, so that it sees a body cut
                    // short and not a connection lost before the answer.
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    dropConnection(serverPort, remotePort);
                    return false;
                });
            return;
        }
        case Kind::serverError:
            response.status = 503;
            response.set_content("Service Unavailable", "text/plain");
            return;
        case Kind::slowDrip:
            response.status = 200;
            response.set_chunked_content_provider(
                "application/json", [this, fault](std::size_t, httplib::DataSink& sink) {
                    const auto end = std::chrono::steady_clock::now() + fault.duration;
                    while (!stopping && std::chrono::steady_clock::now() < end) {
                        if (!sink.write(" ", 1))
                            return false;
                        streamed += 1;
                        std::this_thread::sleep_for(fault.interval);
                    }
                    // Returning false without done() leaves the chunked body unterminated, so the
                    // client sees a broken transfer even if it waits out the whole duration. With
                    // the defaults of 50 ms and 3000 ms it gets about 60 bytes.
                    return false;
                });
            return;
        case Kind::stall:
            response.status = 200;
            // Declares two bytes and writes none, so a client that has the headers keeps waiting
            // for the body. The short sleeps let shutdown interrupt a long stall.
            response.set_content_provider(
                2, "application/json", [this, fault](std::size_t, std::size_t, httplib::DataSink&) {
                    const auto end = std::chrono::steady_clock::now() + fault.duration;
                    while (!stopping && std::chrono::steady_clock::now() < end)
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    return false;
                });
            return;
        case Kind::oversizedBody:
        case Kind::endlessBody: {
            const bool endless = fault.kind == Kind::endlessBody;
            // An endless body is an oversized one with a limit that is not reached in practice, so
            // both kinds share the loop below.
            const std::int64_t total = endless ? std::numeric_limits<std::int64_t>::max() : fault.bytes;
            response.status = answer.status;
            for (const auto& [name, value] : answer.headers)
                response.set_header(name, value);
            // Shared by pointer, since the callback is copied into the library and each copy would
            // otherwise carry its own 64 KiB.
            auto chunk = std::make_shared<const std::string>(65536, ' ');
            auto provide = [this, total, chunk](std::size_t offset, httplib::DataSink& sink) {
                // The offset is the number of body bytes already sent, so a repeated call carries
                // on where the last one ended. For 100000 bytes the loop writes 65536 and then
                // 34464.
                std::int64_t sent = static_cast<std::int64_t>(offset);
                while (!stopping && sent < total) {
                    auto size = static_cast<std::size_t>(std::min<std::int64_t>(total - sent, chunk->size()));
                    if (!sink.write(chunk->data(), size))
                        return false;
                    sent += static_cast<std::int64_t>(size);
                    // Counted only after a successful write, so bytes refused by a closed
                    // connection are left out.
                    streamed += static_cast<std::int64_t>(size);
                }
                return !stopping;
            };
            // An endless body is sent chunked whatever declareLength says, as it has no length to
            // declare.
            if (!endless && fault.declareLength) {
                response.set_content_provider(
                    static_cast<std::size_t>(total), "application/json",
                    [provide](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                        return provide(offset, sink);
                    });
            } else {
                response.set_chunked_content_provider("application/json",
                                                      [provide](std::size_t offset, httplib::DataSink& sink) {
                                                          if (!provide(offset, sink))
                                                              return false;
                                                          // Ends the chunked body properly, so an oversized
                                                          // answer arrives complete and the client has to
                                                          // refuse it for its size, not for a broken transfer.
                                                          sink.done();
                                                          return true;
                                                      });
            }
            return;
        }
        case Kind::malformedJSON:
            response.status = 200;
            response.set_content("{\"volumes\": [", "application/json");
            return;
        case Kind::redirect:
            response.status = 302;
            // The target is not in the route table, so a client that follows the redirect is
            // recorded as a violation.
            response.set_header("Location", "https://127.0.0.1:" + std::to_string(port) + "/elsewhere");
            return;
        case Kind::editHeaders:
            // Removal comes before addition, so naming a header in both lists replaces its value.
            // Names are compared without regard to case. The content type is set later, in
            // write(), so it cannot be removed here.
            for (const auto& name : fault.removeHeaders) {
                std::erase_if(answer.headers,
                              [&](const auto& header) { return lower(header.first) == lower(name); });
            }
            for (const auto& header : fault.addHeaders)
                answer.headers.push_back(header);
            write(answer, response);
            return;
        }
    }

    // Must stay declared before server: members are initialised in this order, and the server is
    // built from the certificate files.
    TestCertificates certificates;
    httplib::SSLServer server;
    std::thread thread;
    // Written before the listening thread starts and not changed afterwards, so it is read without
    // the lock.
    int port = 0;
    // This flag and the counter below are atomic because streaming callbacks use them without
    // holding the mutex.
    std::atomic<bool> stopping{false};
    std::atomic<std::int64_t> streamed{0};

    // Guards the log, the violations and the four maps below.
    mutable std::mutex mutex;
    std::vector<Request> log;
    std::vector<std::string> violations;
    std::map<Route, Answer> answers;
    std::map<Route, std::deque<Answer>> queuedAnswers;
    std::map<Route, std::deque<Fault>> faults;
    std::map<Route, Handler> handlers;
};

FakeCatalogServer::FakeCatalogServer(const std::filesystem::path& folder)
    : impl_(std::make_unique<Impl>(folder)) {}

FakeCatalogServer::~FakeCatalogServer() = default;

FakeCatalogServer& FakeCatalogServer::shared() {
    // Never destroyed: the address it set stays the process's trusted address.
    // Its certificates stay in a temporary folder until the process exits (clients read the
    // CA file on every request).
    static char folder[] = "/tmp/vandrel-fake-catalog-XXXXXX";
    // The initialiser runs once even if several threads ask for the server at the same time.
    static FakeCatalogServer* server = [] {
        // mkdtemp() writes the final name into the array itself, which is why the array is static
        // and writable; the exit hook reads the same name later.
        if (!::mkdtemp(folder))
            throw std::runtime_error("FakeCatalogServer: no temporary folder");
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        });
        auto* created = new FakeCatalogServer(folder);
        ::setenv(kCatalogServerURLVariable, created->baseURL().c_str(), 1);
        // Compares the address the program will use with the one just bound, so a test cannot go
        // on and talk to some other server.
        if (catalogServerURL() != created->baseURL())
            throw std::logic_error(
                "FakeCatalogServer: the trusted catalog address was fixed before the fake started");
        return created;
    }();
    return *server;
}

std::string FakeCatalogServer::baseURL() const {
    return "https://127.0.0.1:" + std::to_string(impl_->port);
}

int FakeCatalogServer::port() const {
    return impl_->port;
}

const std::filesystem::path& FakeCatalogServer::caFile() const {
    return impl_->certificates.caFile;
}

const std::filesystem::path& FakeCatalogServer::otherCAFile() const {
    return impl_->certificates.otherCAFile;
}

// Clears the state but does not stop answers in progress: a stream still running goes on adding to
// the byte count after it is set to zero.
void FakeCatalogServer::reset() {
    std::lock_guard lock(impl_->mutex);
    impl_->log.clear();
    impl_->violations.clear();
    impl_->answers.clear();
    impl_->queuedAnswers.clear();
    impl_->faults.clear();
    impl_->handlers.clear();
    impl_->streamed = 0;
}

// Replaces the route's earlier standing answer and stays in force until reset() or another call.
void FakeCatalogServer::setAnswer(CatalogAPIRoute route, Answer answer) {
    std::lock_guard lock(impl_->mutex);
    impl_->answers[route] = std::move(answer);
}

void FakeCatalogServer::queueAnswer(CatalogAPIRoute route, Answer answer) {
    std::lock_guard lock(impl_->mutex);
    impl_->queuedAnswers[route].push_back(std::move(answer));
}

// Faults of a route queue up and take effect one after another. After one with times = 2, a second
// with after = 1 lets the third request through and hits the fourth.
void FakeCatalogServer::injectFault(CatalogAPIRoute route, Fault fault) {
    std::lock_guard lock(impl_->mutex);
    impl_->faults[route].push_back(std::move(fault));
}

// An empty function switches the route back to its standing answer, because serve() tests the
// handler before it calls it.
void FakeCatalogServer::setHandler(CatalogAPIRoute route, Handler handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->handlers[route] = std::move(handler);
}

// Returns a copy taken under the lock. A request is logged before its answer is written, so one
// whose answer has arrived is already in the list, rejected requests included.
std::vector<FakeCatalogServer::Request> FakeCatalogServer::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->log;
}

std::vector<std::string> FakeCatalogServer::violations() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->violations;
}

std::int64_t FakeCatalogServer::bytesStreamed() const {
    return impl_->streamed;
}

FakeCatalogServer::Answer
FakeCatalogServer::canonicalError(const std::string& code, std::int64_t retryAfter,
                                  std::optional<std::pair<std::int64_t, std::int64_t>> versions) {
    // The status, action and retry rule come from the program's own table, so fake errors follow
    // the rules the client decodes by. An unknown code throws instead of producing an error the
    // table lacks.
    const auto* rule = CatalogCanonicalErrorDecoder::findRule(code);
    if (!rule)
        throw std::invalid_argument("FakeCatalogServer: no rule for " + code);
    json body{
        {"error", code}, {"message", "fake: " + code}, {"requestID", "fake-request"}, {"details", nullptr}};
    if (versions)
        body["details"] = json{{"expectedVersion", versions->first}, {"actualVersion", versions->second}};
    Answer answer;
    answer.status = static_cast<int>(rule->status);
    // The retry header is present in both cases: "0" for a rule without retry, whatever the caller
    // passed, and the given delay otherwise.
    answer.headers = {{"X-Archive-Action", rule->action},
                      {"Retry-After", std::to_string(rule->retry ? retryAfter : 0)}};
    answer.body = body.dump();
    return answer;
}

// Uses the same lookup as serve(), so the path must come without a query string; with one attached
// it matches nothing.
std::optional<CatalogAPIRoute> FakeCatalogServer::routeFor(const std::string& method,
                                                           const std::string& path) {
    const RouteSpec* spec = specFor(method, path);
    return spec ? std::optional<CatalogAPIRoute>(spec->route) : std::nullopt;
}

} // namespace vandrel::test
