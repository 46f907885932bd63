/*
 * Checks the content hash against a fixed digest, a second computation in the test itself and the
 * fake server's own answer. The rule is a hash of hashes: block digests are joined in order and
 * hashed once more. Feeding the hasher in pieces must give the same result as one call.
 */
#include <string>

#include <gtest/gtest.h>

#include "cloud/ContentHash.h"
#include "support/Codec.h"
#include "support/Crypto.h"
#include "support/FakeCloudServer.h"

namespace vandrel {
namespace {

// Joins the raw 32-byte digests, not their hex text, because the outer hash is taken over binary
// bytes.
std::string blockHashOf(const std::string& bytes) {
    std::string digests;
    for (std::size_t offset = 0; offset < bytes.size(); offset += kDropboxHashBlockBytes) {
        auto d = sha256(std::string_view(bytes).substr(offset, kDropboxHashBlockBytes));
        digests.append(reinterpret_cast<const char*>(d.data()), d.size());
    }
    return sha256Hex(digests);
}

TEST(DropboxContentHash, EmptyInputHashesNoBlocks) {
    EXPECT_EQ(dropboxContentHash(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(DropboxContentHash, SmallInputIsTheHashOfItsOneBlockDigest) {
    auto digest = sha256("abc");
    EXPECT_EQ(dropboxContentHash("abc"), sha256Hex(std::string_view(reinterpret_cast<const char*>(digest.data()), 32)));
}

TEST(DropboxContentHash, BlocksOfFourMiBAndIncrementalFeedingAgree) {
    // A last block that is exactly full must not add an empty extra one.
    for (std::size_t size : {kDropboxHashBlockBytes - 1, kDropboxHashBlockBytes, kDropboxHashBlockBytes + 1,
                             2 * kDropboxHashBlockBytes + 12345}) {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131) >> 3);
        std::string expected = blockHashOf(bytes);
        EXPECT_EQ(dropboxContentHash(bytes), expected) << size;

        DropboxContentHasher hasher;
        // With blocks of 4,194,304 bytes, the fifth piece of the largest input runs from 4,000,012
        // to 5,000,015 and so crosses a block boundary within one update.
        for (std::size_t offset = 0; offset < size; offset += 1'000'003)
            hasher.update(std::string_view(bytes).substr(offset, 1'000'003));
        EXPECT_EQ(hasher.bytesHashed(), static_cast<std::int64_t>(size));
        EXPECT_EQ(hasher.finishHex(), expected) << size;
    }
}

TEST(DropboxContentHash, FakeServerComputesTheSameHash) {
    test::FakeCloudServer server;
    std::string bytes(kDropboxHashBlockBytes + 7, 'z');
    server.addFile("/big.bin", bytes);
    EXPECT_EQ(server.fileContentHash("/big.bin"), dropboxContentHash(bytes));
}

}  // namespace
}  // namespace vandrel
