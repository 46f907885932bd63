// The update package download (UpdateService::downloadPackage: streamed into the staging
// folder and hashed on the way) against the same bytes fetched by
// `curl --cacert <ca> -o <file> <url>` followed by `sha256sum <file>`, from one loopback TLS
// server in this process; and the peak memory growth of the download, measured in a fresh
// process (this program started again with --measure) at each size.
//
//   vandrel_update_download_bench [size MiB ...]    (default: 64 1024; three runs each)
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "update/UpdateService.h"
#include "support/ChildProcess.h"
#include "support/Crypto.h"
#include "support/TempDir.h"
#include "support/TestTlsServer.h"

namespace {

using namespace vandrel;
namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

// Deterministic bytes: every 8-byte word is its own index, mixed.
void pattern(std::uint64_t offset, char* buffer, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint64_t at = offset + i;
        std::uint64_t word = (at / 8) * 0x9E3779B97F4A7C15ull;
        buffer[i] = static_cast<char>(word >> ((at % 8) * 8));
    }
}

std::string patternSha256(std::uint64_t size) {
    Sha256 hash;
    std::vector<char> buffer(1 << 20);
    for (std::uint64_t offset = 0; offset < size; offset += buffer.size()) {
        const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - offset));
        pattern(offset, buffer.data(), piece);
        hash.update(buffer.data(), piece);
    }
    return hash.finishHex();
}

// Runs a program to its end with its output in `output`; its exit status, or -1.
int run(const std::vector<std::string>& argv, const fs::path& output) {
    test::ChildProcess child(argv, output);
    const auto status = child.wait(std::chrono::hours(1));
    return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

std::int64_t peakRssKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::atoll(line.c_str() + 6);
    return -1;
}

UpdateService makeService(const std::string& ca, const fs::path& staging) {
    UpdateService::Configuration configuration;
    configuration.allowedHost = "localhost";
    configuration.stagingFolder = staging;
    return UpdateService(std::make_shared<HttpSession>(HttpSession::Options{ca}), configuration);
}

// --measure <url> <ca> <sha256> <staging>: one download in a fresh process; prints the
// peak resident growth in KiB.
int measure(char** argv) {
    const auto service = makeService(argv[3], argv[5]);
    const UpdateCandidate candidate{"9.9.9", argv[2], argv[2], argv[4], std::nullopt, std::nullopt};
    // Warm the TLS and HTTP machinery with a refused download (404), so growth is the transfer's.
    try {
        service.downloadPackage(UpdateCandidate{"9.9.8", argv[2], std::string(argv[2]) + "-missing", argv[4],
                                                std::nullopt, std::nullopt});
    } catch (const std::exception&) {
    }
    const std::int64_t before = peakRssKiB();
    service.downloadPackage(candidate);
    std::printf("%lld\n", static_cast<long long>(peakRssKiB() - before));
    return 0;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::string(argv[1]) == "--measure") return measure(argv);
    std::vector<std::uint64_t> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::strtoull(argv[i], nullptr, 10) << 20);
    if (sizes.empty()) sizes = {64ull << 20, 1024ull << 20};

    test::TempDir dir;
    test::TestTlsServer server(dir / "tls");
    const std::string ca = server.caFile().string();
    std::printf("size_MiB service_s curl_sha256sum_s ratio_percent peak_rss_growth_KiB\n");
    for (const std::uint64_t size : sizes) {
        server.setHandler([size](const test::TestTlsServer::Request& request) {
            test::TestTlsServer::Reply reply;
            if (request.path != "/Vandrel.zip") return test::TestTlsServer::Reply{404, {}, "missing", "text/plain"};
            reply.generate = pattern;
            reply.generatedSize = size;
            reply.contentType = "application/zip";
            return reply;
        });
        const std::string url = server.baseURL() + "/Vandrel.zip";
        const std::string sha = patternSha256(size);
        const fs::path staging = dir / "staging";
        const auto service = makeService(ca, staging);
        const UpdateCandidate candidate{"9.9.9", url, url, sha, std::nullopt, std::nullopt};
        std::vector<double> ours;
        std::vector<double> theirs;
        for (int round = 0; round < 3; ++round) {
            auto start = SteadyClock::now();
            service.downloadPackage(candidate);
            ours.push_back(std::chrono::duration<double>(SteadyClock::now() - start).count());
            fs::remove_all(staging);

            const std::string file = (dir / "curl.zip").string();
            start = SteadyClock::now();
            if (run({"/usr/bin/curl", "--silent", "--fail", "--cacert", ca, "-o", file, url}, dir / "curl.out") != 0 ||
                run({"/usr/bin/sha256sum", file}, dir / "sha256sum.out") != 0) {
                std::fprintf(stderr, "curl or sha256sum failed\n");
                return 1;
            }
            theirs.push_back(std::chrono::duration<double>(SteadyClock::now() - start).count());
            fs::remove(file);
        }
        // Peak memory growth in a fresh process.
        const fs::path output = dir / "rss.txt";
        fs::remove(output);
        long long growth = -1;
        if (run({fs::read_symlink("/proc/self/exe").string(), "--measure", url, ca, sha, (dir / "measure").string()},
                output) == 0)
            std::ifstream(output) >> growth;
        fs::remove_all(dir / "measure");
        const double a = median(ours);
        const double b = median(theirs);
        std::printf("%llu %.3f %.3f %.1f %lld\n", static_cast<unsigned long long>(size >> 20), a, b, 100.0 * b / a,
                    growth);
        std::fflush(stdout);
    }
    return 0;
}
