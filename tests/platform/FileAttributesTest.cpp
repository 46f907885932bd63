/*
 * Checks what is read from a file's metadata, namely entry type, size and modification time, and
 * how failures are reported. The time is taken three ways, by secondsSince1970, the attribute
 * reader and regularFileStatus, and all must give the identical double. The last test covers
 * hasPOSIXErrorCode, which looks for an errno value in an exception or in the ones nested inside
 * it.
 */
#include "platform/FileAttributes.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <future>
#include <system_error>

#include <gtest/gtest.h>

#include "platform/FileOps.h"
#include "platform/FileSystemError.h"
#include "support/TempDir.h"

namespace vandrel {
namespace {

TEST(PosixFileAttributeReader, TypesOfEntries) {
    test::TempDir dir;
    std::filesystem::create_directory(dir / "folder");
    test::writeFile(dir / "file.txt", "12345");
    std::filesystem::create_directory_symlink(dir / "folder", dir / "link");

    const auto& reader = platform::FileAttributeReader::system();
    EXPECT_EQ(reader.attributesOfItem(dir / "folder").type, platform::FileType::directory);
    const auto file = reader.attributesOfItem(dir / "file.txt");
    EXPECT_EQ(file.type, platform::FileType::regular);
    EXPECT_EQ(file.size, 5);
    // The link itself, not what it points at.
    EXPECT_EQ(reader.attributesOfItem(dir / "link").type, platform::FileType::symbolicLink);
}

// The archive index compares modification times by exact equality, so the conversion must
// give the double nearest to the file's time, the same through every reader.
TEST(PosixFileAttributeReader, ModificationTimeIsTheNearestDoubleOfTheFileTime) {
    test::TempDir dir;
    const auto file = dir / "clip.mov";
    test::writeFile(file, "x");
    struct Case {
        timespec time;
        double expected;
    };
    // Doubles near 1.7e9 lie about 238 ns apart, so 999,999,999 ns rounds up to the whole second
    // 1700000001, and 1 ns past 4102444800 rounds away. Before 1970 the nanoseconds still count
    // forward: -1 s and 250,000,000 ns make -0.75.
    const std::vector<Case> cases{
        {{1'700'000'000, 123'456'789}, 1700000000.123456789},
        {{1'700'000'000, 999'999'999}, 1700000000.999999999},
        {{1'700'000'000, 0}, 1700000000.0},
        {{0, 500'000'000}, 0.5},
        {{-1, 250'000'000}, -0.75},
        {{4'102'444'800, 1}, 4102444800.000000001},
    };
    for (const auto& [time, expected] : cases) {
        SCOPED_TRACE(expected);
        EXPECT_EQ(platform::secondsSince1970(time), expected);
        // utimensat takes the access time first and the modification time second. The checks below
        // need a file system that keeps full nanoseconds and times before 1970.
        const timespec times[2] = {time, time};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
        EXPECT_EQ(platform::FileAttributeReader::system().attributesOfItem(file).modificationTime, expected);
        const auto status = platform::regularFileStatus(file);
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(status->modificationTime, expected);
    }
}

TEST(PosixFileAttributeReader, FailuresCarryErrnoAndPath) {
    test::TempDir dir;
    test::writeFile(dir / "file.txt", "x");
    const auto& reader = platform::FileAttributeReader::system();
    // A name that does not exist gives ENOENT; a path that leads through a regular file gives
    // ENOTDIR.
    const std::vector<std::pair<std::filesystem::path, int>> cases{
        {dir / "missing", ENOENT},
        {dir / "file.txt" / "child", ENOTDIR},
    };
    for (const auto& [path, code] : cases) {
        try {
            reader.attributesOfItem(path);
            ADD_FAILURE() << path;
        } catch (const FileSystemError& error) {
            EXPECT_EQ(error.code(), code);
            EXPECT_EQ(error.path(), path);
            EXPECT_EQ(error.domain(), "NSPOSIXErrorDomain");
            EXPECT_NE(std::string(error.what()).find(path.string()), std::string::npos);
        }
    }
}

TEST(HasPOSIXErrorCode, DirectSystemAndNestedErrors) {
    const FileSystemError direct(EINVAL, "lstat", "/x");
    EXPECT_TRUE(hasPOSIXErrorCode(direct, EINVAL));
    EXPECT_FALSE(hasPOSIXErrorCode(direct, ENOENT));

    // std::errc values belong to the generic category, whose numbers are errno values, so ENOENT
    // must match.
    const std::system_error system(std::make_error_code(std::errc::no_such_file_or_directory));
    EXPECT_TRUE(hasPOSIXErrorCode(system, ENOENT));
    // The number is the same but the category is not, so comparing numbers alone would wrongly
    // match.
    const std::system_error otherCategory(std::make_error_code(std::future_errc::no_state));
    EXPECT_FALSE(hasPOSIXErrorCode(otherCategory, static_cast<int>(std::future_errc::no_state)));

    // Two levels of wrapping: the code is found in the innermost error.
    std::exception_ptr wrapped;
    // throw_with_nested stores the exception being handled inside the new one, so it has to be
    // called within a catch block. The chain becomes outer, middle, FileSystemError.
    try {
        try {
            try {
                throw FileSystemError(EINVAL, "lstat", "/x");
            } catch (...) {
                std::throw_with_nested(std::runtime_error("middle"));
            }
        } catch (...) {
            std::throw_with_nested(std::runtime_error("outer"));
        }
    } catch (...) {
        wrapped = std::current_exception();
    }
    EXPECT_TRUE(hasPOSIXErrorCode(wrapped, EINVAL));
    EXPECT_FALSE(hasPOSIXErrorCode(wrapped, EACCES));
    EXPECT_FALSE(hasPOSIXErrorCode(std::runtime_error("plain"), EINVAL));
    // An empty pointer holds no exception and must give false; rethrowing it to look inside would
    // be undefined behaviour.
    EXPECT_FALSE(hasPOSIXErrorCode(std::exception_ptr(), EINVAL));
}

}  // namespace
}  // namespace vandrel
