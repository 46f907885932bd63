/*
 * Pins down how JSON becomes entries and file requests, how they turn back into JSON, and which
 * entries count as folders. Decoding is strict about the values it knows: a wrong type, a bad date
 * or an impossible number or hash fails the whole record with JsonError, while an absent or null
 * optional field stays unset and an unknown key is ignored. Folder conversion works on a decoded
 * entry and answers with nothing, not an exception, when the entry does not fit.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "cloud/DropboxClient.h"
#include "model/DropboxEntry.h"
#include "support/Json.h"

namespace vandrel {
namespace {

DropboxEntry entryFrom(const std::string& text) { return DropboxClient::decodeEntry(text); }

const std::string kHash = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

TEST(DropboxEntryDecoding, FullFileEntry) {
    DropboxEntry entry = entryFrom(R"({".tag":"file","name":"A.mov","id":"id:1","path_lower":"/p/a.mov",
        "path_display":"/P/A.mov","rev":"015a","size":12,"content_hash":")" + kHash + R"(","client_modified":"2015-05-12T15:50:38Z",
        "server_modified":"2015-05-13T00:00:00Z","is_downloadable":true,"unknown":{"x":1}})");
    EXPECT_EQ(entry.tag, "file");
    EXPECT_EQ(entry.name, "A.mov");
    EXPECT_EQ(entry.id, std::optional<std::string>("id:1"));
    EXPECT_EQ(entry.pathLower, std::optional<std::string>("/p/a.mov"));
    EXPECT_EQ(entry.pathDisplay, std::optional<std::string>("/P/A.mov"));
    EXPECT_EQ(entry.rev, std::optional<std::string>("015a"));
    EXPECT_EQ(entry.size, std::optional<std::int64_t>(12));
    EXPECT_EQ(entry.contentHash, std::optional<std::string>(kHash));
    ASSERT_TRUE(entry.clientModified);
    EXPECT_EQ(formatIso8601(*entry.clientModified), "2015-05-12T15:50:38Z");
    EXPECT_EQ(formatIso8601(*entry.serverModified), "2015-05-13T00:00:00Z");
}

TEST(DropboxEntryDecoding, TagFallsBackByRevisionAndSize) {
    // An explicit tag is kept letter for letter, so "Folder" stays as it is. Without one, or with
    // null, a record counts as a file only if both revision and size are there: null does not
    // count as a size, but 0 does.
    struct Case {
        const char* json;
        const char* tag;
    };
    const Case cases[] = {
        {R"({"name":"a","rev":"1","size":3})", "file"},  // the download result header's form
        {R"({"name":"a","rev":"1"})", "unknown"},
        {R"({"name":"a","size":3})", "unknown"},
        {R"({"name":"a"})", "unknown"},
        {R"({"name":"a","rev":"1","size":null})", "unknown"},
        {R"({".tag":"Folder","name":"a"})", "Folder"},
        {R"({".tag":null,"name":"a","rev":"1","size":0})", "file"},
    };
    for (const auto& c : cases) EXPECT_EQ(entryFrom(c.json).tag, c.tag) << c.json;
}

TEST(DropboxEntryDecoding, DeletionCarriesOnlyNameAndPaths) {
    DropboxEntry entry = entryFrom(R"({".tag":"deleted","name":"x.mov","path_lower":"/x.mov","path_display":"/X.mov"})");
    EXPECT_EQ(entry.tag, "deleted");
    // The tag is enough to accept the record; fields that a deletion lacks stay unset instead of
    // taking a default such as size 0.
    EXPECT_FALSE(entry.id || entry.rev || entry.size || entry.contentHash || entry.clientModified ||
                 entry.serverModified);
}

TEST(DropboxEntryDecoding, WrongTypesAndMissingNameFail) {
    for (const char* text : {
             R"({"name":"a","size":"12"})",                   // size as a string
             R"({"id":"id:1"})",                              // no name
             R"({"name":null})",                              // null name
             R"({"name":"a","rev":5})",                       // rev as a number
             R"({"name":"a","client_modified":"yesterday"})",  // not a date
             R"({"name":"a","server_modified":"2015-05-12T15:50:38.123Z"})",  // fractions are not the service's form
             R"(["name"])",
             "not json",
         }) {
        EXPECT_THROW(entryFrom(text), JsonError) << text;
    }
    // For an optional field null means absent, while for the required name it fails, as above.
    EXPECT_FALSE(entryFrom(R"({"name":"a","size":null})").size.has_value());
}

// Values the service never sends: a negative size would reach the capacity sums and the
// transfer's length checks, a hash of another form could never match the file's own.
TEST(DropboxEntryDecoding, ImpossibleValuesFailTheRecord) {
    // The same digits as kHash in upper case: only the lower-case form is accepted, so hashes can
    // be compared as plain text.
    const std::string upper = "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855";
    // The second size is the smallest value a 64-bit integer can hold, so it is refused for its
    // sign and not for overflow. Among the hashes, two miss the 64 digits by one on either side,
    // and the last has the right length but starts with a letter that is not hex.
    for (const std::string& text : {
             std::string(R"({"name":"a","rev":"1","size":-1})"),
             std::string(R"({"name":"a","size":-9223372036854775808})"),
             std::string(R"({"name":"a","content_hash":""})"),
             std::string(R"({"name":"a","content_hash":"ab"})"),
             R"({"name":"a","content_hash":")" + kHash + R"(0"})",           // 65 digits
             R"({"name":"a","content_hash":")" + kHash.substr(1) + R"("})",  // 63 digits
             R"({"name":"a","content_hash":")" + upper + R"("})",
             R"({"name":"a","content_hash":"g)" + kHash.substr(1) + R"("})",
         }) {
        EXPECT_THROW(entryFrom(text), JsonError) << text;
        // The plain conversion has to refuse the record too, since an entry can be decoded without
        // passing through decodeEntry.
        EXPECT_THROW(jsonutil::parse(text).get<DropboxEntry>(), JsonError) << text;
    }
    // The nearest valid values: size 0 is an empty file and passes, as does a hash of exactly 64
    // lower-case hex digits.
    EXPECT_EQ(entryFrom(R"({"name":"a","rev":"1","size":0,"content_hash":")" + kHash + R"("})").size, 0);

    for (const char* text : {R"({"id":"r","title":"t","is_open":true,"file_count":-1})",
                             R"({"id":"r","title":"t","is_open":true,"file_count":-9223372036854775808})"}) {
        EXPECT_THROW(jsonutil::parse(text).get<DropboxFileRequest>(), JsonError) << text;
    }
    EXPECT_EQ(jsonutil::parse(R"({"id":"r","title":"t","is_open":true,"file_count":0})").get<DropboxFileRequest>().fileCount,
              0);
}

TEST(DropboxEntryDecoding, EncodingRoundTrips) {
    DropboxEntry entry = entryFrom(R"({".tag":"file","name":"Свадьба.mov","id":"id:1","rev":"01","size":5,
        "client_modified":"2024-05-01T10:00:00Z"})");
    json encoded = entry;
    // Tag, name, ID, revision, size and client date make six.
    EXPECT_EQ(encoded.size(), 6u);  // absent fields are left out
    EXPECT_EQ(encoded["client_modified"], "2024-05-01T10:00:00Z");
    EXPECT_EQ(encoded.get<DropboxEntry>(), entry);
}

TEST(DropboxFileRequestDecoding, RequiredAndOptionalKeys) {
    auto request = json::parse(R"({"id":"r1","title":"Съёмка","is_open":true,"url":"u"})").get<DropboxFileRequest>();
    EXPECT_EQ(request.id, "r1");
    EXPECT_EQ(request.title, "Съёмка");
    EXPECT_TRUE(request.isOpen);
    EXPECT_FALSE(request.destination || request.fileCount);
    // The title and is_open have no default: leaving out either one fails, whereas the optional
    // keys above just stay unset.
    EXPECT_THROW(json::parse(R"({"id":"r1","title":"t"})").get<DropboxFileRequest>(), JsonError);
    EXPECT_THROW(json::parse(R"({"id":"r1","is_open":false})").get<DropboxFileRequest>(), JsonError);
    auto full = json::parse(R"({"id":"r","title":"t","is_open":false,"destination":"/D","file_count":4})")
                    .get<DropboxFileRequest>();
    EXPECT_EQ(full.destination, std::optional<std::string>("/D"));
    EXPECT_EQ(full.fileCount, std::optional<std::int64_t>(4));
    // Writing and reading again must lose neither optional key.
    json back = full;
    EXPECT_EQ(back.get<DropboxFileRequest>(), full);
}

TEST(FolderConversion, OnlyCompleteFolderEntriesConvert) {
    DropboxEntry folder = entryFrom(R"({".tag":"folder","name":"B","path_lower":"/a/b","path_display":"/A/B"})");
    auto converted = DropboxClient::sourceFolder(folder);
    ASSERT_TRUE(converted);
    EXPECT_EQ(converted->id, "/a/b");  // no id: the lower-case path stands in
    EXPECT_EQ(converted->name, "B");
    EXPECT_EQ(converted->pathDisplay, "/A/B");

    // Once an ID is there it takes precedence over the path.
    folder.id = "id:9";
    EXPECT_EQ(DropboxClient::sourceFolder(folder)->id, "id:9");
    // Each copy spoils one field of a folder that converts, so a refusal can come only from that
    // field.
    DropboxEntry noDisplay = folder;
    noDisplay.pathDisplay.reset();
    EXPECT_FALSE(DropboxClient::sourceFolder(noDisplay));
    DropboxEntry wrongCase = folder;
    wrongCase.tag = "Folder";
    EXPECT_FALSE(DropboxClient::sourceFolder(wrongCase));
    DropboxEntry file = folder;
    file.tag = "file";
    EXPECT_FALSE(DropboxClient::sourceFolder(file));
}

}  // namespace
}  // namespace vandrel
