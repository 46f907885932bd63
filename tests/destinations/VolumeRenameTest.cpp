// Renaming a volume: the name and label rules as tables, then the UDisks2 exchange against
// a stand-in udisksd on a private system bus and a mount-table fixture.
#include "destinations/VolumeRename.h"

#include <gio/gio.h>

#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/UDisks2.h"
#include "support/FakeSystemBus.h"
#include "support/FakeUDisks2.h"

namespace vandrel {
namespace {

using test::FakeUDisks2;
using test::kFakeUDisks2BlockObject;

using Kind = VolumeRenameError::Kind;

// The count is of pieces, not bytes: repeated("Ж", 48) is 48 characters but 96 bytes of UTF-8. A
// count of zero or less gives an empty string.
std::string repeated(std::string_view piece, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += piece;
    return out;
}

TEST(VolumeNameRuleTest, TrimsAndRefusesAsTheRuleSays) {
    struct Case {
        std::string requested;
        std::optional<std::string> expected;  // nothing: invalidName
    };
    // The limit of 48 counts characters as a reader sees them. 48 thumbs with a skin tone are 96
    // code points and 384 bytes and still pass, while 49 "Ж" at 98 bytes fail. In the NUL row the
    // literal is split after \0, since "\007" would be read as one octal escape, and the explicit
    // length carries the string past the NUL. The last row is not valid UTF-8.
    const std::vector<Case> cases{
        {"  Архив 07 \n", "Архив 07"},
        {repeated("Ж", 48), repeated("Ж", 48)},
        {repeated("Ж", 49), std::nullopt},
        {repeated("👍🏽", 48), repeated("👍🏽", 48)},  // one character each
        {"   ", std::nullopt},
        {"", std::nullopt},
        {"Архив\n07", std::nullopt},
        {"Архив\r07", std::nullopt},
        {"Архив/07", std::nullopt},
        {"Архив:07", std::nullopt},
        {std::string("Архив\0" "07", 12), std::nullopt},
        {"\xff\xfe", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requested);
        if (c.expected) {
            EXPECT_EQ(checkedVolumeName(c.requested), *c.expected);
            continue;
        }
        // A try block instead of EXPECT_THROW, because the kind and the exact text are checked as
        // well. ADD_FAILURE does not throw, so an accepted name is reported and the loop goes on
        // to the next case.
        try {
            checkedVolumeName(c.requested);
            ADD_FAILURE() << "accepted";
        } catch (const VolumeRenameError& e) {
            EXPECT_EQ(e.kind(), Kind::invalidName);
            EXPECT_STREQ(e.what(),
                         "Название тома должно содержать 1–48 символов и не может включать /, : или перенос строки.");
        }
    }
}

// The limits are counted in different units: ASCII characters for vfat, UTF-16 units for exfat and
// ntfs, bytes for ext, xfs and btrfs. The rows sit on both sides of these limits, so a change of
// unit shows up even where the number stays the same.
TEST(VolumeLabelRuleTest, EachFileSystemHasItsLimit) {
    struct Case {
        std::string type, label;
        std::optional<std::string> rule;
    };
    const std::string vfatRule = "не длиннее 11 знаков ASCII, без \" * + , . / : ; < = > ? [ \\ ] |";
    // "Архив 20260" takes 10 + 1 + 5 = 16 bytes and fits ext4; one more digit makes 17. Six emoji
    // are six characters but twelve UTF-16 units, a surrogate pair each, and so break the exfat
    // limit of 11. 127 "Ж" are 254 bytes, just within the 255 of btrfs.
    const std::vector<Case> cases{
        {"vfat", "ARCHIVE 07", std::nullopt},
        {"vfat", "ARCHIVE 007", std::nullopt},  // 11
        {"vfat", "ARCHIVE 0007", vfatRule},
        {"vfat", "Архив", vfatRule},
        {"vfat", "A*B", vfatRule},
        {"vfat", "DISK.2", vfatRule},
        {"exfat", repeated("Ж", 11), std::nullopt},
        {"exfat", repeated("Ж", 12), "не длиннее 11 знаков UTF-16"},
        {"exfat", repeated("😀", 6), "не длиннее 11 знаков UTF-16"},  // 12 units
        {"ext4", "Архив 20260", std::nullopt},  // 16 bytes
        {"ext4", "Архив 202607", "не длиннее 16 байт"},
        {"ext2", repeated("a", 17), "не длиннее 16 байт"},
        {"xfs", repeated("a", 12), std::nullopt},
        {"xfs", repeated("a", 13), "не длиннее 12 байт"},
        {"ntfs3", repeated("Ж", 128), std::nullopt},
        {"ntfs", repeated("Ж", 129), "не длиннее 128 знаков UTF-16"},
        {"btrfs", repeated("Ж", 127), std::nullopt},
        {"btrfs", repeated("a", 256), "не длиннее 255 байт"},
        {"fuseblk", repeated("Ж", 48), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type + " " + c.label);
        // An empty optional means the label is allowed; otherwise the optional holds the rule that
        // was broken, as text.
        EXPECT_EQ(labelRuleViolation(c.type, c.label), c.rule);
    }
    // The rule is a fragment of a sentence: labelNotAllowed puts the file system before it and a
    // full stop after it. A new rule therefore has to read on from "должно быть".
    EXPECT_STREQ(VolumeRenameError::labelNotAllowed("ext4", "не длиннее 16 байт").what(),
                 "Для файловой системы ext4 название тома должно быть не длиннее 16 байт.");
}

TEST(UDisks2ErrorCodeTest, NamesMapToUDisks2Numbers) {
    // Two bus errors share a number with their UDisks2 counterparts: AccessDenied gives 3 like
    // NotAuthorized, and NoReply gives 12 like Timedout. A missing service, object or method gives
    // -1, apart from the UDisks2 numbers. Names the mapping does not know fall back to 0, the
    // number of Failed.
    const std::vector<std::pair<std::string, int>> cases{
        {"org.freedesktop.UDisks2.Error.Failed", 0},
        {"org.freedesktop.UDisks2.Error.NotAuthorized", 3},
        {"org.freedesktop.UDisks2.Error.NotAuthorizedCanObtain", 4},
        {"org.freedesktop.UDisks2.Error.Timedout", 12},
        {"org.freedesktop.UDisks2.Error.DeviceBusy", 14},
        {"org.freedesktop.UDisks2.Error.SomethingNewer", 0},
        {"org.freedesktop.DBus.Error.AccessDenied", 3},
        {"org.freedesktop.DBus.Error.NoReply", 12},
        {"org.freedesktop.DBus.Error.ServiceUnknown", -1},
        {"org.freedesktop.DBus.Error.UnknownObject", -1},
        {"org.freedesktop.DBus.Error.UnknownMethod", -1},
        {"org.example.Other", 0},
    };
    for (const auto& [name, code] : cases) EXPECT_EQ(platform::udisks2ErrorCode(name), code) << name;
}

// Gives each test its own bus and its own mount table in a temporary folder, so no real disk is
// mounted or renamed. The tests put a FakeUDisks2 on that bus themselves, since each needs
// different refusals or none.
class VolumeRenamerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp returns at once and the test body does not run, so bus_ may stay null
        // here.
        if (!test::PrivateSystemBus::available())
            GTEST_SKIP() << test::PrivateSystemBus::kDaemon << " is missing (package dbus)";
        bus_ = std::make_unique<test::PrivateSystemBus>(dir_.path());
        // Lines in the format of /proc/self/mountinfo. The doubled backslash writes \040 to the
        // file, the octal escape for a space, so the last mount point reads "/media/user/OLD
        // NAME". The tmpfs line has no device behind it, for the case without a block device. The
        // temporary stream closes at the end of the statement, which puts the text on disk before
        // a rename reads it.
        std::ofstream(dir_.path() / "mountinfo")
            << "22 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
               "40 22 0:50 / /tmp/scratch rw - tmpfs tmpfs rw\n"
               "41 22 8:17 / /mnt/archive rw,relatime - ext4 /dev/fake1 rw\n"
               "42 22 8:33 / /media/user/OLD\\040NAME rw,relatime - exfat /dev/fake1 rw\n";
    }

    VolumeRenamer renamer() const {
        return VolumeRenamer({.mountInfo = dir_.path() / "mountinfo", .timeout = std::chrono::seconds(10)});
    }

    // The refusal the rename threw, or nothing when it succeeded.
    std::optional<VolumeRenameError> renameError(const std::string& volume, const std::string& name) const {
        // Other exception types pass through and fail the test, so an empty result really means
        // that rename returned.
        try {
            renamer().rename(volume, name);
            return std::nullopt;
        } catch (const VolumeRenameError& e) {
            return e;
        }
    }

    // Declared before bus_, so that the bus, which was given this folder, is destroyed while the
    // folder still exists.
    test::TempDir dir_;
    std::unique_ptr<test::PrivateSystemBus> bus_;
};

// The same device is renamed through two mount points. The one under /mnt gets its label and stays
// mounted; the one under /media is unmounted and mounted again after the label is set.
TEST_F(VolumeRenamerTest, SetsTheTrimmedLabelAndRemountsWhatUDisks2Mounted) {
    {
        // The inner block ends this fake before the next one starts on the same bus, and each fake
        // keeps its own list of calls.
        FakeUDisks2 udisks(bus_->address(), std::nullopt);
        // The trailing slash is not in the mount table, so the path has to be normalised before
        // the lookup. The spaces around the name must be gone by the time SetLabel is called.
        EXPECT_EQ(renameError("/mnt/archive/", "  Архив 07  "), std::nullopt);
        EXPECT_EQ(udisks.calls(), (std::vector<std::string>{"ResolveDevice /dev/fake1",
                                                             std::string("SetLabel ") + kFakeUDisks2BlockObject + " Архив 07"}));
    }

    FakeUDisks2 again(bus_->address(), std::nullopt);
    // Finds its line only if the \040 in the mount table is decoded to a space.
    EXPECT_EQ(renameError("/media/user/OLD NAME", "NEW"), std::nullopt);
    EXPECT_EQ(again.calls(), (std::vector<std::string>{"ResolveDevice /dev/fake1",
                                                        std::string("SetLabel ") + kFakeUDisks2BlockObject + " NEW", "Unmount",
                                                        "Mount"}));
}

TEST_F(VolumeRenamerTest, RefusalsCarryTheirKindAndNothingUnneededReachesTheBus) {
    struct Case {
        std::string name;
        std::string volume, newName;
        std::optional<std::string> refusal;  // of SetLabel
        Kind kind;
        int code;
        std::string text;
        // Zero shows that the refusal was made before udisksd was asked anything; two are
        // ResolveDevice and the refused SetLabel, with no unmount after it.
        std::size_t busCalls;
    };
    // "Архив 2026 года" has 15 characters and passes the name rule, but its 24 bytes break the
    // ext4 limit of 16. "/mnt/archive/RAW VIDEO" lies below a mount point without being one, and
    // the rename does not climb to the volume above it.
    const std::vector<Case> cases{
        {"label too long for ext4", "/mnt/archive", "Архив 2026 года", std::nullopt, Kind::labelNotAllowed, 0,
         "Для файловой системы ext4 название тома должно быть не длиннее 16 байт.", 0},
        {"invalid name", "/mnt/archive", "a/b", std::nullopt, Kind::invalidName, 0,
         "Название тома должно содержать 1–48 символов и не может включать /, : или перенос строки.", 0},
        {"not a mount point", "/mnt/archive/RAW VIDEO", "A", std::nullopt, Kind::volumeUnavailable, 0,
         "Не удалось открыть подключённый том для переименования.", 0},
        {"no block device", "/tmp/scratch", "A", std::nullopt, Kind::volumeUnavailable, 0,
         "Не удалось открыть подключённый том для переименования.", 0},
        {"not authorised", "/mnt/archive", "A", "org.freedesktop.UDisks2.Error.NotAuthorized", Kind::rejected, 3,
         "Система отклонила переименование тома (код 3).", 2},
        {"busy", "/mnt/archive", "A", "org.freedesktop.UDisks2.Error.DeviceBusy", Kind::rejected, 14,
         "Система отклонила переименование тома (код 14).", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeUDisks2 udisks(bus_->address(), c.refusal);
        const auto error = renameError(c.volume, c.newName);
        // ASSERT, because error is dereferenced below. It leaves the whole test, so later cases do
        // not run after such a failure.
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->kind(), c.kind);
        EXPECT_EQ(error->code(), c.code);
        EXPECT_EQ(error->what(), c.text);
        EXPECT_EQ(udisks.calls().size(), c.busCalls);
    }
}

// Once the label has changed, a refused unmount or mount is no refusal of the rename: the
// manager learns that the name changed and the disk must be mounted again, and a disk left
// unmounted is mounted once more.
TEST_F(VolumeRenamerTest, ARefusedRemountSaysTheNameChangedAndNeverLeavesTheDiskUnmounted) {
    const std::string busy = "org.freedesktop.UDisks2.Error.DeviceBusy";
    const std::string setLabel = std::string("SetLabel ") + kFakeUDisks2BlockObject + " NEW";
    struct Case {
        std::string name;
        std::string method;
        int refusals;
        std::vector<std::string> calls;
        std::optional<Kind> kind;  // nothing: the rename succeeded
    };
    // A refused unmount leaves the disk mounted, so no Mount follows. After a successful unmount,
    // a refused Mount is tried one more time: with one refusal the second try succeeds and the
    // rename counts as done, with two it ends in renamedNotRemounted.
    const std::vector<Case> cases{
        {"unmount refused", "Unmount", 1, {"ResolveDevice /dev/fake1", setLabel, "Unmount"}, Kind::renamedNotRemounted},
        {"mount refused once", "Mount", 1, {"ResolveDevice /dev/fake1", setLabel, "Unmount", "Mount", "Mount"},
         std::nullopt},
        {"mount refused", "Mount", 2, {"ResolveDevice /dev/fake1", setLabel, "Unmount", "Mount", "Mount"},
         Kind::renamedNotRemounted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeUDisks2 udisks(bus_->address(), std::nullopt);
        // Has to be set before the rename, as the fake answers while rename runs.
        udisks.refuse(c.method, busy, c.refusals);
        const auto error = renameError("/media/user/OLD NAME", "NEW");
        EXPECT_EQ(udisks.calls(), c.calls);
        // Compares just whether there is an error. It must be an ASSERT, since both optionals are
        // dereferenced after it.
        ASSERT_EQ(error.has_value(), c.kind.has_value());
        if (!error) continue;
        EXPECT_EQ(error->kind(), *c.kind);
        EXPECT_EQ(error->code(), 14);
        EXPECT_EQ(error->what(), std::string("Том переименован, но система не подключила его заново (код 14). Отключите "
                                             "диск и подключите его снова, чтобы он появился под новым названием."));
    }
}

// The mount table still lists the volume in both halves, so the error comes from the failed
// exchange. It is reported as volumeUnavailable and not as rejected, because no service refused
// anything.
TEST_F(VolumeRenamerTest, WithoutUDisks2OrABusTheVolumeIsUnavailable) {
    // A bus without udisksd.
    auto error = renameError("/mnt/archive", "A");
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind(), Kind::volumeUnavailable);
    // No bus at all.
    bus_->environment().set("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (dir_.path() / "no_bus").string());
    error = renameError("/mnt/archive", "A");
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind(), Kind::volumeUnavailable);
}

}  // namespace
}  // namespace vandrel
