/*
 * Pins the exact text forms of the update and catalogue records: the message built from a
 * manifest, its JSON keys, the version text shown for a candidate, and the identity strings of
 * catalogue entries. The manifest tests start from one complete manifest and change a field or a
 * few at a time, so a failure points at the field that matters. The tests build their records by
 * value and share no state.
 */
#include "model/UpdateRecords.h"

#include <unordered_set>

#include <gtest/gtest.h>

#include "support/Json.h"

namespace vandrel {
namespace {

// Copies the bytes one for one, so a comparison sees line feeds and UTF-8 sequences exactly as
// signedMessage() made them.
std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// build and releaseNotes stay unset and the digest is in upper case; SignedMessageBytes relies on
// both.
UpdateManifest manifest() {
    UpdateManifest m;
    m.version = "1.4.0";
    m.downloadPageURL = "https://updates.example/vandrel";
    m.packageURL = "https://updates.example/vandrel-1.4.0.tar.gz";
    m.sha256 = "ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789";
    m.signature = "c2ln";
    return m;
}

TEST(UpdateManifestTest, SignedMessageBytes) {
    UpdateManifest m = manifest();
    // Version, download page, package and digest in this order, each ended by a line feed. The
    // upper-case digest comes out in lower case, so both spellings give one message.
    const std::string expected =
        "1.4.0\nhttps://updates.example/vandrel\nhttps://updates.example/vandrel-1.4.0.tar.gz\n"
        "abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789\n";
    EXPECT_EQ(text(m.signedMessage()), expected);
    // Empty notes give the same bytes as absent ones.
    m.releaseNotes = "";
    EXPECT_EQ(text(m.signedMessage()), expected);
    // Notes follow the last line feed as they are, with their inner line break and none added at
    // the end. build and signature change here too and leave the bytes alone, so they are not part
    // of the message.
    m.releaseNotes = "Исправления\nи улучшения";
    m.build = 57;
    m.signature = "other";
    EXPECT_EQ(text(m.signedMessage()), expected + "Исправления\nи улучшения");
}

TEST(UpdateManifestTest, JsonKeys) {
    const auto decoded = jsonutil::parse(R"({"version":"1.4.0","downloadPageURL":"https://u.example/p",)"
                                         R"("packageURL":"https://u.example/k","sha256":"ab","signature":"s"})")
                             .get<UpdateManifest>();
    // Both fields are optional on reading, and an absent build is left out on writing rather than
    // written as null.
    EXPECT_FALSE(decoded.build);
    EXPECT_FALSE(decoded.releaseNotes);
    EXPECT_FALSE(json(decoded).contains("build"));

    UpdateManifest full = manifest();
    full.build = 57;
    full.releaseNotes = "n";
    EXPECT_EQ(jsonutil::parse(json(full).dump()).get<UpdateManifest>(), full);

    const json base = manifest();
    // Each round removes one key from a fresh copy, so the error can come from that key alone.
    for (const char* key : {"version", "downloadPageURL", "packageURL", "sha256", "signature"}) {
        json missing = base;
        missing.erase(key);
        EXPECT_THROW(missing.get<UpdateManifest>(), std::exception) << key;
    }
    json badUrl = base;
    // Being present is not enough: an empty URL is refused, and below a build given as text is not
    // converted to a number.
    badUrl["packageURL"] = "";
    EXPECT_THROW(badUrl.get<UpdateManifest>(), std::exception);
    json badBuild = base;
    badBuild["build"] = "57";
    EXPECT_THROW(badBuild.get<UpdateManifest>(), std::exception);
}

TEST(UpdateCandidateTest, DisplayVersionAndStates) {
    UpdateCandidate c{"1.4.0", "https://u/p", "https://u/k", "ab", std::nullopt, std::nullopt};
    EXPECT_EQ(c.displayVersion(), "1.4.0");
    c.build = 57;
    EXPECT_EQ(c.displayVersion(), "1.4.0 (сборка 57)");

    const UpdateCheckState a = update_check::Available{c};
    EXPECT_EQ(a, UpdateCheckState(update_check::Available{c}));
    // Both hold the same text, so the kind of state must count in the comparison; the next line
    // shows that the content counts too.
    EXPECT_NE(UpdateCheckState(update_check::Downloading{"1.4.0"}), UpdateCheckState(update_check::Installing{"1.4.0"}));
    EXPECT_NE(UpdateCheckState(update_check::Failed{"a"}), UpdateCheckState(update_check::Failed{"b"}));
    EXPECT_EQ(UpdateCheckState(), UpdateCheckState(update_check::Idle{}));
}

TEST(LocalCatalogRecords, IdentitiesAndKinds) {
    const ArchiveCatalogEntry entry{"V", "/r", "a/b", "b", ArchiveCatalogEntry::Kind::folder, 3, 30,
                                    std::nullopt, std::nullopt, std::nullopt};
    ArchiveCatalogSearchHit hit{"V", "/r", "a/b", "b", true, 3, 30};
    EXPECT_EQ(entry.identity(), "V|/r|a/b");
    // A hit's identity is the entry's with a suffix, "d" for a folder and "f" for a file.
    EXPECT_EQ(hit.identity(), "V|/r|a/b|d");
    // rfind limited to position 0 matches at the start or not at all, which makes this a prefix
    // test.
    EXPECT_EQ(hit.identity().rfind(entry.identity() + "|", 0), 0u);
    const std::string folderID = hit.identity();
    hit.isFolder = false;
    EXPECT_EQ(hit.identity(), "V|/r|a/b|f");
    EXPECT_NE(hit.identity(), folderID);
    EXPECT_EQ((ArchiveCatalogRoot{"V", "/r", 1, 2}.identity()), "V|/r");

    EXPECT_EQ(catalogEntryKindFromRaw("folder"), ArchiveCatalogEntry::Kind::folder);
    EXPECT_EQ(catalogEntryKindFromRaw("file"), ArchiveCatalogEntry::Kind::file);
    EXPECT_FALSE(catalogEntryKindFromRaw("Folder"));

    std::unordered_set<ArchiveCatalogEntry> entries{entry};
    // The copy has the same identity() but another modification time, so it counts as a different
    // element. Inserting the unchanged entry again adds nothing, which leaves 2.
    ArchiveCatalogEntry modified = entry;
    modified.modificationTime = 1.5;
    entries.insert(modified);
    entries.insert(entry);
    EXPECT_EQ(entries.size(), 2u);
}

}  // namespace
}  // namespace vandrel
