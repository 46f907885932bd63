/*
 * Wires one engine run to objects that the test can inspect afterwards. The constructor prepares
 * paths and content, parts() hands the source, journal and probe to an engine, and run() starts
 * the transfer with check() as its destination check. Journal, recorded calls and files belong to
 * the fixture, so they carry over from one run to the next, which lets a test continue an
 * interrupted transfer.
 */
#pragma once
// A fixture for the range transfer engine: a destination folder in a temporary folder, a
// file of a few MiB served by a scripted source, an in-memory journal, a recording
// destination check and a recording playability probe.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "InMemoryTransferJournal.h"
#include "ScriptedRangeSource.h"
#include "TransferTestSupport.h"
#include "support/TempDir.h"
#include "transfer/RangeTransferEngine.h"

namespace vandrel::test {


// Runs `body` and returns the exception it throws as E (fails the test otherwise).
template <class E, class F>
E thrownBy(F&& body) {
    try {
        body();
    } catch (const E& error) {
        // Returned by value as E, so E must be copyable and a more derived exception loses its
        // extra part.
        return error;
    } catch (const std::exception& other) {
        ADD_FAILURE() << "unexpected exception: " << other.what();
        throw;
    }
    ADD_FAILURE() << "nothing was thrown";
    // A failed expectation does not leave the function and there is no E to return, so throwing is
    // the way out.
    throw std::runtime_error("nothing was thrown");
}

struct DestinationFull : std::runtime_error {
    DestinationFull() : std::runtime_error("destination full") {}
};

class RangeEngineTest : public ::testing::Test {
protected:
    RangeEngineTest()
        : root(dir.path() / "Archive"),
          folder(root / "2024" / "2024-05-01 Свадьба" / "Камера A"),
          finalPath(folder / "a.mov"),
          partialPath(folder / "a.mov.partial"),
          content(pseudoRandomBytes(static_cast<std::size_t>(3 * kMiB + 5))),
          file(identityOf(content)),
          source(content, file) {}

    RangeTransferEngine::Parts parts(std::int64_t chunk = kMiB) {
        RangeTransferEngine::Parts p;
        p.networkChunkSize = chunk;
        // The engine gets plain pointers into the fixture, which therefore has to outlive it.
        p.transport = &source;
        p.journal = &journal;
        p.playabilityProbe = [this](const std::filesystem::path& file) {
            // Recorded before the hook runs, so a probe that throws is still listed.
            probed.push_back(file);
            if (probe) probe(file);
        };
        return p;
    }

    DestinationCheck check() {
        return [this](std::int64_t bytes) {
            // Recorded first, which makes failCheckAtCall count from 1: with 2, the second call is
            // listed and then throws. Later calls pass again, and the count continues across runs.
            checks.push_back(bytes);
            if (failCheckAtCall && static_cast<int>(checks.size()) == *failCheckAtCall) throw DestinationFull();
        };
    }

    std::filesystem::path run(RangeTransferEngine& engine, bool deferVerification = false,
                              std::optional<std::filesystem::path> searchFolder = std::nullopt) {
        // An omitted search folder becomes the archive root, so the engine never gets an empty one
        // through this helper.
        if (!searchFolder) searchFolder = root;
        return engine.transfer(file, partialPath, finalPath, searchFolder, deferVerification, check());
    }
    std::filesystem::path run(bool deferVerification = false, std::int64_t chunk = kMiB) {
        // A new engine for each call, so whatever a second run knows of the first comes from the
        // journal and the files.
        RangeTransferEngine engine(parts(chunk));
        return run(engine, deferVerification);
    }

    // The partial file as an earlier attempt would have left it.
    void leavePartial(const std::filesystem::path& path, const std::string& bytes) { writeFile(path, bytes); }
    std::string prefix(std::int64_t n) const { return content.substr(0, static_cast<std::size_t>(n)); }
    static std::int64_t sizeOf(const std::filesystem::path& path) {
        return static_cast<std::int64_t>(std::filesystem::file_size(path));
    }

    // Initialisation follows this order: the paths are built from the temporary folder, the
    // identity from the content, and the source from both. Moving a member up could make it read
    // one that is not built yet.
    TempDir dir;
    std::filesystem::path root;
    std::filesystem::path folder;
    std::filesystem::path finalPath;
    std::filesystem::path partialPath;
    std::string content;
    RemoteFileIdentity file;
    FullInMemoryJournal journal;
    ScriptedRangeSource source;
    std::vector<std::int64_t> checks;
    std::optional<int> failCheckAtCall;
    std::vector<std::filesystem::path> probed;
    std::function<void(const std::filesystem::path&)> probe;
};

}  // namespace vandrel::test
