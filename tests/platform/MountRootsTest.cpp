/*
 * Checks which folders count as parents of mounted disks and how a path is split into the disk's
 * root, its name and the remainder. The list of roots comes from the user name and an environment
 * variable, or is set by hand for the whole process. The split takes its roots as an argument, so
 * its cases don't depend on that shared list.
 */
#include "platform/MountRoots.h"

#include <gtest/gtest.h>

#include "support/TempDir.h"

namespace vandrel::platform {
namespace {

TEST(MountRoots, DefaultsFollowTheUser) {
    test::ScopedEnv env;
    env.set("USER", "alice");
    env.unset(kMountRootsVariable);
    EXPECT_EQ(defaultMountRoots(),
              (std::vector<std::string>{"/media/alice", "/run/media/alice", "/mnt", "/Volumes"}));
}

TEST(MountRoots, ExtraRootsFromTheEnvironmentComeFirst) {
    test::ScopedEnv env;
    env.set("USER", "alice");
    // Split at the colons, this gives five parts: the first loses its trailing slash, and the
    // empty one, the relative one and the bare "/" are dropped, which leaves two.
    env.set(kMountRootsVariable, "/srv/archive1/::relative:/srv/b:/");
    EXPECT_EQ(defaultMountRoots(), (std::vector<std::string>{"/srv/archive1", "/srv/b", "/media/alice",
                                                             "/run/media/alice", "/mnt", "/Volumes"}));
    // A disk mounted under an extra root gets the track layout.
    EXPECT_EQ(volumeOfPath("/srv/archive1/Disk 7/RAW VIDEO", defaultMountRoots())->volumeRoot,
              "/srv/archive1/Disk 7");
}

TEST(MountRoots, ConfiguredListIsCleaned) {
    setMountRoots({"/srv/disks/", "", "/", "/mnt"});
    EXPECT_EQ(mountRoots(), (std::vector<std::string>{"/srv/disks", "/mnt"}));
    // The list outlives this test, so the defaults are put back for whatever runs next in the
    // process.
    setMountRoots(defaultMountRoots());
}

TEST(MountRoots, VolumeOfPath) {
    const std::vector<std::string> roots{"/media", "/media/alice", "/Volumes"};
    struct Case {
        std::string path;
        std::optional<std::string> volumeRoot;
        std::string name;
        std::string rest;
    };
    // For the first path "/media" matches too, but would give a disk named "alice". "/media/bob"
    // has only that shorter root, so "bob" is the disk. "/VolumesX/A" shares letters with a root
    // but no whole folder name, and a root followed by nothing or by a second slash has no disk
    // name.
    const std::vector<Case> cases{
        {"/media/alice/Disk A/RAW VIDEO/x", "/media/alice/Disk A", "Disk A", "/RAW VIDEO/x"},  // longest root
        {"/media/bob", "/media/bob", "bob", ""},
        {"/Volumes/A", "/Volumes/A", "A", ""},
        {"/Volumes/", std::nullopt, "", ""},
        {"/Volumes", std::nullopt, "", ""},
        {"/Volumes//A", std::nullopt, "", ""},
        {"/VolumesX/A", std::nullopt, "", ""},
        {"/home/a", std::nullopt, "", ""},
    };
    for (const auto& c : cases) {
        const auto volume = volumeOfPath(c.path, roots);
        ASSERT_EQ(volume.has_value(), c.volumeRoot.has_value()) << c.path;
        if (!volume) continue;
        EXPECT_EQ(volume->volumeRoot, *c.volumeRoot) << c.path;
        EXPECT_EQ(volume->volumeName, c.name) << c.path;
        EXPECT_EQ(volume->rest, c.rest) << c.path;
    }
}

}  // namespace
}  // namespace vandrel::platform
