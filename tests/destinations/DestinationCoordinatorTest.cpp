// Choosing, resolving and checking destinations on simulated volumes: every error case of
// the resolution and the checks, with the access count back at 0 after each.
#include "destinations/DestinationCoordinator.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>

#include "destinations/DestinationBookmark.h"
#include "model/TransferContracts.h"
#include "platform/CocoaFileError.h"
#include "platform/FileSystemError.h"
#include "platform/SimulatedVolumes.h"
#include "support/TempDir.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;
using Code = CocoaFileError::Code;

// Gives each test two simulated volumes with folders inside a temporary directory, and one
// coordinator that looks at them. Tests change volumes_ (unplug, read-only, free space) and expect
// coordinator_ to notice on its next call.
class DestinationCoordinatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Canonical, so that a symlink in the temporary directory's own path cannot make the
        // expected paths differ from resolved ones.
        media_ = fs::canonical(dir_.path()) / "media";
        // The 10'000 is the free space that the space checks below count against.
        volumes_.add({"UUID-A", media_ / "Disk A", "", "ext4", false, 10'000, {}});
        volumes_.add({"UUID-B", media_ / "Disk B", "", "exfat", false, 10'000, {}});
        // Only disk A gets a folder. Disk B stays empty, which NewIdentityErrors relies on when it
        // checks that a refused call left no entry there.
        fs::create_directories(diskA() / "Projects");
    }
    // Runs after each test body, so an access that outlives its test makes that same test fail,
    // also when the access was taken on a path that ended in an exception.
    void TearDown() override { EXPECT_EQ(DestinationAccess::liveCount(), 0); }

    fs::path diskA() const { return media_ / "Disk A"; }
    fs::path diskB() const { return media_ / "Disk B"; }
    // A destination "Projects" on disk A with `reserve`.
    DestinationIdentity projects(std::int64_t reserve = 1000) {
        // Only the identity outlives this statement. The resolution test depends on that: after
        // this call and one resolve it expects a live count of exactly 1.
        return coordinator_.makeIdentity(diskA() / "Projects", true, reserve).identity;
    }
    static std::vector<std::string> entries(const fs::path& folder) {
        std::vector<std::string> names;
        // The iterator reports dotfiles too, so a hidden probe file left behind would be seen. Its
        // order is unspecified, so the result suits checks for emptiness and not comparisons of
        // several names.
        for (const auto& item : fs::directory_iterator(folder)) names.push_back(item.path().filename().string());
        return names;
    }

    // Declared first and so destroyed last, after the volumes and the coordinator that work with
    // paths inside it.
    test::TempDir dir_;
    fs::path media_;
    platform::SimulatedVolumes volumes_;
    // Must stay below volumes_: members are initialised in the order of declaration, and this one
    // is built from it.
    DestinationCoordinator coordinator_{volumes_};
};

// Runs the call and returns the message of the expected error type, or "no error" when nothing was
// thrown. An exception of any other type passes through and fails the test, so a wrong type cannot
// be taken for the right one.
template <class Error> std::string failure(const std::function<void()>& run, int* code = nullptr) {
    try {
        run();
    } catch (const Error& error) {
        // Decided at compile time, so that error types without codeValue(), used for the refusals,
        // can go through the same helper.
        if constexpr (std::is_same_v<Error, CocoaFileError>) {
            // Written only when the error was caught. Without an error the caller's value stays,
            // so a variable that starts at 0 still reads 0.
            if (code) *code = error.codeValue();
        }
        return error.what();
    }
    return "no error";
}

// Picking the root of a disk yields a folder named for the track below it, while a folder further
// down is taken as it is. Each case also checks the picker's texts and the identity built for the
// result.
TEST_F(DestinationCoordinatorTest, ChoosingADiskRootMakesTheTrackFolder) {
    struct Case {
        MediaTrack track;
        fs::path picked;
        fs::path destination;
        std::string message;
    };
    // The rows share one disk and run in order. The last repeats the first pick, so it finds "RAW
    // VIDEO" already made and must return the same folder, not fail or make a second one.
    const std::vector<Case> cases{
        {MediaTrack::video, diskA(), diskA() / "RAW VIDEO",
         "Выберите точную папку для Video RAW. Photo archive останется независимым."},
        {MediaTrack::photo, diskA(), diskA() / "RAW PHOTOS",
         "Выберите точную папку для Photo RAW. Video archive останется независимым."},
        {MediaTrack::video, diskA() / "Projects", diskA() / "Projects",
         "Выберите точную папку для Video RAW. Photo archive останется независимым."},
        {MediaTrack::video, diskA(), diskA() / "RAW VIDEO",  // reused when present
         "Выберите точную папку для Video RAW. Photo archive останется независимым."},
    };
    for (const auto& c : cases) {
        const FolderPickerRequest request = DestinationCoordinator::archiveFolderRequest(c.track);
        EXPECT_EQ(request.title, "Выберите папку: " + std::string(archiveName(c.track)));
        EXPECT_EQ(request.message, c.message);
        EXPECT_EQ(request.prompt, "Выбрать эту папку");
        const ChosenDestination chosen = coordinator_.checkArchiveFolder(c.picked, c.track, true);
        EXPECT_EQ(chosen.folder, c.destination);

        const DestinationIdentity& identity = chosen.identity;
        EXPECT_EQ(identity.volumeUUID, "UUID-A");
        EXPECT_EQ(identity.expectedMountPoint, diskA().string());
        EXPECT_EQ(identity.destinationPath, c.destination.string());
        EXPECT_EQ(identity.filesystem, "ext4");
        // The call above names no reserve, so the profile's default has to end up in the identity.
        EXPECT_EQ(identity.safetyReserveBytes, DestinationProfile::kDefaultSafetyReserveBytes);
        const auto bookmark = DestinationBookmark::decode(identity.bookmarkData);
        // An assertion and not an expectation, because the next check dereferences the optional.
        ASSERT_TRUE(bookmark);
        // The bookmark holds the mount point and the path below it separately: picking the root of
        // disk A for video gives "RAW VIDEO" as the relative part. The volume name expected here
        // equals the last component of the mount point.
        EXPECT_EQ(*bookmark, (DestinationBookmark{diskA().string(), false,
                                                  c.destination.lexically_relative(diskA()).string(), "Disk A",
                                                  "UUID-A"}));
    }
}

// Three reasons for refusal, each with its own text: the system's recovery folder, a hidden
// folder, and one without write permission. An ordinary folder must pass the same check.
TEST_F(DestinationCoordinatorTest, SystemHiddenAndUnwritableFoldersAreRefusedBeforeAnythingIsMade) {
    // Starts with a space because it is appended to the sentence that gives the reason.
    const std::string instead = " Выберите сам диск или обычную папку на нём.";
    struct Case {
        fs::path picked;
        std::string refusal;  // "no error": accepted
    };
    fs::create_directories(diskA() / "lost+found");
    fs::create_directories(diskA() / ".Trash-1000");
    // The second row ends in a separator, since joining a path with "" adds one. The filename() of
    // such a path is empty, yet the refusal must still name "lost+found".
    const std::vector<Case> cases{
        {diskA() / "lost+found",
         "Папка «lost+found» служебная: в неё система складывает остатки файлов после проверки диска." + instead},
        {diskA() / "lost+found" / "", "Папка «lost+found» служебная: в неё система складывает остатки файлов после "
                                      "проверки диска." + instead},
        {diskA() / ".Trash-1000", "Папка «.Trash-1000» скрытая." + instead},
        {diskA() / "Projects", "no error"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failure<ArchiveFolderRefusal>(
                      [&] { (void)coordinator_.checkArchiveFolder(c.picked, MediaTrack::video, true); }),
                  c.refusal)
            << c.picked;
    // The refusal has to come before anything is written: no track folder in the first, and no
    // entry at all, hidden ones included, in the second.
    EXPECT_FALSE(fs::exists(diskA() / "lost+found" / "RAW VIDEO"));
    EXPECT_EQ(entries(diskA() / ".Trash-1000"), std::vector<std::string>{});

    // A folder this user may not write into (root writes anywhere: nothing to refuse then).
    if (::geteuid() == 0) return;
    fs::create_directories(diskA() / "Locked");
    // Read and execute stay on, so the folder can still be listed and entered. Only the missing
    // write permission can cause the refusal.
    fs::permissions(diskA() / "Locked", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(failure<ArchiveFolderRefusal>([&] { DestinationCoordinator::refuseUnsuitableFolder(diskA() / "Locked"); }),
              "В папку «Locked» этому пользователю писать нельзя." + instead);
    fs::permissions(diskA() / "Locked", fs::perms::owner_all);
}

// Pins the stored form byte by byte: a version line, a newline, then JSON with sorted keys and no
// spaces. Bookmarks live on inside identities, so a change of key order or header shows up here.
TEST_F(DestinationCoordinatorTest, BookmarkBytesAreOurSortedJSON) {
    const DestinationBookmark bookmark{"/media/u/Disk", false, "RAW VIDEO", "Disk", "UUID-A"};
    const Bytes bytes = bookmark.encoded();
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
              "vandrel-bookmark-v1\n{\"mountPoint\":\"/media/u/Disk\",\"readOnly\":false,\"relativePath\":\"RAW "
              "VIDEO\",\"volumeName\":\"Disk\",\"volumeUUID\":\"UUID-A\"}");
    EXPECT_EQ(DestinationBookmark::decode(bytes), bookmark);
    // Bytes in another form give an empty optional, not an exception. Among them are an empty
    // input, the right header followed by an object without fields or by an array, and a header
    // with another version.
    for (const std::string foreign : {"", "book\0mark", "vandrel-bookmark-v1\n{}", "vandrel-bookmark-v1\n[1]",
                                      "vandrel-bookmark-v2\n{\"mountPoint\":\"/m\"}"})
        EXPECT_FALSE(DestinationBookmark::decode(Bytes(foreign.begin(), foreign.end()))) << foreign;
}

// makeIdentity tells two failures apart: 256 for a folder that lies on no known volume and 513 for
// a volume that is read-only.
TEST_F(DestinationCoordinatorTest, NewIdentityErrors) {
    volumes_.setReadOnly("UUID-B", true);
    // Lies beside media_, not below it, so neither simulated mount point contains it.
    const fs::path outside = dir_.path() / "not a volume";
    fs::create_directories(outside);
    int code = 0;
    EXPECT_EQ(failure<CocoaFileError>([&] { coordinator_.makeIdentity(outside, false); }, &code),
              "Не удалось открыть файл «not a volume».");
    EXPECT_EQ(code, 256);
    EXPECT_EQ(failure<CocoaFileError>([&] { coordinator_.makeIdentity(diskB(), false); }, &code),
              "Не удалось сохранить файл «Disk B», так как у Вас нет разрешения.");
    EXPECT_EQ(code, 513);
    EXPECT_TRUE(entries(diskB()).empty());
    // The rebuilt form refuses all three with fileWriteNoPermission.
    for (const auto& folder : {outside, diskB()}) {
        // Here the folder outside the volumes gives 513 as well, where makeIdentity above answered
        // 256 for the same path.
        failure<CocoaFileError>([&] { coordinator_.volumeBookmark(folder, 5); }, &code);
        EXPECT_EQ(code, 513) << folder;
    }
}

// A successful resolve returns an access that is counted while it lives. Each failure must give
// its own code and leave nothing counted. At the end an identity that no longer fits is replaced
// by a rebuilt one.
TEST_F(DestinationCoordinatorTest, ResolutionFindsTheFolderOrSaysWhyNot) {
    const DestinationIdentity identity = projects();
    {
        // The inner block ends the access, and its destructor alone must bring the count from 1
        // back to 0.
        const DestinationAccess access = coordinator_.resolveDestination(identity);
        EXPECT_EQ(access.folder(), diskA() / "Projects");
        EXPECT_EQ(DestinationAccess::liveCount(), 1);
    }
    EXPECT_EQ(DestinationAccess::liveCount(), 0);

    struct Case {
        const char* name;
        std::function<DestinationIdentity()> arrange;
        int code;
    };
    // The rows from "read-only volume" on change the shared volumes and build on each other.
    // "unplugged" first lifts the read-only flag, so that its 4 is caused by the missing disk, and
    // "mounted elsewhere" plugs that same disk in again. Reordering them changes the results.
    const std::vector<Case> cases{
        {"empty bookmark", [&] { auto id = identity; id.bookmarkData.clear(); return id; }, 259},
        {"foreign bookmark", [&] { auto id = identity; id.bookmarkData = Bytes{'b', 'p', 'l', 'i', 's', 't'}; return id; }, 259},
        {"the folder is on another volume than the identity's",
         [&] { auto id = identity; id.volumeUUID = "UUID-OTHER"; return id; }, 513},
        {"read-only volume", [&] { volumes_.setReadOnly("UUID-A", true); return identity; }, 513},
        {"unplugged", [&] { volumes_.setReadOnly("UUID-A", false); volumes_.unplug("UUID-A"); return identity; }, 4},
        {"mounted elsewhere",
         [&] { volumes_.replug("UUID-A", media_ / "Disk A1"); return identity; }, 513},
    };
    for (const auto& c : cases) {
        // Called outside failure(), so that only an error from the resolve itself is counted as
        // the outcome.
        const DestinationIdentity arranged = c.arrange();
        int code = 0;
        const std::string text = failure<CocoaFileError>([&] { coordinator_.resolveDestination(arranged); }, &code);
        EXPECT_EQ(code, c.code) << c.name << ": " << text;
        EXPECT_EQ(DestinationAccess::liveCount(), 0) << c.name;
    }
    // Until the identity is rebuilt where the disk is now.
    const DestinationIdentity rebuilt = coordinator_.volumeBookmark(media_ / "Disk A1" / "Projects", 1000);
    EXPECT_EQ(rebuilt.expectedMountPoint, (media_ / "Disk A1").string());
    EXPECT_EQ(rebuilt.destinationPath, (media_ / "Disk A1" / "Projects").string());
    EXPECT_EQ(coordinator_.resolveDestination(rebuilt).folder(), media_ / "Disk A1" / "Projects");
}

// The folder still exists on the same mounted volume, only under a new name. Resolution goes by
// the recorded path, so the result is 4, the code an unplugged disk gives.
TEST_F(DestinationCoordinatorTest, AFolderMovedOnItsVolumeIsNotFollowed) {
    const DestinationIdentity identity = projects();
    fs::rename(diskA() / "Projects", diskA() / "Renamed");
    int code = 0;
    failure<CocoaFileError>([&] { coordinator_.resolveDestination(identity); }, &code);
    EXPECT_EQ(code, 4);
}

// Presence needs both parts of the identity to match: the UUID and the place where it is mounted.
// The same disk mounted elsewhere therefore counts as gone.
TEST_F(DestinationCoordinatorTest, DiskGoneOnlyWhenTheUUIDIsNotMountedThere) {
    const DestinationIdentity identity = projects();
    EXPECT_FALSE(coordinator_.isDiskGone(identity));
    volumes_.unplug("UUID-A");
    EXPECT_TRUE(fs::is_directory(diskA()));  // the mount folder outlives the unmount
    EXPECT_TRUE(coordinator_.isDiskGone(identity));
    volumes_.replug("UUID-A", media_ / "Elsewhere");
    EXPECT_TRUE(coordinator_.isDiskGone(identity));
    volumes_.unplug("UUID-A");
    // Back at its old mount point, the disk matches the unchanged identity again, and no rebuild
    // is needed.
    volumes_.replug("UUID-A", diskA());
    EXPECT_FALSE(coordinator_.isDiskGone(identity));
}

// The free space must cover the bytes to write plus the identity's reserve. With 10'000 free and a
// reserve of 1000, 9000 bytes fit exactly, while 9001 need 10'001 and fail.
TEST_F(DestinationCoordinatorTest, VerifyVolumeTable) {
    const DestinationIdentity identity = projects(1000);
    const fs::path folder = diskA() / "Projects";
    const std::string unavailable = TransferEngineError::diskUnavailable().what();
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::int64_t required;
        std::string expected;
    };
    // Rows run in order on one volume. The third puts back the 10'000 free bytes that the second
    // lowered to 999, and the last clears the read-only flag of the row before it, so that each
    // failure has a single cause.
    const std::vector<Case> cases{
        {"room for the work and the reserve", [] {}, 9000, "ok"},
        {"reserve counts with 0 bytes to write", [&] { volumes_.setFreeBytes("UUID-A", 999); }, 0,
         TransferEngineError::insufficientSpace(999, 1000).what()},
        {"one byte short", [&] { volumes_.setFreeBytes("UUID-A", 10'000); }, 9001,
         TransferEngineError::insufficientSpace(10'000, 10'001).what()},
        {"read-only", [&] { volumes_.setReadOnly("UUID-A", true); }, 0, unavailable},
        {"another volume's identity", [&] { volumes_.setReadOnly("UUID-A", false); }, -1, unavailable},
    };
    for (const auto& c : cases) {
        c.arrange();
        DestinationIdentity checked = identity;
        std::int64_t required = c.required;
        // A negative value is a marker, not a size. It swaps in disk B's UUID and asks for 0
        // bytes, so the failure can come only from the identity and not from lack of space.
        if (required < 0) {
            checked.volumeUUID = "UUID-B";
            required = 0;
        }
        std::string outcome = "ok";
        try {
            coordinator_.verifyVolume(folder, checked, required);
        } catch (const TransferEngineError& error) {
            outcome = error.what();
        }
        EXPECT_EQ(outcome, c.expected) << c.name;
    }
    // Right disk, other mount point.
    volumes_.unplug("UUID-A");
    volumes_.replug("UUID-A", media_ / "Moved");
    // The folder exists and its disk has the right UUID, but the identity still expects the mount
    // point "Disk A".
    EXPECT_THROW(coordinator_.verifyVolume(media_ / "Moved" / "Projects", identity, 0), TransferEngineError);
    // A folder that is gone: the file layer's error.
    EXPECT_THROW(coordinator_.verifyVolume(media_ / "Moved" / "Nope", identity, 0), FileSystemError);
}

// A positive capacity that the caller already knows is returned as it is, even though the volume
// itself reports 10'000.
TEST_F(DestinationCoordinatorTest, FreeBytesPrefersAKnownCapacity) {
    EXPECT_EQ(coordinator_.freeBytes(diskA(), 5000), 5000);
    // Zero, a negative number and no value all count as unknown, and the volume is asked instead.
    for (const std::optional<std::int64_t> known : {std::optional<std::int64_t>(0), std::optional<std::int64_t>(-3),
                                                    std::optional<std::int64_t>()})
        EXPECT_EQ(coordinator_.freeBytes(diskA(), known), 10'000);
}

// The write check has to leave the folder empty both when it succeeds and when a read-only volume
// makes it fail with 513.
TEST_F(DestinationCoordinatorTest, PreflightLeavesNothingBehind) {
    const fs::path folder = diskA() / "Projects";
    coordinator_.preflightWrite(folder);
    EXPECT_TRUE(entries(folder).empty());
    volumes_.setReadOnly("UUID-A", true);
    int code = 0;
    failure<CocoaFileError>([&] { coordinator_.preflightWrite(folder); }, &code);
    EXPECT_EQ(code, 513);
    EXPECT_TRUE(entries(folder).empty());
    EXPECT_EQ(coordinator_.filesystemType(folder), "ext4");
    // A path that does not exist gives the text "unknown" instead of an error. The line above
    // shows that a read-only volume still reports its type.
    EXPECT_EQ(coordinator_.filesystemType(folder / "missing"), "unknown");
}

}  // namespace
}  // namespace vandrel
