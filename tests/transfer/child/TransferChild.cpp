// Runs one checkpointed download against a (fake) cloud server with the queue database as
// journal, so that a test can kill it at any moment and start it again:
//   vandrel_transfer_child --server URL --token T --database FILE --root DIR
//       --file-id ID --rev REV --size N --hash HEX --cloud-path PATH
//       (--chunk BYTES | --workers 1|2)
// With --chunk the file is fetched range by range (ranges of that size); with --workers it
// goes through the streaming path with that many streams. The partial file is
// DIR/Project/<name>.partial, the final file DIR/Project/<name>, where <name> is the cloud
// path's last component; the file is verified at once (no probe). Like the archive engine,
// it first accepts a final file that is already there when its content hash matches (a run
// killed between the final move and its last journal record).
// Exit status: 0 once the verified file is at its final path (printing that path), 3 on a
// failure (its text on standard error), 2 on bad arguments.
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>

#include "cloud/DropboxClient.h"
#include "store/SQLiteStore.h"
#include "support/Numbers.h"
#include "transfer/CloudRangeTransport.h"
#include "transfer/CloudStreamingRangeTransport.h"
#include "transfer/ContentHasher.h"
#include "transfer/RangeTransferEngine.h"

int main(int argc, char** argv) {
    using namespace vandrel;
    std::map<std::string, std::string> args;
    for (int i = 1; i + 1 < argc; i += 2) args[argv[i]] = argv[i + 1];
    for (const char* key :
         {"--server", "--token", "--database", "--root", "--file-id", "--rev", "--size", "--hash", "--cloud-path"}) {
        if (!args.count(key)) {
            std::cerr << "missing " << key << "\n";
            return 2;
        }
    }
    const bool streaming = args.count("--workers") != 0;
    if (streaming == (args.count("--chunk") != 0)) {
        std::cerr << "give exactly one of --chunk and --workers\n";
        return 2;
    }
    const auto size = numbers::parseInt(args["--size"]);
    const auto chunkOrWorkers = numbers::parseInt(args[streaming ? "--workers" : "--chunk"]);
    if (!size || !chunkOrWorkers) {
        std::cerr << "bad --size, --chunk or --workers\n";
        return 2;
    }

    try {
        RemoteFileIdentity file;
        file.id = args["--file-id"];
        file.rev = args["--rev"];
        file.size = *size;
        file.contentHash = args["--hash"];
        file.path = args["--cloud-path"];

        SQLiteStore store{std::filesystem::path(args["--database"])};
        store.migrate();

        DropboxClientOptions options;
        options.endpoints = DropboxEndpoints::allAt(args["--server"]);
        const std::string token = args["--token"];
        auto client = std::make_shared<DropboxClient>([token] { return token; }, nullptr, options);
        std::unique_ptr<CloudRangeTransport> transport;
        RangeTransferEngine::Parts parts;
        if (streaming) {
            transport = std::make_unique<CloudStreamingRangeTransport>(client);
            parts.networkPrefetchWorkers = static_cast<int>(*chunkOrWorkers);
        } else {
            transport = std::make_unique<CloudRangeTransport>(client);
            parts.networkChunkSize = *chunkOrWorkers;
        }
        parts.transport = transport.get();
        parts.journal = &store;
        parts.playabilityProbe = [](const std::filesystem::path&) {};
        RangeTransferEngine engine(parts);

        const std::filesystem::path root = args["--root"];
        const std::string name = std::filesystem::path(file.path).filename().string();
        const std::filesystem::path finalPath = root / "Project" / name;
        const std::filesystem::path partialPath = root / "Project" / (name + ".partial");
        if (std::filesystem::exists(finalPath)) {
            if (contentHash(finalPath) != file.contentHash) {
                std::cerr << "final file differs from the cloud's content hash" << std::endl;
                return 3;
            }
            std::cout << finalPath.string() << std::endl;
            return 0;
        }
        const std::filesystem::path result =
            engine.transfer(file, partialPath, finalPath, root, false, [](std::int64_t) {});
        std::cout << result.string() << std::endl;
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "transfer failed: " << error.what() << std::endl;
        return 3;
    }
}
