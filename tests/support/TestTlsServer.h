#pragma once
// An HTTPS server on 127.0.0.1 for tests, with a certificate authority made at test time:
// a CA key and certificate and a server certificate for DNS:localhost and IP:127.0.0.1
// signed by it, written as PEM files into a folder of the test. Clients trust the server
// by adding `caFile()` (HttpSession::Options::caFile); verification stays on.
//
// One handler answers every GET and POST; every request is logged.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class SSLServer;
} // namespace httplib

namespace vandrel::test {

// Makes the CA and a localhost server certificate in `folder`.
struct TestCertificates {
    std::filesystem::path caFile;      // CA certificate (PEM)
    std::filesystem::path certFile;    // server certificate (PEM)
    std::filesystem::path keyFile;     // server key (PEM)
    std::filesystem::path otherCAFile; // a second CA that signed nothing (for refusals)
    // A server certificate and key for DNS:other.example only, signed by the CA (for refusals).
    std::filesystem::path otherHostCertFile;
    std::filesystem::path otherHostKeyFile;

    static TestCertificates create(const std::filesystem::path& folder);
};

class TestTlsServer {
public:
    struct Request {
        std::string method;
        std::string path;
        std::string target;                         // path with query
        std::map<std::string, std::string> headers; // names lower-cased
        std::string body;
    };
    struct Reply {
        int status = 200;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
        std::string contentType = "application/json";
        // How the body travels: announced by Content-Length (default), or in chunks of
        // `chunkBytes` without a length. With `cutAfter`, only that many bytes are sent
        // (the full length still announced when not chunked) and the connection closes.
        bool chunked = false;
        std::size_t chunkBytes = 16'384;
        std::optional<std::size_t> cutAfter{};
        // A body made while it is sent instead of `body` (large replies for benchmarks):
        // `generate(offset, buffer, size)` fills the bytes at `offset`; `generatedSize` of
        // them in all, announced by Content-Length.
        std::function<void(std::uint64_t offset, char* buffer, std::size_t size)> generate{};
        std::uint64_t generatedSize = 0;
    };
    using Handler = std::function<Reply(const Request&)>;

    // Which certificate the server shows: the one for localhost and 127.0.0.1, or the one
    // that names another host.
    enum class ServerName { localhost, anotherHost };

    // Creates the certificates in `folder` and starts listening on a free port.
    explicit TestTlsServer(const std::filesystem::path& folder, ServerName name = ServerName::localhost);
    ~TestTlsServer();
    TestTlsServer(const TestTlsServer&) = delete;
    TestTlsServer& operator=(const TestTlsServer&) = delete;

    void setHandler(Handler handler);
    int port() const { return port_; }
    // "https://localhost:<port>" and "https://127.0.0.1:<port>".
    std::string baseURL() const;
    std::string ipBaseURL() const;
    const TestCertificates& certificates() const { return certificates_; }
    const std::filesystem::path& caFile() const { return certificates_.caFile; }

    std::vector<Request> requests() const;
    std::size_t requestCount() const;

private:
    TestCertificates certificates_;
    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    Handler handler_;
    std::vector<Request> log_;
};

} // namespace vandrel::test
