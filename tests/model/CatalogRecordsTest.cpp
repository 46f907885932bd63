/*
 * Checks how catalog records are read from and written to JSON, and how two of them behave as keys
 * of a hash set. Most tests parse literal JSON text, compare the fields, and then feed broken
 * variants that have to throw. The recurring rule is that an optional member may be absent or
 * null, while a required one must be present with the right type. Round trips go through `dump`
 * and `parse`, so the written text is covered as well as the in-memory value.
 */
#include "model/CatalogRecords.h"

#include <unordered_set>

#include <gtest/gtest.h>

#include "support/Json.h"

namespace vandrel {
namespace {

// In this record both counts are JSON strings; a number in their place is refused, as one of the
// bad texts below shows.
constexpr const char* kProject =
    R"({"name":"Wedding","relativePath":"RAW/Wedding","fileCount":"12","totalBytes":"3400","verifiedAt":"2025-03-01"})";

TEST(CatalogRecordsJson, VolumeOptionalsAndRequiredKeys) {
    // Left without its closing brace so that each case can append members before closing the
    // object.
    const std::string base = std::string(R"({"volumeUUID":"U","displayName":"Disk","retired":false,"projects":[)") +
                             kProject + "]";
    // An absent key and an explicit null have to give the same empty optional.
    for (const std::string& extra : {std::string(), std::string(R"(,"stickerNumber":null,"filesystem":null)")}) {
        const auto v = jsonutil::parse(base + extra + "}").get<SharedCatalogVolume>();
        EXPECT_FALSE(v.stickerNumber);
        EXPECT_FALSE(v.filesystem);
        ASSERT_EQ(v.projects.size(), 1u);
        EXPECT_EQ(v.projects[0].fileCount, "12");
        EXPECT_EQ(v.projects[0].totalBytes, "3400");
    }
    // The unknown key `extra` is ignored, so a sender may add members without breaking this
    // reader.
    const auto full = jsonutil::parse(base + R"(,"stickerNumber":"7 photo","filesystem":"exfat","extra":1})")
                          .get<SharedCatalogVolume>();
    EXPECT_EQ(full.stickerNumber, "7 photo");
    EXPECT_EQ(jsonutil::parse(json(full).dump()).get<SharedCatalogVolume>(), full);

    const std::vector<std::string> bad{
        std::string(R"({"volumeUUID":"U","displayName":"Disk","projects":[]})"),                 // no retired
        std::string(R"({"volumeUUID":"U","displayName":"Disk","retired":false})"),              // no projects
        std::string(R"({"volumeUUID":"U","displayName":"Disk","retired":"no","projects":[]})"),  // wrong type
        std::string(R"({"volumeUUID":"U","displayName":"Disk","retired":false,"projects":[)") +
            R"({"name":"W","relativePath":"W","fileCount":12,"totalBytes":"1","verifiedAt":"t"}]})",  // number count
        std::string(R"({"volumeUUID":"U","displayName":"Disk","retired":false,"projects":[)") +
            R"({"name":"W","relativePath":"W","fileCount":"1","totalBytes":"1"}]})",  // no verifiedAt
    };
    for (const auto& text : bad) EXPECT_THROW(jsonutil::parse(text).get<SharedCatalogVolume>(), std::exception) << text;

    // A failing volume fails the whole list.
    EXPECT_THROW(jsonutil::parse("[" + base + "}," + bad[0] + "]").get<std::vector<SharedCatalogVolume>>(),
                 std::exception);
}

TEST(CatalogRecordsJson, TreeEntriesFeaturesAndFilePayloads) {
    // Tree entries carry their counts as numbers, the reverse of the project record above, and
    // here `verifiedAt` may be missing.
    const auto entry =
        jsonutil::parse(R"({"kind":"folder","name":"2024","fileCount":3,"totalBytes":10})").get<RemoteTreeEntry>();
    EXPECT_FALSE(entry.verifiedAt);
    EXPECT_EQ(entry.identity(), "folder|2024");
    EXPECT_TRUE(entry.isFolder());
    EXPECT_THROW(jsonutil::parse(R"({"kind":"file","name":"a","fileCount":"3","totalBytes":10})").get<RemoteTreeEntry>(),
                 std::exception);

    EXPECT_TRUE(jsonutil::parse(R"({"diskFolderRename":true})").get<CatalogFeatures>().diskFolderRename);
    // The flag is required: an empty object throws instead of reading as false.
    EXPECT_THROW(jsonutil::parse(R"({})").get<CatalogFeatures>(), std::exception);

    CatalogFilePayload file{"RAW/a.mov", "a.mov", 42, std::nullopt, "1970-01-01T00:00:00Z"};
    // Without a hash the key is left out; once one is set, it is written as it stands.
    json written = file;
    EXPECT_FALSE(written.contains("contentHash"));
    EXPECT_EQ(written.at("verifiedAt"), "1970-01-01T00:00:00Z");
    file.contentHash = std::string(64, 'a');
    written = file;
    EXPECT_EQ(written.at("contentHash"), std::string(64, 'a'));

    CatalogFilesPage page;
    page.volumeUUID = "U";
    page.page = 2;
    page.pageCount = 3;
    page.files = {file};
    const json pageJson = page;
    // The test never sets the version, so the 1 comes from the record's own default.
    EXPECT_EQ(pageJson.at("schemaVersion"), 1);
    const auto back = jsonutil::parse(pageJson.dump()).get<CatalogFilesPage>();
    EXPECT_EQ(back.files, page.files);
    EXPECT_EQ(back.page, 2);
}

TEST(DropboxAccountIdentityTest, JsonFormAndDisplayLabel) {
    struct Case {
        const char* text;
        std::optional<std::string> email, displayName;
        std::string label;
    };
    // The label is the email unless that is absent or empty, then the display name, and last the
    // account id. An email of one space counts as present because nothing is trimmed. A `name`
    // that is null or lacks `display_name` reads as no name.
    const std::vector<Case> cases{
        {R"({"account_id":"dbid:1","email":"a@b.c","name":{"display_name":"Anna"}})", "a@b.c", "Anna", "a@b.c"},
        {R"({"account_id":"dbid:1","email":"","name":{"display_name":"Anna"}})", "", "Anna", "Anna"},
        {R"({"account_id":"dbid:1","email":"a@b.c","name":{"given_name":"A"}})", "a@b.c", std::nullopt, "a@b.c"},
        {R"({"account_id":"dbid:1","name":{"given_name":"A"}})", std::nullopt, std::nullopt, "dbid:1"},
        {R"({"account_id":"dbid:1","email":"","name":null})", "", std::nullopt, "dbid:1"},
        {R"({"account_id":"dbid:1","email":" "})", " ", std::nullopt, " "},
    };
    for (const auto& c : cases) {
        const auto identity = jsonutil::parse(c.text).get<DropboxAccountIdentity>();
        EXPECT_EQ(identity.email, c.email) << c.text;
        EXPECT_EQ(identity.displayName, c.displayName) << c.text;
        EXPECT_EQ(identity.displayLabel(), c.label) << c.text;
    }
    // The account id is the one required member, as the label falls back on it.
    EXPECT_THROW(jsonutil::parse(R"({"email":"a@b.c"})").get<DropboxAccountIdentity>(), std::exception);

    const DropboxAccountIdentity noName{"id", "e", std::nullopt};
    // The whole `name` object is dropped when there is no display name, so no empty object is
    // written.
    EXPECT_FALSE(json(noName).contains("name"));
    const DropboxAccountIdentity named{"id", std::nullopt, "N"};
    EXPECT_EQ(json(named).at("name"), json({{"display_name", "N"}}));
    EXPECT_EQ(jsonutil::parse(json(named).dump()).get<DropboxAccountIdentity>(), named);
}

TEST(CatalogRecordsHashing, AbsentAndEmptyDiffer) {
    // Equality must tell a missing email from an empty one, or the set would merge the two
    // identities.
    std::unordered_set<DropboxAccountIdentity> identities{{"id", std::nullopt, std::nullopt}, {"id", "", std::nullopt}};
    EXPECT_EQ(identities.size(), 2u);
    std::unordered_set<SharedCatalogVolume> volumes;
    SharedCatalogVolume v;
    v.volumeUUID = "U";
    volumes.insert(v);
    v.stickerNumber = "";
    volumes.insert(v);
    // Inserting the same value again must leave the size at 2, which needs equal volumes to have
    // equal hashes.
    volumes.insert(v);
    EXPECT_EQ(volumes.size(), 2u);
}

}  // namespace
}  // namespace vandrel
