// The snapshot of the company catalog's disks and projects, sticker adoption from it and
// the release of local numbers the catalog gives to another disk.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "StoreTestSupport.h"
#include "store/SQLiteStore.h"

namespace vandrel {
namespace {

using test::row;
using test::Rows;

// Derives the display name from the UUID ("A" gives "Disk A") and fixes the filesystem; the
// expected rows below depend on both. The sticker goes in unchanged, so a case can pass padded or
// blank text and see what the store makes of it.
SharedCatalogVolume catalogVolume(const std::string& uuid, std::optional<std::string> sticker, bool retired = false,
                                  std::vector<SharedCatalogVolume::Project> projects = {}) {
    return SharedCatalogVolume{uuid, std::move(sticker), "Disk " + uuid, std::string("exfat"), retired,
                               std::move(projects)};
}

// One text serves as both leading fields. The counts are strings, which lets a case pass text that
// is no number, such as "abc".
SharedCatalogVolume::Project project(const std::string& name, const std::string& files = "1",
                                     const std::string& bytes = "100") {
    return {name, name, files, bytes, "2026-01-01T00:00:00Z"};
}

// The store under test and a raw connection share one database file, so a test can seed or clear
// local disks directly and then look at what the store did with them.
class CatalogKnownVolumesTest : public test::StoreTest {
protected:
    void SetUp() override {
        store_ = openStore();
        db_ = std::make_unique<test::RawConnection>(databaseFile());
    }
    // The store's replacement works inside a transaction that its caller opens, so one is opened
    // here. An exception from the store passes through to the test.
    void replace(const std::vector<SharedCatalogVolume>& volumes) {
        store_->inImmediateTransaction(
            [&](SQLiteStore::Tx& tx) { store_->replaceCatalogKnownVolumes(tx, volumes); });
    }
    Rows stickers() { return rows("SELECT volume_uuid,sticker_number FROM archive_volumes ORDER BY volume_uuid;"); }
    Rows stickerAudit() {
        return rows("SELECT event_type,actor,entity_id,details_json FROM audit_log "
                    "WHERE event_type LIKE 'archive_volume_sticker_%' ORDER BY id;");
    }

    std::unique_ptr<SQLiteStore> store_;
    std::unique_ptr<test::RawConnection> db_;
};

TEST_F(CatalogKnownVolumesTest, TheSnapshotReplacesThePreviousOneWhole) {
    // This snapshot exists only to be displaced: neither OLD nor its project may turn up in the
    // queries below.
    replace({catalogVolume("OLD", std::string("01"), false, {project("Old shoot")})});
    // Padding is cut from a sticker, and a blank one becomes NULL. The project count is the length
    // of the list as given, 3 for A although its two "Bad" entries end as one row. Retired R keeps
    // its count of 3, but its projects are not stored.
    replace({catalogVolume("A", std::string("  07 video \n"), false,
                           {project("2024.05.01 Свадьба", "120", "50000000000"), project("Bad", "abc", "+5"),
                            project("Bad", "-3", "")}),
             catalogVolume("R", std::string("   "), true, {project("x"), project("y"), project("z")})});

    EXPECT_EQ(rows("SELECT volume_uuid,sticker_number,display_name,filesystem,retired,project_count "
                   "FROM catalog_known_volumes ORDER BY volume_uuid;"),
              (Rows{row({"A", "07 video", "Disk A", "exfat", "0", "3"}), row({"R", "NULL", "Disk R", "exfat", "1", "3"})}));
    // A later project of the same name replaces the earlier one; counts that do not read are 0.
    EXPECT_EQ(rows("SELECT volume_uuid,name,match_key,file_count,total_bytes,verified_at FROM catalog_known_projects "
                   "ORDER BY name;"),
              (Rows{row({"A", "2024.05.01 Свадьба", "20240501свадьба", "120", "50000000000", "2026-01-01T00:00:00Z"}),
                    row({"A", "Bad", "bad", "-3", "0", "2026-01-01T00:00:00Z"})}));

    replace({});
    EXPECT_EQ(rows("SELECT (SELECT count(*) FROM catalog_known_volumes),(SELECT count(*) FROM catalog_known_projects);"),
              (Rows{row({"0", "0"})}));
    // No local disk was seeded, so no replacement had a sticker to adopt or release.
    EXPECT_TRUE(stickerAudit().empty());
}

TEST_F(CatalogKnownVolumesTest, AUUIDListedTwiceKeepsThePreviousSnapshot) {
    replace({catalogVolume("A", std::string("01"), false, {project("Shoot")})});
    // B is local and has no sticker, so a half-applied replacement would show up as an adopted
    // "02" or "03".
    test::seedVolume(*db_, "B", std::nullopt);
    const Rows before = rows("SELECT * FROM catalog_known_volumes;");
    const Rows projectsBefore = rows("SELECT * FROM catalog_known_projects;");

    EXPECT_THROW(replace({catalogVolume("B", std::string("02")), catalogVolume("B", std::string("03"))}), StoreError);

    EXPECT_EQ(rows("SELECT * FROM catalog_known_volumes;"), before);
    EXPECT_EQ(rows("SELECT * FROM catalog_known_projects;"), projectsBefore);
    EXPECT_EQ(stickers(), (Rows{row({"B", "NULL"})}));
}

TEST_F(CatalogKnownVolumesTest, DisksWithoutAStickerAdoptTheCatalogsOne) {
    test::seedVolume(*db_, "A", std::nullopt);
    test::seedVolume(*db_, "B", std::string("05 photo"));
    test::seedVolume(*db_, "C", std::string("  "));
    test::seedVolume(*db_, "D", std::nullopt);
    // A adopts the trimmed text. B keeps its own sticker though the catalog's differs. C's blank
    // sticker counts as none, and a retired entry can still supply one. D has nothing to adopt.
    replace({catalogVolume("A", std::string(" 07 video ")), catalogVolume("B", std::string("05 video")),
             catalogVolume("C", std::string("09"), true), catalogVolume("D", std::nullopt)});

    EXPECT_EQ(stickers(), (Rows{row({"A", "07 video"}), row({"B", "05 photo"}), row({"C", "09"}), row({"D", "NULL"})}));
    EXPECT_EQ(stickerAudit(),
              (Rows{row({"archive_volume_sticker_adopted", "system", "A",
                         R"({"stickerNumber":"07 video","source":"catalog","cloudMutation":0})"}),
                    row({"archive_volume_sticker_adopted", "system", "C",
                         R"({"stickerNumber":"09","source":"catalog","cloudMutation":0})"})}));
}

TEST_F(CatalogKnownVolumesTest, ANumberTheCatalogGivesAnotherDiskIsReleased) {
    struct Case {
        const char* name;
        std::vector<SharedCatalogVolume> catalog;
        const char* stickerOfA;  // afterwards; "NULL" when released
    };
    // Stickers are matched by number alone: "03 video" clashes with "03 photo", and "3 photo"
    // equals "03 photo". A loses its number only when the catalog lists A, gives the number to B
    // and does not give it to A as well. In the first case A ends with NULL, not with the "05
    // photo" that the same snapshot offers it.
    const std::vector<Case> cases{
        {"another disk owns it", {catalogVolume("B", std::string("03 video")), catalogVolume("A", std::string("05 photo"))},
         "NULL"},
        {"the catalog gives A none", {catalogVolume("B", std::string("03 video")), catalogVolume("A", std::nullopt)},
         "NULL"},
        {"the catalog gives A the same number", {catalogVolume("B", std::string("03 video")),
                                                 catalogVolume("A", std::string("3 photo"))}, "03 photo"},
        {"the catalog does not know A", {catalogVolume("B", std::string("03 video"))}, "03 photo"},
        {"nobody else owns it", {catalogVolume("B", std::string("04")), catalogVolume("A", std::string("05"))},
         "03 photo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The snapshot needs no clearing, since each replacement supplants the last one.
        db_->exec("DELETE FROM audit_log;DELETE FROM archive_volumes;");
        test::seedVolume(*db_, "A", std::string("03 photo"));
        replace(c.catalog);
        // B is never seeded locally, so its ownership of the number comes from the snapshot alone.
        EXPECT_EQ(stickers(), (Rows{row({"A", c.stickerOfA})}));
        const Rows released = rows("SELECT entity_id,details_json FROM audit_log "
                                   "WHERE event_type='archive_volume_sticker_released';");
        if (std::string(c.stickerOfA) == "NULL") {
            EXPECT_EQ(released, (Rows{row({"A", R"({"stickerNumber":"03 photo","ownedBy":"B","source":"catalog",)"
                                                R"("cloudMutation":0})"})}));
        } else {
            EXPECT_TRUE(released.empty());
        }
    }
}

}  // namespace
}  // namespace vandrel
