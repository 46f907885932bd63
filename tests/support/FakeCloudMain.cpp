// Runs the fake cloud server on its own, serving a local folder and/or files of generated
// bytes, for benchmarks and command-line runs against loopback:
//   vandrel_fake_cloud [--folder DIR] [--root /Cloud] [--generated /Cloud/path:SIZE[:SEED]]...
//                      [--generated-tree /Cloud/root:FILES:PROJECTS] [--port N] [--token T] [--app-key K]
//                      [--store-token]
// Prints the environment settings that point the program at it and one line per generated
// file ("file <id> <rev> <size> <content hash> <path>"), then serves until interrupted.
// --store-token also stores a token for the server (its access token, a refresh token it
// accepts, four hours to run) as the program's cloud token in the keyring of the session,
// as a sign-in would; when the keyring already holds a cloud token it is never replaced:
// the tool says so on stderr and exits 2 without serving. Meant for a throw-away home and
// keyring.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include <unistd.h>

#include "cloud/DropboxOAuthToken.h"
#include "cloud/KeychainTokenStore.h"
#include "support/Clock.h"
#include "support/FakeCloudServer.h"

namespace {
constexpr const char* kStoredRefreshToken = "fake-cloud-refresh-token";
}  // namespace

int main(int argc, char** argv) {
    std::string folder, root = "/", token = "fake-access-token", appKey = "fakeappkey1";
    int port = 0;
    std::vector<std::string> generated;
    std::string generatedTree;
    bool storeToken = false;
    for (int i = 1; i < argc; i += 2) {
        std::string key = argv[i];
        if (key == "--store-token") {
            storeToken = true;
            --i;
            continue;
        }
        if (i + 1 >= argc) {
            std::cerr << "option " << key << " needs a value\n";
            return 2;
        }
        std::string value = argv[i + 1];
        if (key == "--folder") folder = value;
        else if (key == "--root") root = value;
        else if (key == "--generated") generated.push_back(value);
        else if (key == "--generated-tree") generatedTree = value;
        else if (key == "--port") port = std::atoi(value.c_str());
        else if (key == "--token") token = value;
        else if (key == "--app-key") appKey = value;
        else {
            std::cerr << "unknown option " << key << "\n";
            return 2;
        }
    }
    if (folder.empty() && generated.empty() && generatedTree.empty()) {
        std::cerr << "usage: vandrel_fake_cloud [--folder DIR] [--root /Cloud] [--generated /path:SIZE[:SEED]]... "
                     "[--generated-tree /root:FILES:PROJECTS] [--port N] [--token T] [--app-key K] [--store-token]\n";
        return 2;
    }
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // the server's threads inherit the mask

    vandrel::test::FakeCloudServer::Options options;
    options.port = port;
    options.accessToken = token;
    options.appKey = appKey;
    options.keepAlive = true;
    options.listPageSize = 500;
    vandrel::test::FakeCloudServer server(options);
    if (!folder.empty()) server.addTreeFromFolder(folder, root);
    if (!generatedTree.empty()) {
        // The root may hold ":"; the counts are the last two fields.
        const auto projectsColon = generatedTree.rfind(':');
        const auto filesColon = projectsColon == std::string::npos ? std::string::npos
                                                                   : generatedTree.rfind(':', projectsColon - 1);
        if (filesColon == std::string::npos) {
            std::cerr << "--generated-tree needs /root:FILES:PROJECTS\n";
            return 2;
        }
        vandrel::test::FakeCloudServer::GeneratedTree tree;
        tree.root = generatedTree.substr(0, filesColon);
        tree.files = std::atoll(generatedTree.substr(filesColon + 1, projectsColon - filesColon - 1).c_str());
        tree.projects = std::max(1LL, std::atoll(generatedTree.substr(projectsColon + 1).c_str()));
        server.setGeneratedTree(tree);
    }
    std::vector<std::string> lines;
    for (const std::string& item : generated) {
        // The path may hold ":"; size and seed are the last fields.
        std::string path = item, seedText = "0";
        auto colon = path.rfind(':');
        if (colon == std::string::npos) {
            std::cerr << "--generated needs /path:SIZE[:SEED]\n";
            return 2;
        }
        std::string sizeText = path.substr(colon + 1);
        path.resize(colon);
        colon = path.rfind(':');
        if (colon != std::string::npos && path.find_first_not_of("0123456789", colon + 1) == std::string::npos &&
            colon + 1 < path.size()) {
            seedText = sizeText;
            sizeText = path.substr(colon + 1);
            path.resize(colon);
        }
        const long long size = std::atoll(sizeText.c_str());
        const unsigned long long seed = std::strtoull(seedText.c_str(), nullptr, 10);
        const std::string id = server.addGeneratedFile(path, size, seed);
        lines.push_back("file " + id + " " + server.fileRev(path) + " " + std::to_string(size) + " " +
                        server.fileContentHash(path) + " " + path);
    }

    if (storeToken) {
        try {
            const auto keychain = vandrel::KeychainTokenStore::shared();
            if (keychain->readDropboxToken(vandrel::keychain::kTokenAccount, /*allowInteraction=*/false)) {
                std::cerr << "a cloud token is already stored in this keyring; it is left as it is\n";
                return 2;
            }
            server.addRefreshToken(kStoredRefreshToken);
            vandrel::DropboxOAuthToken stored{appKey, token, std::string(kStoredRefreshToken), std::nullopt,
                                              vandrel::Clock::system()->now() + std::chrono::hours(4)};
            keychain->storeDropboxToken(stored.encodeBytes(), vandrel::keychain::kTokenAccount);
        } catch (const std::exception& error) {
            std::cerr << "the token could not be stored: " << error.what() << "\n";
            return 2;
        }
    }

    std::string url = server.baseURL();
    std::cout << "VANDREL_DROPBOX_API_URL=" << url << "\nVANDREL_DROPBOX_CONTENT_URL=" << url
              << "\nVANDREL_DROPBOX_OAUTH_URL=" << url << "\naccess token: " << token << "\n";
    for (const auto& line : lines) std::cout << line << "\n";
    std::cout << "ready" << std::endl;
    int received = 0;
    sigwait(&signals, &received);
    return 0;
}
