// Catalog sync records: the exact bytes and SHA-256 of request bodies, and the JSON of the
// manifest. Golden hashes were computed independently of this code (Python hashlib).
#include "model/CatalogSyncRecords.h"

#include <gtest/gtest.h>

namespace vandrel {
namespace {

// The golden bytes and hashes below depend on every value here, so changing one means computing
// the hashes again. Only the sticker varies, to show a record with and without the optional
// member.
CatalogSyncManifest manifest(std::optional<std::string> sticker) {
    CatalogSyncManifest value;
    value.baseRemoteVersion = 4;
    value.volumeUUID = "0B1C-UUID";
    value.displayName = "Архив 07";
    value.stickerNumber = std::move(sticker);
    value.filesystem = "exfat";
    // The total is larger than 32 bits can hold, so a narrower integer on the way to the JSON
    // would change the golden bytes.
    value.projects = {{"2024-05-01 свадьба", "Свадьба", "2024/2024-05-01 Свадьба", 12, 123456789012,
                       "2024-05-02T10:00:00Z"}};
    return value;
}

TEST(CatalogSyncRecordsTest, ManifestGoldenBytesAndHash) {
    struct Case {
        std::optional<std::string> sticker;
        const char* bytes;
        const char* sha256;
    };
    const Case cases[] = {
        {"07 RAW PHOTOS",
         R"({"baseRemoteVersion":4,"displayName":"Архив 07","filesystem":"exfat","projects":[{"displayName":"Свадьба","fileCount":12,"projectKey":"2024-05-01 свадьба","relativePath":"2024/2024-05-01 Свадьба","totalBytes":123456789012,"verifiedAt":"2024-05-02T10:00:00Z"}],"schemaVersion":1,"stickerNumber":"07 RAW PHOTOS","volumeUUID":"0B1C-UUID"})",
         "d6eaf3b9b68cc4251ffdc030032e972cf2d7a0f5ee818b98b5835e0a6be82218"},
        {std::nullopt,
         R"({"baseRemoteVersion":4,"displayName":"Архив 07","filesystem":"exfat","projects":[{"displayName":"Свадьба","fileCount":12,"projectKey":"2024-05-01 свадьба","relativePath":"2024/2024-05-01 Свадьба","totalBytes":123456789012,"verifiedAt":"2024-05-02T10:00:00Z"}],"schemaVersion":1,"volumeUUID":"0B1C-UUID"})",
         "630623809caeba452d50c4c07d367cb066b056f3c947557a256c9db25c53f8a2"},
    };
    for (const auto& c : cases) {
        const CatalogSyncManifest value = manifest(c.sticker);
        // The bytes are compared before the hash, so a failure shows which text changed and not
        // just that two digests differ.
        EXPECT_EQ(canonicalJSON(value), c.bytes);
        EXPECT_EQ(manifestSHA256(value), c.sha256);
        EXPECT_EQ(json::parse(canonicalJSON(value)).get<CatalogSyncManifest>(), value) << "round trip";
    }
}

TEST(CatalogSyncRecordsTest, FilesPageGoldenBytesAndHash) {
    CatalogFilesPage page;
    page.volumeUUID = "0B1C-UUID";
    page.page = 2;
    page.pageCount = 3;
    page.files = {
        {"2024/Свадьба/IMG_0001.CR3", "IMG_0001.CR3", 9007199254740993, "ab12", "2024-05-02T10:00:00Z"},
        {"2024/Свадьба/a\"b\\c.txt", "a\"b\\c.txt", 0, std::nullopt, "1970-01-01T00:00:00Z"}};
    const std::string bytes = canonicalJSON(page);
    EXPECT_EQ(
        bytes,
        R"({"files":[{"contentHash":"ab12","fileName":"IMG_0001.CR3","relativePath":"2024/Свадьба/IMG_0001.CR3","sizeBytes":9007199254740993,"verifiedAt":"2024-05-02T10:00:00Z"},{"fileName":"a\"b\\c.txt","relativePath":"2024/Свадьба/a\"b\\c.txt","sizeBytes":0,"verifiedAt":"1970-01-01T00:00:00Z"}],"page":2,"pageCount":3,"schemaVersion":1,"volumeUUID":"0B1C-UUID"})");
    EXPECT_EQ(catalogDigestHex(sha256(bytes)),
              "3f52a814507b471940a1e08b2a32310477205c2dabf9231a8fe3cec7346d8adb");
}

TEST(CatalogSyncRecordsTest, EqualManifestsGiveEqualBytesAndEmptyProjectsStayAnArray) {
    CatalogSyncManifest a = manifest("07 RAW PHOTOS");
    // Filled in the reverse order of `manifest`, to show that the bytes depend on the values
    // alone.
    CatalogSyncManifest b;
    b.projects = a.projects;
    b.filesystem = a.filesystem;
    b.stickerNumber = a.stickerNumber;
    b.displayName = a.displayName;
    b.volumeUUID = a.volumeUUID;
    b.baseRemoteVersion = a.baseRemoteVersion;
    EXPECT_EQ(canonicalJSON(a), canonicalJSON(b));
    EXPECT_NE(manifestSHA256(a), manifestSHA256(manifest(std::nullopt)));

    // Empty strings and an empty project list are still written, the list as `[]` and not null;
    // only the missing sticker is left out.
    CatalogSyncManifest empty;
    empty.volumeUUID = "V";
    EXPECT_EQ(
        canonicalJSON(empty),
        R"({"baseRemoteVersion":0,"displayName":"","filesystem":"","projects":[],"schemaVersion":1,"volumeUUID":"V"})");
}

// A Linux file name may hold bytes that are not UTF-8; the body must still be written (with
// U+FFFD for each ill-formed sequence), or that one name would block every later upload.
TEST(CatalogSyncRecordsTest, InvalidUtf8IsWrittenAsReplacementCharacters) {
    struct Case {
        std::string name;
        std::string written;
    };
    // The first literal is split because `\xFFb` would be read as one longer hex escape. The
    // number of marks depends on the damage: a cut sequence gives one, while the three bytes of a
    // surrogate give three. Valid text passes through unchanged.
    const Case cases[] = {
        {"a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},                                                    // a stray byte
        {"\xD0", "\xEF\xBF\xBD"},                                 // a cut two-byte sequence
        {"x\xC0\xAFy", "x\xEF\xBF\xBD\xEF\xBF\xBDy"},             // an overlong "/" (two bytes, two marks)
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // a surrogate
        {"ok/Ёж", "ok/Ёж"},
    };
    for (const auto& c : cases) {
        CatalogSyncManifest value = manifest(std::nullopt);
        value.projects[0].relativePath = c.name;
        std::string bytes;
        // By default the JSON library throws when it dumps ill-formed UTF-8, so `canonicalJSON`
        // has to ask for replacement.
        ASSERT_NO_THROW(bytes = canonicalJSON(value)) << c.written;
        EXPECT_NE(bytes.find("\"relativePath\":\"" + c.written + "\""), std::string::npos) << bytes;
        // The hash is taken over the repaired bytes, the same ones that make up the body, so the
        // two cannot disagree.
        EXPECT_EQ(manifestSHA256(value), catalogDigestHex(sha256(bytes)));
    }
    CatalogFilesPage page;
    page.files = {{"dir\x80/f", "f\x80", 1, std::nullopt, "1970-01-01T00:00:00Z"}};
    EXPECT_NE(canonicalJSON(page).find("\"fileName\":\"f\xEF\xBF\xBD\""), std::string::npos);
}

TEST(CatalogSyncRecordsTest, ManifestDecodingIsStrictAboutTypes) {
    const json good = json::parse(canonicalJSON(manifest("07 RAW PHOTOS")));
    // `stickerNumber` is not in this list because it is the optional member; its null case is
    // checked at the end.
    for (const char* key :
         {"schemaVersion", "baseRemoteVersion", "volumeUUID", "displayName", "filesystem", "projects"}) {
        json missing = good;
        missing.erase(key);
        EXPECT_THROW(missing.get<CatalogSyncManifest>(), JsonError) << key;
    }
    json fraction = good;
    // A plain conversion to an integer would cut 4.5 down to 4 without an error, so the decoder
    // has to check the number's type itself.
    fraction["baseRemoteVersion"] = 4.5;
    EXPECT_THROW(fraction.get<CatalogSyncManifest>(), JsonError);
    json nullSticker = good;
    nullSticker["stickerNumber"] = nullptr;
    EXPECT_EQ(nullSticker.get<CatalogSyncManifest>().stickerNumber, std::nullopt);
}

} // namespace
} // namespace vandrel
