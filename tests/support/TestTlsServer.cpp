/*
 * Makes a small certificate hierarchy with OpenSSL and serves scripted HTTPS replies with httplib.
 * The constructor writes the PEM files, loads one certificate and key pair into the server,
 * registers a single handler for GET and POST, binds a port and then listens on its own thread.
 * For each request the handler logs a copy, calls the test's Handler and turns the Reply into one
 * of four ways of sending a body. The log and the Handler are shared between the server's threads
 * and the test, so mutex_ guards both.
 */
#include "support/TestTlsServer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <memory>
#include <stdexcept>

namespace vandrel::test {
namespace {

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertDeleter {
    void operator()(X509* cert) const { X509_free(cert); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Cert = std::unique_ptr<X509, CertDeleter>;

void check(bool ok, const char* what) {
    if (!ok)
        throw std::runtime_error(std::string("TestCertificates: ") + what);
}

Key newKey() {
    Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    check(key != nullptr, "key generation");
    return key;
}

// The context tells OpenSSL which certificates the text in `value` refers to: "hash" is computed
// from the key of `cert`, and "keyid" is read from `issuer`. X509_add_ext stores a copy, so the
// extension made here is freed afterwards.
void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    check(extension != nullptr, "extension");
    check(X509_add_ext(cert, extension, -1) == 1, "add extension");
    X509_EXTENSION_free(extension);
}

// A certificate for `key` named `commonName`, signed by `issuerKey` (self-signed when
// `issuer` is null).
Cert newCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, long serial,
                    bool authority, const char* names = "DNS:localhost,IP:127.0.0.1") {
    Cert cert(X509_new());
    check(cert != nullptr, "X509_new");
    // The field counts from zero, so 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // Starts an hour in the past, so a small clock difference does not make the certificate "not
    // yet valid".
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7 * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Vandrel tests"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName),
                               -1, -1, 0);
    // A self-signed certificate is its own signer, so its subject must be filled in before it is
    // copied as the issuer name below.
    X509* signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    // Needs the public key set above. The CA gets this identifier too, because "keyid:always"
    // below fails for an issuer that has none.
    addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    if (authority) {
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
        addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        addExtension(cert.get(), signer, NID_subject_alt_name, names);
    }
    // Comes last because the signature covers every field and extension set before. X509_sign
    // returns the signature's length, hence the test for more than zero.
    check(X509_sign(cert.get(), issuerKey, EVP_sha256()) > 0, "sign");
    return cert;
}

// Writes the certificate when `cert` is given, otherwise `key` without encryption. The file is
// closed before the result is checked, so a failed write does not leave it open.
void writePem(const std::filesystem::path& file, X509* cert, EVP_PKEY* key) {
    FILE* out = std::fopen(file.c_str(), "w");
    check(out != nullptr, "open PEM file");
    bool ok = cert ? PEM_write_X509(out, cert) == 1
                   : PEM_write_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    std::fclose(out);
    check(ok, "write PEM");
}

} // namespace

TestCertificates TestCertificates::create(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    TestCertificates files{folder / "test-ca.pem",        folder / "server-cert.pem",
                           folder / "server-key.pem",     folder / "other-ca.pem",
                           folder / "other-host-cert.pem", folder / "other-host-key.pem"};
    // The CA signs itself (serial 1), then the localhost certificate (2) and the one for
    // other.example (4). The other CA (3) shares no key with them, so a client that trusts only
    // that one has to refuse both servers.
    Key caKey = newKey();
    Cert ca = newCertificate(caKey.get(), "Vandrel Test CA", nullptr, caKey.get(), 1, true);
    Key serverKey = newKey();
    Cert server = newCertificate(serverKey.get(), "localhost", ca.get(), caKey.get(), 2, false);
    Key otherKey = newKey();
    Cert other = newCertificate(otherKey.get(), "Vandrel Other CA", nullptr, otherKey.get(), 3, true);
    writePem(files.caFile, ca.get(), nullptr);
    writePem(files.certFile, server.get(), nullptr);
    writePem(files.keyFile, nullptr, serverKey.get());
    writePem(files.otherCAFile, other.get(), nullptr);
    Key otherHostKey = newKey();
    Cert otherHost =
        newCertificate(otherHostKey.get(), "other.example", ca.get(), caKey.get(), 4, false, "DNS:other.example");
    writePem(files.otherHostCertFile, otherHost.get(), nullptr);
    writePem(files.otherHostKeyFile, nullptr, otherHostKey.get());
    return files;
}

TestTlsServer::TestTlsServer(const std::filesystem::path& folder, ServerName name)
    : certificates_(TestCertificates::create(folder)),
      server_(std::make_unique<httplib::SSLServer>(
          (name == ServerName::localhost ? certificates_.certFile : certificates_.otherHostCertFile).c_str(),
          (name == ServerName::localhost ? certificates_.keyFile : certificates_.otherHostKeyFile).c_str())) {
    // The SSLServer constructor does not throw on a bad certificate or key, so its state is asked
    // for here.
    if (!server_->is_valid())
        throw std::runtime_error("TestTlsServer: the TLS context could not be set up");
    auto handle = [this](const httplib::Request& request, httplib::Response& response) {
        Request logged;
        logged.method = request.method;
        logged.path = request.path;
        logged.target = request.target;
        for (const auto& [name, value] : request.headers) {
            std::string lower = name;
            for (char& c : lower)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // Headers that differ only in case, or that repeat, share one entry, and the last one
            // wins.
            logged.headers[lower] = value;
        }
        logged.body = request.body;
        Handler handler;
        {
            // The lock covers just the log entry and a copy of the handler. The handler then runs
            // unlocked, so it may itself call requests() or setHandler(), and a slow one does not
            // hold up other requests.
            std::lock_guard lock(mutex_);
            log_.push_back(logged);
            handler = handler_;
        }
        Reply reply = handler ? handler(logged) : Reply{404, {}, "Not Found", "text/plain"};
        response.status = reply.status;
        for (const auto& [name, value] : reply.headers)
            response.set_header(name, value);
        // Takes precedence over `body`, `chunked` and `cutAfter`, which are ignored here.
        if (reply.generate) {
            response.set_content_provider(
                static_cast<std::size_t>(reply.generatedSize), reply.contentType,
                [generate = reply.generate, buffer = std::make_shared<std::string>()](
                    std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                    // httplib calls again with a higher offset until the announced size is sent.
                    // With at most 256 KiB a call, a 600 KiB reply goes out as 256, 256 and 88
                    // KiB, and the buffer is reused.
                    buffer->resize(std::min<std::size_t>(length, 256 * 1024));
                    generate(offset, buffer->data(), buffer->size());
                    return sink.write(buffer->data(), buffer->size());
                });
            return;
        }
        if (!reply.chunked && !reply.cutAfter) {
            response.set_content(reply.body, reply.contentType);
            return;
        }
        // The providers below run after this handler has returned, so they share ownership of the
        // body.
        auto body = std::make_shared<const std::string>(std::move(reply.body));
        // A cutAfter beyond the body's end is limited to its size: 10 with a 4-byte body sends 4.
        const std::size_t sent = std::min(body->size(), reply.cutAfter.value_or(body->size()));
        const bool cut = reply.cutAfter.has_value();
        // A chunk of zero bytes would never move the offset forward, so one byte is the least.
        const std::size_t chunk = std::max<std::size_t>(reply.chunkBytes, 1);
        if (reply.chunked) {
            response.set_chunked_content_provider(
                reply.contentType, [body, sent, cut, chunk](std::size_t offset, httplib::DataSink& sink) {
                    // Returning false drops the connection without the closing zero-length chunk,
                    // which is how the client can tell that the body was cut. done() sends that
                    // chunk.
                    if (offset >= sent) {
                        if (cut)
                            return false;
                        sink.done();
                        return true;
                    }
                    // With a 40,000-byte body and the default chunk size, the writes are 16,384,
                    // 16,384 and 7,232 bytes.
                    return sink.write(body->data() + offset, std::min(chunk, sent - offset));
                });
            return;
        }
        // Announces the full size even when cut: a 100-byte body with cutAfter 30 promises 100
        // bytes, sends 30 and then fails.
        response.set_content_provider(
            body->size(), reply.contentType,
            [body, sent, chunk](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                if (offset >= sent)
                    return false;
                return sink.write(body->data() + offset, std::min({chunk, length, sent - offset}));
            });
    };
    server_->Get(".*", handle);
    server_->Post(".*", handle);
    // Binding happens before the thread starts, so port_ is fixed by the time a request or the
    // test reads it.
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0)
        throw std::runtime_error("TestTlsServer: cannot bind 127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // Returns only when the server is running, so a test can connect at once.
    while (!server_->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TestTlsServer::~TestTlsServer() {
    // stop() makes listen_after_bind return, which lets the join finish. The join must come before
    // the members are destroyed, since the handler uses mutex_, log_ and handler_.
    server_->stop();
    if (thread_.joinable())
        thread_.join();
}

void TestTlsServer::setHandler(Handler handler) {
    // Applies from the next request on; one that has already copied the old handler finishes with
    // it.
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

std::string TestTlsServer::baseURL() const {
    return "https://localhost:" + std::to_string(port_);
}
std::string TestTlsServer::ipBaseURL() const {
    return "https://127.0.0.1:" + std::to_string(port_);
}

std::vector<TestTlsServer::Request> TestTlsServer::requests() const {
    // Returns a copy, which later requests do not change. A request is logged before its handler
    // runs, so it can appear here while still unanswered.
    std::lock_guard lock(mutex_);
    return log_;
}

std::size_t TestTlsServer::requestCount() const {
    std::lock_guard lock(mutex_);
    return log_.size();
}

} // namespace vandrel::test
