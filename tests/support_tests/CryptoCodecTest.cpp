/*
 * Checks hashing, signature verification, text encodings, random values and the cancel token
 * against published vectors, round trips and malformed input. The hex functions serve as tools for
 * the SHA-256 and Ed25519 tests, so a fault in them shows up there as well. Failure has two forms
 * that the tests keep apart: decoders return an empty optional and a bad signature returns false,
 * while an unusable key, a finished hasher or a cancelled token throws.
 */
#include <algorithm>
#include <cstring>
#include <set>
#include <regex>
#include <stop_token>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/Cancel.h"
#include "support/Codec.h"
#include "support/Crypto.h"

namespace vandrel {
namespace {

std::string toString(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Deterministic pseudo-random bytes (xorshift) so failures reproduce.
std::string pseudoRandom(std::size_t size) {
    std::string out(size, '\0');
    // The state must not be zero: shifts and xors of zero stay zero, and every byte produced would
    // be zero.
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    for (auto& c : out) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        c = char(state & 0xFF);
    }
    return out;
}

// ---- SHA-256 ----------------------------------------------------------------------------

TEST(Sha256, KnownVectors) {
    struct Case {
        std::string input;
        const char* digest;
    };
    // The lengths exercise the padding. The 56-byte message needs 56 + 1 + 8 = 65 bytes with its
    // marker and length, so it spills into a second 64-byte block. A million bytes are exactly
    // 15625 blocks, so the padding takes a block of its own.
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        // Cut short because one input is a million characters long.
        SCOPED_TRACE(c.input.substr(0, 20));
        EXPECT_EQ(sha256Hex(c.input), c.digest);
        const auto digest = sha256(c.input);
        EXPECT_EQ(hexEncode(digest.data(), digest.size()), c.digest);
        Sha256 streaming;
        streaming.update(c.input);
        EXPECT_EQ(streaming.finishHex(), c.digest);
    }
    // Zero bytes from a null pointer is the empty message.
    const auto empty = sha256(nullptr, 0);
    EXPECT_EQ(hexEncode(empty.data(), empty.size()), sha256Hex(""));
}

TEST(Sha256, StreamingInOddChunksEqualsOneShot) {
    // 3 MiB is a multiple of the 64-byte block, so the extra 17 bytes leave a partial block for
    // finish() to handle.
    const std::string data = pseudoRandom(3 * 1024 * 1024 + 17);
    const auto expected = sha256(data);
    // 63, 64 and 65 sit around the block size, where a buffer is nearly filled, exactly filled or
    // overrun by one byte.
    for (std::size_t chunk : {std::size_t(1), std::size_t(3), std::size_t(63), std::size_t(64), std::size_t(65),
                              std::size_t(4097), std::size_t(1 << 20) + 1}) {
        SCOPED_TRACE(chunk);
        Sha256 hasher;
        std::size_t offset = 0;
        std::size_t step = chunk;
        while (offset < data.size()) {
            const std::size_t n = std::min(step, data.size() - offset);
            hasher.update(data.data() + offset, n);
            // After the last chunk this pointer is one past the end, which is valid as long as
            // nothing is read through it.
            hasher.update(data.data() + offset + n, 0);  // empty updates change nothing
            offset += n;
            // The step grows by one until it reaches a multiple of 7, then restarts: from 1 it
            // runs 1, 2, up to 7 and back to 1, and from 64 it runs up to 70. 63 is itself a
            // multiple of 7, so that pass keeps a constant step.
            step = step % 7 == 0 ? chunk : step + 1;  // vary the chunk a little
        }
        EXPECT_EQ(hasher.finish(), expected);
    }
}

TEST(Sha256, MovedHasherContinuesAndFinishedHasherRefusesMore) {
    Sha256 first;
    first.update("ab");
    // The bytes already hashed must travel with the move: only "ab" followed by "c" gives the
    // digest of "abc".
    Sha256 second = std::move(first);
    second.update("c");
    EXPECT_EQ(second.finishHex(), sha256Hex("abc"));
    // Finishing closes the hasher, so later calls throw instead of returning a digest of some
    // unclear message.
    EXPECT_THROW(second.update("x"), std::logic_error);
    EXPECT_THROW(second.finish(), std::logic_error);

    Sha256 third;
    // Assigns over a hasher that already holds live state; the result must behave like a fresh
    // one.
    third = Sha256();
    EXPECT_EQ(third.finishHex(), sha256Hex(""));
}


// ---- Ed25519 ------------------------------------------------------------------------------

struct Ed25519Vector {
    const char* name;
    // This and the next two fields are hex text that the tests decode: 64 digits for a 32-byte key
    // and 128 for a 64-byte signature. The message may be empty.
    const char* publicKey;
    const char* message;
    const char* signature;
};

// RFC 8032 section 7.1, TESTs 1 to 3.
const Ed25519Vector kRfc8032Vectors[] = {
    {"TEST 1", "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe"
     "24655141438e7a100b"},
    {"TEST 2", "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302a"
     "eeb00d291612bb0c00"},
    {"TEST 3", "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed2"
     "8dc027beceea1ec40a"},
};

TEST(Ed25519, Rfc8032VectorsVerifyAndAnyFlippedBitFails) {
    for (const auto& vector : kRfc8032Vectors) {
        SCOPED_TRACE(vector.name);
        // The optional from hexDecode is dereferenced without a check, here and below, so entries
        // added to the table must be well-formed hex.
        const Bytes key = *hexDecode(vector.publicKey);
        const Bytes message = *hexDecode(vector.message);
        const Bytes signature = *hexDecode(vector.signature);
        EXPECT_TRUE(verifyEd25519(key, message, signature));
        // An Ed25519 signature is two 32-byte halves, R then S. Bits 0 and 255 are the ends of R,
        // 256 and 511 the ends of S; bit 511, for instance, is mask 0x80 in byte 63.
        for (std::size_t bit : {0u, 7u, 255u, 256u, 511u}) {
            Bytes flipped = signature;
            flipped[bit / 8] ^= std::uint8_t(1u << (bit % 8));
            EXPECT_FALSE(verifyEd25519(key, message, flipped)) << "signature bit " << bit;
        }
        // The first vector signs an empty message, which has no bit to flip, so it is changed by
        // appending a zero byte.
        Bytes otherMessage = message;
        if (otherMessage.empty())
            otherMessage.push_back(0);
        else
            otherMessage[0] ^= 1;
        EXPECT_FALSE(verifyEd25519(key, otherMessage, signature));
        Bytes otherKey = key;
        otherKey[5] ^= 0x10;
        // A changed key may no longer decode to a curve point, and then verification may throw
        // SignatureKeyError. Both that and false count as refusal; the initial true covers the
        // throwing path, so only a successful verification fails the test.
        bool refusedOrFalse = true;
        try {
            refusedOrFalse = !verifyEd25519(otherKey, message, signature);
        } catch (const SignatureKeyError&) {
        }
        EXPECT_TRUE(refusedOrFalse);
        // A signature of the wrong length is a failed verification, not an error.
        EXPECT_FALSE(verifyEd25519(key, message, Bytes(signature.begin(), signature.end() - 1)));
        EXPECT_FALSE(verifyEd25519(key, message, Bytes{}));
    }
}

TEST(Ed25519, KeyOfAnotherLengthIsRefusedByTheLibraryNotTreatedAsBadSignature) {
    const auto& vector = kRfc8032Vectors[1];
    const Bytes key = *hexDecode(vector.publicKey);
    const Bytes message = *hexDecode(vector.message);
    const Bytes signature = *hexDecode(vector.signature);
    // Lengths just below and above the right 32, plus none and double. The message and signature
    // stay genuine, so the key is the only thing left to object to.
    for (std::size_t size : {0u, 31u, 33u, 64u}) {
        Bytes resized = key;
        resized.resize(size, 0);
        EXPECT_THROW(verifyEd25519(resized, message, signature), SignatureKeyError) << size;
    }
}

// ---- base64 -----------------------------------------------------------------------------

TEST(Base64, EncodesAndDecodesRfc4648Vectors) {
    // The lengths cover every remainder modulo 3: one byte left over gives two '=', two give one,
    // none gives no padding.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : cases) {
        SCOPED_TRACE(plain);
        EXPECT_EQ(base64Encode(std::string_view(plain)), encoded);
        const auto decoded = base64Decode(encoded);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(toString(*decoded), plain);
    }
}

TEST(Base64, EveryByteValueRoundTrips) {
    Bytes all;
    for (int i = 0; i < 256; ++i) all.push_back(std::uint8_t(i));
    // 254 leaves two bytes over after groups of three, 255 none and 256 one, so each padding form
    // is met with long input.
    for (std::size_t length : {std::size_t(254), std::size_t(255), std::size_t(256)}) {
        const Bytes input(all.begin(), all.begin() + long(length));
        const auto text = base64Encode(input);
        EXPECT_EQ(text.size() % 4, 0u);
        EXPECT_EQ(base64Decode(text), input);
    }
    // The 24 bits split into 62, 62, 63, 63, the two values where the standard and URL alphabets
    // differ.
    EXPECT_EQ(base64Encode(Bytes{0xFB, 0xEF, 0xFF}), "++//");
}

TEST(Base64, StrictDecoderRefusesMalformedText) {
    // Strictness leaves a single accepted text for each byte string. In "Zh==" the 'h' is 33,
    // binary 100001, whose low four bits belong to no byte and must be zero; "Zg==" with 32 is the
    // valid form. The NUL case gives its length explicitly, since otherwise the string would end
    // after "Zm" and be refused merely for its length.
    const std::pair<std::string, const char*> cases[] = {
        {"Zg", "missing padding"},
        {"Zm8", "missing padding"},
        {"Zg=", "short padding"},
        {"Zm9v=", "length not a multiple of 4"},
        {"Zm9vY", "length not a multiple of 4"},
        {"Zm9v\n", "trailing line feed"},
        {"Zm9v\r\nYmFy", "line break inside"},
        {" Zm9v", "leading space"},
        {"Zm 9v", "space inside"},
        {"Zm\t9", "tab inside"},
        {"Zm-v", "base64url character"},
        {"Zm_v", "base64url character"},
        {"Zm9*", "foreign character"},
        {std::string("Zm\0v", 4), "NUL byte"},
        {"Zg==Zg==", "padding in the middle"},
        {"Z===", "three padding characters"},
        {"====", "padding only"},
        {"Zm9v====", "a padding-only group"},
        {"Z=g=", "padding before data"},
        {"Zh==", "non-zero trailing bits (two pads)"},
        {"Zm9=", "non-zero trailing bits (one pad)"},
        {"\xD0\x90\xD0\x91", "non-ASCII"},
    };
    for (const auto& [text, why] : cases) {
        SCOPED_TRACE(why);
        EXPECT_FALSE(base64Decode(text).has_value()) << text;
    }
    // Empty text is valid and yields a present but empty value, not a missing one.
    EXPECT_EQ(base64Decode(""), Bytes{});
}

TEST(Base64Url, UsesUrlAlphabetWithoutPadding) {
    const Bytes special{0xFB, 0xEF, 0xFF};
    EXPECT_EQ(base64UrlEncode(special.data(), special.size()), "--__");
    const std::pair<const char*, const char*> cases[] = {
        {"", ""}, {"f", "Zg"}, {"fo", "Zm8"}, {"foo", "Zm9v"}, {"foob", "Zm9vYg"},
    };
    for (const auto& [plain, encoded] : cases)
        EXPECT_EQ(base64UrlEncode(plain, std::strlen(plain)), encoded) << plain;
    // 32 random bytes (a PKCE verifier) give 43 characters from the URL alphabet.
    const auto random = randomBytes(32);
    // 32 bytes are 256 bits: 42 characters carry 252 of them and a 43rd carries the last four,
    // with no padding added.
    const auto text = base64UrlEncode(random.data(), random.size());
    EXPECT_EQ(text.size(), 43u);
    EXPECT_TRUE(std::regex_match(text, std::regex("[A-Za-z0-9_-]+")));
}

// ---- hex --------------------------------------------------------------------------------

TEST(Hex, EncodesLowerCaseAndDecodesEitherCase) {
    const Bytes bytes{0x00, 0x01, 0xAB, 0xCD, 0xEF, 0xFF};
    EXPECT_EQ(hexEncode(bytes.data(), bytes.size()), "0001abcdefff");
    // Where char is signed, 0x80 is a negative value; the encoder has to treat it as unsigned to
    // produce just "80".
    EXPECT_EQ(hexEncode(std::string_view("\x7f\x80", 2)), "7f80");
    EXPECT_EQ(hexDecode("0001abcdefff"), bytes);
    EXPECT_EQ(hexDecode("0001ABCDEFFF"), bytes);
    EXPECT_EQ(hexDecode("0001AbCdEfFf"), bytes);
    EXPECT_EQ(hexDecode(""), Bytes{});
    // "0x00", "-1", "0g" and "zz" have even length, so only the check on each character can refuse
    // them; "0" and "abc" fail on length alone.
    for (const char* bad : {"0", "abc", "0g", "zz", " 00", "00 ", "0x00", "-1"})
        EXPECT_FALSE(hexDecode(bad).has_value()) << bad;
}

// ---- random bytes and UUIDs ---------------------------------------------------------------

TEST(Random, GivesRequestedCountAndDiffers) {
    EXPECT_TRUE(randomBytes(0).empty());
    EXPECT_EQ(randomBytes(1).size(), 1u);
    EXPECT_EQ(randomBytes(100000).size(), 100000u);
    // Two honest 32-byte draws coincide with a chance of 2^-256, so equality would mean that the
    // source repeats itself.
    EXPECT_NE(randomBytes(32), randomBytes(32));
}

TEST(Uuid, IsUpperCaseVersion4AndUnique) {
    // The leading 4 of the third group is the version. The first digit of the fourth group has its
    // top two bits fixed at 10, which leaves 8, 9, A or B.
    const std::regex format("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$");
    std::set<std::string> seen;
    std::set<char> variants;
    for (int i = 0; i < 2000; ++i) {
        const auto uuid = uuidString();
        ASSERT_TRUE(std::regex_match(uuid, format)) << uuid;
        // Index 19 is the first digit of the fourth group: 8 + 4 + 4 digits and three hyphens come
        // before it.
        variants.insert(uuid[19]);
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), 2000u);
    EXPECT_EQ(variants.size(), 4u);  // all of 8, 9, A and B turn up: the variant keeps its random bits
}

// ---- cancellation -----------------------------------------------------------------------

TEST(CancelToken, EmptyNeverCancelsAndRequestedStopThrows) {
    const CancelToken empty;
    EXPECT_FALSE(empty.isCancelled());
    EXPECT_NO_THROW(empty.check());

    std::stop_source source;
    const CancelToken token(source.get_token());
    // A copy shares the stop state, so a stop requested after copying must be visible through both
    // tokens.
    const CancelToken copy = token;
    EXPECT_NO_THROW(token.check());
    source.request_stop();
    EXPECT_TRUE(copy.isCancelled());
    EXPECT_THROW(token.check(), CancelledError);
    EXPECT_TRUE(token.stopToken().stop_requested());
}

}  // namespace
}  // namespace vandrel
