#pragma once
// SHA-256 (OpenSSL EVP), streaming and one-shot, and Ed25519 signature verification.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vandrel {

using Sha256Digest = std::array<std::uint8_t, 32>;

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(const void* data, std::size_t size);
    void update(std::string_view data) { update(data.data(), data.size()); }
    // Finishes the hash; the object must not be updated afterwards.
    Sha256Digest finish();
    std::string finishHex();  // lower-case hex

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Sets the crypto library up (its configuration included) on the calling thread, once per
// process. The set-up leaves some state with the thread that runs it, which the library
// frees only for the thread that ends the process and for threads that end before it: a
// long-lived worker thread must therefore not be the first to hash. Thread-safe.
void initializeCryptoLibrary();

Sha256Digest sha256(const void* data, std::size_t size);
Sha256Digest sha256(std::string_view data);
std::string sha256Hex(std::string_view data);  // lower-case hex

// A public key the signature library refuses (an Ed25519 key is exactly 32 raw bytes).
class SignatureKeyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Verifies an Ed25519 signature (RFC 8032, pure Ed25519) of `message` under the raw 32-byte
// `publicKey`. False for a signature that does not verify, one of the wrong length included;
// throws SignatureKeyError when the key is not usable.
bool verifyEd25519(std::span<const std::uint8_t> publicKey, std::span<const std::uint8_t> message,
                   std::span<const std::uint8_t> signature);

}  // namespace vandrel
