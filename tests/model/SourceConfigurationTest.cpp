/*
 * Checks the rules for cloud folder paths and the SourceConfiguration built on them: choosing and
 * excluding folders, finding the nearest one for a path, reading current and older JSON, and the
 * fingerprint. Paths are compared through their normalised key, so many cases differ only in
 * letter case or slashes. The choice is held twice, as selectedFolders in the order chosen and as
 * sorted selectedFolderPaths; the editing calls keep both in step, while fixtures that set fields
 * directly do not. Decoding also fills derived fields, so a configuration that has been through
 * JSON can differ from the one written. The last tests compare collapseNestedFolders with a plain
 * model of its rule.
 */
#include "model/SourceConfiguration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "support/Json.h"
#include "support/TempDir.h"

namespace vandrel {
namespace {

DropboxSourceFolder folder(std::string id, std::string pathDisplay) {
    // The name is the part after the last slash, or the whole text when there is none: "/Beta"
    // gives the name "Beta" and the key "/beta".
    const auto slash = pathDisplay.find_last_of('/');
    std::string name = slash == std::string::npos ? pathDisplay : pathDisplay.substr(slash + 1);
    std::string lower = normalizeDropboxPath(pathDisplay);
    // Name and key must be computed before this line, because pathDisplay is moved from here.
    return DropboxSourceFolder{std::move(id), std::move(name), std::move(pathDisplay), std::move(lower)};
}

// Lists the path keys in the order of the references, so a comparison checks order but not the
// spelling shown to the user.
std::vector<std::string> paths(const std::vector<SourceFolderReference>& refs) {
    std::vector<std::string> out;
    for (const auto& r : refs) out.push_back(r.pathLower);
    return out;
}

SourceConfiguration roundTrip(const SourceConfiguration& config) {
    // Goes through text and not just a json value, so writing and parsing both take part. Derived
    // fields are filled on the way back; the result need not equal the input.
    return jsonutil::parse(json(config).dump()).get<SourceConfiguration>();
}

// ---- Path rules ------------------------------------------------------------------------------

TEST(CloudPathRules, PathKeys) {
    // The root's key is the empty text, however many slashes it is written with. Other keys have
    // one leading slash, none at the end and no doubled ones, and lower-casing reaches beyond
    // ASCII, as Ü shows.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"", ""},         {"/", ""},          {"///", ""},           {"Foo", "/foo"},
        {"/A//B/", "/a/b"}, {"Photos//2024/", "/photos/2024"}, {"/photos/2024", "/photos/2024"},
        {"/Ünïcode Földer/x.Y", "/ünïcode földer/x.y"},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(normalizeDropboxPath(input), expected) << input;
}

TEST(CloudPathRules, ComponentsAncestorsAndCollapse) {
    EXPECT_EQ(lowercasedPathComponents("//A/b//C/"), (std::vector<std::string>{"a", "b", "c"}));

    // Paths are compared by whole components. A plain prefix test would put "/ab" inside "/a".
    EXPECT_FALSE(isSameOrDescendantPath("/a", "/ab"));
    EXPECT_TRUE(isSameOrDescendantPath("/a", "/A/b"));
    // A folder counts as being inside itself, and a trailing slash makes no difference. The root
    // holds any path, itself included.
    EXPECT_TRUE(isSameOrDescendantPath("/a/", "/a"));
    EXPECT_TRUE(isSameOrDescendantPath("", "/anything"));
    EXPECT_TRUE(isSameOrDescendantPath("/", ""));

    // "/A" comes second in the input but is shallower, so it is sorted to the front and then
    // swallows "/a/b". The result is in depth order, not input order.
    const auto collapsed = collapseNestedFolders({folder("1", "/a/b"), folder("2", "/A"), folder("3", "/c")});
    ASSERT_EQ(collapsed.size(), 2u);
    EXPECT_EQ(collapsed[0].pathDisplay, "/A");
    EXPECT_EQ(collapsed[1].pathDisplay, "/c");

    DropboxSourceFolder root{"root", "", "", ""};
    // The root has no components and therefore sorts before both others, which then lie inside it.
    const auto withRoot = collapseNestedFolders({folder("1", "/x/y"), root, folder("2", "/z")});
    ASSERT_EQ(withRoot.size(), 1u);
    EXPECT_EQ(withRoot[0].id, "root");
}

TEST(CloudPathRules, DepthOrderIsByComponentCountThenCaseInsensitiveName) {
    // One component goes before two, although "zz" comes after "a" in the alphabet.
    EXPECT_TRUE(folderDepthOrder(folder("1", "/zz"), folder("2", "/a/b")));
    // A byte comparison would put "B" before "a" and fail here.
    EXPECT_TRUE(folderDepthOrder(folder("1", "/apple"), folder("2", "/Banana")));
    EXPECT_FALSE(folderDepthOrder(folder("1", "/Banana"), folder("2", "/apple")));
}

TEST(CloudPathRules, StoredOrdersAreRussianWhateverTheUsersLocale) {
    test::ScopedEnv locale;
    for (const char* lang : {"en_US.UTF-8", "sv_SE.UTF-8", "ru_RU.UTF-8", "C"}) {
        SCOPED_TRACE(lang);
        // Swedish is the telling case: it places ä after z, which the checks below rule out. If
        // the order followed the environment, the result would change from one pass to the next.
        locale.set("LC_ALL", lang);
        // Russian order puts Cyrillic before Latin; by code point it would be the other way round.
        EXPECT_TRUE(folderDepthOrder(folder("1", "/Альфа"), folder("2", "/Zeta")));
        EXPECT_TRUE(folderDepthOrder(folder("1", "/\u00E4"), folder("2", "/z")));  // ä sorts with a, not after z

        SourceConfiguration config;
        // Folders are added in an order that differs from the expected one, so the sorted list has
        // to come from the edit itself.
        for (const char* path : {"/Zeta", "/\u00E4rm", "/Альфа", "/beta"}) config.setFolderSelected(folder(path, path), true);
        EXPECT_EQ(config.selectedFolderPaths, (std::vector<std::string>{"/Альфа", "/\u00E4rm", "/beta", "/Zeta"}));
    }
}

TEST(CloudPathRules, DeduplicationKeepsFirstPerIdentityKey) {
    const std::vector<SourceFolderReference> refs{
        {"id:x", "A", "/A", "/a"},
        {"legacy:/a", "A", "/A", "/a"},   // cloud id and legacy reference both stay
        {"legacy:/a/", "a", "/a/", "/a/"},  // same legacy key as the previous one
        {"id:x", "A2", "/A2", "/a2"},     // same id
    };
    // A cloud reference is identified by its id and a legacy one by its normalised path. The third
    // and fourth entries fall away, and the name "A2" is lost with the fourth because the earlier
    // entry wins.
    const auto deduped = deduplicateFolderReferences(refs);
    ASSERT_EQ(deduped.size(), 2u);
    EXPECT_EQ(deduped[0].id, "id:x");
    EXPECT_EQ(deduped[1].id, "legacy:/a");
}

// ---- Editing -----------------------------------------------------------------------------

TEST(SourceConfigurationEditing, SelectDeselectAndExclusions) {
    SourceConfiguration config;
    config.setFolderSelected(folder("id:b", "/Beta"), true);
    config.setFolderSelected(folder("id:a", "/alpha"), true);
    EXPECT_EQ(paths(config.selectedFolders), (std::vector<std::string>{"/beta", "/alpha"}));  // order chosen
    EXPECT_EQ(config.selectedFolderPaths, (std::vector<std::string>{"/alpha", "/Beta"}));      // sorted

    // None of the selected folders holds these paths, yet the exclusions are recorded: an
    // exclusion does not need a selected parent.
    config.setFolderIncluded(folder("id:ab", "/a/b"), false);
    config.setFolderIncluded(folder("id:abc", "/a/b/c"), false);
    config.setFolderIncluded(folder("id:ab2", "/ab"), false);
    ASSERT_EQ(config.excludedFolders.size(), 3u);

    // Deselecting /a drops the exclusions at and below it but not /ab.
    config.setFolderSelected(folder("id:a-other", "/A"), false);
    // "/A" was not selected under any id, and its exclusions still go. What counts is the path, so
    // "/a/b" and "/a/b/c" are dropped.
    EXPECT_EQ(paths(config.excludedFolders), (std::vector<std::string>{"/ab"}));

    // Reselecting a folder by the same id replaces it instead of adding a copy.
    config.setFolderSelected(folder("id:b", "/Beta renamed"), true);
    // The replaced entry moves to the end: "/beta" stood first and "/beta renamed" now stands
    // last.
    EXPECT_EQ(paths(config.selectedFolders), (std::vector<std::string>{"/alpha", "/beta renamed"}));

    // Deselecting the cloud's root removes every exclusion.
    config.setFolderIncluded(folder("id:q", "/q"), false);
    // The root's empty path holds any other, so "/ab", left over from above, goes together with
    // "/q".
    config.setFolderSelected(DropboxSourceFolder{"root", "", "", ""}, false);
    EXPECT_TRUE(config.excludedFolders.empty());

    // Selecting never touches exclusions; including removes by id or path key.
    config.setFolderIncluded(folder("id:z", "/Z"), false);
    config.setFolderSelected(folder("id:y", "/Y"), true);
    EXPECT_EQ(config.excludedFolders.size(), 1u);
    // The id differs from "id:z", so the match comes from the path key that "/Z" and "/z" share.
    config.setFolderIncluded(folder("other-id", "/z"), true);
    EXPECT_TRUE(config.excludedFolders.empty());
}

TEST(SourceConfigurationEditing, RefreshReplacesByIdOrPath) {
    SourceConfiguration config;
    // Only the old path list is filled, as in settings saved before folders had references.
    // Migration builds a reference whose id is "legacy:" followed by the path key.
    config.selectedFolderPaths = {"/Old Name"};
    config.migrateLegacySelectedPaths();
    ASSERT_EQ(config.selectedFolders.size(), 1u);
    EXPECT_EQ(config.selectedFolders[0].id, "legacy:/old name");
    config.excludedFolders = {{"id:ex", "Ex", "/Old Name/Ex", "/old name/ex"}};

    // The ids differ here, so the path finds the entry, and the legacy id gives way to the real
    // one.
    config.refreshFolderReference(DropboxSourceFolder{"id:real", "Old Name", "/Old Name", "/OLD NAME"});
    ASSERT_EQ(config.selectedFolders.size(), 1u);
    EXPECT_EQ(config.selectedFolders[0].id, "id:real");
    EXPECT_EQ(config.selectedFolders[0].pathLower, "/old name");  // stored as the path key

    // Now the path has changed and the id finds the entry. The sorted path list must follow, or it
    // would still name the old folder.
    config.refreshFolderReference(DropboxSourceFolder{"id:real", "New Name", "/New Name", "/new name"});
    EXPECT_EQ(config.selectedFolders[0].pathDisplay, "/New Name");
    EXPECT_EQ(config.selectedFolderPaths, (std::vector<std::string>{"/New Name"}));

    // Excluded folders are matched by id only.
    config.refreshFolderReference(DropboxSourceFolder{"id:other", "Ex", "/Old Name/Ex", "/old name/ex"});
    // The path was the same, but under another id, so the exclusion kept its own.
    EXPECT_EQ(config.excludedFolders[0].id, "id:ex");
    config.refreshFolderReference(DropboxSourceFolder{"id:ex", "Ex2", "/New Name/Ex2", "/new name/ex2"});
    EXPECT_EQ(config.excludedFolders[0].pathDisplay, "/New Name/Ex2");
}

TEST(SourceConfigurationQueries, NearestFoldersAndSelectionStates) {
    SourceConfiguration config;
    config.setFolderSelected(folder("id:a", "/a"), true);
    config.setFolderSelected(folder("id:ab", "/a/b"), true);
    // Both "/a" and "/a/b" hold this path, and the longer one wins.
    EXPECT_EQ(config.nearestSelectedFolder("/A/B/c")->id, "id:ab");
    // "/a/bc" is beside "/a/b" and not inside it, so the answer falls back to "/a".
    EXPECT_EQ(config.nearestSelectedFolder("/a/bc")->id, "id:a");
    EXPECT_FALSE(config.nearestSelectedFolder("/z"));

    SourceConfiguration rootOnly;
    rootOnly.setFolderSelected(DropboxSourceFolder{"root", "", "", ""}, true);
    // The root is the last resort: it holds the path without sharing a component with it.
    EXPECT_EQ(rootOnly.nearestSelectedFolder("/a/b/c")->id, "root");

    SourceConfiguration states;
    states.setFolderSelected(folder("id:a", "/a"), true);
    states.setFolderIncluded(folder("id:ab", "/a/b"), false);
    // A folder's own entry, found by id or by path, gives selected or excluded; otherwise the
    // nearest ancestor decides. "/a/b/c" lies under both the selected "/a" and the excluded
    // "/a/b", and the deeper one counts.
    const std::vector<std::pair<DropboxSourceFolder, SourceFolderSelectionState>> cases{
        {folder("id:a", "/a"), SourceFolderSelectionState::selected},
        {folder("x", "/a/x"), SourceFolderSelectionState::includedByParent},
        {folder("id:ab", "/a/b"), SourceFolderSelectionState::excluded},
        {folder("other", "/A/B"), SourceFolderSelectionState::excluded},
        {folder("abc", "/a/b/c"), SourceFolderSelectionState::excludedByParent},
        {folder("z", "/z"), SourceFolderSelectionState::notSelected},
    };
    for (const auto& [f, expected] : cases) EXPECT_EQ(states.folderSelectionState(f), expected) << f.pathDisplay;
}

// ---- JSON ------------------------------------------------------------------------------------

TEST(SourceConfigurationJson, LegacyPathOnlyFormGetsLegacyReference) {
    // Only the old path list is present. Decoding builds the reference from it: the name is the
    // last component as written, while the id and pathLower use the normalised key.
    const auto config = jsonutil::parse(R"({"selectedFolderPaths":["/RAW videos"]})").get<SourceConfiguration>();
    ASSERT_EQ(config.selectedFolders.size(), 1u);
    EXPECT_EQ(config.selectedFolders[0].id, "legacy:/raw videos");
    EXPECT_EQ(config.selectedFolders[0].name, "RAW videos");
    EXPECT_EQ(config.selectedFolders[0].pathDisplay, "/RAW videos");
    EXPECT_EQ(config.selectedFolders[0].pathLower, "/raw videos");
    // The text has no such member: decoding sets the flag, while a configuration edited in memory
    // keeps it false.
    EXPECT_TRUE(config.includeRawVideos);
    EXPECT_EQ(config.mediaProfile, SourceConfiguration::MediaProfile::videoRaw);
    EXPECT_EQ(config.videoExtensions, SourceConfiguration::defaultVideoExtensions());
    EXPECT_EQ(config.photoExtensions, SourceConfiguration::defaultPhotoExtensions());
    EXPECT_EQ(config.excludedPathTerms, SourceConfiguration::defaultExcludedPathTerms());

    const json written = config;
    // Writing uses the newer form with full references, so the migrated folder is stored under
    // selectedFolders.
    ASSERT_EQ(written.at("selectedFolders").size(), 1u);
    EXPECT_EQ(written.at("selectedFolders")[0].at("id"), "legacy:/raw videos");
    // The count fixes the written form at ten members, so adding or dropping one has to be a
    // deliberate change here.
    EXPECT_EQ(written.size(), 10u);
}

TEST(SourceConfigurationJson, EventsPathOfTheEarliestForm) {
    struct Case {
        const char* text;
        std::vector<std::string> expected;
    };
    // The events path becomes the source only when includeEvents is true, the path is not empty
    // and no folder is chosen. An empty list counts as nothing chosen; "/Chosen" in the last case
    // shuts the events path out.
    const std::vector<Case> cases{
        {R"({"includeEvents":true,"eventsPath":"/Events"})", {"/Events"}},
        {R"({"selectedFolderPaths":[],"includeEvents":true,"eventsPath":"/Events"})", {"/Events"}},
        {R"({"includeEvents":false,"eventsPath":"/Events"})", {}},
        {R"({"includeEvents":true,"eventsPath":""})", {}},
        {R"({"selectedFolderPaths":["/Chosen"],"includeEvents":true,"eventsPath":"/Events"})", {"/Chosen"}},
    };
    for (const auto& c : cases) {
        const auto config = jsonutil::parse(c.text).get<SourceConfiguration>();
        EXPECT_EQ(config.selectedSourcePaths(), c.expected) << c.text;
    }
}

TEST(SourceConfigurationJson, VideoExtensionsFromLegacyAllowedExtensions) {
    struct Case {
        const char* text;
        std::vector<std::string> expected;
    };
    // The old key is read only when videoExtensions is absent. MP3 is added at the end unless it
    // is already there in any letter case, so "mp3" gains no second entry, and the given spelling
    // is kept.
    const std::vector<Case> cases{
        {R"({"allowedExtensions":["MOV","mxf"]})", {"MOV", "mxf", "MP3"}},
        {R"({"allowedExtensions":["mp3"]})", {"mp3"}},
        {R"({})", SourceConfiguration::defaultVideoExtensions()},
        {R"({"videoExtensions":["MOV"],"allowedExtensions":["MXF"]})", {"MOV"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(jsonutil::parse(c.text).get<SourceConfiguration>().videoExtensions, c.expected) << c.text;
}

TEST(SourceConfigurationJson, WrittenFormFollowsSelectionOrder) {
    SourceConfiguration config;
    config.setFolderSelected(folder("id:z", "/Zeta"), true);
    config.setFolderSelected(folder("id:a", "/Alpha/RAW Videos"), true);
    config.videoExtensions = {"MOV"};
    EXPECT_FALSE(config.includeRawVideos);  // derived only through JSON

    const json written = config;
    // The writer takes the paths from selectedFolders, so they follow the order chosen and not the
    // sorted field.
    EXPECT_EQ(written.at("selectedFolderPaths"), json::array({"/Zeta", "/Alpha/RAW Videos"}));
    // The older key is still written, with the same list as the newer one.
    EXPECT_EQ(written.at("allowedExtensions"), written.at("videoExtensions"));
    // The flag was false in memory a few lines above; the written value is worked out afresh and
    // does not copy the field.
    EXPECT_EQ(written.at("includeRawVideos"), true);
    EXPECT_EQ(written.at("mediaProfile"), "video_raw");

    const SourceConfiguration back = roundTrip(config);
    EXPECT_TRUE(back.includeRawVideos);
    EXPECT_EQ(back.selectedFolders, config.selectedFolders);
    // Decoding sorts the paths again, by name and not by depth: the two-part "/Alpha/RAW Videos"
    // comes before the one-part "/Zeta".
    EXPECT_EQ(back.selectedFolderPaths, (std::vector<std::string>{"/Alpha/RAW Videos", "/Zeta"}));
}

TEST(SourceConfigurationJson, WrongTypesAndUnknownProfileFail) {
    // One fault per text. The fifth lacks pathLower, which a stored reference must have, and the
    // last gives 1 where a boolean is needed: numbers are not converted.
    const std::vector<const char*> bad{
        R"({"selectedFolderPaths":"/a"})",
        R"({"selectedFolderPaths":[1]})",
        R"({"includeFileRequests":"yes"})",
        R"({"mediaProfile":"audio"})",
        R"({"selectedFolders":[{"id":"x","name":"x","pathDisplay":"/x"}]})",
        R"({"includeEvents":1,"eventsPath":"/e"})",
    };
    for (const char* text : bad)
        EXPECT_THROW(jsonutil::parse(text).get<SourceConfiguration>(), std::exception) << text;
    // Null counts as absent; unknown keys are ignored.
    EXPECT_NO_THROW(jsonutil::parse(R"({"videoExtensions":null,"surprise":1})").get<SourceConfiguration>());
}

// ---- Fingerprint -------------------------------------------------------------------------

SourceConfiguration fingerprintFixture() {
    SourceConfiguration config;
    // Fields are set directly, so nothing is sorted, normalised or derived beforehand. Ids,
    // extensions and terms are out of order, the excluded pathLower has capitals, and the raw
    // videos flag stays false despite the folder's name. The canonical form has to deal with each
    // of these.
    config.selectedFolders = {{"id:B", "B", "/Photos/B", "/photos/b"},
                              {"id:A", "RAW videos", "/Shoots/RAW videos", "/shoots/raw videos"}};
    config.excludedFolders = {{"", "Old", "/Shoots/RAW videos/Old", "/Shoots/RAW videos/Old"}};
    config.includeFileRequests = true;
    config.mediaProfile = SourceConfiguration::MediaProfile::photoVideo;
    config.videoExtensions = {"mp4", "mov"};
    config.photoExtensions = {"cr3"};
    config.excludedPathTerms = {"Финал", "Final", "export"};
    return config;
}

TEST(SourceConfigurationFingerprint, GoldenCanonicalBytes) {
    const SourceConfiguration config = fingerprintFixture();
    // Lists are sorted, paths and terms lower-cased and extensions upper-cased. Here "финал" comes
    // after the Latin terms, unlike in the Russian folder order, so this sort does not depend on
    // language rules.
    EXPECT_EQ(jsonutil::sortedCompact(json(config.canonical())),
              R"({"excluded":["\/shoots\/raw videos\/old"],"fileRequests":true,)"
              R"("paths":["\/photos\/b","\/shoots\/raw videos"],"photo":["CR3"],"profile":"photo_video",)"
              R"("rawVideos":false,"selected":["id:A","id:B"],"terms":["export","final","финал"],)"
              R"("video":["MOV","MP4"]})");
    // The fixture and both expected texts belong together. A change to the canonical form shows up
    // here as a different fingerprint, which would no longer match one computed earlier.
    EXPECT_EQ(config.inventoryFingerprint(),
              "scan-v1:eyJleGNsdWRlZCI6WyJcL3Nob290c1wvcmF3IHZpZGVvc1wvb2xkIl0sImZpbGVSZXF1ZXN0cyI6dHJ1ZSwicGF0aHMi"
              "OlsiXC9waG90b3NcL2IiLCJcL3Nob290c1wvcmF3IHZpZGVvcyJdLCJwaG90byI6WyJDUjMiXSwicHJvZmlsZSI6InBob3RvX3Zp"
              "ZGVvIiwicmF3VmlkZW9zIjpmYWxzZSwic2VsZWN0ZWQiOlsiaWQ6QSIsImlkOkIiXSwidGVybXMiOlsiZXhwb3J0IiwiZmluYWwi"
              "LCLRhNC40L3QsNC7Il0sInZpZGVvIjpbIk1PViIsIk1QNCJdfQ==");
}

TEST(SourceConfigurationFingerprint, StableUnderOrderAndCaseChangesOnly) {
    const SourceConfiguration base = fingerprintFixture();
    const std::string reference = base.inventoryFingerprint();

    SourceConfiguration reordered = base;
    // Swapped folders and changed letter case must vanish in the canonical form, which sorts the
    // lists and folds case, Cyrillic included.
    std::swap(reordered.selectedFolders[0], reordered.selectedFolders[1]);
    reordered.videoExtensions = {"MOV", "Mp4"};
    reordered.excludedPathTerms = {"EXPORT", "финал", "final"};
    EXPECT_EQ(reordered.inventoryFingerprint(), reference);

    SourceConfiguration otherProfile = base;
    otherProfile.mediaProfile = SourceConfiguration::MediaProfile::videoRaw;
    EXPECT_NE(otherProfile.inventoryFingerprint(), reference);

    SourceConfiguration otherPaths = base;
    // Only the display path changes; id and pathLower stay as they were. The fingerprint therefore
    // has to take its paths from pathDisplay.
    otherPaths.selectedFolders[0].pathDisplay = "/Photos/C";
    EXPECT_NE(otherPaths.inventoryFingerprint(), reference);

    // Duplicates inside a list stay.
    SourceConfiguration duplicated = base;
    // Both entries become "CR3" after upper-casing, and the list then holds it twice where the
    // fixture has it once. Sorting does not remove repeats.
    duplicated.photoExtensions = {"CR3", "cr3"};
    EXPECT_NE(duplicated.inventoryFingerprint(), reference);
}

TEST(SourceConfigurationFingerprint, RawVideosCountsOnlyAfterJsonRoundTrip) {
    // In memory the raw videos flag is still false, and the first trip through JSON turns it on,
    // which changes the canonical form. A second trip changes nothing more. Fingerprints are thus
    // comparable only between configurations that have both been through JSON or both not.
    SourceConfiguration config;
    config.setFolderSelected(folder("id:r", "/RAW videos"), true);
    const std::string before = config.inventoryFingerprint();
    EXPECT_NE(roundTrip(config).inventoryFingerprint(), before);
    EXPECT_EQ(roundTrip(roundTrip(config)).inventoryFingerprint(), roundTrip(config).inventoryFingerprint());
}

TEST(SourceConfigurationFingerprint, TextThatIsNotUtf8GivesThePrefixAlone) {
    SourceConfiguration config;
    // The byte 0xFF cannot occur in UTF-8, so this term is certain to be invalid text.
    config.excludedPathTerms = {std::string("bad\xff")};
    // Either the text is repaired on the way or JSON writing fails; it never throws.
    EXPECT_EQ(config.inventoryFingerprint().rfind("scan-v1:", 0), 0u);
}

TEST(SourceConfigurationQueries, EquallyLongCandidatesGoToTheFirstInListOrder) {
    // Two references to one folder (an old path-only one and a fresh one): the same key.
    const SourceFolderReference legacy{"legacy", "B", "/A/B", "/a/b"};
    // This pathLower is not normalised. Taken as it stands, "/A/B/" has 5 characters against 4 for
    // "/a/b" and would win the first and last cases below, so lengths must come from the
    // normalised key.
    const SourceFolderReference fresh{"fresh", "B", "/A/B/", "/A/B/"};
    const SourceFolderReference parent{"parent", "A", "/A", "/a"};
    struct Case {
        std::vector<SourceFolderReference> folders;
        const char* nearest;
    };
    // The parent is shorter and loses wherever it stands. Between the two equal keys, the one
    // listed first wins.
    const std::vector<Case> cases = {
        {{legacy, fresh}, "legacy"},
        {{fresh, legacy}, "fresh"},
        {{parent, fresh, legacy}, "fresh"},
        {{legacy, parent, fresh}, "legacy"},
    };
    for (const auto& c : cases) {
        SourceConfiguration config;
        config.selectedFolders = c.folders;
        config.excludedFolders = c.folders;
        // Both queries get the same list and must break the tie alike. The second asks for the
        // folder itself, which counts as inside it.
        EXPECT_EQ(config.nearestSelectedFolder("/a/b/c.mov")->id, c.nearest);
        EXPECT_EQ(config.nearestExcludedFolder("/a/B")->id, c.nearest);
    }
}

TEST(SourceConfigurationConstants, DefaultListsInTheirOrder) {
    using List = std::vector<std::string>;
    // These comparisons include the order, so moving an entry fails as surely as removing one.
    EXPECT_EQ(SourceConfiguration::defaultVideoExtensions(),
              (List{"MOV", "MP4", "MXF", "MTS", "M2TS", "WAV", "MP3", "BRAW", "R3D", "CRM", "ARI"}));
    EXPECT_EQ(SourceConfiguration::defaultPhotoExtensions(),
              (List{"CR2", "CR3", "NEF", "ARW", "DNG", "RAF", "ORF", "RW2", "PEF", "SRW"}));
    EXPECT_EQ(SourceConfiguration::defaultExcludedPathTerms(),
              (List{"deliverables", "final", "highlight", "cinematic film", "export"}));
    // The known list is the ten default photo extensions followed by five more, from JPG to TIFF.
    EXPECT_EQ(SourceConfiguration::knownPhotoExtensions(),
              (List{"CR2", "CR3", "NEF", "ARW", "DNG", "RAF", "ORF", "RW2", "PEF", "SRW", "JPG", "JPEG", "HEIC", "TIF",
                    "TIFF"}));
}

TEST(SourceConfigurationConstants, KnownPhotoExtensions) {
    const auto& known = SourceConfiguration::knownPhotoExtensions();
    // A wrong size ends the test here, so front and back are not called on an empty list.
    ASSERT_EQ(known.size(), 15u);
    EXPECT_EQ(known.front(), "CR2");
    EXPECT_EQ(known.back(), "TIFF");
    EXPECT_EQ(SourceConfiguration::defaultVideoExtensions().size(), 11u);
    EXPECT_EQ(SourceConfiguration::defaultExcludedPathTerms().size(), 5u);
}

}  // namespace
}  // namespace vandrel

namespace vandrel {
namespace {

// Nesting found through any ancestor, across case and Unicode forms, at component bounds only;
// the order by depth, then by name.
TEST(CloudPathRules, CollapseDropsFoldersInsideAnyKeptAncestor) {
    // The path goes unchanged into pathLower too, so collapsing cannot rely on that field being
    // normalised already.
    const auto at = [](const char* id, const char* path) {
        return DropboxSourceFolder{id, "", path, path};
    };
    const std::string nfd = "/Cafe\xCC\x81";   // "Café" with a combining accent
    const std::string nfc = "/caf\xC3\xA9/x";  // inside it, composed and lower-cased
    const auto ids = [](const std::vector<DropboxSourceFolder>& folders) {
        std::vector<std::string> out;
        for (const auto& f : folders) out.push_back(f.id);
        return out;
    };
    // "/A" drops "/a/b/c/d" from three levels up, with no folder in between on the list. "/b//"
    // counts as one component and so comes before "/ab/c", which only shares a letter with "/A".
    EXPECT_EQ(ids(collapseNestedFolders({at("deep", "/a/b/c/d"), at("a", "/A"), at("ab", "/ab/c"), at("b", "/b//")})),
              (std::vector<std::string>{"a", "b", "ab"}));
    // The two accents are written with different bytes but mean the same letter. Without Unicode
    // normalisation the inner folder would stay.
    EXPECT_EQ(ids(collapseNestedFolders({at("in", nfc.c_str()), at("cafe", nfd.c_str())})),
              (std::vector<std::string>{"cafe"}));
    // The two keys are equal, so neither sorts before the other, and the one that came first in
    // the input is kept.
    EXPECT_EQ(ids(collapseNestedFolders({at("x", "/x"), at("x2", "/X/")})), (std::vector<std::string>{"x"}));
}

// Calls in a row (one thread, as a check in the tree makes them) give what the rule gives for
// each list alone: folders checked and unchecked one by one, a folder moved under its id, a
// path met again after a call that left it out, a long list and then a short one. The rule:
// sorted with folderDepthOrder, each kept unless at or under one kept before.
TEST(CloudPathRules, CollapseInCallsInARowFollowsEachList) {
    // A slow, direct form of the rule that keeps nothing between calls, so any difference points
    // to collapseNestedFolders. The sort must be stable, or folders with equal keys could be kept
    // in another order than their input order.
    const auto expected = [](std::vector<DropboxSourceFolder> folders) {
        std::stable_sort(folders.begin(), folders.end(), folderDepthOrder);
        std::vector<DropboxSourceFolder> kept;
        for (const auto& f : folders) {
            // Looks through all folders kept so far and not just the latest, since an ancestor may
            // lie several entries back.
            const bool inside = std::any_of(kept.begin(), kept.end(), [&](const DropboxSourceFolder& k) {
                return isSameOrDescendantPath(k.pathLower, f.pathLower);
            });
            if (!inside) kept.push_back(f);
        }
        return kept;
    };
    // The first six names form three pairs that are equal once case and accents are normalised, so
    // paths that look different often meet as one.
    const std::vector<std::string> names = {"A", "a", "\u0401\u043B\u043A\u0430", "\u0451\u043B\u043A\u0430",
                                            "Cafe\u0301", "caf\u00E9", "b", "B c", "10", "9"};
    // A path of one to three pieces from a number.
    const auto pathOf = [&](unsigned n) {
        std::string path;
        // The number's remainder by 3 sets the depth, and dividing by 7 gives a fresh index for
        // the next piece. For 16 the depth is 2: index 6 gives "b", then 16 / 7 = 2 gives the
        // third name.
        for (unsigned depth = 1 + n % 3; depth > 0; --depth, n /= 7) path += "/" + names[n % names.size()];
        return path;
    };
    const auto listed = [](const std::map<std::string, DropboxSourceFolder>& byID) {
        // The map is ordered by id, so the input order depends on the id text and not on when a
        // folder was checked.
        std::vector<DropboxSourceFolder> out;
        for (const auto& [id, f] : byID) out.push_back(f);
        return out;
    };
    std::map<std::string, DropboxSourceFolder> checked;
    // The fixed seed repeats the same sequence on every run, so a reported step can be reproduced.
    unsigned seed = 12345;
    // The comma makes the update happen first and returns only the second part. Unsigned overflow
    // wraps by definition, and the shift drops the low bits, which repeat quickly in a generator
    // of this kind.
    const auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8) % 100000u; };
    for (int step = 0; step < 300; ++step) {
        const unsigned n = next();
        // Only 40 ids exist, so over 300 steps the same id keeps coming back and the branches for
        // known ids are reached.
        const std::string id = "id:" + std::to_string(n % 40);
        const std::string path = pathOf(n);
        if (step % 50 == 49) {
            // A long list of other paths, then the short one again.
            std::vector<DropboxSourceFolder> many;
            // This happens at steps 49, 99 and so on up to 299. Only the id and pathLower are
            // filled, and the checked folders are left alone, so the call below returns to the
            // short list straight after a list of 400.
            for (unsigned i = 0; i < 400; ++i) many.push_back(DropboxSourceFolder{"m" + std::to_string(i), "", "", pathOf(next())});
            ASSERT_EQ(collapseNestedFolders(many), expected(many)) << "step " << step;
        } else if (auto found = checked.find(id); found != checked.end() && step % 3 == 0) {
            // The id stays while both paths change; a result remembered by id alone would now be
            // wrong.
            found->second.pathLower = found->second.pathDisplay = path;  // moved under its id
        } else if (found != checked.end()) {
            // The iterator from the condition above is still in scope in this branch. A known id
            // is unchecked here unless the step is a multiple of 3, so its path is missing from
            // the next call and may return later.
            checked.erase(found);
        } else {
            checked.emplace(id, DropboxSourceFolder{id, "", path, path});
        }
        const auto folders = listed(checked);
        // Compares order as well as content. The test stops at the first difference and names the
        // step.
        ASSERT_EQ(collapseNestedFolders(folders), expected(folders)) << "step " << step;
    }
}

}  // namespace
}  // namespace vandrel
