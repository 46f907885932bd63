// The update package on the installing side: the hash checked on the same descriptor that
// is unpacked, ZIP entries that could write outside the folder or smuggle special files
// refused, modes made safe, and the program folder found inside.
#include "update/UpdatePackage.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "update/UpdateInstallerError.h"
#include "update/UpdateService.h"
#include "update/UpdateTestSupport.h"
#include "platform/FileSystemError.h"
#include "support/Crypto.h"
#include "support/TempDir.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;
using Kind = UpdateInstallerError::Kind;
using test::infoJson;

struct ZipEntry {
    std::string name;
    unsigned type = AE_IFREG;
    std::string content{};  // file data, or the link target
    unsigned mode = 0644;
};

void writeZip(const fs::path& file, const std::vector<ZipEntry>& entries) {
    archive* writer = archive_write_new();
    archive_write_set_format_zip(writer);
    ASSERT_EQ(archive_write_open_filename(writer, file.c_str()), ARCHIVE_OK);
    for (const auto& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.c_str());
        archive_entry_set_filetype(entry, e.type);
        archive_entry_set_perm(entry, e.mode);
        if (e.type == AE_IFLNK) {
            archive_entry_set_symlink(entry, e.content.c_str());
        } else if (e.type == AE_IFREG) {
            archive_entry_set_size(entry, la_int64_t(e.content.size()));
        }
        archive_write_header(writer, entry);
        if (e.type == AE_IFREG) archive_write_data(writer, e.content.data(), e.content.size());
        archive_entry_free(entry);
    }
    archive_write_close(writer);
    archive_write_free(writer);
}

// A ZIP written byte by byte, for entries the library's writer will not make: a FIFO, a
// device or a socket (each entry's Unix mode, file type included, goes into its external
// attributes the way Unix zip tools record it), a wrong checksum, a declared size that is
// not the data's. Stored, or deflated with zlib.
struct RawEntry {
    std::string name;
    std::uint32_t mode;
    std::string data;
    bool deflate = false;
    std::optional<std::uint32_t> crc{};           // default: the data's
    std::optional<std::uint32_t> declaredSize{};  // default: the data's
};

std::uint32_t crc32Of(std::string_view data) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : data) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

std::string rawDeflate(const std::string& data) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    std::string out(deflateBound(&stream, uLong(data.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

void put16(std::string& to, unsigned value) {
    to += char(value & 0xFF);
    to += char((value >> 8) & 0xFF);
}
void put32(std::string& to, std::uint32_t value) {
    put16(to, value & 0xFFFF);
    put16(to, value >> 16);
}
void put64(std::string& to, std::uint64_t value) {
    put32(to, std::uint32_t(value & 0xFFFFFFFFu));
    put32(to, std::uint32_t(value >> 32));
}

// The local headers and data of `entries`, the first at offset `at` of the file, and their
// central directory records.
struct RawParts {
    std::string locals;
    std::string central;
};
RawParts rawParts(const std::vector<RawEntry>& entries, std::uint32_t at = 0) {
    RawParts parts;
    std::string& out = parts.locals;
    std::string& central = parts.central;
    for (const auto& e : entries) {
        const std::uint32_t offset = at + std::uint32_t(out.size());
        const std::uint32_t crc = e.crc.value_or(crc32Of(e.data));
        const std::string stored = e.deflate ? rawDeflate(e.data) : e.data;
        const unsigned method = e.deflate ? 8 : 0;
        const std::uint32_t size = e.declaredSize.value_or(std::uint32_t(e.data.size()));
        put32(out, 0x04034b50);
        put16(out, 20), put16(out, 0), put16(out, method), put16(out, 0), put16(out, 0x21);
        put32(out, crc), put32(out, std::uint32_t(stored.size())), put32(out, size);
        put16(out, unsigned(e.name.size())), put16(out, 0);
        out += e.name;
        out += stored;
        put32(central, 0x02014b50);
        put16(central, 0x0314), put16(central, 20), put16(central, 0), put16(central, method), put16(central, 0);
        put16(central, 0x21);
        put32(central, crc), put32(central, std::uint32_t(stored.size())), put32(central, size);
        put16(central, unsigned(e.name.size())), put16(central, 0), put16(central, 0), put16(central, 0);
        put16(central, 0);
        put32(central, e.mode << 16), put32(central, offset);
        central += e.name;
    }
    return parts;
}

// An end record: the entries it counts on this disk and in all, the directory's size and
// offset, and its comment (`commentLength`: the length it states, default the comment's).
struct EndRecord {
    unsigned onThisDisk;
    unsigned total;
    std::uint32_t size;
    std::uint32_t offset;
    std::string comment{};
    std::optional<unsigned> commentLength{};
};
std::string endRecordBytes(const EndRecord& e) {
    std::string out;
    put32(out, 0x06054b50);
    put16(out, 0), put16(out, 0), put16(out, e.onThisDisk), put16(out, e.total);
    put32(out, e.size), put32(out, e.offset), put16(out, e.commentLength.value_or(unsigned(e.comment.size())));
    return out + e.comment;
}

// A ZIP64 end record at `at` and its locator, for a directory of `count` entries and `size`
// bytes at `offset`; `disks`: the volumes the locator names.
std::string zip64EndBytes(std::uint64_t at, std::uint64_t count, std::uint64_t size, std::uint64_t offset,
                          unsigned disks = 1) {
    std::string out;
    put32(out, 0x06064b50), put64(out, 44), put16(out, 45), put16(out, 45), put32(out, 0), put32(out, 0);
    put64(out, count), put64(out, count), put64(out, size), put64(out, offset);
    put32(out, 0x07064b50), put32(out, 0), put64(out, at), put32(out, disks);
    return out;
}

// `endCount`: the entries the end record counts (default: all of them).
void writeRawZip(const fs::path& file, const std::vector<RawEntry>& entries,
                 std::optional<unsigned> endCount = std::nullopt) {
    const RawParts parts = rawParts(entries);
    const unsigned counted = endCount.value_or(unsigned(entries.size()));
    test::writeFile(file, parts.locals + parts.central +
                              endRecordBytes({counted, counted, std::uint32_t(parts.central.size()),
                                              std::uint32_t(parts.locals.size())}));
}

const std::string kIdentifier = "com.quorvex.vandrel.prototype";

std::vector<ZipEntry> programEntries(const std::string& prefix) {
    return {
        {prefix + "/", AE_IFDIR, "", 0755},
        {prefix + "/bin/vandrel", AE_IFREG, "#!/bin/sh\necho new\n", 06777},  // set-id and world-writable in the archive
        {prefix + "/Info.json", AE_IFREG, infoJson(kIdentifier, "0.16.0"), 0664},
        {prefix + "/lib/", AE_IFDIR, "", 0777},
        {prefix + "/lib/data.txt", AE_IFREG, "data", 0644},
        {prefix + "/lib/current", AE_IFLNK, "data.txt", 0777},
    };
}

class UpdatePackageTest : public ::testing::Test {
protected:
    test::TempDir dir;
    fs::path zip = dir / "Vandrel-0.16.0.zip";
    fs::path destination = dir / "unpack" / "here";

    void SetUp() override { fs::create_directories(destination); }

    void unpack(const std::vector<ZipEntry>& entries, const PackageLimits& limits = {}) {
        writeZip(zip, entries);
        unpackVerifiedPackage(zip, sha256HexOfFile(zip), destination, limits);
    }
    // Everything in the test folder outside the unpack destination.
    std::vector<std::string> outside() const {
        std::vector<std::string> names;
        for (auto it = fs::recursive_directory_iterator(dir.path()); it != fs::recursive_directory_iterator(); ++it) {
            const fs::path relative = it->path().lexically_relative(dir.path());
            if (relative != "unpack" && relative != "unpack/here" && !it->path().string().starts_with(destination.string() + "/") &&
                it->path() != zip)
                names.push_back(relative.string());
        }
        return names;
    }
};

// The text of the UpdateInstallerError (replacementFailed) `run` throws; empty when none.
template <typename Run>
std::string refusal(Run&& run) {
    try {
        run();
    } catch (const UpdateInstallerError& error) {
        EXPECT_EQ(error.kind(), Kind::replacementFailed);
        return error.what();
    }
    ADD_FAILURE() << "not refused";
    return {};
}

TEST_F(UpdatePackageTest, UnpacksTheProgramWithSafeModesAndFindsIt) {
    unpack(programEntries("Vandrel"));
    const fs::path program = destination / "Vandrel";
    EXPECT_EQ(test::readFile(program / "bin" / "vandrel"), "#!/bin/sh\necho new\n");
    struct stat info {};
    ASSERT_EQ(::stat((program / "bin" / "vandrel").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755u) << "set-id bits and group/other write dropped";
    ASSERT_EQ(::stat((program / "lib").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    EXPECT_EQ(fs::read_symlink(program / "lib" / "current"), "data.txt");
    EXPECT_EQ(findCandidateApplication(destination, kIdentifier), program);
    auto info2 = readProgramInfo(program);
    ASSERT_TRUE(info2);
    EXPECT_EQ(info2->version, "0.16.0");
}

TEST_F(UpdatePackageTest, HashIsCheckedBeforeAnythingIsWritten) {
    writeZip(zip, programEntries("Vandrel"));
    auto upper = sha256HexOfFile(zip);
    for (char& c : upper) c = char(std::toupper(c));
    EXPECT_NO_THROW(unpackVerifiedPackage(zip, upper, destination));
    fs::remove_all(destination);
    fs::create_directories(destination);
    try {
        unpackVerifiedPackage(zip, sha256Hex("another package"), destination);
        ADD_FAILURE();
    } catch (const UpdateInstallerError& error) {
        EXPECT_EQ(error.kind(), Kind::signatureInvalid);
    }
    EXPECT_TRUE(fs::is_empty(destination));
    // The package itself may not be a link.
    fs::create_symlink(zip, dir / "link.zip");
    EXPECT_THROW(unpackVerifiedPackage(dir / "link.zip", sha256HexOfFile(zip), destination), FileSystemError);
}

TEST_F(UpdatePackageTest, DangerousEntriesAreRefusedAndNothingLandsOutside) {
    struct Case {
        const char* name;
        std::vector<ZipEntry> entries;
        PackageLimits limits{};
    };
    const Case cases[] = {
        {"absolute name", {{"/tmp/vandrel-test-escape", AE_IFREG, "x"}}},
        {"parent component", {{"../escape", AE_IFREG, "x"}}},
        {"parent further in", {{"a/../../escape", AE_IFREG, "x"}}},
        {"same name twice", {{"a", AE_IFREG, "1"}, {"a", AE_IFREG, "2"}}},
        {"same name twice via ./", {{"a/b", AE_IFREG, "1"}, {"a/./b", AE_IFREG, "2"}}},
        {"absolute link", {{"link", AE_IFLNK, "/etc"}}},
        {"link leaving the tree", {{"sub/link", AE_IFLNK, "../../.."}}},
        {"entry below a link", {{"sub/", AE_IFDIR}, {"link", AE_IFLNK, "sub"}, {"link/file", AE_IFREG, "x"}}},
        {"too many entries", {{"a", AE_IFREG, "1"}, {"b", AE_IFREG, "2"}, {"c", AE_IFREG, "3"}}, {2, 1000}},
        {"too many bytes", {{"a", AE_IFREG, "12345"}, {"b", AE_IFREG, "67890"}}, {100, 9}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(destination);
        fs::create_directories(destination);
        try {
            unpack(c.entries, c.limits);
            ADD_FAILURE() << "unpacked";
        } catch (const UpdateInstallerError& error) {
            EXPECT_EQ(error.kind(), Kind::replacementFailed);
        }
        EXPECT_EQ(outside(), std::vector<std::string>{});
        EXPECT_FALSE(fs::exists("/tmp/vandrel-test-escape"));
    }
}

// Symbolic links are followed the way the system follows them once the whole tree is there:
// a link reached through another link, then "..", may leave the tree even though each
// target reads as staying inside. Such a link is refused by its name; links that stay
// inside, through other links too, are kept.
TEST_F(UpdatePackageTest, LinksAreResolvedAgainstTheUnpackedTree) {
    struct Case {
        const char* name;
        std::vector<ZipEntry> entries;
        const char* refused;  // the entry named, or nullptr: unpacked
    };
    const std::string sixSelves = "self/self/self/self/self/self/";
    const Case cases[] = {
        {"a link to the parent, then its parent",
         {{"d/", AE_IFDIR}, {"d/up", AE_IFLNK, ".."}, {"esc", AE_IFLNK, "d/up/.."}}, "esc"},
        {"self, then two parents",
         {{"Vandrel/", AE_IFDIR}, {"Vandrel/self", AE_IFLNK, "."}, {"Vandrel/parent", AE_IFLNK, "self/../.."}},
         "Vandrel/parent"},
        {"six selves, then six parents",
         {{"Vandrel/", AE_IFDIR},
          {"Vandrel/self", AE_IFLNK, "."},
          {"Vandrel/passwd", AE_IFLNK, sixSelves + "../../../../../../etc/passwd"}},
         "Vandrel/passwd"},
        {"the escaping link comes first", {{"esc", AE_IFLNK, "d/up/.."}, {"d/", AE_IFDIR}, {"d/up", AE_IFLNK, ".."}},
         "esc"},
        {"a loop of links", {{"a", AE_IFLNK, "b"}, {"b", AE_IFLNK, "a"}}, "a"},
        {"inside through other links",
         {{"Vandrel/", AE_IFDIR},
          {"Vandrel/bin/", AE_IFDIR},
          {"Vandrel/bin/tool", AE_IFREG, "x"},
          {"Vandrel/self", AE_IFLNK, "."},
          {"Vandrel/lib/", AE_IFDIR},
          {"Vandrel/lib/bin", AE_IFLNK, "../self/bin"},
          {"Vandrel/tool", AE_IFLNK, "lib/bin/../bin/tool"},
          {"Vandrel/up", AE_IFLNK, "self/lib/.."}},
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(destination);
        fs::create_directories(destination);
        if (!c.refused) {
            EXPECT_NO_THROW(unpack(c.entries));
            EXPECT_EQ(test::readFile(destination / "Vandrel" / "tool"), "x");
            continue;
        }
        EXPECT_EQ(refusal([&] { unpack(c.entries); }),
                  "Не удалось заменить приложение: элемент пакета \"" + std::string(c.refused) +
                      "\" ссылается за пределы папки");
        EXPECT_EQ(outside(), std::vector<std::string>{});
    }
}

TEST_F(UpdatePackageTest, SpecialFilesNeverAppear) {
    // The raw writer itself is checked by a plain file that unpacks, stored and deflated.
    writeRawZip(zip, {{"plain.txt", 0100644, "plain"}, {"deflated.txt", 0100644, std::string(5000, 'z'), true}});
    unpackVerifiedPackage(zip, sha256HexOfFile(zip), destination);
    EXPECT_EQ(test::readFile(destination / "plain.txt"), "plain");
    EXPECT_EQ(test::readFile(destination / "deflated.txt"), std::string(5000, 'z'));
    struct Case {
        const char* name;
        std::uint32_t mode;
    };
    // The archive records a FIFO, a device or a socket: the entry is refused, by its name, and
    // nothing takes its place (the library would read each as an empty plain file).
    for (const auto& c : {Case{"fifo", 0010644}, Case{"character device", 0020644}, Case{"block device", 0060644},
                          Case{"socket", 0140644}}) {
        SCOPED_TRACE(c.name);
        fs::remove_all(destination);
        fs::create_directories(destination);
        writeRawZip(zip, {{"plain.txt", 0100644, "plain"}, {"special", c.mode, ""}});
        EXPECT_EQ(refusal([&] { unpackVerifiedPackage(zip, sha256HexOfFile(zip), destination); }),
                  "Не удалось заменить приложение: элемент пакета \"special\" не файл, не папка и не ссылка");
        EXPECT_FALSE(fs::exists(fs::symlink_status(destination / "special")));
    }
}

// Damaged or lying entries: a checksum that does not match, a declared size that is not the
// data's, and a bomb whose data far outgrows what it declares. Each is refused with one line
// naming it; the bomb before more than its declared size is written, and an entry declaring
// more than the limit before anything of it is written.
TEST_F(UpdatePackageTest, DamagedOrLyingEntriesAreRefusedByName) {
    const std::string bombData(std::size_t(32) << 20, '\0');
    struct Case {
        const char* name;
        RawEntry entry;
        PackageLimits limits{};
        std::int64_t mostWritten;  // bytes of the entry's file at most (-1: no file)
    };
    const Case cases[] = {
        {"wrong checksum, stored", {"bin/tool", 0100755, "payload", false, 0x12345678u}, {}, 7},
        {"wrong checksum, deflated", {"bin/tool", 0100755, std::string(9000, 'x'), true, 0x12345678u}, {}, 9000},
        {"declared size too large", {"bin/tool", 0100755, std::string(9000, 'x'), true, std::nullopt, 100000u}, {}, 9000},
        {"declared size too small", {"bin/tool", 0100755, std::string(9000, 'x'), true, std::nullopt, 10u}, {}, 10},
        {"bomb", {"bin/tool", 0100755, bombData, true, std::nullopt, 1000u}, {}, 1000},
        {"declared beyond the limit", {"bin/tool", 0100755, std::string(5000, 'x'), true}, {100, 4096}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(destination);
        fs::create_directories(destination);
        writeRawZip(zip, {{"Info.json", 0100644, "{}"}, c.entry});
        const std::string message = refusal([&] { unpackVerifiedPackage(zip, sha256HexOfFile(zip), destination, c.limits); });
        EXPECT_TRUE(message.starts_with("Не удалось заменить приложение: элемент пакета \"bin/tool\" ")) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        const fs::path written = destination / "bin" / "tool";
        if (c.mostWritten < 0) {
            EXPECT_FALSE(fs::exists(written));
        } else if (fs::exists(written)) {
            EXPECT_LE(std::int64_t(fs::file_size(written)), c.mostWritten);
        }
    }
}

// Hostile packages, refused from the central directory before anything is written: too
// many entries (each empty), true declared sizes that add up to more than the limit (the
// entry that crosses it named), and a FIFO past the end record's count (the library would
// still hand it over, as an empty file).
TEST_F(UpdatePackageTest, HostilePackagesAreRefusedBeforeAnythingIsWritten) {
    const PackageLimits limits{4, 100};
    std::vector<RawEntry> manyEmpty;
    for (int i = 0; i < 5; ++i) manyEmpty.push_back({"empty" + std::to_string(i), 0100644, ""});
    const std::vector<RawEntry> largeTogether{
        {"a", 0100644, std::string(40, 'a')}, {"b", 0100644, std::string(40, 'b')}, {"c", 0100644, std::string(40, 'c')}};
    struct Case {
        const char* name;
        std::vector<RawEntry> entries;
        std::optional<unsigned> endCount;
        std::string refused;
    };
    const std::string frame = "Не удалось заменить приложение: ";
    const std::vector<Case> cases = {
        {"too many entries", manyEmpty, std::nullopt, frame + "в пакете слишком много элементов"},
        {"declared sizes over the limit together", largeTogether, std::nullopt,
         frame + "элемент пакета \"c\" превышает допустимый размер пакета"},
        {"a FIFO past the end record's count", {{"a", 0100644, "a"}, {"fifo", 0010644, ""}}, 1u,
         frame + "элемент пакета \"fifo\" не файл, не папка и не ссылка"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(destination);
        fs::create_directories(destination);
        writeRawZip(zip, c.entries, c.endCount);
        EXPECT_EQ(refusal([&] { unpackVerifiedPackage(zip, sha256HexOfFile(zip), destination, limits); }), c.refused);
        EXPECT_TRUE(fs::is_empty(destination));
    }
}

// Packages whose central directory the library could read otherwise than the check does.
// The check's directory must end exactly at its end record (the library reads the one that
// ends there, whatever the record's offset says), the end record's comment must hold no
// second end record (the library takes the last), a ZIP64 record must be of one volume, and
// the file must begin with a local header. A package the library reads entry by entry from
// the local headers (an end record whose counts differ, which it does not take) is refused
// at the first entry the directory does not list. A one-volume ZIP64 package unpacks.
TEST_F(UpdatePackageTest, PackagesTheLibraryReadsOtherwiseAreRefused) {
    const std::vector<RawEntry> harmless{{"a", 0100644, "a"}, {"special", 0100644, ""}};
    const std::vector<RawEntry> withFifo{{"a", 0100644, "a"}, {"special", 0010644, ""}};
    const auto size32 = [](const std::string& bytes) { return std::uint32_t(bytes.size()); };
    const std::string frame = "Не удалось заменить приложение: ";
    const std::string unreadable = frame + "пакет не читается: ";
    struct Case {
        const char* name;
        std::string bytes;
        std::string refused;  // "" unpacks
        std::vector<std::string> left;  // what stays in the destination
    };
    std::vector<Case> cases;
    {
        const RawParts all = rawParts({{"a", 0100644, "a"}, {"extra", 0100644, "x"}});
        const std::string listed = rawParts({{"a", 0100644, "a"}}).central;
        cases.push_back({"an entry the directory does not list", all.locals + listed +
                             endRecordBytes({2, 1, size32(listed), size32(all.locals)}),
                         frame + "элемент пакета \"extra\" не указан в оглавлении пакета", {"a"}});
    }
    {
        // The library moves every local offset by the distance between the end record's offset
        // and the directory it reads: the real records are written that much short, and the
        // local headers stand that far in.
        const RawParts real = rawParts(withFifo);
        const std::string decoy = rawParts(harmless).central;
        const std::string shift(decoy.size(), 'x');
        cases.push_back({"a decoy directory at the end record's offset", shift + real.locals + decoy + real.central +
                             endRecordBytes({2, 2, size32(real.central), size32(shift + real.locals)}),
                         unreadable + "оглавление ZIP не кончается у его конца", {}});
    }
    {
        const std::string prefix(100, 'x');
        const RawParts parts = rawParts(harmless, size32(prefix));
        cases.push_back({"bytes before the first local header", prefix + parts.locals + parts.central +
                             endRecordBytes({2, 2, size32(parts.central), size32(prefix + parts.locals)}),
                         unreadable + "перед первым элементом ZIP лишние байты", {}});
    }
    {
        const RawParts real = rawParts(withFifo);
        const std::string decoy = rawParts(harmless).central;
        const std::uint32_t realAt = size32(real.locals + decoy) + 22;
        // The inner record's comment length does not reach the end: only the library takes it.
        const std::string inner =
            real.central + endRecordBytes({2, 2, size32(real.central), realAt, {}, 1u});
        cases.push_back({"a second end record in the comment", real.locals + decoy +
                             endRecordBytes({2, 2, size32(decoy), size32(real.locals), inner}),
                         unreadable + "второй конец оглавления ZIP", {}});
    }
    for (const unsigned disks : {1u, 2u}) {
        const RawParts parts = rawParts(harmless);
        const std::uint64_t zip64At = parts.locals.size() + parts.central.size();
        cases.push_back({disks == 1 ? "a ZIP64 package" : "a ZIP64 package of two volumes",
                         parts.locals + parts.central +
                             zip64EndBytes(zip64At, 2, parts.central.size(), parts.locals.size(), disks) +
                             endRecordBytes({0xFFFF, 0xFFFF, 0xFFFFFFFFu, 0xFFFFFFFFu}),
                         disks == 1 ? "" : unreadable + "ZIP из нескольких томов",
                         disks == 1 ? std::vector<std::string>{"a", "special"} : std::vector<std::string>{}});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(destination);
        fs::create_directories(destination);
        test::writeFile(zip, c.bytes);
        if (c.refused.empty()) {
            EXPECT_NO_THROW(unpackVerifiedPackage(zip, sha256HexOfFile(zip), destination));
            EXPECT_EQ(test::readFile(destination / "a"), "a");
        } else {
            EXPECT_EQ(refusal([&] { unpackVerifiedPackage(zip, sha256HexOfFile(zip), destination); }), c.refused);
        }
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(destination)) left.push_back(entry.path().filename().string());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, c.left);
    }
}

TEST_F(UpdatePackageTest, AnythingButAZipIsRefused) {
    test::writeFile(zip, "PK\x03\x04 this is not really an archive");
    EXPECT_THROW(unpackVerifiedPackage(zip, sha256HexOfFile(zip), destination), UpdateInstallerError);
    archive* writer = archive_write_new();
    archive_write_set_format_pax_restricted(writer);
    archive_write_open_filename(writer, zip.c_str());
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, "a");
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_size(entry, 1);
    archive_write_header(writer, entry);
    archive_write_data(writer, "x", 1);
    archive_entry_free(entry);
    archive_write_close(writer);
    archive_write_free(writer);
    EXPECT_THROW(unpackVerifiedPackage(zip, sha256HexOfFile(zip), destination), UpdateInstallerError) << "a tar";
    EXPECT_TRUE(fs::is_empty(destination));
}

TEST_F(UpdatePackageTest, CandidateIsTheFirstProgramFolderInSortedOrder) {
    auto program = [&](const fs::path& folder, const std::string& identifier, bool executable) {
        test::writeFile(folder / "Info.json", infoJson(identifier, "1"));
        test::writeFile(folder / "bin" / "vandrel", "x");
        fs::permissions(folder / "bin" / "vandrel", executable ? fs::perms::owner_all : fs::perms::owner_read);
    };
    EXPECT_EQ(findCandidateApplication(destination, kIdentifier), std::nullopt);
    program(destination / ".hidden" / "Vandrel", kIdentifier, true);
    program(destination / "a" / "Other", "com.example.other", true);
    program(destination / "b" / "NotRunnable", kIdentifier, false);
    EXPECT_EQ(findCandidateApplication(destination, kIdentifier), std::nullopt);
    program(destination / "d" / "deeper" / "Vandrel", kIdentifier, true);
    EXPECT_EQ(findCandidateApplication(destination, kIdentifier), destination / "d" / "deeper" / "Vandrel");
    program(destination / "c" / "Vandrel", kIdentifier, true);
    EXPECT_EQ(findCandidateApplication(destination, kIdentifier), destination / "c" / "Vandrel");
    test::writeFile(destination / "c" / "Vandrel" / "Info.json", "not json");
    EXPECT_EQ(findCandidateApplication(destination, kIdentifier), destination / "d" / "deeper" / "Vandrel");
}

}  // namespace
}  // namespace vandrel
