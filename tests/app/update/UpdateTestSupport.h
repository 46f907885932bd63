#pragma once
// Update feed fixtures: an Ed25519 key pair made at test time that signs manifests the way
// the maker's feed does, and manifest texts built from fields.
#include <openssl/evp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "app/update/UpdateInstallerError.h"
#include "model/UpdateRecords.h"
#include "support/Codec.h"
#include "support/Json.h"

namespace vandrel::test {

class TestSigningKey {
public:
    TestSigningKey() : key_(nullptr, EVP_PKEY_free) {
        std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
            EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), EVP_PKEY_CTX_free);
        EVP_PKEY* made = nullptr;
        if (!context || EVP_PKEY_keygen_init(context.get()) != 1 || EVP_PKEY_keygen(context.get(), &made) != 1)
            throw std::runtime_error("cannot make an Ed25519 key");
        key_.reset(made);
    }

    std::string publicKeyBase64() const {
        unsigned char raw[32];
        std::size_t size = sizeof raw;
        if (EVP_PKEY_get_raw_public_key(key_.get(), raw, &size) != 1) throw std::runtime_error("raw public key");
        return base64Encode(raw, size);
    }

    std::string signBase64(const Bytes& message) const {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        unsigned char signature[64];
        std::size_t size = sizeof signature;
        static const unsigned char empty = 0;
        if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
            EVP_DigestSign(context.get(), signature, &size, message.empty() ? &empty : message.data(),
                           message.size()) != 1)
            throw std::runtime_error("cannot sign");
        return base64Encode(signature, size);
    }

    // `manifest` with its signature field set to a valid signature by this key.
    UpdateManifest signedManifest(UpdateManifest manifest) const {
        manifest.signature = signBase64(manifest.signedMessage());
        return manifest;
    }

private:
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_;
};

inline std::string manifestText(const UpdateManifest& manifest) {
    json object = manifest;
    return object.dump();
}

// The kind of UpdateInstallerError `run` throws, or nullopt when it throws none.
template <typename Run>
std::optional<UpdateInstallerError::Kind> installerError(Run&& run) {
    try {
        run();
    } catch (const UpdateInstallerError& error) {
        return error.kind();
    }
    return std::nullopt;
}

// The identifier of a process that has ended (and been reaped).
inline pid_t finishedProcess() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

// The Info.json of a program folder.
inline std::string infoJson(const std::string& identifier, const std::string& version) {
    return "{\"identifier\":\"" + identifier + "\",\"version\":\"" + version + "\",\"build\":\"7\"}";
}

}  // namespace vandrel::test
