/*
 * Hashes with SHA-256 and verifies Ed25519 signatures through OpenSSL's EVP interface. A streaming
 * hash is created, updated as often as needed and finished once; its digest context sits behind a
 * pointer that moves with the object, so a moved-from hash refuses further calls. The one-shot
 * functions do without that object. Set-up and hashing failures become exceptions, while a
 * signature that does not verify is an ordinary false.
 */
#include "support/Crypto.h"

#include <stdexcept>
#include <string>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "support/Codec.h"

namespace vandrel {

// Sole owner of the digest context. Copying is deleted because two copies would free the same
// context twice.
struct Sha256::Impl {
    EVP_MD_CTX* context = nullptr;
    bool finished = false;

    Impl() : context(EVP_MD_CTX_new()) {
        if (!context) throw std::runtime_error("SHA-256: cannot allocate a digest context");
        if (EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1) {
            // The destructor does not run when the constructor throws, so the context must be
            // freed here.
            EVP_MD_CTX_free(context);
            throw std::runtime_error("SHA-256: cannot initialise the digest");
        }
    }
    ~Impl() { EVP_MD_CTX_free(context); }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {}
// Defaulted here, where Impl is complete: unique_ptr needs the full type to delete it.
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(const void* data, std::size_t size) {
    if (!impl_ || impl_->finished) throw std::logic_error("SHA-256: update after finish");
    // Comes after the state check, so even an empty update throws once the hash is finished. A
    // null pointer with size zero never reaches OpenSSL.
    if (size == 0) return;
    if (EVP_DigestUpdate(impl_->context, data, size) != 1) throw std::runtime_error("SHA-256: update failed");
}

Sha256Digest Sha256::finish() {
    if (!impl_ || impl_->finished) throw std::logic_error("SHA-256: finished twice");
    Sha256Digest digest{};
    unsigned int length = 0;
    // Set before the call, so a hash whose finish failed cannot be used again either.
    impl_->finished = true;
    if (EVP_DigestFinal_ex(impl_->context, digest.data(), &length) != 1 || length != digest.size())
        throw std::runtime_error("SHA-256: finish failed");
    return digest;
}

std::string Sha256::finishHex() {
    const auto digest = finish();
    return hexEncode(digest.data(), digest.size());
}

void initializeCryptoLibrary() {
    if (OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, nullptr) != 1)
        throw std::runtime_error("crypto library set-up failed");
}

Sha256Digest sha256(const void* data, std::size_t size) {
    Sha256Digest digest{};
    unsigned int length = 0;
    // An empty input may come with a null pointer; EVP wants a valid one.
    static const unsigned char empty = 0;
    if (EVP_Digest(size ? data : &empty, size, digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
        length != digest.size())
        throw std::runtime_error("SHA-256 failed");
    return digest;
}

Sha256Digest sha256(std::string_view data) { return sha256(data.data(), data.size()); }

std::string sha256Hex(std::string_view data) {
    const auto digest = sha256(data);
    return hexEncode(digest.data(), digest.size());
}

bool verifyEd25519(std::span<const std::uint8_t> publicKey, std::span<const std::uint8_t> message,
                   std::span<const std::uint8_t> signature) {
    constexpr std::size_t kKeyBytes = 32;
    constexpr std::size_t kSignatureBytes = 64;
    // The key is judged before the signature: an unusable key throws even if the signature has the
    // wrong length too.
    if (publicKey.size() != kKeyBytes)
        throw SignatureKeyError("Ключ подписи Ed25519 должен содержать 32 байта, получено " +
                                std::to_string(publicKey.size()) + ".");
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey.data(), publicKey.size()), EVP_PKEY_free);
    if (!key) throw SignatureKeyError("Ключ подписи Ed25519 не принят библиотекой подписи.");
    if (signature.size() != kSignatureBytes) return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // No digest type is given, because Ed25519 does its own hashing and takes the whole message in
    // a single call.
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        throw std::runtime_error("Ed25519: cannot set up the verification");
    static const std::uint8_t empty = 0;
    // Only 1 means verified; zero and negative error results both become false.
    return EVP_DigestVerify(context.get(), signature.data(), signature.size(),
                            message.empty() ? &empty : message.data(), message.size()) == 1;
}

}  // namespace vandrel
