// Runs the fake cloud server on its own, serving a local folder, for benchmarks and
// command-line runs against loopback:
//   vandrel_fake_cloud --folder DIR [--root /Cloud] [--port N] [--token T] [--app-key K]
// Prints the environment settings that point the program at it, then serves until
// interrupted.
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>

#include <unistd.h>

#include "support/FakeCloudServer.h"

int main(int argc, char** argv) {
    std::string folder, root = "/", token = "fake-access-token", appKey = "fakeappkey1";
    int port = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string key = argv[i], value = argv[i + 1];
        if (key == "--folder") folder = value;
        else if (key == "--root") root = value;
        else if (key == "--port") port = std::atoi(value.c_str());
        else if (key == "--token") token = value;
        else if (key == "--app-key") appKey = value;
        else {
            std::cerr << "unknown option " << key << "\n";
            return 2;
        }
    }
    if (folder.empty()) {
        std::cerr << "usage: vandrel_fake_cloud --folder DIR [--root /Cloud] [--port N] [--token T] [--app-key K]\n";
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
    server.addTreeFromFolder(folder, root);

    std::string url = server.baseURL();
    std::cout << "VANDREL_DROPBOX_API_URL=" << url << "\nVANDREL_DROPBOX_CONTENT_URL=" << url
              << "\nVANDREL_DROPBOX_OAUTH_URL=" << url << "\naccess token: " << token << std::endl;
    int received = 0;
    sigwait(&signals, &received);
    return 0;
}
