#pragma once
// Update feed fixtures: an Ed25519 key pair made at test time that signs manifests the way
// the maker's feed does, and manifest texts built from fields; program folders and the
// packages made of them.
#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "update/UpdateInstallerError.h"
#include "model/UpdateRecords.h"
#include "support/Codec.h"
#include "support/Json.h"
#include "support/TempDir.h"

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

// A program folder whose bin/vandrel is `executable` (hard-linked where possible).
inline void makeProgramFolder(const std::filesystem::path& folder, const std::filesystem::path& executable,
                              const std::string& identifier, const std::string& version) {
    namespace fs = std::filesystem;
    fs::create_directories(folder / "bin");
    std::error_code linked;
    fs::create_hard_link(executable, folder / "bin" / "vandrel", linked);
    if (linked) fs::copy_file(executable, folder / "bin" / "vandrel", fs::copy_options::overwrite_existing);
    writeFile(folder / "Info.json", infoJson(identifier, version));
}

// Zips `folder` as "<prefix>/..." entries (stored, not compressed; symbolic links as links).
inline void zipFolder(const std::filesystem::path& folder, const std::string& prefix, const std::filesystem::path& zip) {
    namespace fs = std::filesystem;
    archive* writer = archive_write_new();
    archive_write_set_format_zip(writer);
    archive_write_zip_set_compression_store(writer);
    archive_write_open_filename(writer, zip.c_str());
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = prefix + "/" + it->path().lexically_relative(folder).string();
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, name.c_str());
        if (it->is_symlink()) {
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_perm(entry, 0777);
            archive_entry_set_symlink(entry, fs::read_symlink(it->path()).c_str());
            archive_write_header(writer, entry);
            archive_entry_free(entry);
            continue;
        }
        const bool directory = it->is_directory();
        archive_entry_set_filetype(entry, directory ? AE_IFDIR : AE_IFREG);
        archive_entry_set_perm(entry, static_cast<unsigned>(it->status().permissions()) & 0777);
        std::string content;
        if (!directory) content = readFile(it->path());
        archive_entry_set_size(entry, directory ? 0 : la_int64_t(content.size()));
        archive_write_header(writer, entry);
        if (!directory) archive_write_data(writer, content.data(), content.size());
        archive_entry_free(entry);
    }
    archive_write_close(writer);
    archive_write_free(writer);
}

}  // namespace vandrel::test
