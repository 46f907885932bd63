// The catalog screen's flattened rows over plain values: the blocks above the disks, shared
// cards and volume sections with their trees (keys equal to the model's listing and reveal
// keys, "|" and "\" escaped), levels that load or whose load ended without a listing, the
// dashed rules, and the search rows.
#include "ui/screens/CatalogRows.h"

#include <gtest/gtest.h>

#include <functional>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app_model/AppModelHelpers.h"

namespace vandrel {
namespace {

using Kinds = std::vector<std::string>;

// Turns each row into its kind's name, so a whole list can be compared in one check and a mismatch
// prints readable words. The names are copied into std::string, so the result outlives the rows,
// which are often a temporary such as f.rows().
Kinds kinds(const std::vector<CatalogRow>& rows) {
    Kinds out;
    for (const auto& r : rows) out.push_back(std::string(rawValue(r.kind)));
    return out;
}

// Returns the first row with the id, or nullptr when there is none. The pointer leads into the
// caller's vector, so with a temporary vector it may be used only inside the same expression.
const CatalogRow* find(const std::vector<CatalogRow>& rows, const std::string& id) {
    for (const auto& r : rows)
        if (r.id == id) return &r;
    return nullptr;
}

// Builds a listing entry from its path alone. The content hash and absolute path are left unset,
// so a test that needs them sets them afterwards.
ArchiveCatalogEntry entry(std::string uuid, std::string root, std::string relative, bool folder) {
    ArchiveCatalogEntry e;
    e.volumeUUID = std::move(uuid);
    e.rootPath = std::move(root);
    // Copied rather than moved, because the name is still cut from relative below.
    e.relativePath = relative;
    const auto slash = relative.rfind('/');
    // The name is the part after the last slash: "2024/b.mov" gives "b.mov", while "2024" has no
    // slash and is taken whole.
    e.name = slash == std::string::npos ? relative : relative.substr(slash + 1);
    e.kind = folder ? ArchiveCatalogEntry::Kind::folder : ArchiveCatalogEntry::Kind::file;
    e.fileCount = folder ? 2 : 1;
    e.totalBytes = 2000;
    return e;
}

// The rows of a list as the list shows them.
std::vector<CatalogRow> shownRows(const CatalogRowList& list) {
    std::vector<CatalogRow> out;
    for (const auto& ref : list.rows) out.push_back(shownRow(ref));
    return out;
}

// Holds as plain values what the row builder reads. Each call of rows() or list() builds anew from
// the current fields, so a test changes a field and calls again. The string sets hold keys in the
// formats of the row ids and listing keys.
struct Fixture {
    std::vector<ArchiveVolumeSnapshot> locals;
    std::vector<SharedCatalogVolume> shareds;
    std::set<std::string> replaced, mounted, expanded, loading, unavailable, asked;
    std::map<std::string, std::vector<ArchiveCatalogRoot>> roots;
    std::map<std::string, std::vector<ArchiveCatalogEntry>> entries;
    std::map<std::string, std::vector<RemoteTreeEntry>> remote;
    std::optional<std::string> reveal, scanError;
    // Null means that every build starts from nothing; runLevelSteps points it at a cache to keep
    // levels between builds.
    CatalogLevelCache* levels = nullptr;

    // The temporary list lives until shownRows has returned, so the row pointers in it are still
    // good while the copies are made.
    std::vector<CatalogRow> rows() { return shownRows(list()); }

    CatalogRowList list() {
        const CatalogDiskInputs diskInputs{locals, shareds, &replaced, &mounted};
        // The disks are worked out anew from the same inputs as the retired count below, so the
        // two agree within one build.
        const auto disks = catalogDisks(diskInputs);
        CatalogRowInputs in;
        in.disks = disks;
        // The inputs take pointers to the fixture's own containers, not copies, so the fixture
        // must stay alive and unchanged while the list is made.
        in.sharedVolumes = &shareds;
        in.replaced = &replaced;
        in.mounted = &mounted;
        in.expanded = &expanded;
        in.loading = &loading;
        in.remoteUnavailable = &unavailable;
        in.roots = &roots;
        in.entries = &entries;
        in.remoteEntries = &remote;
        in.askedLevels = &asked;
        in.revealTarget = reveal;
        in.localArchiveScanError = scanError;
        in.retiredCount = retiredDiskCount(diskInputs);
        in.levels = levels;
        return catalogDiskList(in);
    }
};

// Sets up only the disk's own record. Its roots and listings go into the fixture's maps, under
// keys made with the same UUID.
ArchiveVolumeSnapshot scannedDisk(std::string uuid, std::string name) {
    ArchiveVolumeSnapshot v;
    v.volumeUUID = std::move(uuid);
    v.displayName = std::move(name);
    v.presentFiles = 3;
    return v;
}

// Each project gets a path under "Video/", so "Свадьба" becomes "Video/Свадьба", which the id of a
// search match contains. The "12" is the count a shoot row shows as "12 файл.".
SharedCatalogVolume sharedDisk(std::string uuid, std::string name, std::vector<std::string> projects = {}) {
    SharedCatalogVolume s;
    s.volumeUUID = std::move(uuid);
    s.displayName = std::move(name);
    for (auto& p : projects) s.projects.push_back({p, "Video/" + p, "12", "1", "2024-01-01"});
    return s;
}

TEST(CatalogRows, DisksAndRulesBetweenThem) {
    Fixture f;
    EXPECT_EQ(kinds(f.rows()), Kinds{"intro"});
    f.locals = {scannedDisk("L", "Local")};
    f.shareds = {sharedDisk("S", "Shared")};
    // This UUID belongs to neither disk, and the expected rows have no section or card for it.
    f.replaced = {"GONE"};
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments. A list with one element, as in the check above, does without them.
    EXPECT_EQ(kinds(f.rows()), (Kinds{"intro", "caption", "volume", "rule", "sharedCard", "cardText"}));
    const auto rows = f.rows();
    // A rule takes its id from the disk above it. Nothing follows the last disk, so there is no
    // "rule|S".
    EXPECT_EQ(rows[3].id, "rule|L");
    EXPECT_EQ(rows[4].id, "remote|S");
    // A shared disk without projects shows a text although its card isn't expanded, and that text
    // closes the card.
    EXPECT_TRUE(rows[5].inCard && rows[5].cardBottom);
    EXPECT_EQ(rows[5].title, "Проверенных съёмок на этом диске каталог пока не знает.");
}

TEST(CatalogRows, SharedCardTreeAndShootList) {
    Fixture f;
    f.shareds = {sharedDisk("S", "Shared", {"Свадьба"})};
    EXPECT_EQ(kinds(f.rows()), (Kinds{"intro", "sharedCard"}));  // closed with projects: nothing below
    f.expanded = {"remote|S"};
    EXPECT_EQ(kinds(f.rows()), (Kinds{"intro", "sharedCard", "loading"}));
    // The empty path stands for the top of the disk's tree. The placeholder row carries the key of
    // the listing it waits for.
    EXPECT_EQ(f.rows()[2].id, "remoteLevel|" + catalogSharedKey("S", ""));
    f.remote[catalogSharedKey("S", "")] = {{"folder", "A", 3, 300, std::nullopt}, {"Folder", "x.mov", 1, 100, {}}};
    // A remote listing is keyed by its folder's path and its entries hold bare names. The row's
    // path joins the two, so "B" in the listing of "A" is shown as "A/B".
    f.remote[catalogSharedKey("S", "A")] = {{"folder", "B", 1, 100, std::nullopt}};
    f.expanded.insert(remoteFolderKey("S", "A"));
    auto rows = f.rows();
    // A folder's children come right after it, ahead of its next sibling: A, A/B, then x.mov. B
    // has no listing yet, but as it is closed it adds no loading row.
    EXPECT_EQ(kinds(rows), (Kinds{"intro", "sharedCard", "remoteFolder", "remoteFolder", "remoteFile"}));
    EXPECT_EQ(rows[2].path, "A");
    EXPECT_EQ(rows[3].path, "A/B");
    EXPECT_EQ(rows[3].id, "remote|" + catalogSharedKey("S", "A/B"));
    EXPECT_EQ(rows[3].depth, 2);
    EXPECT_EQ(rows[4].title, "x.mov");  // a kind other than exactly "folder" is a file
    EXPECT_EQ(rows[4].depth, 1);
    EXPECT_TRUE(rows.back().cardBottom);
    f.expanded.insert(remoteFolderKey("S", "A/B"));
    rows = f.rows();
    // Once open, B shows a loading row where its children would stand, before x.mov and one level
    // deeper than B: depth 3 against 2. ASSERT is used because the indexes below rely on this
    // layout.
    ASSERT_EQ(kinds(rows), (Kinds{"intro", "sharedCard", "remoteFolder", "remoteFolder", "loading", "remoteFile"}));
    EXPECT_EQ(rows[4].depth, 3);
    EXPECT_EQ(rows[4].id, "remoteLevel|" + catalogSharedKey("S", "A/B"));
    // The disk enters the unavailable set: the shoot list replaces the tree.
    f.unavailable = {"S"};
    rows = f.rows();
    // The remote listings and expanded folders are still in the fixture, so it is the unavailable
    // set alone that hides the tree.
    EXPECT_EQ(kinds(rows), (Kinds{"intro", "sharedCard", "cardText", "sharedShoot"}));
    EXPECT_EQ(rows[3].title, "Свадьба");
    EXPECT_EQ(rows[3].trailing, "12 файл.");
}

TEST(CatalogRows, VolumeSectionRootsAndLocalTree) {
    Fixture f;
    f.locals = {scannedDisk("U|1", "Disk")};  // "|" in a UUID stays intact in the keys
    // The disk's UUID follows the prefix as it is, so this key has a second "|" that belongs to
    // the UUID.
    f.expanded = {"volume|U|1"};
    // The section is open and has no roots, and no load of them is running: that reads as an empty
    // disk.
    EXPECT_EQ(f.rows().back().title, "На этом диске в каталоге нет файлов.");
    // With the roots' key in the loading set, the same missing roots show a progress row instead
    // of the text about no files.
    f.loading = {catalogRootsKey("U|1")};
    EXPECT_EQ(kinds(f.rows()).back(), "loading");
    f.loading.clear();

    // The literal holds one backslash and one "|", the two characters that keys escape. The
    // expected keys come from catalogListingKey, so the escaped form isn't spelled out here.
    const std::string root = "/media/a\\b|c/Video";
    f.roots["U|1"] = {{"U|1", root, 3, 3000}};
    auto rows = f.rows();
    // A single root gets no row of its own; its listing hangs straight under the section.
    EXPECT_EQ(kinds(rows), (Kinds{"intro", "volume", "loading"}));  // one root: its listing at depth 1
    EXPECT_EQ(rows[2].id, "localLevel|" + catalogListingKey("U|1", root, ""));
    EXPECT_EQ(rows[2].depth, 1);

    f.entries[catalogListingKey("U|1", root, "")] = {entry("U|1", root, "2024", true),
                                                     entry("U|1", root, "a.mov", false)};
    f.entries[catalogListingKey("U|1", root, "2024")] = {entry("U|1", root, "2024/b.mov", false)};
    // Only this file gets a hash, which is what sets its row's flag; a.mov has none and its flag
    // stays false.
    f.entries[catalogListingKey("U|1", root, "2024")][0].contentHash = "abc";
    f.entries[catalogListingKey("U|1", root, "2024")][0].absolutePath = root + "/2024/b.mov";
    // A folder's listing key is also its entry in the expanded set, and a file's key of the same
    // form is both its row id and its reveal target. A change to the key format therefore touches
    // all of these.
    f.expanded.insert(catalogListingKey("U|1", root, "2024"));
    f.reveal = catalogListingKey("U|1", root, "2024/b.mov");
    rows = f.rows();
    EXPECT_EQ(kinds(rows), (Kinds{"intro", "volume", "localFolder", "localFile", "localFile"}));
    // The folder's entry has no absolute path, so the row joins the root and the relative path. A
    // file without one, such as a.mov below, shows an empty path instead.
    EXPECT_EQ(rows[2].absolutePath, root + "/2024");
    EXPECT_TRUE(rows[2].open);
    EXPECT_EQ(rows[3].id, *f.reveal);
    EXPECT_TRUE(rows[3].revealed);
    EXPECT_TRUE(rows[3].flag);
    EXPECT_EQ(rows[3].depth, 2);
    EXPECT_FALSE(rows[4].flag);
    EXPECT_EQ(rows[4].absolutePath, "");
    EXPECT_EQ(rows[3].titleColor, "textSecondary");  // not mounted

    // Two roots: a row each, named by the root's last component, opening at depth 2.
    f.roots["U|1"].push_back({"U|1", "/media/a/Photo", 1, 10});
    f.mounted = {"U|1"};
    rows = f.rows();
    // "2024" is still in the expanded set, but the first root now has its own row, which is
    // closed, so nothing beneath it shows.
    EXPECT_EQ(kinds(rows), (Kinds{"intro", "volume", "localFolder", "localFolder"}));
    EXPECT_EQ(rows[2].title, "Video");
    EXPECT_EQ(rows[2].id, catalogListingKey("U|1", root, ""));
    EXPECT_EQ(rows[2].absolutePath, root);
    EXPECT_EQ(rows[2].symbolColor, "accent");
    // A root's row opens with the key of its listing at the empty path. That was not needed while
    // it was the only root.
    f.expanded.insert(catalogListingKey("U|1", root, ""));
    rows = f.rows();
    // This is the folder "2024", at depth 1 before and now one deeper because the root's row
    // stands above it.
    EXPECT_EQ(rows[3].depth, 2);
}

// A level asked for whose load ended without a listing shows the model's error (in warning
// colour) instead of its progress indicator; while it still loads, the indicator stays.
TEST(CatalogRows, FailedLocalLevelShowsTheErrorInsteadOfSpinning) {
    Fixture f;
    f.locals = {scannedDisk("U", "Disk")};
    f.expanded = {"volume|U"};
    f.roots["U"] = {{"U", "/r", 1, 1}};
    const std::string key = catalogListingKey("U", "/r", "");
    // The level has been asked for and is also loading; the loading set wins, so the indicator
    // shows first.
    f.asked = {key};
    f.loading = {key};
    EXPECT_EQ(kinds(f.rows()).back(), "loading");
    f.loading.clear();
    f.scanError = "Каталог недоступен: disk I/O error";
    const auto rows = f.rows();
    EXPECT_EQ(rows.back().kind, CatalogRowKind::levelError);
    // The error row has the listing key of the indicator it replaces but another prefix, so the
    // two never share an id.
    EXPECT_EQ(rows.back().id, "levelError|" + key);
    EXPECT_EQ(rows.back().title, "Каталог недоступен: disk I/O error");
    EXPECT_EQ(rows.back().titleColor, "warning");
    f.asked.clear();  // forgotten (re-opened): asks again
    // The error text is still set here. It shows only for a level in the asked set, so an old
    // error doesn't block a new try.
    EXPECT_EQ(kinds(f.rows()).back(), "loading");
}

// A change to the inputs of kept levels and what the next build keeps.
struct LevelStep {
    const char* what;
    std::function<void(Fixture&)> change;
    std::uint64_t made;               // levels made by the build
    // Ids listed here or in remade must be present both before and after the step, because they
    // are looked up with at(), which throws on a missing id. A row whose id changes belongs in
    // neither.
    std::vector<std::string> kept;     // the same row objects as before
    std::vector<std::string> remade;   // new row objects
    // May be null when the made count and the row objects say enough.
    std::function<void(const CatalogRowList&)> shows;
};

// Returns a default row when the id isn't in the list, so a step proves that a row is gone by
// comparing the id with "".
CatalogRow shownById(const CatalogRowList& list, const std::string& id) {
    for (const auto& ref : list.rows)
        if (ref.row->id == id) return shownRow(ref);
    return CatalogRow{};
}

// Applies the steps in order, each build with the fixture's kept levels, and checks what each
// made, kept and showed, and that the flattened list shows exactly what a build without kept
// levels shows.
void runLevelSteps(Fixture& f, CatalogLevelCache& levels, std::uint64_t firstMade, const std::vector<LevelStep>& steps) {
    // Maps each id to the address of its row object. Comparing addresses tells a kept row from an
    // equal one built again, which comparing values could not.
    const auto objects = [](const CatalogRowList& list) {
        std::map<std::string, const CatalogRow*> out;
        for (const auto& ref : list.rows) out[ref.row->id] = ref.row;
        return out;
    };
    // The fixture keeps this pointer after the return, so the cache must live as long as the
    // fixture goes on building lists.
    f.levels = &levels;
    // The first build fills the empty cache, so firstMade is the number of levels open at the
    // start.
    CatalogRowList before = f.list();
    EXPECT_EQ(levels.madeCount(), firstMade);
    for (const LevelStep& step : steps) {
        SCOPED_TRACE(step.what);
        step.change(f);
        // The cache's count only runs on, so what one build made is the difference around it.
        const std::uint64_t made = levels.madeCount();
        CatalogRowList after = f.list();
        EXPECT_EQ(levels.madeCount() - made, step.made);
        // The list before the step is held until after the comparison. If its rows were freed
        // earlier, a new row could get an old address and pass as kept.
        const auto was = objects(before);
        const auto now = objects(after);
        for (const auto& id : step.kept) EXPECT_EQ(was.at(id), now.at(id)) << id;
        for (const auto& id : step.remade) EXPECT_NE(was.at(id), now.at(id)) << id;
        if (step.shows) step.shows(after);
        // Taking the cache away makes the next build start from nothing, as a reference for the
        // kept one, and leaves the cache's count and levels untouched. The pointer is put back
        // before the next step.
        CatalogLevelCache* kept = std::exchange(f.levels, nullptr);
        EXPECT_EQ(f.rows(), shownRows(after));
        f.levels = kept;
        // Each step is compared with the one just before it, not with the first build.
        before = std::move(after);
    }
}

// With the levels kept between builds, a level whose listing is unchanged keeps its row
// objects whatever else changed (mounted set, reveal, open folders, a republished copy of
// the same listings, what entries hold that no row shows); a listing changed in what a row
// shows is made anew keeping the rows of the other entries, a new depth or a level opened
// again after it was closed is made anew whole, and what changed shows.
TEST(CatalogRows, LevelsKeptUntilTheirListingOrDepthChanges) {
    const std::string top = catalogListingKey("U", "/r", "");
    // This one key stands for three things: the row of folder A, its listing, and its entry in the
    // expanded set.
    const std::string inner = catalogListingKey("U", "/r", "A");
    const std::string a = catalogListingKey("U", "/r", "a.mov");
    const std::string b = catalogListingKey("U", "/r", "A/b.mov");
    const std::string c = catalogListingKey("U", "/r", "A/c.mov");
    CatalogLevelCache levels;
    Fixture f;
    f.locals = {scannedDisk("U", "Disk")};
    f.expanded = {"volume|U", inner};
    f.roots["U"] = {{"U", "/r", 3, 3}};
    // Two levels are open from the start, the root's listing and that of A, hence the 2 passed to
    // runLevelSteps.
    f.entries[top] = {entry("U", "/r", "A", true), entry("U", "/r", "a.mov", false)};
    f.entries[inner] = {entry("U", "/r", "A/b.mov", false), entry("U", "/r", "A/c.mov", false)};
    // Looks the file up again at each use. A reference held across steps would dangle once a step
    // replaces the whole entries map.
    const auto fileB = [&](Fixture& x) -> ArchiveCatalogEntry& { return x.entries[inner][0]; };
    // The steps build on one another and can't be reordered freely: each starts from the values
    // the earlier ones left, as when the absolute path is first set to empty and then dropped.
    const std::vector<LevelStep> steps = {
        {"the disk is mounted", [](Fixture& x) { x.mounted = {"U"}; }, 0, {inner, a, b, c}, {},
         [&](const CatalogRowList& l) {
             // The row objects are the same as before, yet they show the new colours: the mounted
             // state reaches a shown row without its level being made again.
             EXPECT_EQ(shownById(l, b).titleColor, "textPrimary");
             EXPECT_EQ(shownById(l, inner).symbolColor, "accent");
             EXPECT_TRUE(shownById(l, a).mounted);
         }},
        {"a file of the inner listing renamed", [&](Fixture& x) { x.entries[inner][1].name = "c2.mov"; }, 1,
         {inner, a, b}, {c}, [&](const CatalogRowList& l) { EXPECT_EQ(shownById(l, c).title, "c2.mov"); }},
        {"the same listings republished as a copy", [](Fixture& x) { x.entries = decltype(x.entries)(x.entries); }, 0,
         {inner, a, b, c}, {}, nullptr},
        {"a file's checksum appears", [&](Fixture& x) { fileB(x).contentHash = "abc"; }, 1, {inner, a, c}, {b},
         [&](const CatalogRowList& l) { EXPECT_TRUE(shownById(l, b).flag); }},
        {"what no row shows: checksum value, modification time, the entry's volume and root",
         [&](Fixture& x) {
             // The hash was "abc", so only its value changes, not whether there is one, and that
             // is all the row shows of it.
             fileB(x).contentHash = "def";
             fileB(x).modificationTime = 1.5;
             // The rows of A and a.mov keep their ids although their entries now name another
             // volume and root: the ids follow the listing's key, not these fields.
             x.entries[top][0].volumeUUID = "V";
             x.entries[top][1].rootPath = "/elsewhere";
         },
         0, {inner, a, b, c}, {}, nullptr},
        {"a file's absolute path: the root's joined", [&](Fixture& x) { fileB(x).absolutePath = "/r/A/b.mov"; }, 1,
         {inner, a, c}, {b}, [&](const CatalogRowList& l) { EXPECT_EQ(shownById(l, b).absolutePath, "/r/A/b.mov"); }},
        {"a file's absolute path: another", [&](Fixture& x) { fileB(x).absolutePath = "/mnt/r/A/b.mov"; }, 1,
         {inner, a, c}, {b}, [&](const CatalogRowList& l) { EXPECT_EQ(shownById(l, b).absolutePath, "/mnt/r/A/b.mov"); }},
        {"a file's absolute path: empty as absent", [&](Fixture& x) { fileB(x).absolutePath = ""; }, 1, {inner, a, c},
         {b}, [&](const CatalogRowList& l) { EXPECT_EQ(shownById(l, b).absolutePath, ""); }},
        {"the empty absolute path dropped: the same row", [&](Fixture& x) { fileB(x).absolutePath.reset(); }, 0,
         {inner, a, b, c}, {}, nullptr},
        {"a file's size", [&](Fixture& x) { x.entries[inner][1].totalBytes = 5'000'000; }, 1, {inner, a, b}, {c},
         [&](const CatalogRowList& l) { EXPECT_NE(shownById(l, c).trailing, shownById(l, b).trailing); }},
        {"a folder's counts", [&](Fixture& x) { x.entries[top][0].fileCount = 9; }, 1, {a, b, c}, {inner}, nullptr},
        {"a file became a folder of that path", [&](Fixture& x) { x.entries[top][1].kind = ArchiveCatalogEntry::Kind::folder; },
         1, {inner, b, c}, {a}, [&](const CatalogRowList& l) { EXPECT_EQ(shownById(l, a).kind, CatalogRowKind::localFolder); }},
        {"a file's path changed, its name alike (\"|\" escaped in its key)",
         [&](Fixture& x) { fileB(x).relativePath = "A|b.mov"; }, 1, {inner, a, c}, {},
         [&](const CatalogRowList& l) {
             // The title still comes from the entry's name while the id follows the path, so the
             // file is found under a new key and its old id is gone.
             EXPECT_EQ(shownById(l, catalogListingKey("U", "/r", "A|b.mov")).title, "b.mov");
             EXPECT_EQ(shownById(l, b).id, "");
         }},
        {"the path changed again, still not the folder's joined with the name",
         [&](Fixture& x) { fileB(x).relativePath = "Z/b.mov"; }, 1, {inner, a, c}, {},
         [&](const CatalogRowList& l) { EXPECT_EQ(shownById(l, catalogListingKey("U", "/r", "Z/b.mov")).title, "b.mov"); }},
        {"the path the folder's joined with the name again", [&](Fixture& x) { fileB(x).relativePath = "A/b.mov"; }, 1,
         {inner, a, c}, {}, [&](const CatalogRowList& l) { EXPECT_EQ(shownById(l, b).title, "b.mov"); }},
        {"a row revealed", [&](Fixture& x) { x.reveal = c; }, 0, {inner, a, c}, {},
         [&](const CatalogRowList& l) { EXPECT_TRUE(shownById(l, c).revealed); }},
        {"the inner folder closed", [&](Fixture& x) { x.expanded.erase(inner); }, 0, {inner, a}, {},
         [&](const CatalogRowList& l) {
             EXPECT_FALSE(shownById(l, inner).open);
             // The reveal target still names this file, but a closed folder's rows are not in the
             // list.
             EXPECT_EQ(shownById(l, c).id, "");
         }},
        {"the inner folder opened again", [&](Fixture& x) { x.expanded.insert(inner); }, 1, {inner, a}, {},
         [&](const CatalogRowList& l) {
             // Closing dropped the inner level, so opening it makes one level again. The reveal
             // target was never cleared, so the file comes back highlighted.
             EXPECT_TRUE(shownById(l, inner).open);
             EXPECT_EQ(shownById(l, c).depth, 2);
             EXPECT_TRUE(shownById(l, c).revealed);
         }},
        {"a second root: the tree one level deeper",
         [&](Fixture& x) {
             x.roots["U"].push_back({"U", "/p", 1, 1});
             // With two roots the first one has its own row, which must be open for the tree to
             // show. Both levels then sit one deeper, a.mov going from 1 to 2 and c.mov from 2 to
             // 3, so both are made anew.
             x.expanded.insert(top);
         },
         2, {}, {inner, a, c},
         [&](const CatalogRowList& l) {
             EXPECT_EQ(shownById(l, a).depth, 2);
             EXPECT_EQ(shownById(l, c).depth, 3);
         }},
    };
    runLevelSteps(f, levels, 2, steps);
}

// A shared tree's levels alike: kept until a name, a kind or the counts change, not for a
// verification time.
TEST(CatalogRows, SharedLevelsKeptUntilWhatTheirRowsShowChanges) {
    const std::string folder = remoteFolderKey("S", "A");
    // A remote file's id holds the listing key, the kind text and the name, so a new kind gives a
    // new id. A folder's key is made from its path alone.
    const std::string file = "remoteFile|" + catalogSharedKey("S", "") + "|file|x.mov";
    CatalogLevelCache levels;
    Fixture f;
    f.shareds = {sharedDisk("S", "Shared")};
    f.expanded = {"remote|S"};
    // This stays the only listing in the map, so the steps can reach it through begin(). Folder A
    // is closed, so one level is made at first.
    f.remote[catalogSharedKey("S", "")] = {{"folder", "A", 3, 300, std::nullopt}, {"file", "x.mov", 1, 100, {}}};
    const std::vector<LevelStep> steps = {
        {"a verification time", [](Fixture& x) { x.remote.begin()->second[1].verifiedAt = "2024-05-01"; }, 0,
         {folder, file}, {}, nullptr},
        {"a folder's counts", [](Fixture& x) { x.remote.begin()->second[0].totalBytes = 900; }, 1, {file}, {folder},
         nullptr},
        {"a file's size", [](Fixture& x) { x.remote.begin()->second[1].totalBytes = 5'000'000; }, 1, {folder}, {file},
         nullptr},
        {"a file's kind text (in its key)", [](Fixture& x) { x.remote.begin()->second[1].kind = "video"; }, 1, {folder},
         {},
         [&](const CatalogRowList& l) {
             // "video" isn't "folder", so the row is still a file, but under another id, and the
             // step can list it neither as kept nor as remade.
             EXPECT_EQ(shownById(l, "remoteFile|" + catalogSharedKey("S", "") + "|video|x.mov").title, "x.mov");
         }},
        {"a folder renamed", [](Fixture& x) { x.remote.begin()->second[0].name = "B"; }, 1, {}, {},
         [&](const CatalogRowList& l) { EXPECT_EQ(shownById(l, remoteFolderKey("S", "B")).path, "B"); }},
        {"a file became a folder", [](Fixture& x) { x.remote.begin()->second[1].kind = "folder"; }, 1, {}, {},
         [&](const CatalogRowList& l) { EXPECT_EQ(shownById(l, remoteFolderKey("S", "x.mov")).kind,
                                                  CatalogRowKind::remoteFolder); }},
    };
    runLevelSteps(f, levels, 1, steps);
}

TEST(CatalogRows, TopBlocks) {
    Fixture f;
    f.shareds = {sharedDisk("A", "Alpha", {"Свадьба"}), sharedDisk("B", "Beta", {"Свадьба"})};
    ProjectRename rename{"Старое", "Новое", 0, "", "Старое"};
    // Each copy lists the other with a count equal to its single file, and the first line's button
    // is expected to be enabled.
    DuplicateFolderGroup group{"Свадьба", {{"/a", 1, 1, 1, 1, {{"/b", 1}}}, {"/b", 1, 1, 1, 1, {{"/a", 1}}}}};
    DiskFolderRenameStep step{"A", "Alpha", "/a/Старое", "/a/Новое", 1, 1, {}};
    const CatalogDiskInputs diskInputs{f.locals, f.shareds, &f.replaced, &f.mounted};
    const auto disks = catalogDisks(diskInputs);
    CatalogRowInputs in;
    in.disks = disks;
    in.sharedVolumes = &f.shareds;
    in.replaced = &f.replaced;
    // The spans look at single local values, which must outlive each build that uses these inputs.
    in.renames = std::span(&rename, 1);
    in.plan = std::span(&step, 1);
    in.renameFeature = true;
    in.renameBusy = true;
    in.renameMessage = "Переименовывать нечего.";
    in.duplicates = std::span(&group, 1);
    const auto rows = shownRows(catalogDiskList(in));
    // The order of the blocks is fixed: banners, the rename plan, its caption, the duplicates, and
    // only then the disks. Both cards are closed and have projects, so nothing stands below them
    // but the rule.
    EXPECT_EQ(kinds(rows), (Kinds{"intro", "banner", "banner", "renamePlan", "caption", "duplicatesHeader",
                                  "duplicateGroup", "sharedCard", "rule", "sharedCard"}));
    EXPECT_EQ(rows[1].tone, "warning");
    EXPECT_EQ(rows[2].tone, "info");
    EXPECT_EQ(rows[3].state, "Переименовываем…");
    EXPECT_TRUE(rows[3].flag);
    // Stops the test here if the count is wrong, as the next line indexes into the lines.
    ASSERT_EQ(rows[6].lines.size(), 2u);
    EXPECT_TRUE(rows[6].lines[0].enabled);
    // The plan, the renames and the message are still passed in; the feature switch alone takes
    // the plan's row away.
    in.renameFeature = false;
    EXPECT_EQ(find(shownRows(catalogDiskList(in)), "renamePlan"), nullptr);
}

TEST(CatalogRows, SearchRows) {
    std::set<std::string> mounted = {"M"};
    SearchRowInputs in;
    in.mounted = &mounted;
    in.running = true;
    // While a search runs, an empty result gives no rows at all, so "noResults" appears only once
    // it has ended.
    EXPECT_TRUE(catalogSearchRows(in).empty());
    in.running = false;
    EXPECT_EQ(kinds(catalogSearchRows(in)), Kinds{"noResults"});
    ArchiveCatalogSearchHit hit{"M", "/r", "a/b", "b", true, 2, 10};
    auto volume = sharedDisk("S", "Shared", {"Свадьба"});
    // The match points into volume and its projects, so neither may be moved or changed before the
    // rows are made.
    const RemoteMatch match{&volume, &volume.projects[0]};
    in.hits = std::span(&hit, 1);
    in.matches = std::span(&match, 1);
    const auto rows = catalogSearchRows(in);
    EXPECT_EQ(kinds(rows), (Kinds{"hit", "sharedHeading", "sharedMatch"}));
    EXPECT_EQ(rows[0].id, hit.identity());
    EXPECT_EQ(rows[0].stateColor, "textPrimary");
    // The hit brings no display name for its disk, and the row shows the UUID.
    EXPECT_EQ(rows[0].state, "M");
    // The id joins the disk's UUID and the project's path, so shoots of one name on different
    // disks stay apart.
    EXPECT_EQ(rows[2].id, "match|S/Video/Свадьба");
    EXPECT_EQ(rows[2].state, "Shared");
    // The mounted set holds only "M", so the match on disk "S" counts as not mounted.
    EXPECT_FALSE(rows[2].mounted);
}

}  // namespace
}  // namespace vandrel
